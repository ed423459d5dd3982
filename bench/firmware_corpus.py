#!/usr/bin/env python3
"""Firmware with known truth, and how well --follow tells its code from its
data.

Each image is made as firmware is: a vector table at the start, functions
that call each other (near and far calls, code pointers in registers, call
and jump tables bounded by a compare), loops, tail jumps, routines that
never return (the main loop, error handlers called on paths of their own,
interrupt handlers behind the vectors), strings, constant tables and
padding between the functions. Every function is reached from the vectors:
firmware has no dead code, and code that nothing reaches is no code a
disassembler could find.
The truth of every word is kept. The images are listed with --json
--follow, raw with a names file's `vectors` line, and as ELF files with
every function symbol, and scored per word as studies of disassembly
accuracy do: code recall (code listed as code), code precision (what is
listed as code that is code) and data recall (data listed as data).

    firmware_corpus.py NERVAKOL [SEED]
"""

import bisect
import json
import os
import random
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
from elf_file import make_elf  # noqa: E402

BASE = 0x8000
SIZES = [4 << 10, 16 << 10, 64 << 10, 256 << 10, 1 << 20]

# One-word instructions that neither transfer control nor read as anything
# else: ALU, shift and move forms between registers.
PLAIN_ONE = [op for op in range(0x00, 0x20)] + [0x60, 0x61, 0x62, 0x63, 0x64, 0x68, 0x69, 0x6A, 0x6B, 0x6C,
                                                0x78, 0x79, 0x7E, 0x7F, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5,
                                                0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xD6, 0xDE]
# Two-word ones: a register-file byte with an immediate or an address.
PLAIN_TWO = [0x28, 0x29, 0x2A, 0x38, 0x39, 0x48, 0x49, 0xD8, 0xD9, 0xDA]


class Image:
    def __init__(self, size, rng):
        self.rng = rng
        self.words = []  # (value or None, truth) per word; values filled as laid out
        self.size = size // 2
        self.fixups = []  # (word index, function to call with the final layout)

    def here(self):
        return len(self.words)

    def put(self, value, truth):
        self.words.append([value, truth])
        return len(self.words) - 1


def plain(image, rng):
    if rng.random() < 0.8:
        op = rng.choice(PLAIN_ONE)
        image.put(op | rng.randrange(256) << 8, "code")
    else:
        op = rng.choice(PLAIN_TWO)
        register = rng.randrange(0x80, 0xF0)  # a register file byte, not a general register
        image.put(op | register << 8, "code")
        image.put(rng.randrange(1 << 16), "code")


