"""One listing, every view: over random images (across the wrap at
FFFFFFFFh too) with --follow, --names, --symbolic and --labels, the text
listing's instruction and data lines are the JSON objects' text fields, its
lines are the HTML page's text, and the --asm source describes the same
lines (their address and bytes columns, in order). Run with
NERVAKOL_EXECUTABLE set."""

import json
import os
import random
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_html import Page  # noqa: E402

EXECUTABLE = os.environ["NERVAKOL_EXECUTABLE"]
LINE = re.compile(r"^[0-9A-F]{7,8}h: ")
COLUMNS = re.compile(r"^[0-9A-F]{7,8}h: (?:[0-9A-F]{2} )+")
OPTION_SETS = [
    ["--follow"],
    ["--follow", "--symbolic"],
    ["--labels", "--symbolic"],
    ["--names=NAMES"],
    ["--names=NAMES", "--follow", "--symbolic"],
]


def run(*arguments):
    return subprocess.run([EXECUTABLE, *arguments], check=True, capture_output=True).stdout


def random_image(rng):
    # Plenty of transfers: jumps and calls through registers (E1h, E3h), relative
    # branches and calls (B8h, A0h), returns (F8h) and conditional returns (F9h).
    words = []
    for _ in range(rng.randrange(8, 1500)):
        if rng.random() < 0.3:
            words.append(rng.choice((0xE1, 0xE3, 0xB8, 0xA0, 0xF8, 0xF9)) | rng.randrange(256) << 8)
        else:
            words.append(rng.randrange(1 << 16))
    return b"".join(w.to_bytes(2, "little") for w in words)


def names_file(rng, base, size):
    lines = []
    used = set()
    for k in range(rng.randrange(0, 6)):
        offset = rng.randrange(0, max(size, 2)) & ~1
        address = (base + offset) & 0xFFFFFFFF
        if address not in used:
            used.add(address)
            lines.append("label %X name_%d" % (address, k))
    for _ in range(rng.randrange(0, 3)):
        first = (base + (rng.randrange(0, max(size, 2)) & ~1)) & 0xFFFFFFFF
        lines.append("data %X %X" % (first, min(first + rng.randrange(0, 40), 0xFFFFFFFF)))
    lines.append("comment %X a comment" % base)
    return "\n".join(lines) + "\n"


class ViewsAgreeTest(unittest.TestCase):
    def test_random_images_and_option_sets(self):
        rng = random.Random(37)
        with tempfile.TemporaryDirectory() as folder:
            image_path = os.path.join(folder, "random.bin")
            names_path = os.path.join(folder, "random.names")
            for round_number in range(40):
                image = random_image(rng)
                with open(image_path, "wb") as out:
                    out.write(image)
                base = rng.choice((0x8000, 0xFFFFFFF0, 0xFFFFFFFE, rng.randrange(1 << 32)))
                with open(names_path, "w") as out:
                    out.write(names_file(rng, base, len(image)))
                for options in OPTION_SETS:
                    arguments = [o.replace("NAMES", names_path) for o in options] + ["-b", "%X" % base, image_path]
                    where = "round %d, base %X, %s" % (round_number, base, " ".join(options))
                    text = run("--bare", *arguments).decode("utf-8").split("\n")[:-1]
                    objects = [json.loads(line) for line in run("--json", *arguments).decode("utf-8").split("\n")[:-1]]
                    self.assertEqual([o["text"] for o in objects], [t for t in text if LINE.match(t)], where)
                    page = Page(run("--html", "--bare", *arguments).decode("utf-8"))
                    self.assertEqual(page.lines(), text, where)
                    source = run("--asm", *arguments).decode("utf-8").split("\n")
                    columns = [COLUMNS.match(line) for line in source]
                    self.assertEqual([m.group(0) for m in columns if m],
                                     [COLUMNS.match(t).group(0) for t in text if COLUMNS.match(t)], where)


if __name__ == "__main__":
    unittest.main()
