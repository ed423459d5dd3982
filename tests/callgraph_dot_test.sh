#!/usr/bin/env bash
# Graphviz's dot accepts the call graph: of the sample, with names that need
# quoting, and of a random image; and the nodes it draws carry the names.
set -euo pipefail
nervakol=$1
sample=$2
if ! command -v dot >/dev/null; then
  echo "SKIPPED: dot is not installed; Debian's graphviz package brings it (apt-get install graphviz)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'label 806A say_"hi"\\\nlabel 802C <init>&\n' > "$work/odd.names"
"$nervakol" --callgraph --names="$work/odd.names" -b 8000 "$sample" > "$work/sample.dot"
dot -Tsvg "$work/sample.dot" > "$work/sample.svg"
grep -q 'say_&quot;hi&quot;\\' "$work/sample.svg" || { echo "the name of 806Ah is not drawn" >&2; exit 1; }
grep -q '&lt;init&gt;&amp;' "$work/sample.svg" || { echo "the name of 802Ch is not drawn" >&2; exit 1; }
head -c 65536 /dev/urandom > "$work/random.bin"
"$nervakol" --callgraph "$work/random.bin" > "$work/random.dot"
dot -Tsvg "$work/random.dot" > /dev/null
edges=$(grep -c -- '->' "$work/random.dot")
[ "$edges" -gt 10 ] || { echo "only $edges edges in a random image's graph" >&2; exit 1; }
echo "dot accepts the call graphs ($edges edges for a random 64 KiB image)"
