"""ELF files the tests write: a small ELF32 little-endian executable with
one segment and a symbol table.

    elf_file.py IMAGE OUT.elf   writes IMAGE's bytes at 8000h with symbols
                                of the bundled sample's routines"""

import struct
import sys


def make_elf(code, address, symbols):
    """An ELF32 little-endian executable: one PT_LOAD segment of `code` at
    `address`, and .text, .symtab and .strtab sections; `symbols` are
    (name, value, size, type, binding) rows in section 1."""
    header_size, program_header = 52, 32
    code_at = header_size + program_header
    strings = b"\0"
    table = bytes(16)
    for name, value, size, kind, binding in symbols:
        table += struct.pack("<IIIBBH", len(strings), value, size, binding << 4 | kind, 0, 1)
        strings += name + b"\0"
    symbols_at = code_at + len(code)
    strings_at = symbols_at + len(table)
    sections_at = strings_at + len(strings)
    header = b"\x7fELF\x01\x01\x01" + bytes(9) + struct.pack(
        "<HHIIIIIHHHHHH", 2, 0x1234, 1, address, header_size, sections_at, 0, header_size, program_header, 1, 40,
        4, 0)
    segment = struct.pack("<IIIIIIII", 1, code_at, address, address, len(code), len(code), 5, 2)

    def section(kind, flags, where, offset, size, link, entry_size):
        return struct.pack("<IIIIIIIIII", 0, kind, flags, where, offset, size, link, 0, 1, entry_size)

    sections = (bytes(40) + section(1, 6, address, code_at, len(code), 0, 0)
                + section(2, 0, 0, symbols_at, len(table), 3, 16) + section(3, 0, 0, strings_at, len(strings), 0, 0))
    return header + segment + code + table + strings + sections


# Where the bundled sample's code lies: names a user would give it.
SAMPLE_SYMBOLS = [(b"reset", 0x8000, 0x42, 2, 1), (b"wait_zero", 0x8042, 0x0E, 2, 1), (b"dispatch", 0x8050, 6, 2, 1),
                  (b"constants", 0x8060, 0x10, 1, 1)]

if __name__ == "__main__":
    with open(sys.argv[1], "rb") as image, open(sys.argv[2], "wb") as out:
        out.write(make_elf(image.read(), 0x8000, SAMPLE_SYMBOLS))
