#!/usr/bin/env bash
# Writes the seed corpora of the fuzz targets from readable definitions here.
# Run from anywhere; the files land in fuzz/corpus/.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
sample="$here/../examples/sample.bin"
corpus="$here/corpus"
# The ELF seeds are files of their own, kept as they are.
rm -rf "$corpus/walk" "$corpus/command_line" "$corpus/interactive" "$corpus/firmware" "$corpus/assembler" "$corpus/asm_round_trip"
mkdir -p "$corpus/walk" "$corpus/command_line" "$corpus/interactive" "$corpus/firmware"

le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 24 & 255)))"; }

# walk: base, start, end, then the image.
{ le32 0x8000; le32 0; le32 0xFFFFFFFF; cat "$sample"; } > "$corpus/walk/sample-whole"
{ le32 0xFFFFFFF0; le32 4; le32 30; cat "$sample"; } > "$corpus/walk/sample-wrapping-base"
# Every two-word opcode alone at the image's end, with and without an odd byte.
two_word="20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F 30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F
40 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52 53 54 55 56 57 58 59 5A 5B 5C 5D 5E 5F
76 77 C6 C7 CE CF D0 D1 D2 D3 D7 D8 D9 DA DB DF E0 E2 E3 E5 E6 E7 E8 E9 EA EB EC ED EE EF FC FD FE"
for op in $two_word; do
  { le32 0; le32 0; le32 0xFFFFFFFF; printf "\\xFF\\xFF\\x$op\\x12"; } > "$corpus/walk/cut-$op"
  { le32 0; le32 0; le32 0xFFFFFFFF; printf "\\x$op\\x12\\x34"; } > "$corpus/walk/cut-odd-$op"
done

# command_line: arguments separated by NUL bytes.
args() { local first=1; for a in "$@"; do [ $first = 1 ] || printf '\0'; printf '%s' "$a"; first=0; done; }
args -B 8000 -E 8100,20 rom.bin > "$corpus/command_line/upper-case-switches"
args -e 100,20 -b 8000 rom.bin > "$corpus/command_line/base-after-entry"
args -e 101,4 rom.bin > "$corpus/command_line/odd-entry"
args -e 100 rom.bin > "$corpus/command_line/no-length"
args -e 0,0 rom.bin > "$corpus/command_line/zero-range"
args -b 0x8000 rom.bin > "$corpus/command_line/hex-prefix"
args -b 8000h rom.bin > "$corpus/command_line/hex-suffix"
args -i rom.bin -b 100 > "$corpus/command_line/interactive"
args -b 100 > "$corpus/command_line/switch-takes-last"
args -b -123456789ABCDEF0123 -e " -0x10, +0xFFFFFFFFF" x > "$corpus/command_line/signs-and-long-numbers"
args "$(printf 'e%.0s' {1..300})" > "$corpus/command_line/long-argument"
printf '\x01\xff-\x00-b\x00\x80\x00' > "$corpus/command_line/binary"

# interactive: a 16-bit image length, the image, then the commands.
size=$(stat -c %s "$sample")
session() { printf "\\x$(printf %02x $((size & 255)))\\x$(printf %02x $((size >> 8)))"; cat "$sample"; printf "$1"; }
session 'b 8000\ne 8000,4\ne\nq\n' > "$corpus/interactive/base-and-list"
session 'e 100,20\nb 8000\ne 8100,20\nbad\nexit\n' > "$corpus/interactive/carry-over"
session 'B 8000\n e 0,4\n\ne 0,0\nE 0,4\nQ\ne 0,FFFF' > "$corpus/interactive/ignored-lines"
session 'e 0,4\r\nb 10\r\ne 10,100\r\n' > "$corpus/interactive/crlf"
session "e 0,2$(printf ' %.0s' {1..40})q\ne 0,\0006\n" > "$corpus/interactive/long-line-and-nul"
session 'e A0,FFFFFFFF\ne FFFFFFFF,10\n' > "$corpus/interactive/past-the-image"

# firmware: a format byte (even: Intel HEX, odd: S-record), then the text.
printf '\x00:04800000FFFF00126C\n:02801000F8FF77\n:040000050000800077\n:00000001FF\n' > "$corpus/firmware/ihex-two-runs"
printf '\x01S1078000FFFF001268\r\nS1058010F8FF73\r\nS5030002FA\r\nS90380007C\r\n' > "$corpus/firmware/srec-two-runs"
printf '\x00:020000021000EC\n:02FFFF00CCDD57\n:0400000312345678E5\n:00000001FF\n' > "$corpus/firmware/ihex-segment"

# assembler: source text, as --asm prints it and as people write it.
mkdir -p "$corpus/assembler" "$corpus/asm_round_trip"
printf '\tBASE\t 0008000h\n\tORG\t 0008000h\nloc_0008000:\n0008000h: B8 FF \tBR  \t loc_0008000\t;dis = -0002h\n0008002h: E0 80 00 00 \tCALL  \t loc_0008000+2\n\tDW\t 1234h, 5\n\tDB\t 0AAh\n' > "$corpus/assembler/listing"
printf 'start:\tmov r1, 000Fh\r\n\tREG\t timer, 10h\r\n\tpush timer\r\n\tbbc psw.3, start\r\n\tjmp.nz start\r\n\tORG 9000h\r\n\tret\r\n\tEND\r\n' > "$corpus/assembler/hand-written"
printf 'x: BR y\ny: BR x\nx: NOP\n\tFOO\n\tMOV R1, [R2]\n\tORG 0\n\tNOP\n\tORG 0\n\tNOP\n' > "$corpus/assembler/errors"
# asm_round_trip: the base, then the image.
{ le32 0x8000; cat "$sample"; } > "$corpus/asm_round_trip/sample"
{ le32 0xFFFFFFF0; head -c 31 "$sample"; } > "$corpus/asm_round_trip/sample-wrapping"
