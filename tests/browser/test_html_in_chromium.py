"""The HTML page in a real browser: headless Chromium opens the sample's page,
a mouse click on a branch target's link brings the target line to the top of
the view, and a screenshot is saved. It also measures how long the page of a
1 MiB image takes to load. Driven over the DevTools protocol on a pipe, with
the standard library only.

Usage: test_html_in_chromium.py NERVAKOL SAMPLE ARTIFACT_FOLDER
Exits 77 (skipped) when Chromium is not installed."""

import base64
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

SKIPPED = 77


class Browser:
    """Chromium with --remote-debugging-pipe: commands on fd 3, replies and
    events on fd 4, each message JSON ended by a NUL byte."""

    def __init__(self, executable, profile):
        to_browser_read, self._to_browser = os.pipe()
        self._from_browser, from_browser_write = os.pipe()
        # The shell hands the browser its ends of the pipes as fds 3 and 4.
        closes = "".join(" %d>&-" % fd for fd in (to_browser_read, from_browser_write) if fd not in (3, 4))
        command = ('exec "$0" --headless --no-sandbox --disable-gpu --no-first-run --no-default-browser-check'
                   ' --remote-debugging-pipe --user-data-dir="$1" --window-size=1000,400 --hide-scrollbars'
                   ' about:blank 3<&%d 4>&%d%s' % (to_browser_read, from_browser_write, closes))
        self.log = open(os.path.join(os.environ.get("BROWSER_LOG", profile + ".log")), "wb")
        self.process = subprocess.Popen(["sh", "-c", command, executable, profile],
                                        pass_fds=(to_browser_read, from_browser_write),
                                        stdout=subprocess.DEVNULL, stderr=self.log)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self._buffer = b""
        self._next_id = 0
        self.events = []
        self.session = None

    def _read_message(self, deadline):
        while b"\0" not in self._buffer:
            if time.monotonic() > deadline:
                raise TimeoutError("no answer from the browser")
            chunk = os.read(self._from_browser, 1 << 16)
            if not chunk:
                raise RuntimeError("the browser closed its pipe")
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, session=True, timeout=30):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            reply = self._read_message(deadline)
            if reply.get("id") == self._next_id:
                if "error" in reply:
                    raise RuntimeError("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})
            self.events.append(reply)

    def wait_for(self, method, timeout=60):
        deadline = time.monotonic() + timeout
        while True:
            for k, event in enumerate(self.events):
                if event.get("method") == method:
                    del self.events[: k + 1]
                    return event
            self.events.append(self._read_message(deadline))

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        if "exceptionDetails" in result:
            raise RuntimeError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def open(self, url):
        self.events.clear()
        self.send("Page.navigate", {"url": url})
        self.wait_for("Page.loadEventFired")

    def close(self):
        try:
            self.send("Browser.close", session=False, timeout=10)
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def find_chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


def page_of(nervakol, arguments, path):
    with open(path, "wb") as out:
        out.write(subprocess.run([nervakol, "--html", *arguments], check=True, capture_output=True).stdout)


def main():
    nervakol, sample, artifacts = sys.argv[1:4]
    chromium = find_chromium()
    if chromium is None:
        print("SKIPPED: Chromium is not installed; Debian's chromium package brings it "
              "(apt-get install chromium)")
        return SKIPPED
    os.makedirs(artifacts, exist_ok=True)
    with tempfile.TemporaryDirectory() as folder:
        sample_page = os.path.join(folder, "sample.html")
        page_of(nervakol, ["--labels", "-b", "8000", sample], sample_page)
        large_image = os.path.join(folder, "large.bin")
        with open(large_image, "wb") as out:
            out.write(random.Random(1).randbytes(1 << 20))
        large_page = os.path.join(folder, "large.html")
        page_of(nervakol, ["--labels", large_image], large_page)

        browser = Browser(chromium, os.path.join(folder, "profile"))
        try:
            pages = [t for t in browser.send("Target.getTargets", session=False)["targetInfos"]
                     if t["type"] == "page"]
            target = pages[0]["targetId"] if pages else \
                browser.send("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
            browser.session = browser.send("Target.attachToTarget", {"targetId": target, "flatten": True},
                                           session=False)["sessionId"]
            browser.send("Page.enable")
            browser.send("Runtime.enable")

            # The BR at 8044h: its target, 8050h, lies below the first screen.
            browser.open("file://" + sample_page)
            link = 'a[href="#a00008050"]'
            box = browser.evaluate(
                "(() => { const a = document.querySelector('%s'); a.scrollIntoView({block: 'center'});"
                " const r = a.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2,"
                " document.getElementById('a00008050').getBoundingClientRect().top]; })()" % link)
            x, y, before = box
            if before < 40:
                print("FAIL: the target line is already at the top before the click (%.1f px)" % before)
                return 1
            for kind in ("mousePressed", "mouseReleased"):
                browser.send("Input.dispatchMouseEvent",
                             {"type": kind, "x": x, "y": y, "button": "left", "clickCount": 1})
            time.sleep(0.3)
            top, hash_ = browser.evaluate(
                "[document.getElementById('a00008050').getBoundingClientRect().top, location.hash]")
            shot = browser.send("Page.captureScreenshot", {"format": "png"})["data"]
            with open(os.path.join(artifacts, "html_after_click.png"), "wb") as out:
                out.write(base64.b64decode(shot))
            if hash_ != "#a00008050" or abs(top) > 2:
                print("FAIL: after the click the location is %r and the target line is %.1f px from the top"
                      % (hash_, top))
                return 1
            print("clicked the link to 0008050h: the location is %s and its line is %.1f px from the top"
                  % (hash_, top))

            # The page of a 1 MiB image: how long until it is loaded.
            size = os.path.getsize(large_page)
            browser.open("file://" + large_page)
            load = browser.evaluate(
                "(() => { const n = performance.getEntriesByType('navigation')[0];"
                " return [n.loadEventEnd - n.startTime, document.querySelectorAll('span[id]').length]; })()")
            print("the page of a 1 MiB image (%.1f MB of HTML, %d lines with anchors) loaded in %.0f ms"
                  % (size / 1e6, load[1], load[0]))
            if load[1] < 100000:
                print("FAIL: the large page holds only %d anchored lines" % load[1])
                return 1
        finally:
            browser.close()
    print("screenshot: %s" % os.path.join(artifacts, "html_after_click.png"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
