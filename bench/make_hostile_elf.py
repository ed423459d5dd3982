#!/usr/bin/env python3
"""ELF files of about 2 MiB built to cost a reader far more than their size:
  repeated  65,535 PT_LOAD headers that each map the whole file at 8000h
  shifted   20,000 PT_LOAD headers that map overlapping stretches of zeros,
            each at another distance from the file to memory
  names     one segment and 60,000 symbols that share one 1 MiB name
Usage: make_hostile_elf.py KIND OUTPUT"""

import struct
import sys


def header(program_count, section_offset=0, section_count=0):
    h = bytearray(52)
    h[0:4] = b"\x7fELF"
    h[4], h[5], h[6] = 1, 1, 1  # ELF32, little-endian, version 1
    struct.pack_into("<HHIIIIIHHHHHH", h, 16, 2, 0x1234, 1, 0x8000, 52 if program_count else 0, section_offset, 0,
                     52, 32, program_count, 40, section_count, 0)
    return h


def segment(offset, size, address):
    return struct.pack("<IIIIIIII", 1, offset, address, address, size, size, 5, 2)


def repeated():
    count = 65535
    size = 52 + 32 * count + 64
    body = bytearray(size)
    body[0:52] = header(count)
    for k in range(count):
        body[52 + 32 * k:84 + 32 * k] = segment(0, size, 0x8000)
    return bytes(body)


def shifted():
    count = 20000
    size = 2 << 20
    body = bytearray(size)
    body[0:52] = header(count)
    start = 52 + 32 * count
    for k in range(count):
        body[52 + 32 * k:84 + 32 * k] = segment(start + 2 * k, (size - start) // 2, 0x8000)
    return bytes(body)


def names():
    count = 60000
    code = b"\xff\xff" * 32  # NOPs
    name = b"n" * (1 << 20)
    strings = b"\0" + name + b"\0"
    symbols = bytearray(16)  # the null symbol
    for _ in range(count):
        symbols += struct.pack("<IIIBBH", 1, 0x8000, 0, 0x12, 0, 1)  # FUNC GLOBAL in section 1
    code_at = 52 + 32
    symbols_at = code_at + len(code)
    strings_at = symbols_at + len(symbols)
    sections_at = strings_at + len(strings)
    body = bytearray(header(1, sections_at, 4)) + segment(code_at, len(code), 0x8000) + code + symbols + strings
    sections = bytearray(40)
    sections += struct.pack("<IIIIIIIIII", 0, 1, 6, 0x8000, code_at, len(code), 0, 0, 2, 0)
    sections += struct.pack("<IIIIIIIIII", 0, 2, 0, 0, symbols_at, len(symbols), 3, 1, 4, 16)
    sections += struct.pack("<IIIIIIIIII", 0, 3, 0, 0, strings_at, len(strings), 0, 0, 1, 0)
    return bytes(body + sections)


if __name__ == "__main__":
    kind, output = sys.argv[1], sys.argv[2]
    with open(output, "wb") as out:
        out.write({"repeated": repeated, "shifted": shifted, "names": names}[kind]())
