#!/usr/bin/env python3
"""Finds the title band, the primary buttons, the text fields and the check box of the
Cuemora page shown in the main window, for the first-run window test. Screenshots and
pixel reading come from frame/tests/screen_probe.py.

  first_run_page.py wait-page WINDOW TIMEOUT_S BUTTONS BAND_FILE [PNG]
      Polls the window until it shows a page whose title band differs from the one kept
      in BAND_FILE (when that file exists) and which shows at least BUTTONS primary
      buttons, the same in two screenshots in a row. Keeps the new band in BAND_FILE,
      saves the screenshot to PNG and prints one line per primary button, top to bottom:
      "x y width height" (window coordinates). Exit 1 on time-out.
  first_run_page.py fields WINDOW
      Prints one line "x y width height" per text field or list (a box of the style
      sheet's field border inside the panel that holds the form's fields), top to bottom.
  first_run_page.py wait-focus WINDOW X Y WIDTH HEIGHT TIMEOUT_S
      Polls until the focus outline (the button colour) surrounds the box given.
      Exit 1 on time-out.
  first_run_page.py wait-check-box WINDOW TIMEOUT_S
      Polls until a check box shows the keyboard focus outline and prints the outline's
      box. Exit 1 on time-out.
  first_run_page.py wait-ticked WINDOW X Y WIDTH HEIGHT TIMEOUT_S
      Polls until the check box inside the focus outline box given shows its tick (the
      box filled with the button colour). Exit 1 on time-out.
  first_run_page.py wait-button WINDOW TIMEOUT_S
      Polls until at least one primary button shows and prints the boxes as wait-page
      does (for a page scrolled by the test). Exit 1 on time-out.
"""

import os
import re
import sys
import time

# The shared module is read from the source tree, which stays free of compiled files.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "frame", "tests"))
from screen_probe import grab, parse_colour, save  # noqa: E402

POLL_S = 0.05
# Colours of web/styles.css: the primary button (also the focus outline of a field and
# the border of a secondary button), the title band and the border of fields and panels.
BUTTON = parse_colour("1a6e8e")
BAND = parse_colour("22313f")
FIELD_BORDER = parse_colour("d5dbe1")
# The outline of a check box or button that has the keyboard focus.
KEY_FOCUS = parse_colour("f2a900")
# A primary button is a wide block filled with its colour (white text on it); a
# secondary button or an outline is only a frame of that colour.
BUTTON_MIN_WIDTH = 200
BUTTON_MIN_HEIGHT = 30
BUTTON_MIN_FILL = 0.5
# A row of the title band is mostly band colour (the title's letters are the rest).
BAND_MIN_SHARE = 0.3
# A field is at least this large.
FIELD_MIN_WIDTH = 100
FIELD_MIN_HEIGHT = 20
# How far the focus outline may lie outside a field's box.
OUTLINE_MAX_MARGIN = 16
# A check box (24 pixels square in the style sheet) and its focus outline.
CHECK_BOX_MIN = 16
CHECK_BOX_OUTLINE_MAX = 60