def make_firmware(size, rng, with_vectors=True):
    image = Image(size, rng)
    functions = []  # start word of each
    never_returns = []
    loops = []  # the routines that never return: loops to themselves
    vector_count = 16
    vectors = [image.put(None, "data") for _ in range(vector_count)]
    targets_of_vectors = []
    plans = []
    budget = image.size - vector_count - 64
    # Functions and data between them, until the image is full.
    while image.here() < budget:
        start = image.here()
        functions.append(start)
        kind = rng.random()
        if kind < 0.05 and len(functions) > 2:
            # A routine that never returns: a loop to itself.
            for _ in range(rng.randrange(0, 4)):
                plain(image, rng)
            image.put(0xB8 | 0xFF << 8, "code")  # BR to itself
            never_returns.append(start)
            loops.append(start)
        else:
            body = rng.randrange(4, 60)
            ended = False
            for _ in range(body):
                r = rng.random()
                if r < 0.55:
                    plain(image, rng)
                elif r < 0.65:
                    # A call to any function (chosen once all are laid out), near or far.
                    # Two words: CALL, SCALL, or CALR and a NOP where it reaches.
                    at = image.put(None, "code")
                    image.put(None, "code")
                    plans.append(("call" if rng.random() < 0.5 else "calr", at, None, start))
                elif r < 0.72:
                    # A forward conditional branch inside the function.
                    at = image.put(None, "code")
                    skip = rng.randrange(1, 4)
                    plans.append(("branch", at, skip))
                    for _ in range(skip):
                        image.put(rng.choice(PLAIN_ONE) | rng.randrange(256) << 8, "code")
                elif r < 0.76 and len(functions) > 1:
                    # A code pointer: MOV R3, pointer; CALL (R3). A pointer
                    # holds 16 bits: the callee lies in the first 64 KiB.
                    callee = rng.choice([f for f in functions[:-1] if 2 * f < 0x10000])
                    image.put(0xD8 | 0xF3 << 8, "code")
                    at = image.put(None, "code")
                    plans.append(("pointer", at, callee))
                    image.put(0xE1 | 0x83 << 8, "code")
                elif r < 0.78 and len(functions) > 4 and 2 * image.here() + 256 < 0x10000:
                    # A jump table: CMP R1, N; BR.A out; ADD R1, R1;
                    # MOV R3, table(R1); JMP (R3); the cases follow, then the table.
                    cases = rng.randrange(2, 8)
                    image.put(0x2F | 0xF1 << 8, "code")
                    image.put(cases - 1, "code")
                    out = image.put(None, "code")
                    image.put(0x08 | 0x11 << 8, "code")
                    image.put(0xCE | 0x31 << 8, "code")
                    table_at = image.put(None, "code")
                    image.put(0xE4 | 0x83 << 8, "code")
                    case_starts = []
                    breaks = []
                    for _ in range(cases):
                        case_starts.append(image.here())
                        for _ in range(rng.randrange(1, 4)):
                            plain(image, rng)
                        breaks.append(image.put(None, "code"))  # BR past the table: the switch's end
                    table = image.here()
                    plans.append(("branch_to", out, table + cases, 0xBB))  # BR.A past the table
                    for at in breaks:
                        plans.append(("branch_to", at, table + cases, 0xB8))
                    for case in case_starts:
                        image.put(None, "data")
                        plans.append(("word", table + case_starts.index(case), case))
                    plans.append(("word", table_at, table))
                elif r < 0.782 and loops:
                    # A call to a routine that never returns (an error
                    # handler) on a path of its own: a conditional branch
                    # goes past the call and the data that follows it.
                    over = image.put(None, "code")
                    at = image.put(None, "code")
                    image.put(None, "code")
                    plans.append(("call", at, "never", start))
                    for _ in range(rng.randrange(1, 6)):
                        image.put(rng.randrange(1 << 16), "data")
                    plans.append(("branch_to", over, image.here(), 0xB6))  # BR.Z past them
            # The end: a return, a conditional return then a return, or a tail
            # jump; the reset handler ends in a call to the main loop, which
            # never returns.
            r = rng.random()
            if ended:
                pass
            elif len(functions) == 1:
                at = image.put(None, "code")
                image.put(None, "code")
                plans.append(("call", at, "main", start))
                never_returns.append(start)
            elif r < 0.15 and len(functions) > 1:
                at = image.put(None, "code")
                image.put(None, "code")
                plans.append(("jump", at, None, start))
            else:
                if r < 0.35:
                    image.put(0xF8 | 0x60 << 8, "code")  # RET.Z
                    plain(image, rng)
                image.put(0xF8 | 0xFF << 8, "code")
        if rng.random() < 0.3 and len(targets_of_vectors) < vector_count:
            targets_of_vectors.append(start)
        # Data after the function: a string, a table of constants, or padding.
        r = rng.random()
        if r < 0.25:
            text = rng.choice([b"Error %d\r\n", b"OK", b"firmware 1.2", b"temperature", b"\x00"])
            if len(text) % 2:
                text += b"\x00"
            for k in range(0, len(text), 2):
                image.put(text[k] | text[k + 1] << 8, "data")
        elif r < 0.45:
            for _ in range(rng.randrange(2, 16)):
                image.put(rng.randrange(1 << 16), "data")
        elif r < 0.55:
            for _ in range(rng.randrange(1, 8)):
                image.put(0xFFFF, "data")
    near = [f for f in functions if 2 * f < 0x10000]
    targets_of_vectors = [t for t in targets_of_vectors if 2 * t < 0x10000]
    while len(targets_of_vectors) < vector_count:
        targets_of_vectors.append(rng.choice(near))
    for k, at in enumerate(vectors):
        image.words[at][0] = 2 * targets_of_vectors[k]
    # The layout is known: the targets. A call or tail jump chosen now goes
    # to any function but a routine that never returns.
    # Each function is called from somewhere, as in firmware that has no
    # dead code: the first calls go to the functions not yet called.
    stops = set(never_returns)
    returning = [f for f in functions if f not in stops]
    # A function not called yet is called from one laid out before it, so
    # that every function is reached from the first, the reset handler, as in
    # a real call tree.
    uncalled = sorted(returning)
    # The routines that never return are loops to themselves: the main loop,
    # which the reset handler calls at its end, error handlers that calls
    # on paths of their own go to, and interrupt handlers that the vectors
    # reach (those that nothing else calls).
    main_loop = rng.choice(loops) if loops else None
    called_loops = set()
    for plan in plans:
        kind, at = plan[0], plan[1]
        if kind in ("call", "calr", "jump") and plan[2] is None:
            later = bisect.bisect_right(uncalled, plan[3])
            plan = (kind, at, uncalled.pop(later) if later < len(uncalled) else rng.choice(returning))
        elif plan[2] == "main":
            if main_loop is None:
                # No routine never returns: the reset handler loops to itself.
                image.words[at] = [0xB8 | 0xFF << 8, "code"]
                image.words[at + 1] = [0xFFFF, "data"]
                continue
            plan = (kind, at, main_loop)
        elif plan[2] == "never":
            # One not called yet where there is one, so that each has a caller.
            before = [f for f in loops if f < plan[3]]
            routine = next((f for f in reversed(before) if f not in called_loops), rng.choice(before))
            called_loops.add(routine)
            plan = (kind, at, routine)
        if kind == "calr":
            distance = plan[2] - (at + 1)
            if -2048 <= distance < 2048:
                image.words[at][0] = 0xA0 | (distance >> 8 & 0xF) | (distance & 0xFF) << 8
                image.words[at + 1][0] = 0xFFFF  # NOP
            else:
                plan = ("call", at, plan[2])
                kind = "call"
        if kind in ("call", "jump"):
            # CALL or JMP to the first 64 KiB; beyond, SCALL or SJMP to the
            # target's 64 KiB segment (the names file places each).
            offset = 2 * plan[2]
            if offset < 0x10000:
                image.words[at][0] = (0xE0 if kind == "call" else 0xE3) | 0x80 << 8
                image.words[at + 1][0] = offset
            else:
                image.words[at][0] = (0xE2 if kind == "call" else 0xE5) | (offset >> 16) << 8
                image.words[at + 1][0] = offset & 0xFFFF
        elif kind == "branch":
            image.words[at][0] = (0xB0 | rng.choice([1, 2, 6, 14])) | plan[2] << 8
        elif kind == "branch_to":
            distance = plan[2] - (at + 1)
            image.words[at][0] = plan[3] | (distance & 0xFF) << 8 if distance < 128 else 0xFFFF
        elif kind in ("pointer", "word"):
            image.words[at][0] = 2 * plan[2]
    # The first vector is the reset handler, the first function; routines that
    # never return and that nothing calls are interrupt handlers, reached
    # through the others.
    image.words[vectors[0]][0] = 2 * functions[0]
    uncalled_loops = [f for f in loops if f not in called_loops and f != main_loop]
    rng.shuffle(uncalled_loops)
    for k, routine in enumerate(f for f in uncalled_loops if 2 * f < 0x10000):
        if k + 1 < vector_count:
            image.words[vectors[k + 1]][0] = 2 * routine
    data = b"".join(struct.pack("<H", value & 0xFFFF) for value, _ in image.words)
    truth = [t for _, t in image.words]
    segments = (2 * len(image.words) + 0xFFFF) >> 16
    return data, truth, functions, vector_count, segments


