#!/usr/bin/env bash
# The .deb packages: built twice from the same commit they must be the same
# bytes, lintian must find no errors in them, and installed into a scratch
# root the program must run.
set -euo pipefail
cd "$(dirname "$0")/.."
first=$(mktemp -d)
trap 'rm -rf "$first"' EXIT
rm -rf build-package
make package >/dev/null
cp build-package/*.deb "$first/"
rm -rf build-package
make package >/dev/null
for deb in build-package/*.deb; do
  if ! cmp -s "$deb" "$first/$(basename "$deb")"; then
    echo "not reproducible: $(basename "$deb") differs between two builds" >&2
    exit 1
  fi
done
echo "reproducible: $(cd build-package && ls *.deb | tr '\n' ' ')"
lintian --fail-on error --tag-display-limit 0 build-package/*.deb
echo "lintian: no errors"
root="$first/root"
for deb in build-package/*.deb; do
  dpkg-deb -x "$deb" "$root"
done
"$root/usr/bin/nervakol" --version
LD_LIBRARY_PATH=$(dirname "$(find "$root" -name 'libnervakol.so.0' | head -1)") \
  PYTHONPATH="$root/usr/lib/python3/dist-packages" python3 -c \
  'import nervakol; assert nervakol.decode(b"\x00\x12", 0)["mnemonic"] == "ADDB"; print("python module:", nervakol.version())'
