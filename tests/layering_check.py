#!/usr/bin/env python3
"""Each folder of src/ includes only the folders below it: the arrows of the
architecture run one way, and a header that reaches back up fails here."""
import pathlib
import re
import sys

ALLOWED = {
    "common": {"common"},
    "platform": {"platform"},
    "engine": {"engine", "common"},
    "names": {"names", "engine", "common"},
    "image": {"image", "common"},
    "analysis": {"analysis", "engine", "image", "names", "common"},
    "assembly": {"assembly", "engine", "common"},
    "views": {"views", "analysis", "assembly", "engine", "image", "names", "common"},
    "library": {"library", "views", "analysis", "assembly", "engine", "image", "names", "common", "nervakol"},
    "front": {"front", "views", "analysis", "assembly", "engine", "image", "names", "common", "platform"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.MULTILINE)

src = pathlib.Path(sys.argv[1])
faults = []
for folder in sorted(p for p in src.iterdir() if p.is_dir()):
    allowed = ALLOWED.get(folder.name)
    if allowed is None:
        faults.append(f"{folder.name}: a folder the layering does not know")
        continue
    for source in sorted(folder.glob("*.[ch]*")):
        for used in INCLUDE.findall(source.read_text(encoding="utf-8")):
            if used not in allowed:
                faults.append(f"{source.relative_to(src)} includes {used}/")
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
