#!/usr/bin/env python3
"""End-to-end tests of olmedit export's atlas formats, each in what a reader
would open it with.

Usage: atlas_e2e.py PATH_TO_OLMEDIT [unittest arguments]

The web site is loaded in a real headless Chromium, driven through its
DevTools protocol on a pipe: screenshots are decoded and checked at known
cells, the switches above a map are clicked, and a warp hotspot is clicked
to follow it. The UTF-8 ANSI art is shown with cat in an 80 x 25 tmux pane.
"""

import base64
import fcntl
import json
import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest
import zlib

import olmedit_e2e as harness

TIMEOUT = 30.0  # seconds a browser step may take
RECORD = 6779
GRASS = (10, 2, 32, 0)
WATER = (9, 1, 219, 1)
HOSTILE_NAME = b'<script>alert("x")</script>'

GREEN, BLUE, LIGHT_BLUE = (0, 170, 0), (0, 0, 170), (85, 85, 255)
RED, WHITE, YELLOW = (170, 0, 0), (255, 255, 255), (255, 255, 85)


def map_record(cells=None, hotspots=(), name=b""):
    """A MAP.DAT record: grass but for cells {(x, y): (fg, bg, glyph, solid)},
    hotspots as (x, y, destination x, destination y, destination map)."""
    record = bytearray(RECORD)
    cells = cells or {}
    for x in range(1, 81):
        for y in range(1, 21):
            at = ((x - 1) * 20 + (y - 1)) * 4
            record[at:at + 4] = bytes(cells.get((x, y), GRASS))
    for slot, hotspot in enumerate(hotspots):
        at = 6400 + slot * 32
        record[at:at + 6] = struct.pack("<bbbbh", *hotspot)
    record[6720] = len(name)
    record[6721:6721 + len(name)] = name
    return bytes(record)


def write_fixture(directory):
    """Map 1 at (3, 2): a pond of two water cells, a lower half block of light
    blue on blue, and a warp at (10, 10) to map 2's cell (40, 12); map 2 at
    (4, 2), named with markup, its only red cell that target. MAP.DAT ends in
    a part of a record, which is no map."""
    world = bytearray(3200)
    for (x, y), number in {(3, 2): 1, (4, 2): 2}.items():
        at = ((x - 1) * 20 + (y - 1)) * 2
        world[at:at + 2] = struct.pack("<h", number)
    first = map_record({(5, 3): WATER, (6, 3): WATER, (7, 3): (9, 1, 220, 0)},
                       [(10, 10, 40, 12, 2)], b"Meadow")
    second = map_record({(40, 12): (15, 4, 32, 0)}, [], HOSTILE_NAME)
    with open(os.path.join(directory, "WORLD.DAT"), "wb") as file:
        file.write(world)
    with open(os.path.join(directory, "MAP.DAT"), "wb") as file:
        file.write(first + second + bytes(100))


def export(directory, *arguments):
    """Runs olmedit export in directory with standard error a pipe."""
    return subprocess.run([harness.OLMEDIT, "export", *arguments], cwd=directory,
                          capture_output=True, timeout=60)


