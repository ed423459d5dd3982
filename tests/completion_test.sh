#!/usr/bin/env bash
# The bash completion offers the options and file names.
set -euo pipefail
script=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
touch rom.bin other.names
complete_line() {
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _nervakol; [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}"' \
        completion "$script" "$@"
}
expect() {
    local want=$1
    shift
    local got
    got=$(complete_line "$@" | sort | tr '\n' ' ')
    if [ "$got" != "$want" ]; then
        echo "completing '$*': expected '$want', got '$got'" >&2
        exit 1
    fi
}
expect "--labels " nervakol --la
expect "--names= " nervakol --na
expect "--version " nervakol --v
expect "rom.bin " nervakol ro
expect "other.names " nervakol --names=oth
expect "" nervakol -b ""
expect "ihex " nervakol --format=ih
expect "ihex " nervakol --format = ih
expect "other.names " nervakol --names = oth
expect "elf ihex raw srec " nervakol --format =
expect "--threads= " nervakol --th
expect "--callgraph " nervakol --c
expect "" nervakol --threads=
expect "--asm --assemble " nervakol --as
expect "rom.bin " nervakol --output=ro
echo "completion ok"