def listed_code(nervakol, path, arguments):
    """The words --json --follow lists as code: a set of word indices."""
    out = subprocess.run([nervakol, "--json", "--follow", *arguments, path], capture_output=True, check=True)
    code = set()
    for line in out.stdout.splitlines():
        record = json.loads(line)
        if record.get("kind") in (None, "data"):
            continue
        first = (record["address"] - BASE) // 2
        for k in range(len(record["bytes"]) // 4):
            code.add(first + k)
    return code


def score(truth, code):
    true_code = {k for k, t in enumerate(truth) if t == "code"}
    true_data = {k for k, t in enumerate(truth) if t == "data"}
    found = code & true_code
    recall = len(found) / max(1, len(true_code))
    precision = len(found) / max(1, len(code & set(range(len(truth)))))
    data_recall = len(true_data - code) / max(1, len(true_data))
    return recall, precision, data_recall


def main():
    nervakol = sys.argv[1]
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    rng = random.Random(seed)
    totals = {"raw, vectors line": [0, 0, 0, 0], "ELF, function symbols": [0, 0, 0, 0]}
    with tempfile.TemporaryDirectory() as work:
        for size in SIZES:
            for _ in range(3):
                data, truth, functions, vectors, segments = make_firmware(size, rng)
                raw = os.path.join(work, "fw.bin")
                names = os.path.join(work, "fw.names")
                elf = os.path.join(work, "fw.elf")
                with open(raw, "wb") as out:
                    out.write(data)
                placed = "".join("segment %02X %X\n" % (k, BASE + (k << 16)) for k in range(segments))
                with open(names, "w") as out:
                    out.write("vectors %X %X\n" % (BASE, vectors) + placed)
                with open(names + ".elf", "w") as out:
                    out.write(placed)
                symbols = [(b"f%d" % k, BASE + 2 * start, 0, 2, 1) for k, start in enumerate(functions)]
                symbols.append((b"vectors", BASE, 2 * vectors, 1, 1))  # the vector table, a sized object
                with open(elf, "wb") as out:
                    out.write(make_elf(data, BASE, symbols))
                runs = {"raw, vectors line": (raw, ["-b", "%X" % BASE, "--names=" + names]),
                        "ELF, function symbols": (elf, ["--format=elf", "--names=" + names + ".elf"])}
                for name, (path, arguments) in runs.items():
                    r, p, d = score(truth, listed_code(nervakol, path, arguments))
                    total = totals[name]
                    weight = len(truth)
                    total[0] += r * weight
                    total[1] += p * weight
                    total[2] += d * weight
                    total[3] += weight
    print("--follow over %d firmware images of 4 KiB to 1 MiB with known truth (seed %d), per word:" %
          (3 * len(SIZES), seed))
    for name, (r, p, d, weight) in totals.items():
        print("  %-24s code recall %.3f, code precision %.3f, data recall %.3f" % (name, r / weight, p / weight,
                                                                                  d / weight))


if __name__ == "__main__":
    main()