def decode_png(data):
    """(width, height, rows of (r, g, b) tuples) of an 8-bit RGB or RGBA PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour_type = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour_type in (2, 6), (depth, colour_type)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    channels = 3 if colour_type == 2 else 4
    raw, stride = zlib.decompress(idat), width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, current = line[0], bytearray(line[1:])
        for i in range(stride):
            left = current[i - channels] if i >= channels else 0
            up = previous[i]
            upper_left = previous[i - channels] if i >= channels else 0
            if kind == 1:
                current[i] = (current[i] + left) & 0xFF
            elif kind == 2:
                current[i] = (current[i] + up) & 0xFF
            elif kind == 3:
                current[i] = (current[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - upper_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upper_left)
                nearest = left if pa <= pb and pa <= pc else up if pb <= pc else upper_left
                current[i] = (current[i] + nearest) & 0xFF
        rows.append([tuple(current[i:i + 3]) for i in range(0, stride, channels)])
        previous = current
    return width, height, rows


class Browser:
    """A headless Chromium with a fresh profile, driven over --remote-debugging-pipe:
    commands go in on its descriptor 3, answers come out on its descriptor 4."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="olmedit-chromium-")
        commands_in, self.commands = self._pipe()
        self.answers, answers_out = self._pipe()

        def give_pipes():
            os.dup2(commands_in, 3)
            os.dup2(answers_out, 4)

        flags = ["--headless", "--disable-gpu", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", f"--user-data-dir={self.profile}",
                 "--remote-debugging-pipe", "--window-size=1200,1000", "--hide-scrollbars"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
        self.process = subprocess.Popen([shutil.which("chromium"), *flags, "about:blank"],
                                        preexec_fn=give_pipes, close_fds=False,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(commands_in)
        os.close(answers_out)
        self.buffer, self.next_id, self.events = b"", 0, []
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target,
                                 flatten=True)["sessionId"]
        self.call("Page.enable", session=True)

    @staticmethod
    def _pipe():
        """A pipe whose ends sit above the descriptors the child is given."""
        ends = []
        for end in os.pipe():
            ends.append(fcntl.fcntl(end, fcntl.F_DUPFD_CLOEXEC, 10))
            os.close(end)
        return ends

    def call(self, method, session=False, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = self.session
        os.write(self.commands, json.dumps(message).encode() + b"\0")
        while True:
            answer = self._message()
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise AssertionError(f"{method}: {answer['error']}")
                return answer["result"]
            self.events.append(answer)

    def _message(self):
        deadline = time.monotonic() + TIMEOUT
        while b"\0" not in self.buffer:
            if time.monotonic() > deadline:
                raise AssertionError("Chromium did not answer")
            chunk = os.read(self.answers, 1 << 20)
            if not chunk:
                raise AssertionError("Chromium closed its pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", session=True, expression=expression,
                           returnByValue=True, awaitPromise=True)
        return result["result"].get("value")

    def open(self, url):
        self.events.clear()
        self.call("Page.navigate", session=True, url=url)
        self.wait_for_load()

    def wait_for_load(self):
        deadline = time.monotonic() + TIMEOUT
        while not any(event.get("method") == "Page.loadEventFired" for event in self.events):
            if time.monotonic() > deadline:
                raise AssertionError("the page did not load")
            self.events.append(self._message())
        self.events.clear()

    def screenshot(self):
        data = self.call("Page.captureScreenshot", session=True, format="png")["data"]
        return decode_png(base64.b64decode(data))[2]

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=TIMEOUT)
        shutil.rmtree(self.profile, ignore_errors=True)


# tools/test installs Chromium; only a developer's run without it skips these.
@unittest.skipIf(not shutil.which("chromium") and not os.environ.get("CI"),
                 "chromium is not installed")
class WebSiteTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.mkdtemp(prefix="olmedit-atlas-")
        write_fixture(cls.directory)
        result = export(cls.directory, "--format", "html", "site")
        assert result.returncode == 0, result.stderr
        cls.site = os.path.join(cls.directory, "site")
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.directory, ignore_errors=True)

    def open_map(self, number, fragment=""):
        self.browser.open(f"file://{self.site}/map{number:03d}.html{fragment}")

    def cell_centre(self, x, y):
        """The page's pixel at the centre of map cell (x, y), from the grid's place."""
        box = self.browser.evaluate(
            "(() => { const r = document.querySelector('.map').getBoundingClientRect();"
            " return [r.left, r.top, r.width, r.height]; })()")
        left, top, width, height = box
        self.assertEqual((width, height), (800, 400), "80 by 20 cells of 10 by 20")
        return int(left + (x - 1) * 10 + 5), int(top + (y - 1) * 20 + 10)

    def pixel(self, screenshot, x, y, dx=0, dy=0):
        column, row = self.cell_centre(x, y)
        return screenshot[row + dy][column + dx]

    def test_cells_show_their_colours(self):
        self.open_map(1)
        shot = self.browser.screenshot()
        self.assertEqual(self.pixel(shot, 1, 1), GREEN, "grass")
        for dx, dy in [(0, 0), (-4, -9), (4, 9)]:  # the centre and near the corners
            self.assertEqual(self.pixel(shot, 5, 3, dx, dy), LIGHT_BLUE, "water fills its cell")
        self.assertEqual(self.pixel(shot, 7, 3, 0, -6), BLUE, "a lower half block's paper")
        self.assertEqual(self.pixel(shot, 7, 3, 0, 6), LIGHT_BLUE, "and its ink")

    def test_switches_turn_the_marks_on_and_off(self):
        self.open_map(1)
        hotspot_edge = lambda shot: self.pixel(shot, 10, 10, -4, 0)
        solid = lambda shot: [self.pixel(shot, 5, 3, dx, dy) for dx in range(-4, 5)
                              for dy in range(-9, 10)]
        shot = self.browser.screenshot()
        self.assertEqual(hotspot_edge(shot), YELLOW, "hotspots are marked at first")
        self.assertEqual(set(solid(shot)), {LIGHT_BLUE}, "solid cells are not")
        self.browser.evaluate("document.getElementById('show-solid').click();"
                              "document.getElementById('show-hotspots').click()")
        shot = self.browser.screenshot()
        self.assertEqual(hotspot_edge(shot), GREEN)
        self.assertGreater(len(set(solid(shot))), 1, "a solid cell is hatched")

    def test_a_warp_leads_to_its_target_cell(self):
        self.open_map(1)
        self.browser.events.clear()
        x, y = self.cell_centre(10, 10)
        for kind in ("mousePressed", "mouseReleased"):
            self.browser.call("Input.dispatchMouseEvent", session=True, type=kind, x=x, y=y,
                              button="left", clickCount=1)
        self.browser.wait_for_load()
        self.assertEqual(self.browser.evaluate("location.href"),
                         f"file://{self.site}/map002.html#c40-12")
        # The target cell is outlined in white around its own red.
        shot = self.browser.screenshot()
        self.assertEqual(self.pixel(shot, 40, 12), RED)
        self.assertEqual(self.pixel(shot, 40, 12, -4, 0), WHITE)
        self.assertEqual(self.pixel(shot, 41, 12), GREEN)

    def test_a_name_with_markup_is_shown_as_text(self):
        self.open_map(2)
        self.assertEqual(self.browser.evaluate("document.querySelectorAll('script').length"), 0)
        self.assertEqual(self.browser.evaluate("document.querySelector('h1').textContent"),
                         'Map 2: <script>alert("x")</script>')
        self.browser.open(f"file://{self.site}/index.html")
        self.assertEqual(self.browser.evaluate("document.querySelectorAll('script').length"), 0)
        titles = self.browser.evaluate(
            "[...document.querySelectorAll('.world a')].map(a => a.title)")
        self.assertIn('(4, 2) Map 2: <script>alert("x")</script>', titles)

    def test_the_world_links_each_position_to_its_map(self):
        self.browser.open(f"file://{self.site}/index.html")
        # The position's centre: a 40 by 20 place of the grid, x 3 and y 2.
        href = self.browser.evaluate(
            "(() => { const r = document.querySelector('.world').getBoundingClientRect();"
            " return document.elementFromPoint(r.left + 2 * 40 + 20, r.top + 20 + 10).href; })()")
        self.assertEqual(href, f"file://{self.site}/map001.html")
        shot = self.browser.screenshot()
        box = self.browser.evaluate(
            "(() => { const r = document.querySelector('.world').getBoundingClientRect();"
            " return [r.left, r.top]; })()")
        self.assertEqual(shot[int(box[1]) + 30][int(box[0]) + 100], GREEN, "map 1's miniature")


class AnsiAndPictureTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="olmedit-atlas-")
        write_fixture(self.directory)

    def tearDown(self):
        shutil.rmtree(self.directory, ignore_errors=True)

    def test_cat_shows_the_utf8_art_in_a_terminal(self):
        self.assertEqual(export(self.directory, "--format", "ansi", "--utf8", "art").returncode, 0)
        pane = harness.Pane(self.directory)
        try:
            pane.run("clear; cat art/map001.ans")
            lines = pane.wait_for(lambda rows: rows[20].startswith("$"), "the map and a prompt")
            self.assertEqual(lines[2], "    \u2588\u2588\u2584")
            self.assertEqual(lines[0], "")
            row = pane.row_with_colours(3)
            self.assertIn("\x1b[94m\x1b[44m\u2588\u2588", row)
        finally:
            pane.close()

    def test_a_picture_a_whole_record_and_the_world_in_its_size(self):
        self.assertEqual(export(self.directory, "--format", "png", "pictures").returncode, 0)
        pictures = os.path.join(self.directory, "pictures")
        self.assertEqual(sorted(os.listdir(pictures)),
                         [".olmedit-export", "map001.png", "map002.png", "world.png"])
        for name, size in [("map001.png", (640, 320)), ("world.png", (6400, 800))]:
            with open(os.path.join(pictures, name), "rb") as file:
                self.assertEqual(struct.unpack(">II", file.read(24)[16:24]), size, name)

    def test_progress_counts_maps_on_a_terminal_only(self):
        result = export(self.directory, "--format", "png", "quiet")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        pane = harness.Pane(self.directory)
        try:
            pane.run("clear; olmedit_program=" + harness.OLMEDIT)
            pane.run('"$olmedit_program" export --format ansi counted; echo EXIT:$?')
            lines = pane.wait_for_text("EXIT:0")
            self.assertIn("olmedit: 2 of 2 maps", lines)
        finally:
            pane.close()

    def test_an_error_after_some_maps_starts_a_line_of_its_own(self):
        # Map 2's art changes colour at every cell: more than 8 KiB, the
        # size limit of a file here, while map 1 is less.
        patchwork = {(x, y): ((x + y) % 16, x % 8, 65, 0) for x in range(1, 81)
                     for y in range(1, 21)}
        with open(os.path.join(self.directory, "MAP.DAT"), "wb") as file:
            file.write(map_record() + map_record(patchwork))
        pane = harness.Pane(self.directory)
        try:
            pane.run("clear; olmedit_program=" + harness.OLMEDIT)
            pane.run('(ulimit -f 8; "$olmedit_program" export --format ansi art); echo EXIT:$?')
            self.assertEqual(pane.exit_code(), 1)
            lines = pane.lines()
            self.assertIn("olmedit: 1 of 2 maps", lines)
            self.assertIn("olmedit: art/map002.ans: File too large", lines)
        finally:
            pane.close()
        self.assertNotIn("art", os.listdir(self.directory))


if __name__ == "__main__":
    harness.main(__doc__)
