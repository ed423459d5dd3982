"""What --assemble writes, read by the tools people check firmware files with:
srec_info (srecord) reads the start address of the HEX and S-record files,
readelf and objdump (binutils) the ELF file's segments, sections, symbols and
entry. A test whose tool is missing is skipped and says so. Run with
NERVAKOL_EXECUTABLE set."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

EXECUTABLE = os.environ["NERVAKOL_EXECUTABLE"]

SOURCE = """\tBASE 8000h
\tENTRY start
\tORG 8000h
start:\tMOV R3, handler
\tCALL (R3)
\tBR start
table:\tDW handler, 2
message:\tDB "hi", 0
\tORG 8100h
handler:\tNOP
\tRET
end:
"""


class OtherToolsTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.folder)

    def assemble(self, source, fmt):
        path = os.path.join(self.folder, "prog.asm")
        with open(path, "w") as f:
            f.write(source)
        out = os.path.join(self.folder, "prog." + fmt)
        subprocess.run([EXECUTABLE, "--assemble", "--format=" + fmt, "--output=" + out, path], check=True,
                       capture_output=True)
        return out

    def tool(self, *arguments):
        return subprocess.run(arguments, check=True, capture_output=True, text=True).stdout

    @unittest.skipUnless(shutil.which("srec_info"), "srec_info not found (Debian: srecord)")
    def test_start_address_of_hex_and_s_records(self):
        rows = [  # ENTRY, format, the start srec_info shows, the record that holds it
            ("8000h", "ihex", "00008000", ":040000050000800077"),
            ("1234h:5678h", "ihex", "000179B8", ":0400000312345678E5"),  # CS * 16 + IP
            ("8000h", "srec", "00008000", "S9"),
            ("18000h", "srec", "00018000", "S8"),
            ("12345678h", "srec", "12345678", "S7"),
        ]
        for entry, fmt, shown, record in rows:
            with self.subTest(entry=entry, format=fmt):
                out = self.assemble("\tENTRY %s\n\tORG 8000h\n\tNOP\n\tRET\n" % entry, fmt)
                with open(out) as f:
                    self.assertIn(record, f.read())
                info = self.tool("srec_info", out, *(["-intel"] if fmt == "ihex" else []))
                self.assertIn("Execution Start Address: " + shown, info)
                self.assertRegex(info, r"Data:\s+8000 - 8003")

    @unittest.skipUnless(shutil.which("readelf") and shutil.which("objdump"), "readelf or objdump not found")
    def test_elf_file(self):
        out = self.assemble(SOURCE, "elf")
        header = self.tool("readelf", "-h", out)
        self.assertIn("Type:                              EXEC", header)
        self.assertIn("Entry point address:               0x8000", header)
        segments = self.tool("readelf", "-l", "-W", out)
        loads = re.findall(r"LOAD\s+0x[0-9a-f]+ (0x[0-9a-f]+) (0x[0-9a-f]+) (0x[0-9a-f]+)", segments)
        self.assertEqual(loads, [("0x00008000", "0x00008000", "0x0000f"), ("0x00008100", "0x00008100", "0x00004")])
        symbols = {}
        for line in self.tool("readelf", "-s", "-W", out).splitlines():
            fields = line.split()
            if len(fields) == 8 and fields[0][:-1].isdigit():
                symbols[fields[7]] = (fields[1], fields[2], fields[3], fields[6])
        self.assertEqual(symbols, {
            "start": ("00008000", "8", "FUNC", "1"),
            "table": ("00008008", "4", "OBJECT", "1"),
            "message": ("0000800c", "3", "OBJECT", "1"),
            "handler": ("00008100", "4", "FUNC", "2"),
            "end": ("00008104", "0", "NOTYPE", "ABS"),  # past the last byte: in no section
        })
        sections = self.tool("objdump", "-h", out)
        self.assertRegex(sections, r"\.text\s+0000000f\s+00008000\s+00008000")
        self.assertRegex(sections, r"\.text\.2\s+00000004\s+00008100\s+00008100")
        table = self.tool("objdump", "-t", out)
        self.assertRegex(table, r"00008008 g\s+O \.text\s+00000004 table")
        self.assertRegex(table, r"00008100 g\s+F \.text\.2\s+00000004 handler")
        # The program's own reader gives the symbols back as labels.
        listed = subprocess.run([EXECUTABLE, "--bare", "--labels", "--format=elf", out], check=True,
                                capture_output=True, text=True).stdout
        for name in ("start:", "table:", "message:", "handler:"):
            self.assertIn("\n" + name, "\n" + listed)
        # A region that runs past FFFFFFFFh: two segments, and a label past
        # the wrap is a function in the segment at 0.
        wrapped = self.assemble("\tORG FFFFFFFCh\nx:\tNOP\n\tNOP\ny:\tNOP\n\tENTRY x\n", "elf")
        loads = re.findall(r"LOAD\s+0x[0-9a-f]+ (0x[0-9a-f]+) 0x[0-9a-f]+ (0x[0-9a-f]+)",
                           self.tool("readelf", "-l", "-W", wrapped))
        self.assertEqual(loads, [("0x00000000", "0x00002"), ("0xfffffffc", "0x00004")])
        table = self.tool("readelf", "-s", "-W", wrapped)
        self.assertRegex(table, r"fffffffc\s+4 FUNC\s+GLOBAL DEFAULT\s+2 x")
        self.assertRegex(table, r"00000000\s+2 FUNC\s+GLOBAL DEFAULT\s+1 y")


if __name__ == "__main__":
    unittest.main()
