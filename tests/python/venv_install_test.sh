#!/usr/bin/env bash
# `pip install ./python` into fresh virtual environments, the module
# imported from another folder each time:
#  1. no library installed: the wheel carries one it built, and the module
#     opens a HEX file with nothing set;
#  2. the library installed into a prefix the loader searches: the wheel is
#     the module alone, and it finds the installed libnervakol.so.0.
#   venv_install_test.sh BUILD SOURCE WORK
set -euo pipefail
build=$1 source=$2 work=$3
rm -rf "$work"
mkdir -p "$work/elsewhere"
if ! python3 -m venv "$work/bundled" >/dev/null 2>&1; then
  echo "skipped: python3 has no venv module (Debian: python3-venv)"
  exit 77
fi
if ldconfig -p 2>/dev/null | grep -q libnervakol; then
  echo "skipped: a nervakol library is installed on this machine, so no wheel bundles one"
  exit 77
fi
unset NERVAKOL_LIBRARY LD_LIBRARY_PATH NERVAKOL_WHEEL_LIBRARY
"$work/bundled/bin/pip" install --quiet --disable-pip-version-check --no-index "$source/python"
cd "$work/elsewhere"
"$work/bundled/bin/python" - "$source/examples/sample.hex" <<'PY'
import os, sys
import nervakol
here = os.path.dirname(nervakol.__file__)
assert here.endswith("site-packages"), nervakol.__file__
assert os.path.exists(os.path.join(here, "libnervakol.so")), os.listdir(here)
program = nervakol.open(sys.argv[1])
assert program.format == "ihex" and program.regions == [{"address": 0x8000, "size": 170}], program.regions
first = next(program.lines(follow=True))
assert first["text"] == "0008000h: 00 12 \tADDB\t R1, R2", first
print("bundled:", nervakol.__file__, "version", nervakol.version())
PY

cd "$work"
python3 -m venv "$work/pure"
cmake --install "$build" --prefix "$work/prefix" --component library >/dev/null
libdir=$(dirname "$(find "$work/prefix" -name 'libnervakol.so.0' | head -1)")
LD_LIBRARY_PATH="$libdir" "$work/pure/bin/pip" install --quiet --disable-pip-version-check --no-index \
  "$source/python"
cd "$work/elsewhere"
LD_LIBRARY_PATH="$libdir" "$work/pure/bin/python" - <<'PY'
import os
import nervakol
here = os.path.dirname(nervakol.__file__)
assert not os.path.exists(os.path.join(here, "libnervakol.so")), "the wheel bundled a library beside an installed one"
line = nervakol.decode(b"\x00\x12", 0x8000)
assert line["text"] == "0008000h: 00 12 \tADDB\t R1, R2", line
print("installed:", nervakol.__file__, "version", nervakol.version())
PY
