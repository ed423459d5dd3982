#!/usr/bin/env bash
# Whole-program speed: lists a 16 MiB random image (fixed seed) and compares
# with cat of the finished listing, to /dev/null and to a file, in paired,
# alternating runs; then peak memory, an objdump reference when one is
# installed, and the in-process engine benchmark. A benchmark, not a test:
# it never fails on speed.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-bench}
RUNS=${RUNS:-9}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DNERVAKOL_BENCH=ON -DNERVAKOL_TESTS=OFF >/dev/null
cmake --build "$BUILD" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
image="$work/random16.bin"
"$BUILD/bench/make_random_image" 16777216 20261222 "$image"
nervakol="$BUILD/nervakol"
"$nervakol" "$image" > "$work/listing.lst"
lines=$(wc -l < "$work/listing.lst")

# Seconds of wall time of one run of "$@", output already redirected by the caller.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Paired runs of A and B in turn; prints the median of A, of B and of A/B.
paired() {
  local label=$1 a=$2 b=$3 ta tb
  : > "$work/a"; : > "$work/b"; : > "$work/r"
  eval "$a"; eval "$b"  # warm-up
  for _ in $(seq "$RUNS"); do
    ta=$(seconds eval "$a"); tb=$(seconds eval "$b")
    echo "$ta" >> "$work/a"; echo "$tb" >> "$work/b"; echo "$ta / $tb" | bc -l >> "$work/r"
  done
  printf '%-28s nervakol %.4f s   cat %.4f s   ratio %.2f   (%.1f ns per line)\n' "$label" \
    "$(median < "$work/a")" "$(median < "$work/b")" "$(median < "$work/r")" \
    "$(echo "$(median < "$work/a") * 1000000000 / $lines" | bc -l)"
}

echo "image: 16 MiB random, $lines lines, $(wc -c < "$work/listing.lst") bytes of listing; $RUNS paired runs"
paired "to /dev/null" "\"$nervakol\" \"$image\" > /dev/null" "cat \"$work/listing.lst\" > /dev/null"
paired "to a file" "\"$nervakol\" \"$image\" > \"$work/out1\"" "cat \"$work/listing.lst\" > \"$work/out2\""

if [ -x /usr/bin/time ]; then
  peak=$(/usr/bin/time -f %M "$nervakol" "$image" 2>&1 >/dev/null)
  echo "peak resident memory: $peak KiB (image 16384 KiB)"
fi

if command -v avr-objdump >/dev/null; then
  t=$(seconds eval "avr-objdump -D -b binary -m avr \"$image\" > \"$work/objdump.lst\"")
  olines=$(wc -l < "$work/objdump.lst")
  tn=$(seconds eval "\"$nervakol\" \"$image\" > /dev/null")
  printf 'avr-objdump -D -b binary -m avr: %.3f s for %d lines (%.0f ns per line): nervakol is %.0f times faster per line\n' \
    "$t" "$olines" "$(echo "$t * 1000000000 / $olines" | bc -l)" \
    "$(echo "($t / $olines) / ($tn / $lines)" | bc -l)"
fi

"$BUILD/bench/engine_bench" --benchmark_min_time=1
