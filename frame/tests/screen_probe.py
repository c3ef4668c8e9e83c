#!/usr/bin/env python3
"""Reads the pixels of a window on an X display, for the window tests and the start-up
benchmark. Screenshots come from ImageMagick's `import`; pixels are read from PPM.

  screen_probe.py wait-colour WINDOW RRGGBB MIN_PIXELS TIMEOUT_S [PNG]
      Polls the window about every 20 ms until at least MIN_PIXELS pixels of the colour
      show, then prints their bounding box "x y width height" (window coordinates), the
      seconds waited and the moment of the screenshot that showed them (milliseconds
      since the epoch); saves that screenshot to PNG when given. Exit 1 on time-out.
  screen_probe.py wait-change WINDOW RRGGBB X Y WIDTH HEIGHT TIMEOUT_S
      Polls until the colour's bounding box differs from the one given (the page shown
      has changed) and prints the new box. Exit 1 on time-out.
  screen_probe.py check-window PNG TAB_TOP TAB_HEIGHT PAGE_TOP RRGGBB...
      Checks a screenshot of the main window: the tab row (rows TAB_TOP to
      TAB_TOP + TAB_HEIGHT) shows dark buttons with light text, and the page area (rows
      from PAGE_TOP down) is not blank and shows every colour given. Prints what it
      measured; exit 1 when a check fails.
"""

import subprocess
import sys
import time

POLL_S = 0.02


class Image:
    def __init__(self, data):
        # PPM P6: magic, width, height, maximum value, then raw RGB bytes.
        fields = []
        pos = 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos)
                continue
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        if fields[0] != b"P6" or int(fields[3]) != 255:
            raise ValueError("not an 8-bit PPM image")
        self.width = int(fields[1])
        self.height = int(fields[2])
        self.pixels = data[pos + 1:pos + 1 + self.width * self.height * 3]

    def row(self, y):
        return self.pixels[y * self.width * 3:(y + 1) * self.width * 3]

    def find_colour(self, rgb):
        """Bounding box and count of the pixels of exactly this colour."""
        needle = bytes(rgb)
        count = 0
        left, top, right, bottom = self.width, self.height, -1, -1
        for y in range(self.height):
            line = self.row(y)
            at = line.find(needle)
            while at >= 0:
                if at % 3 == 0:
                    x = at // 3
                    count += 1
                    left, right = min(left, x), max(right, x)
                    top, bottom = min(top, y), max(bottom, y)
                    at = line.find(needle, at + 3)
                else:
                    at = line.find(needle, at + 1)
        if count == 0:
            return 0, None
        return count, (left, top, right - left + 1, bottom - top + 1)

    def region(self, top, height):
        for y in range(max(top, 0), min(top + height, self.height)):
            line = self.row(y)
            for x in range(self.width):
                yield line[3 * x], line[3 * x + 1], line[3 * x + 2]


def luminance(pixel):
    r, g, b = pixel
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def parse_colour(text):
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def grab(window):
    ppm = subprocess.run(["import", "-silent", "-window", window, "-depth", "8", "ppm:-"], capture_output=True).stdout
    return (Image(ppm), ppm) if ppm else (None, None)


def save(ppm, png):
    if png and ppm:
        subprocess.run(["convert", "ppm:-", png], input=ppm, check=False)


def grab_file(path):
    ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
    return Image(ppm)


def wait_colour(window, colour, min_pixels, timeout_s, png=None):
    rgb = parse_colour(colour)
    start = time.monotonic()
    ppm = None
    while True:
        taken_ms = time.time() * 1000
        image, ppm = grab(window)
        if image:
            count, box = image.find_colour(rgb)
            if count >= min_pixels:
                save(ppm, png)
                print("%d %d %d %d %.3f %d" % (*box, time.monotonic() - start, taken_ms))
                return 0
        if time.monotonic() - start > timeout_s:
            save(ppm, png)
            print("colour #%s not shown within %s s" % (colour, timeout_s), file=sys.stderr)
            return 1
        time.sleep(POLL_S)


def wait_change(window, colour, box, timeout_s):
    rgb = parse_colour(colour)
    start = time.monotonic()
    while time.monotonic() - start <= timeout_s:
        image, _ = grab(window)
        if image:
            count, found = image.find_colour(rgb)
            if found and found != box:
                print("%d %d %d %d" % found)
                return 0
        time.sleep(POLL_S)
    print("the page did not change within %s s" % timeout_s, file=sys.stderr)
    return 1


def check_window(png, tab_top, tab_height, page_top, colours):
    image = grab_file(png)
    failures = []

    tab_pixels = list(image.region(tab_top, tab_height))
    dark = sum(1 for p in tab_pixels if luminance(p) < 128)
    light = sum(1 for p in tab_pixels if luminance(p) >= 140)
    dark_share = dark / max(len(tab_pixels), 1)
    print("tab row: %.0f%% dark pixels, %d light (text) pixels" % (100 * dark_share, light))
    if dark_share < 0.6:
        failures.append("the tab row is not mostly dark buttons")
    if light < 100:
        failures.append("the tab row shows no light button text")

    page_pixels = list(image.region(page_top, image.height - page_top))
    distinct = len(set(page_pixels))
    not_white = sum(1 for p in page_pixels if p != (255, 255, 255))
    print("page area: %d distinct colours, %d of %d pixels not white" % (distinct, not_white, len(page_pixels)))
    if distinct < 8 or not_white < len(page_pixels) // 4:
        failures.append("the page area is blank")
    for colour in colours:
        count, box = image.find_colour(parse_colour(colour))
        print("page colour #%s: %d pixels" % (colour, count))
        if count < 100:
            failures.append("the page's colour #%s does not show" % colour)

    for failure in failures:
        print("FAIL: " + failure, file=sys.stderr)
    return 1 if failures else 0


def main(argv):
    command = argv[1] if len(argv) > 1 else ""
    if command == "wait-colour" and len(argv) in (6, 7):
        return wait_colour(argv[2], argv[3], int(argv[4]), float(argv[5]), argv[6] if len(argv) == 7 else None)
    if command == "wait-change" and len(argv) == 9:
        return wait_change(argv[2], argv[3], tuple(int(v) for v in argv[4:8]), float(argv[8]))
    if command == "check-window" and len(argv) >= 6:
        return check_window(argv[2], int(argv[3]), int(argv[4]), int(argv[5]), argv[6:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
