#!/usr/bin/env bash
# Whole-program speed: lists a 16 MiB random image (fixed seed) and compares
# with cat of the finished listing, to /dev/null, to a new file and through a
# pipe, on all cores and on two, in paired, alternating runs; then peak
# memory, labels, short listings, an objdump reference when one is installed, and the
# in-process engine benchmark. BASELINE=path/to/an/earlier/nervakol adds
# paired rows against that build. A benchmark, not a test:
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

# Paired runs of A and B in turn (B: cat of the same listing, or the
# single-threaded walk); prints the median of A, of B and of A/B.
paired() {
  local label=$1 a=$2 b=$3 ta tb
  : > "$work/a"; : > "$work/b"; : > "$work/r"
  eval "$a"; eval "$b"  # warm-up
  for _ in $(seq "$RUNS"); do
    ta=$(seconds eval "$a"); tb=$(seconds eval "$b")
    echo "$ta" >> "$work/a"; echo "$tb" >> "$work/b"; echo "$ta / $tb" | bc -l >> "$work/r"
  done
  printf '%-34s %.4f s   against %.4f s   ratio %.2f\n' "$label" \
    "$(median < "$work/a")" "$(median < "$work/b")" "$(median < "$work/r")"
}

cores=$(nproc)
echo "image: 16 MiB random, $lines lines, $(wc -c < "$work/listing.lst") bytes of listing; $RUNS paired runs; $cores processors"
two="taskset -c 0,1"
paired "to /dev/null, all cores" "\"$nervakol\" \"$image\" > /dev/null" "cat \"$work/listing.lst\" > /dev/null"
paired "to /dev/null, 2 cores" "$two \"$nervakol\" \"$image\" > /dev/null" "$two cat \"$work/listing.lst\" > /dev/null"
paired "to /dev/null, --threads=1" "\"$nervakol\" --threads=1 \"$image\" > /dev/null" "cat \"$work/listing.lst\" > /dev/null"
paired "to a new file, all cores" "rm -f \"$work/out1\"; \"$nervakol\" \"$image\" > \"$work/out1\"" \
  "rm -f \"$work/out2\"; cat \"$work/listing.lst\" > \"$work/out2\""
paired "to a new file, --threads=1" "rm -f \"$work/out1\"; \"$nervakol\" --threads=1 \"$image\" > \"$work/out1\"" \
  "rm -f \"$work/out2\"; cat \"$work/listing.lst\" > \"$work/out2\""
paired "to a new file, 2 cores" "rm -f \"$work/out1\"; $two \"$nervakol\" \"$image\" > \"$work/out1\"" \
  "rm -f \"$work/out2\"; $two cat \"$work/listing.lst\" > \"$work/out2\""
paired "through a pipe" "\"$nervakol\" \"$image\" | cat > /dev/null" "cat \"$work/listing.lst\" | cat > /dev/null"

# Labels and cross-references take two passes, against the plain listing on
# every core and on one thread; the JSON listing and the HTML page against
# it on every core (their hint about a long output thrown away with the rest).
paired "--labels vs plain, all cores" "\"$nervakol\" --labels \"$image\" > /dev/null" \
  "\"$nervakol\" \"$image\" > /dev/null"
paired "--json vs plain, all cores" "\"$nervakol\" --json \"$image\" > /dev/null 2>&1" \
  "\"$nervakol\" \"$image\" > /dev/null"
paired "--html vs plain, all cores" "\"$nervakol\" --html \"$image\" > /dev/null 2>&1" \
  "\"$nervakol\" \"$image\" > /dev/null"
paired "--labels --threads=1 vs the same" "\"$nervakol\" --labels --threads=1 \"$image\" > /dev/null" \
  "\"$nervakol\" --threads=1 \"$image\" > /dev/null"

# What --symbolic adds to the labels, and the call graph and --asm against
# the plain listing, on every core and on one thread.
paired "--symbolic --labels vs --labels" "\"$nervakol\" --symbolic --labels \"$image\" > /dev/null" \
  "\"$nervakol\" --labels \"$image\" > /dev/null"
paired "--symbolic --labels vs --labels, 1" "\"$nervakol\" --threads=1 --symbolic --labels \"$image\" > /dev/null" \
  "\"$nervakol\" --threads=1 --labels \"$image\" > /dev/null"
paired "--callgraph vs plain, all cores" "\"$nervakol\" --callgraph \"$image\" > /dev/null" \
  "\"$nervakol\" \"$image\" > /dev/null"
paired "--callgraph vs plain, --threads=1" "\"$nervakol\" --threads=1 --callgraph \"$image\" > /dev/null" \
  "\"$nervakol\" --threads=1 \"$image\" > /dev/null"
paired "--asm vs plain, all cores" "\"$nervakol\" --asm \"$image\" > /dev/null" "\"$nervakol\" \"$image\" > /dev/null"
paired "--asm vs plain, --threads=1" "\"$nervakol\" --threads=1 --asm \"$image\" > /dev/null" \
  "\"$nervakol\" --threads=1 \"$image\" > /dev/null"

# The time to the first byte of the listing through a pipe, against the
# whole run (median of RUNS).
python3 - "$nervakol" "$image" "$RUNS" <<'PYTHON'
import statistics, subprocess, sys, time
program, image, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
first, whole = [], []
for _ in range(runs):
    start = time.monotonic()
    child = subprocess.Popen([program, image], stdout=subprocess.PIPE)
    child.stdout.read(1)
    first.append(time.monotonic() - start)
    while child.stdout.read(1 << 20):
        pass
    child.wait()
    whole.append(time.monotonic() - start)
