#!/usr/bin/env bash
# `pip install ./python` into a fresh virtual environment, the library
# installed into a prefix, and the module imported from another directory:
# it finds the installed libnervakol.so.0 by itself.
#   venv_install_test.sh BUILD SOURCE WORK
set -euo pipefail
build=$1 source=$2 work=$3
rm -rf "$work"
mkdir -p "$work/elsewhere"
cmake --install "$build" --prefix "$work/prefix" --component library >/dev/null
if ! python3 -m venv "$work/venv" >/dev/null 2>&1; then
  echo "skipped: python3 has no venv module (Debian: python3-venv)"
  exit 77
fi
"$work/venv/bin/pip" install --quiet --disable-pip-version-check "$source/python"
libdir=$(dirname "$(find "$work/prefix" -name 'libnervakol.so.0' | head -1)")
cd "$work/elsewhere"
LD_LIBRARY_PATH="$libdir" "$work/venv/bin/python" - <<'PY'
import nervakol
line = nervakol.decode(b"\x00\x12", 0x8000)
assert line["text"] == "0008000h: 00 12 \tADDB\t R1, R2", line
assert nervakol.__file__.endswith("site-packages/nervakol.py"), nervakol.__file__
print("imported", nervakol.__file__, "version", nervakol.version())
PY