def runs(image, rgb):
    """Per row, the [start, end) column spans of pixels of exactly this colour."""
    pattern = re.compile(b"(?:" + re.escape(bytes(rgb)) + b")+", re.DOTALL)
    found = []
    for y in range(image.height):
        spans = []
        for match in pattern.finditer(image.row(y)):
            start, end = match.start(), match.end()
            # A match that starts inside a pixel: move to the next pixel boundary.
            shift = (-start) % 3
            start += shift
            end -= (end - start) % 3
            if end > start:
                spans.append((start // 3, end // 3))
        found.append(spans)
    return found


def components(image, rgb):
    """The 8-connected areas of exactly this colour: (left, top, width, height, pixels)."""
    parent = []

    def root(i):
        while parent[i] != i:
            parent[i] = parent[parent[i]]
            i = parent[i]
        return i

    labelled = []  # per row: (start, end, label)
    for y, spans in enumerate(runs(image, rgb)):
        row = []
        above = labelled[y - 1] if y > 0 else []
        for start, end in spans:
            label = len(parent)
            parent.append(label)
            for a_start, a_end, a_label in above:
                if a_start <= end and start <= a_end:
                    a_root, own = root(a_label), root(label)
                    if a_root != own:
                        parent[max(a_root, own)] = min(a_root, own)
            row.append((start, end, label))
        labelled.append(row)
    boxes = {}
    for y, row in enumerate(labelled):
        for start, end, label in row:
            key = root(label)
            left, top, right, bottom, count = boxes.get(key, (start, y, end, y, 0))
            boxes[key] = (min(left, start), min(top, y), max(right, end), max(bottom, y), count + end - start)
    return sorted((left, top, right - left, bottom - top + 1, count) for left, top, right, bottom, count in boxes.values())


def primary_buttons(image):
    found = []
    for left, top, width, height, count in components(image, BUTTON):
        if width >= BUTTON_MIN_WIDTH and height >= BUTTON_MIN_HEIGHT and count >= BUTTON_MIN_FILL * width * height:
            found.append((left, top, width, height))
    return sorted(found, key=lambda box: (box[1], box[0]))


def band(image):
    """The rows of the title band, as bytes; empty when the page shows none."""
    needle = bytes(BAND)
    rows = []
    for y in range(image.height):
        line = image.row(y)
        count = sum(1 for x in range(0, len(line), 3) if line[x:x + 3] == needle)
        if count >= BAND_MIN_SHARE * image.width:
            rows.append(line)
    return b"".join(rows)


def fields(image):
    """Boxes framed by two long rows of the field border of the same span (the rounded
    corners leave the four sides apart) that lie inside another such box (the panel)."""
    rows = {}
    for y, spans in enumerate(runs(image, FIELD_BORDER)):
        for start, end in spans:
            if end - start >= FIELD_MIN_WIDTH:
                rows.setdefault((start, end), []).append(y)
    boxes = []
    for (start, end), ys in rows.items():
        # A side may be more than one row thick (its rows touch); fields of one width
        # follow each other, so the sides pair up in order.
        sides = [y for i, y in enumerate(ys) if i == 0 or ys[i - 1] != y - 1]
        for top, bottom in zip(sides[0::2], sides[1::2]):
            if bottom - top >= FIELD_MIN_HEIGHT:
                boxes.append((start, top, end - start, bottom - top + 1))
    found = []
    for left, top, width, height in boxes:
        inside = any(
            o_left < left and o_top < top and left + width < o_left + o_width and top + height < o_top + o_height
            for o_left, o_top, o_width, o_height in boxes)
        if inside:
            found.append((left, top, width, height))
    return sorted(found, key=lambda box: (box[1], box[0]))


def print_boxes(boxes):
    for box in boxes:
        print("%d %d %d %d" % box)


def wait_page(window, timeout_s, buttons, band_file, png):
    previous = None
    if os.path.exists(band_file):
        with open(band_file, "rb") as f:
            previous = f.read()
    start = time.monotonic()
    last = None
    ppm = None
    while True:
        image, ppm = grab(window)
        if image:
            shown = (band(image), primary_buttons(image))
            if shown[0] and shown[0] != previous and len(shown[1]) >= buttons and shown == last:
                with open(band_file, "wb") as f:
                    f.write(shown[0])
                save(ppm, png)
                print_boxes(shown[1])
                return 0
            last = shown
        if time.monotonic() - start > timeout_s:
            save(ppm, png)
            print("no new page with %d button(s) within %s s" % (buttons, timeout_s), file=sys.stderr)
            return 1
        time.sleep(POLL_S)


def poll(window, timeout_s, look, failure):
    """Screenshots the window until look(image) answers something other than None, which
    is then returned; None after timeout_s seconds, with `failure` on stderr."""
    start = time.monotonic()
    while True:
        image, _ = grab(window)
        if image:
            found = look(image)
            if found is not None:
                return found
        if time.monotonic() - start > timeout_s:
            print(failure, file=sys.stderr)
            return None
        time.sleep(POLL_S)


def wait_button(window, timeout_s):
    found = poll(window, timeout_s, lambda image: primary_buttons(image) or None,
                 "no button within %s s" % timeout_s)
    if found is None:
        return 1
    print_boxes(found)
    return 0


def wait_focus(window, box, timeout_s):
    left, top, width, height = box

    def outlined(image):
        for o_left, o_top, o_width, o_height, _ in components(image, BUTTON):
            # The outline lies a few pixels outside the field's border, whose box
            # (from its straight sides) leaves out the rounded corners.
            margins = (left - o_left, top - o_top, o_left + o_width - left - width, o_top + o_height - top - height)
            if all(0 < margin <= OUTLINE_MAX_MARGIN for margin in margins):
                return True
        return None

    found = poll(window, timeout_s, outlined, "no focus outline around the field within %s s" % timeout_s)
    return 0 if found else 1


def wait_check_box(window, timeout_s):
    def focused_box(image):
        for left, top, width, height, _ in components(image, KEY_FOCUS):
            if CHECK_BOX_MIN < width <= CHECK_BOX_OUTLINE_MAX and CHECK_BOX_MIN < height <= CHECK_BOX_OUTLINE_MAX:
                return (left, top, width, height)
        return None

    found = poll(window, timeout_s, focused_box, "no check box with the keyboard focus within %s s" % timeout_s)
    if found is None:
        return 1
    print_boxes([found])
    return 0


def wait_ticked(window, box, timeout_s):
    left, top, width, height = box

    def ticked(image):
        for i_left, i_top, i_width, i_height, count in components(image, BUTTON):
            if (left < i_left and top < i_top and i_left + i_width < left + width and i_top + i_height < top + height
                    and i_width >= CHECK_BOX_MIN and i_height >= CHECK_BOX_MIN
                    and count >= BUTTON_MIN_FILL * i_width * i_height):
                return True
        return None

    found = poll(window, timeout_s, ticked, "the check box was not ticked within %s s" % timeout_s)
    return 0 if found else 1


def main(argv):
    command = argv[1] if len(argv) > 1 else ""
    if command == "wait-page" and len(argv) in (6, 7):
        return wait_page(argv[2], float(argv[3]), int(argv[4]), argv[5], argv[6] if len(argv) == 7 else None)
    if command == "fields" and len(argv) == 3:
        image, _ = grab(argv[2])
        if not image:
            return 1
        print_boxes(fields(image))
        return 0
    if command == "wait-focus" and len(argv) == 8:
        return wait_focus(argv[2], tuple(int(v) for v in argv[3:7]), float(argv[7]))
    if command == "wait-check-box" and len(argv) == 4:
        return wait_check_box(argv[2], float(argv[3]))
    if command == "wait-ticked" and len(argv) == 8:
        return wait_ticked(argv[2], tuple(int(v) for v in argv[3:7]), float(argv[7]))
    if command == "wait-button" and len(argv) == 4:
        return wait_button(argv[2], float(argv[3]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
