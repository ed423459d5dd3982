"""The JSON Lines listing, parsed with Python's json: every line is one valid
object, its text is the plain listing's line, and names holding any byte are
escaped. Run with NERVAKOL_EXECUTABLE and NERVAKOL_SAMPLE set."""

import json
import os
import random
import subprocess
import tempfile
import unittest

EXECUTABLE = os.environ["NERVAKOL_EXECUTABLE"]
SAMPLE = os.environ["NERVAKOL_SAMPLE"]
KEYS = {"schema", "address", "bytes", "mnemonic", "operands", "kind", "text"}


def run(*arguments):
    return subprocess.run([EXECUTABLE, *arguments], check=True, capture_output=True).stdout


def objects(output):
    lines = output.decode("utf-8").split("\n")
    assert lines[-1] == "", "the output ends with a line end"
    return [json.loads(line) for line in lines[:-1]]


class JsonTest(unittest.TestCase):
    def test_sample(self):
        listed = objects(run("--json", "-b", "8000", SAMPLE))
        plain = run("--bare", "-b", "8000", SAMPLE).decode("ascii").split("\n")[:-1]
        self.assertEqual([o["text"] for o in listed], plain)
        for o in listed:
            self.assertEqual(o["schema"], 1)
            self.assertTrue(KEYS <= o.keys(), o)
            self.assertEqual(o["text"].split(":")[0], "%07Xh" % o["address"])
            self.assertEqual(" ".join(o["bytes"][i:i + 2] for i in range(0, len(o["bytes"]), 2)),
                             o["text"].split(": ", 1)[1].split(" \t")[0])
        by_address = {o["address"]: o for o in listed}
        self.assertEqual(by_address[0x8044]["mnemonic"], "BR")
        self.assertEqual(by_address[0x8044]["operands"], "0008050h")
        self.assertEqual((by_address[0x8044]["kind"], by_address[0x8044]["target"]), ("jump", 0x8050))
        self.assertEqual(by_address[0x804C]["mnemonic"], "CALL.GE")
        self.assertEqual(by_address[0x8094]["mnemonic"], "BAND")
        self.assertEqual(by_address[0x80A4]["mnemonic"], "???")
        self.assertEqual(by_address[0x80A4]["kind"], "invalid")
        self.assertNotIn("target", by_address[0x8056])  # JMP (R15)
        self.assertEqual(listed[-1]["kind"], "cut_off")

    def test_random_images(self):
        rng = random.Random(2026)
        with tempfile.TemporaryDirectory() as folder:
            for round_number in range(30):
                path = os.path.join(folder, "random.bin")
                with open(path, "wb") as image:
                    image.write(bytes(rng.randrange(256) for _ in range(rng.randrange(1, 3000))))
                base = "%x" % rng.choice((0, 0x8000, 0xFFFFFF00, rng.randrange(1 << 32)))
                texts = [o["text"] for o in objects(run("--json", "-b", base, path))]
                plain = run("--bare", "-b", base, path).decode("ascii").split("\n")[:-1]
                self.assertEqual(texts, plain, "round %d" % round_number)

    def test_labels_and_names_with_any_byte(self):
        with tempfile.TemporaryDirectory() as folder:
            names = os.path.join(folder, "odd.names")
            with open(names, "wb") as f:
                f.write(b'label 8050 quote"back\\slash\xffbyte\xc3\xa9\n'
                        b"comment 8042 a \"comment\" with \\ and \t tab\n")
            listed = objects(run("--json", "--labels", "--names=" + names, "-b", "8000", SAMPLE))
        by_address = {o["address"]: o for o in listed}
        self.assertEqual(by_address[0x8050]["label"], 'quote"back\\slash\ufffdbyte\u00e9')
        self.assertEqual(by_address[0x8050]["refs"], [0x8044])
        self.assertEqual(by_address[0x8042]["label"], "loc_0008042")
        self.assertEqual(by_address[0x8042]["comments"], ['a "comment" with \\ and \t tab'])
        self.assertEqual(by_address[0x806A]["label"], "sub_000806A")
        self.assertNotIn("label", by_address[0x8000])


if __name__ == "__main__":
    unittest.main()