print("first byte through a pipe: %.1f ms of %.1f ms for the whole listing" %
      (1000 * statistics.median(first), 1000 * statistics.median(whole)))
PYTHON

# Source that assembles back: --asm against --labels on every core, and
# --assemble of that source on one core, in lines per second.
"$nervakol" --asm "$image" > "$work/image.asm"
paired "--asm vs --labels" "\"$nervakol\" --asm \"$image\" > /dev/null" "\"$nervakol\" --labels \"$image\" > /dev/null"
asm_lines=$(wc -l < "$work/image.asm")
rm -f "$work/again.bin"
t=$(seconds "$nervakol" --assemble --output="$work/again.bin" "$work/image.asm")
cmp -s "$work/again.bin" "$image" || echo "--assemble did not give back the image"
printf -- '--assemble of %d lines: %.3f s, %.2f million lines per second\n' "$asm_lines" "$t" \
  "$(echo "$asm_lines / $t / 1000000" | bc -l)"
if [ -x /usr/bin/time ]; then
  peak=$(/usr/bin/time -f %M "$nervakol" --assemble --output=- "$work/image.asm" 2>&1 >/dev/null)
  echo "peak resident memory, --assemble: $peak KiB (source $(( $(wc -c < "$work/image.asm") / 1024 )) KiB)"
fi

if [ -x /usr/bin/time ]; then
  for threads in auto 1; do
    option=(); [ "$threads" = auto ] || option=(--threads=1)
    peak=$(/usr/bin/time -f %M "$nervakol" "${option[@]}" "$image" 2>&1 >/dev/null)
    echo "peak resident memory, threads $threads, to /dev/null: $peak KiB (image 16384 KiB)"
  done
  peak=$(/usr/bin/time -f %M "$nervakol" "$image" 2>&1 >"$work/out1")
  echo "peak resident memory, threads auto, to a file: $peak KiB (image 16384 KiB)"
fi

# ELF files of about 2 MiB built to cost a reader far more than their size:
# each must list (or be refused) in well under a second and under its size
# plus 64 MiB.
for kind in repeated shifted names; do
  python3 bench/make_hostile_elf.py "$kind" "$work/hostile.elf"
  t=$(seconds eval "\"$nervakol\" --format=elf -e 8000,10 \"$work/hostile.elf\" > /dev/null 2>&1 || true")
  peak=$( (/usr/bin/time -f %M "$nervakol" --format=elf -e 8000,10 "$work/hostile.elf" 2>&1 >/dev/null || true) | tail -1)
  printf 'hostile ELF (%s, %d KiB): %.3f s, peak resident memory %s KiB\n' "$kind" \
    "$(( $(wc -c < "$work/hostile.elf") / 1024 ))" "$t" "$peak"
done

# How well --follow tells code from data, over firmware made with known
# truth: code recall, code precision and data recall per word.
python3 bench/firmware_corpus.py "$nervakol"

# Against an earlier build of the program, when BASELINE names its
# executable: the same rows, the earlier build as B.
if [ -n "${BASELINE:-}" ]; then
  paired "--threads=1 vs baseline" "\"$nervakol\" --threads=1 \"$image\" > /dev/null" \
    "\"$BASELINE\" --threads=1 \"$image\" > /dev/null"
  paired "all cores vs baseline" "\"$nervakol\" \"$image\" > /dev/null" "\"$BASELINE\" \"$image\" > /dev/null"
  for size in 16384 65536 262144; do
    "$BUILD/bench/make_random_image" "$size" 20261222 "$work/short.bin"
    paired "$((size / 1024)) KiB image vs baseline" "\"$nervakol\" \"$work/short.bin\" > /dev/null" \
      "\"$BASELINE\" \"$work/short.bin\" > /dev/null"
  done
  printf 'e 8000,C8\nq\n' > "$work/commands"
  paired "interactive e of 100 lines vs baseline" "\"$nervakol\" -i \"$image\" < \"$work/commands\" > /dev/null" \
    "\"$BASELINE\" -i \"$image\" < \"$work/commands\" > /dev/null"
fi

# Short listings: the automatic choice against the plain single-threaded walk
# (the walk every listing took before the parallel one).
for size in 16384 65536 262144; do
  "$BUILD/bench/make_random_image" "$size" 20261222 "$work/short.bin"
  "$nervakol" "$work/short.bin" > "$work/short.lst"
  paired "$((size / 1024)) KiB image vs --threads=1" "\"$nervakol\" \"$work/short.bin\" > /dev/null" \
    "\"$nervakol\" --threads=1 \"$work/short.bin\" > /dev/null"
done
printf 'e 8000,C8\nq\n' > "$work/commands"
paired "interactive e of 100 lines" "\"$nervakol\" -i \"$image\" < \"$work/commands\" > /dev/null" \
  "\"$nervakol\" --threads=1 -i \"$image\" < \"$work/commands\" > /dev/null"

if command -v avr-objdump >/dev/null; then
  t=$(seconds eval "avr-objdump -D -b binary -m avr \"$image\" > \"$work/objdump.lst\"")
  olines=$(wc -l < "$work/objdump.lst")
  tn=$(seconds eval "\"$nervakol\" \"$image\" > /dev/null")
  printf 'avr-objdump -D -b binary -m avr: %.3f s for %d lines (%.0f ns per line): nervakol is %.0f times faster per line\n' \
    "$t" "$olines" "$(echo "$t * 1000000000 / $olines" | bc -l)" \
    "$(echo "($t / $olines) / ($tn / $lines)" | bc -l)"
fi

"$BUILD/bench/engine_bench" --benchmark_min_time=1
