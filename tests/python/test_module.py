"""The Python module against the built program: decode and listing agree with
`nervakol --bare`. Run with NERVAKOL_LIBRARY and NERVAKOL_EXECUTABLE set."""

import os
import random
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "python"))
import nervakol  # noqa: E402

EXECUTABLE = os.environ["NERVAKOL_EXECUTABLE"]


def bare_listing(data, base):
    with tempfile.NamedTemporaryFile(suffix=".bin", delete=False) as image:
        image.write(data)
    try:
        return subprocess.run([EXECUTABLE, "--bare", "-b", "%x" % base, image.name], check=True,
                              capture_output=True).stdout.decode("ascii")
    finally:
        os.unlink(image.name)


class ModuleTest(unittest.TestCase):
    def test_decode(self):
        self.assertEqual(nervakol.decode(b"\x00\x12", 0x8000), {
            "address": 0x8000, "words": 1, "bytes": b"\x00\x12", "kind": "plain", "target": None,
            "text": "0008000h: 00 12 \tADDB\t R1, R2", "mnemonic": "ADDB", "operands": "R1, R2"})
        call = nervakol.decode(b"\xE0\x90\x34\x12", 0x10000)
        self.assertEqual((call["kind"], call["target"], call["words"]), ("call", 0x11234, 2))
        self.assertEqual(nervakol.decode(b"\xE3\x80\x00\x01", 0x8052, base=0x8000)["target"], 0x8100)
        self.assertEqual(nervakol.decode(b"\xB6\xFF", 0)["kind"], "conditional_jump")
        with self.assertRaises(nervakol.NervakolError):
            nervakol.decode(b"\xD8\x05", 0)  # two words asked for, one given
        with self.assertRaises(nervakol.NervakolError):
            nervakol.decode(b"", 0)
        self.assertEqual(nervakol.version(), "0.03Beta")

    def test_listing_is_the_programs(self):
        rng = random.Random(1222)
        for size in (0, 1, 2, 5, 64, 1001, 4096):
            data = bytes(rng.randrange(256) for _ in range(size))
            base = rng.choice((0, 0x8000, 0xFFFFFF00))
            self.assertEqual(nervakol.listing(data, base), bare_listing(data, base), "size %d" % size)
        self.assertEqual(nervakol.listing(b"\xFF\xFF\x00\x12\xFF\xFF", 0, 1, 2), "0000002h: 00 12 \tADDB\t R1, R2\n")

    def test_wrong_arguments_are_refused(self):
        # An int is no image (bytes(10**10) would be 10 GB of zeros); values
        # past 32 bits are refused, not cut to their low bits.
        for call in (lambda: nervakol.listing(10**10), lambda: nervakol.decode(5, 0),
                     lambda: nervakol.listing("text"), lambda: nervakol.decode(b"\xFF\xFF", "0")):
            with self.assertRaises(TypeError):
                call()
        for call in (lambda: nervakol.decode(b"\xFF\xFF", 2**32), lambda: nervakol.decode(b"\xFF\xFF", -1),
                     lambda: nervakol.listing(b"\xFF\xFF", 0, 2**32), lambda: nervakol.listing(b"\xFF\xFF", 2**40)):
            with self.assertRaises(ValueError):
                call()
        self.assertEqual(nervakol.listing(bytearray(b"\xFF\xFF")), nervakol.listing(memoryview(b"\xFF\xFF")))


if __name__ == "__main__":
    unittest.main()
