"""Programs through the library: raw, HEX, S-record and ELF files opened by
nervakol.open() list exactly what the command line prints with the same
options, view by view, and give their regions, symbols and entries. Run
with NERVAKOL_EXECUTABLE, NERVAKOL_LIBRARY and NERVAKOL_SAMPLE set."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))
import nervakol  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from elf_file import make_elf  # noqa: E402

EXECUTABLE = os.environ["NERVAKOL_EXECUTABLE"]
SAMPLE = os.environ["NERVAKOL_SAMPLE"]


class ProgramTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp()
        sample = open(SAMPLE, "rb").read()
        examples = os.path.dirname(SAMPLE)
        cls.files = {"raw": os.path.join(cls.folder, "sample.bin"), "ihex": os.path.join(cls.folder, "sample.hex"),
                     "srec": os.path.join(cls.folder, "sample.srec"), "elf": os.path.join(cls.folder, "fw.elf")}
        shutil.copy(SAMPLE, cls.files["raw"])
        shutil.copy(os.path.join(examples, "sample.hex"), cls.files["ihex"])
        shutil.copy(os.path.join(examples, "sample.srec"), cls.files["srec"])
        with open(cls.files["elf"], "wb") as out:
            out.write(make_elf(sample, 0x8000, [(b"main", 0x8010, 0, 2, 1), (b"table", 0x8040, 8, 1, 1),
                                                (b"evil\n0008002h: 00 00 \tNOP", 0x8020, 0, 2, 1)]))
        cls.names = os.path.join(cls.folder, "fw.names")
        with open(cls.names, "w") as out:
            out.write("label 8030 handler\ncomment 8030 the handler\ndata 8060 8067\n")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def command_line(self, fmt, options):
        path = self.files[fmt]
        result = subprocess.run([EXECUTABLE, "--bare", "--format=" + fmt, *options, path], capture_output=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.decode()

    def test_every_view_lists_what_the_command_line_lists(self):
        # (command-line options, open() arguments, listing() arguments)
        cases = [
            ([], {}, {}),
            (["--labels"], {}, {"labels": True}),
            (["--labels", "--symbolic"], {}, {"labels": True, "symbolic": True}),
            (["--follow"], {}, {"follow": True}),
            (["--follow", "--symbolic"], {}, {"follow": True, "symbolic": True}),
            (["--json", "--follow"], {}, {"view": "json", "follow": True}),
            (["--html", "--labels"], {}, {"view": "html", "labels": True}),
            (["--callgraph"], {}, {"view": "callgraph"}),
            (["--asm"], {}, {"view": "asm"}),
            (["--asm", "--editable", "--follow"], {}, {"view": "asm", "editable": True, "follow": True}),
            (["-b", "10000"], {"base": 0x10000}, {}),
            (["--names=" + self.names, "--follow", "--symbolic"], {"names": self.names},
             {"follow": True, "symbolic": True}),
        ]
        for fmt in self.files:
            for options, opened, listed in cases:
                with self.subTest(format=fmt, options=options):
                    program = nervakol.open(self.files[fmt], format=fmt, **opened)
                    listed_here = program.listing(**listed)
                    if "--html" in options:
                        # The page's title is the path as given; the command line's is its upper-case name.
                        listed_here = listed_here.replace(self.files[fmt], self.files[fmt].upper())
                    self.assertEqual(listed_here, self.command_line(fmt, options))
        # The format found by itself, and ranges as -e and --disassemble give them.
        for fmt in self.files:
            with self.subTest(format=fmt):
                program = nervakol.open(self.files[fmt])
                self.assertEqual(program.format, fmt)
                start = program.base + 0x10
                self.assertEqual(program.listing(start=start, length=0x20, labels=True),
                                 self.command_line(fmt, ["-e", "%X,20" % start, "--labels"]))
        elf = nervakol.open(self.files["elf"])
        self.assertEqual(elf.listing(name="table"), self.command_line("elf", ["--disassemble=table"]))
        self.assertEqual(elf.listing(name="main", follow=True),
                         self.command_line("elf", ["--disassemble=main", "--follow"]))

    def test_lines_are_the_json_records(self):
        program = nervakol.open(self.files["elf"])
        records = list(program.lines(follow=True, symbolic=True))
        expected = [json.loads(line) for line in self.command_line("elf", ["--json", "--follow", "--symbolic"])
                    .splitlines()]
        self.assertEqual(records, expected)
        self.assertIn("main", {record.get("label") for record in records} | {
            label for record in records for label in record.get("labels", [])})

    def test_regions_symbols_and_entries(self):
        elf = nervakol.open(self.files["elf"])
        self.assertEqual(elf.regions, [{"address": 0x8000, "size": 170}])
        self.assertEqual(elf.entry_point, "0008000h")
        by_name = {symbol["name"]: symbol for symbol in elf.symbols}
        self.assertEqual(by_name["main"], {"address": 0x8010, "name": "main", "size": None, "function": True})
        self.assertEqual(by_name["table"], {"address": 0x8040, "name": "table", "size": 8, "function": False})
        # The forged name is passed over, said escaped, and no line holds it.
        self.assertEqual(len(elf.warnings), 1)
        self.assertIn("\\x0A", elf.warnings[0])
        self.assertNotIn("evil", "".join(symbol["name"] for symbol in elf.symbols))
        self.assertEqual([entry["why"] for entry in elf.entries][:2], ["ELF entry point", "ELF function main"])
        moved = nervakol.open(self.files["elf"], base=0x20000)
        self.assertEqual(moved.regions[0]["address"], 0x20000)
        self.assertEqual({s["name"]: s["address"] for s in moved.symbols}["main"], 0x20010)
        self.assertEqual(moved.entry_point, "0020000h")

        hex_program = nervakol.load(open(self.files["ihex"], "rb").read())
        self.assertEqual((hex_program.format, hex_program.base, hex_program.symbols), ("ihex", 0x8000, []))
        # Two regions with a gap between, from HEX text in memory.
        text = ":04800000001208342E\n:02801000F8FF77\n:00000001FF\n"
        split = nervakol.load(text.encode())
        self.assertEqual(split.regions, [{"address": 0x8000, "size": 4}, {"address": 0x8010, "size": 2}])
        self.assertEqual(split.listing(), self.listing_of_text(text, "ihex"))

    def listing_of_text(self, text, fmt):
        path = os.path.join(self.folder, "split." + fmt)
        with open(path, "w") as out:
            out.write(text)
        return subprocess.run([EXECUTABLE, "--bare", "--format=" + fmt, path], capture_output=True,
                              check=True).stdout.decode()

    def test_failures_say_why(self):
        missing = os.path.join(self.folder, "missing.hex")
        bad_hex = os.path.join(self.folder, "bad.hex")
        with open(bad_hex, "w") as out:
            out.write(":04800000001208342E\n:02801000F8FF00\n")
        bad_names = os.path.join(self.folder, "bad.names")
        with open(bad_names, "w") as out:
            out.write("label 8000 R3\n")
        cases = [
            (lambda: nervakol.open(missing), -7, "missing.hex"),
            (lambda: nervakol.open(bad_hex), -8, "bad.hex:2:"),
            (lambda: nervakol.open(self.files["raw"], names=bad_names), -8, "bad.names:1:"),
            (lambda: nervakol.load(b"\x7fELF\x01\x01\x01"), -8, "image:"),
            # Text whose first line has a record's shape is that text: its bad record is said.
            (lambda: nervakol.load(b"\r\n:04800000001208342F\n"), -8, "image:2:"),
            (lambda: nervakol.load(b"S1058000001200\n"), -8, "image:1:"),
            (lambda: nervakol.open(self.files["elf"]).listing(name="mian"), -9, "the closest: main"),
            (lambda: nervakol.open(self.files["raw"]).listing(start=0x1000), -6, "past the image"),
        ]
        for call, status, words in cases:
            with self.subTest(words=words):
                with self.assertRaises(nervakol.NervakolError) as caught:
                    call()
                self.assertEqual(caught.exception.status, status)
                self.assertIn(words, str(caught.exception))
        program = nervakol.open(self.files["raw"])
        for bad in ({"view": "pdf"}, {"threads": 257}, {"start": -1}):
            with self.subTest(bad=bad):
                with self.assertRaises((ValueError, TypeError)):
                    program.listing(**bad)
        with self.assertRaises(ValueError):
            nervakol.open(self.files["raw"], format="bin")
        program.close()
        with self.assertRaises(ValueError):
            program.listing()


if __name__ == "__main__":
    unittest.main()
