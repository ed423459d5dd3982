"""The HTML page, read with Python's HTML parser: the text of its lines is
the text listing line for line, every internal link lands on an anchor, the
links are the targets and referrers that have lines, and names holding
markup characters and other bytes are escaped. Run with NERVAKOL_EXECUTABLE
and NERVAKOL_SAMPLE set."""

import html.parser
import os
import random
import subprocess
import tempfile
import unittest

EXECUTABLE = os.environ["NERVAKOL_EXECUTABLE"]
SAMPLE = os.environ["NERVAKOL_SAMPLE"]


def run(*arguments):
    return subprocess.run([EXECUTABLE, *arguments], check=True, capture_output=True).stdout


class Page(html.parser.HTMLParser):
    """The page's <pre> text, its anchors and its links (with their text)."""

    def __init__(self, markup):
        super().__init__(convert_charrefs=True)
        self.blocks = []
        self.ids = []
        self.links = []
        self.tags = []
        self.title = ""
        self._in_title = False
        self._in_pre = False
        self._link = None
        self.feed(markup)
        self.close()

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self.tags.append(tag)
        if tag == "pre":
            self.blocks.append("")
            self._in_pre = True
        if tag == "title":
            self._in_title = True
        if "id" in attrs:
            self.ids.append(attrs["id"])
        if tag == "a" and "href" in attrs:
            self._link = [attrs["href"], ""]
        for name in ("src", "href"):
            if name in attrs and tag != "a":
                raise AssertionError("the page refers to something outside: <%s %s>" % (tag, attrs))

    def handle_endtag(self, tag):
        if tag == "a" and self._link is not None:
            self.links.append(tuple(self._link))
            self._link = None
        if tag == "title":
            self._in_title = False
        if tag == "pre":
            self._in_pre = False

    def handle_data(self, data):
        if self._in_title:
            self.title += data
        if self._in_pre:
            self.blocks[-1] += data
        if self._link is not None:
            self._link[1] += data

    def lines(self):
        # Python's parser keeps the line feed that follows <pre>, which a
        # browser drops; each block but the last ends where a line feed was.
        blocks = [block[1:] if block.startswith("\n") else block for block in self.blocks]
        text = "\n".join(blocks)
        assert text.endswith("\n")
        return text[:-1].split("\n")


def text_lines(output):
    return output.decode("utf-8", errors="replace").split("\n")[:-1]


class HtmlTest(unittest.TestCase):
    def check_page(self, arguments):
        page = Page(run("--html", *arguments).decode("utf-8"))
        self.assertEqual(page.lines(), text_lines(run(*arguments)))
        self.assertEqual(len(page.ids), len(set(page.ids)), "anchors are unique")
        ids = set(page.ids)
        for href, text in page.links:
            self.assertTrue(href.startswith("#"), href)
            self.assertTrue(href[1:] in ids, "link %s (%s) lands nowhere" % (href, text))
        self.assertFalse(any(tag == "script" for tag in page.tags))
        return page

    def test_sample_with_and_without_labels(self):
        plain = self.check_page(["-b", "8000", SAMPLE])
        self.assertIn(("#a00008050", "0008050h"), plain.links)  # BR 0008050h
        self.assertIn(("#a0000806A", "000806Ah"), plain.links)  # CALR 000806Ah
        self.assertIn("a00008000", plain.ids)
        labelled = self.check_page(["--labels", "-b", "8000", SAMPLE])
        # The label line of 806Ah links back to the CALR at 8048h.
        self.assertIn(("#a00008048", "0008048h"), labelled.links)
        self.assertGreater(len(labelled.links), len(plain.links))

    def test_links_are_the_targets_with_lines(self):
        """On random images, a link is exactly an operand naming an address
        that has a line; nothing else is a link."""
        rng = random.Random(16)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "random.bin")
            for _ in range(3):
                with open(path, "wb") as image:
                    image.write(bytes(rng.randrange(256) for _ in range(4096)))
                page = self.check_page(["--labels", "-b", "8000", path])
                ids = set(page.ids)
                for href, text in page.links:
                    self.assertEqual(href, "#a%08X" % int(text.rstrip("h"), 16))
                self.assertGreater(len(page.links), 50)
                self.assertGreater(len(ids), 1000)
                self.assertGreater(len(page.blocks), 5)

    def test_names_are_escaped(self):
        with tempfile.TemporaryDirectory() as folder:
            names = os.path.join(folder, "odd.names")
            with open(names, "wb") as out:
                out.write(b"label 806A <script>&amp;\"q'\xc3\xa9\n"
                          b"label 8050 bad\xff\n"
                          b"comment 8044 </pre> & <b>bold</b> \"quoted\"\n")
            arguments = ["--names=" + names, "-b", "8000", SAMPLE]
            raw = run("--html", *arguments)
            self.assertNotIn(b"<script>", raw)
            self.assertNotIn(b"<b>", raw)
            page = self.check_page(arguments)
            lines = page.lines()
            self.assertIn("<script>&amp;\"q'\u00e9:\t;refs 0008048h", lines)
            self.assertIn("bad\ufffd:\t;refs 0008044h", lines)
            self.assertIn("; </pre> & <b>bold</b> \"quoted\"", lines)
            # The referrer of a named line links to it.
            self.assertIn(("#a00008048", "0008048h"), page.links)

    def test_title_is_the_file_name(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "a<b>&c.bin")
            with open(path, "wb") as image:
                image.write(bytes([0xFF, 0xFF]))
            page = self.check_page([path])
            self.assertIn("A<B>&C.BIN", page.title)


if __name__ == "__main__":
    unittest.main()
