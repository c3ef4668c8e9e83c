#!/usr/bin/env python3
"""Finds the title band, the primary buttons, the text fields, the check boxes and the
control with the keyboard focus of the Cuemora page shown in the main window, for the
window tests. Screenshots and pixel reading come from frame/tests/screen_probe.py.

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
  first_run_page.py wait-same-page WINDOW TIMEOUT_S BUTTONS BAND_FILE [PNG]
      As wait-page, for a page with the title band kept in BAND_FILE, shown in full at
      the top of the window, with exactly BUTTONS primary buttons in view (a question and
      the message after it share the program's title). Exit 1 on time-out.
  first_run_page.py wait-redrawn WINDOW TIMEOUT_S BEFORE_PNG X Y WIDTH HEIGHT BAND_FILE [PNG]
      Polls until the box given differs from the same box of BEFORE_PNG, the same in two
      screenshots in a row, with the title band kept in BAND_FILE shown in full at the
      top: the page shown again with other content. BEFORE_PNG "blank" waits instead for
      the inside of the field whose box is given to be empty (one colour). Saves the
      screenshot to PNG. Exit 1 on time-out.
  first_run_page.py shot WINDOW PNG
      Saves a screenshot of the window.
  first_run_page.py type-into WINDOW INDEX TIMEOUT_S TEXT
      Clicks into the INDEXth field (as `fields` numbers them from 1), waits for it to
      take the focus, types TEXT and prints the field's box. Exit 1 when the field does
      not show or take the focus.
  first_run_page.py tab-stop PAGE_FILE KIND LABEL
      Prints how many presses of the Tab key, from the top of the page written to
      PAGE_FILE, give the keyboard focus to a control: KIND "button" (a submit button
      with the value LABEL), "checkbox" (the check box whose label is LABEL: the label
      just before it, else the one just after it), "radio" (the radio button with the
      value LABEL; a group is one stop, entered at its checked button, else its first,
      and the Down key then moves to a later one) or "select" (the list named NAME,
      given as LABEL "NAME=OPTION": the Down or Up key then moves from the option
      selected, else the first, to the option of that text). Exit 1 when the page has no
      such control.
  first_run_page.py replace-into WINDOW INDEX TIMEOUT_S TEXT
      As type-into, but selects what the field holds first, so that TEXT replaces it.
  first_run_page.py wait-message WINDOW TIMEOUT_S PNG
      Polls until the page area shows text in the colour of the form messages (the
      program's messages beside refused fields and under forms), the same in two
      screenshots in a row, and saves the screenshot to PNG. Exit 1 on time-out.
  first_run_page.py tab-button WINDOW INDEX COUNT
      Prints the box "x y width height" of the INDEXth (from 1) of the COUNT tab buttons
      in the row above the pages while it can be pressed (a black button; the current
      tab's button is greyed). Exit 1 when it does not show so.
  first_run_page.py press WINDOW PAGE_FILE BAND_FILE KIND LABEL TIMEOUT_S [BEFORE_PNG]
      Clicks the control that tab-stop names, on the page shown from PAGE_FILE: scrolls
      the page back to its top (its title band, kept in BAND_FILE, in full) with the
      Home key if need be,
      clicks the title band (which takes the focus from any field; the screenshot then
      goes to BEFORE_PNG), presses the Tab key as often as tab-stop says, waits for the
      control's focus outline (the web view scrolls it into view), clicks inside it and
      prints the outline's box. A radio button or an option of a list is chosen with the
      arrow keys instead of a click; for a list, the box printed is the list's, once it
      shows the option chosen (it is drawn anew). Exit 1 on time-out.
"""

import html.parser
import os
import re
import subprocess
import sys
import time

# The shared module is read from the source tree, which stays free of compiled files.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "frame", "tests"))
from screen_probe import grab, grab_file, parse_colour, save  # noqa: E402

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
# The widths at the left and right edges of the window that the web view's focus marks
# and scroll bar may cover.
EDGE_LEFT = 8
EDGE_RIGHT = 16
# A field is at least this large.
FIELD_MIN_WIDTH = 100
FIELD_MIN_HEIGHT = 20
# How far the focus outline may lie outside a field's box.
OUTLINE_MAX_MARGIN = 16
# How far inside a field's box (its straight sides) its text area lies.
FIELD_INSET = 3
# Window points that take the keyboard focus from any control and hit nothing: one
# inside the title band of a page (below JUCE's title bar and the tab row), one in the
# page's left margin, left of every panel and button, wherever the page is scrolled.
BAND_POINT = (20, 90)
MARGIN_POINT = (12, 500)
TYPING_DELAY_MS = 20
# The colour of the messages the program puts beside a refused field and under a form
# (the style sheet's --error, which it gives them whatever colour the program names).
MESSAGE = parse_colour("c0265a")
# A message's letters show at least this many pixels of exactly its colour.
MESSAGE_MIN_PIXELS = 40
# The rows of JUCE's title bar and of the tab row below it: the page area starts under
# them.
PAGE_TOP = 72
# A tab button: black while it can be pressed, in the top rows of the window.
TAB = parse_colour("000000")
TAB_ROW_BOTTOM = PAGE_TOP
TAB_MIN_WIDTH = 50
TAB_MIN_HEIGHT = 20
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
    """The rows of the title band, as bytes, without the edges of the web view, where
    its scroll bar and focus marks come and go; empty when the page shows none."""
    needle = bytes(BAND)
    rows = []
    for y in range(image.height):
        line = image.row(y)
        count = sum(1 for x in range(0, len(line), 3) if line[x:x + 3] == needle)
        if count >= BAND_MIN_SHARE * image.width:
            rows.append(line[3 * EDGE_LEFT:3 * (image.width - EDGE_RIGHT)])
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


def outlined(image, box):
    """Whether the focus outline of a field (the button colour) surrounds its box."""
    left, top, width, height = box
    for o_left, o_top, o_width, o_height, _ in components(image, BUTTON):
        # The outline lies a few pixels outside the field's border, whose box (from its
        # straight sides) leaves out the rounded corners.
        margins = (left - o_left, top - o_top, o_left + o_width - left - width, o_top + o_height - top - height)
        if all(0 < margin <= OUTLINE_MAX_MARGIN for margin in margins):
            return True
    return False


def wait_focus(window, box, timeout_s):
    found = poll(window, timeout_s, lambda image: outlined(image, box) or None,
                 "no focus outline around the field within %s s" % timeout_s)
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


def band_at_top(image, kept):
    """Whether the title band kept shows in full: a page scrolled even a little shows
    fewer of its rows."""
    return bool(kept) and band(image) == kept


def read_band(band_file):
    with open(band_file, "rb") as f:
        return f.read()


def wait_same_page(window, timeout_s, buttons, band_file, png):
    kept = read_band(band_file)
    start = time.monotonic()
    last = None
    ppm = None
    while True:
        image, ppm = grab(window)
        if image:
            shown = (band_at_top(image, kept), primary_buttons(image))
            if shown[0] and len(shown[1]) == buttons and shown == last:
                save(ppm, png)
                print_boxes(shown[1])
                return 0
            last = shown
        if time.monotonic() - start > timeout_s:
            save(ppm, png)
            print("the page did not show again with %d button(s) within %s s" % (buttons, timeout_s), file=sys.stderr)
            return 1
        time.sleep(POLL_S)


def crop(image, box):
    left, top, width, height = box
    return b"".join(image.row(y)[3 * left:3 * (left + width)] for y in range(top, top + height))


def blank(pixels):
    return pixels == pixels[:3] * (len(pixels) // 3)


def wait_redrawn(window, timeout_s, before_png, box, band_file, png):
    if before_png == "blank":
        # Inside the border and clear of the rounded corners.
        left, top, width, height = box
        box = (left + FIELD_INSET, top + FIELD_INSET, width - 2 * FIELD_INSET, height - 2 * FIELD_INSET)
        redrawn = blank
    else:
        before = crop(grab_file(before_png), box)

        def redrawn(pixels):
            return pixels != before
    kept = read_band(band_file)
    start = time.monotonic()
    last = None
    ppm = None
    while True:
        image, ppm = grab(window)
        if image:
            now = crop(image, box)
            if redrawn(now) and band_at_top(image, kept) and now == last:
                save(ppm, png)
                return 0
            last = now
        if time.monotonic() - start > timeout_s:
            save(ppm, png)
            print("the box %s did not change within %s s" % (box, timeout_s), file=sys.stderr)
            return 1
        time.sleep(POLL_S)


def xdotool(*args):
    subprocess.run(["xdotool"] + [str(arg) for arg in args], check=True)


def click(window, box):
    left, top, width, height = box
    xdotool("mousemove", "--window", window, left + width // 2, top + height // 2, "click", "1")


def type_into(window, index, timeout_s, text, replace=False):
    image, _ = grab(window)
    found = fields(image) if image else []
    if len(found) < index:
        print("the page shows %d field(s), not %d" % (len(found), index), file=sys.stderr)
        return 1
    box = found[index - 1]
    click(window, box)
    if wait_focus(window, box, timeout_s):
        return 1
    if replace:
        xdotool("key", "ctrl+a")
    xdotool("type", "--delay", TYPING_DELAY_MS, text)
    print_boxes([box])
    return 0


def message_pixels(image):
    needle = bytes(MESSAGE)
    count = 0
    for y in range(PAGE_TOP, image.height):
        line = image.row(y)
        count += sum(1 for x in range(0, len(line), 3) if line[x:x + 3] == needle)
    return count


def wait_message(window, timeout_s, png):
    start = time.monotonic()
    last = None
    ppm = None
    while True:
        image, ppm = grab(window)
        if image:
            if message_pixels(image) >= MESSAGE_MIN_PIXELS and image.pixels == last:
                save(ppm, png)
                return 0
            last = image.pixels
        if time.monotonic() - start > timeout_s:
            save(ppm, png)
            print("no message in the error colour within %s s" % timeout_s, file=sys.stderr)
            return 1
        time.sleep(POLL_S)


def tab_button(window, index, count):
    """The tabs share the window's width equally, shifted by the window's left border:
    the INDEXth slot from the left edge of the first black button seen."""
    image, _ = grab(window)
    if not image:
        return 1
    buttons = [c[:4] for c in components(image, TAB)
               if c[1] < TAB_ROW_BOTTOM and c[2] >= TAB_MIN_WIDTH and c[3] >= TAB_MIN_HEIGHT]
    if not buttons:
        print("no tab button shows", file=sys.stderr)
        return 1
    pitch = image.width // count
    border = min(left for left, _, _, _ in buttons) % pitch
    slot = border + (index - 1) * pitch
    for left, top, width, height in buttons:
        if abs(left - slot) < pitch // 4:
            print_boxes([(left, top, width, height)])
            return 0
    print("tab button %d of %d does not show or is greyed (buttons seen: %s)" % (index, count, buttons),
          file=sys.stderr)
    return 1


class TabOrder(html.parser.HTMLParser):
    """The controls of a page in document order, each with its parent element and the
    label texts next to it, and which of them the Tab key stops at."""

    VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.items = []  # ("label", text, parent) or ("control", attributes, parent, tag)
        self.open = []
        self.count = 0
        self.label = None
        # Per list (its index in items): its options as [attributes, text].
        self.options = {}
        self.select = None
        self.option = None

    def handle_starttag(self, tag, attrs):
        attributes = {name: (value if value is not None else "") for name, value in attrs}
        parent = self.open[-1] if self.open else None
        if tag == "label":
            self.label = [parent, ""]
        if tag in ("input", "select", "textarea", "button", "a"):
            self.items.append(("control", attributes, parent, tag))
        if tag == "select":
            self.select = len(self.items) - 1
            self.options[self.select] = []
        if tag == "option" and self.select is not None:
            self.option = [attributes, ""]
            self.options[self.select].append(self.option)
        if tag not in self.VOID:
            self.count += 1
            self.open.append(self.count)

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag not in self.VOID:
            self.open.pop()

    def handle_endtag(self, tag):
        if tag == "label" and self.label:
            self.items.append(("label", " ".join(self.label[1].split()), self.label[0]))
            self.label = None
        if tag in ("option", "select"):
            self.option = None
        if tag == "select":
            self.select = None
        if tag not in self.VOID and self.open:
            self.open.pop()

    def handle_data(self, data):
        if self.label is not None:
            self.label[1] += data
        if self.option is not None:
            self.option[1] += data

    @staticmethod
    def kind(item):
        _, attributes, _, tag = item
        return attributes.get("type", "text").lower() if tag == "input" else tag

    def stops(self):
        """The items the Tab key stops at, in order, and the items of each radio group."""
        found = []
        groups = {}
        for at, item in enumerate(self.items):
            if item[0] != "control":
                continue
            attributes, tag = item[1], item[3]
            kind = self.kind(item)
            if kind == "hidden" or "disabled" in attributes or (tag == "a" and "href" not in attributes):
                continue
            if kind == "radio":
                group = attributes.get("name", "")
                groups.setdefault(group, []).append(at)
                if len(groups[group]) > 1:
                    continue
            found.append(at)
        return found, groups

    def label_of(self, at):
        parent = self.items[at][2]
        for near in (at - 1, at + 1):
            if 0 <= near < len(self.items) and self.items[near][0] == "label" and self.items[near][2] == parent:
                return self.items[near][1]
        return None


def tab_stop(page_file, kind, label):
    """How many presses of the Tab key reach the control, and how many presses of the
    Down key then move to it within its radio group (0 for every other control); None
    when the page has no such control."""
    with open(page_file, encoding="utf-8", errors="replace") as f:
        order = TabOrder()
        order.feed(f.read())
        order.close()
    stops, groups = order.stops()
    for number, at in enumerate(stops, start=1):
        item = order.items[at]
        attributes, here = item[1], order.kind(item)
        if kind == "button" and here in ("submit", "button") and attributes.get("value") == label:
            return number, 0
        if kind == "checkbox" and here == "checkbox" and order.label_of(at) == label:
            return number, 0
        if kind == "radio" and here == "radio":
            members = [order.items[i][1] for i in groups[attributes.get("name", "")]]
            entered = next((i for i, m in enumerate(members) if "checked" in m), 0)
            wanted = next((i for i, m in enumerate(members) if m.get("value") == label), None)
            if wanted is not None:
                if wanted < entered:
                    print("the radio button %s comes before the checked one of its group" % label, file=sys.stderr)
                    return None
                return number, wanted - entered
        if kind == "select" and here == "select":
            name, _, option = label.partition("=")
            if attributes.get("name") != name:
                continue
            options = order.options.get(at, [])
            texts = [" ".join(text.split()) for _, text in options]
            entered = next((i for i, (a, _) in enumerate(options) if "selected" in a), 0)
            if option not in texts:
                print("the list %s has no option %s (it offers %s)" % (name, option, texts), file=sys.stderr)
                return None
            return number, texts.index(option) - entered
    print("no %s %s among the %d Tab stops of %s" % (kind, label, len(stops), page_file), file=sys.stderr)
    return None


def key_focus(window, kind, timeout_s):
    """The box of the focus outline of a control of this kind, once it stays put (the
    web view may scroll the control into view over a few frames); None on time-out."""
    def fits(width, height):
        if kind == "button":
            return width >= BUTTON_MIN_WIDTH and height >= BUTTON_MIN_HEIGHT
        return CHECK_BOX_MIN < width <= CHECK_BOX_OUTLINE_MAX and CHECK_BOX_MIN < height <= CHECK_BOX_OUTLINE_MAX

    last = [None]

    def outline(image):
        if kind == "select":
            # A list shows the focus as a field does: the button colour around its box.
            boxes = [box for box in fields(image) if outlined(image, box)]
        else:
            boxes = [tuple(c[:4]) for c in components(image, KEY_FOCUS) if fits(c[2], c[3])]
        found = boxes[0] if len(boxes) == 1 else None
        settled = found if found is not None and found == last[0] else None
        last[0] = found
        return settled

    return poll(window, timeout_s, outline, "no %s with the keyboard focus within %s s" % (kind, timeout_s))


def press(window, page_file, band_file, kind, label, timeout_s, before_png):
    found = tab_stop(page_file, kind, label)
    if found is None:
        return 1
    stop, down = found
    kept = read_band(band_file)
    image, _ = grab(window)
    if not (image and band_at_top(image, kept)):
        # With nothing focused, the Home key scrolls the page to its top.
        xdotool("mousemove", "--window", window, *MARGIN_POINT, "click", "1", "key", "Home")
        if poll(window, timeout_s, lambda image: True if band_at_top(image, kept) else None,
                "the page did not scroll back to its top within %s s" % timeout_s) is None:
            return 1
    xdotool("mousemove", "--window", window, *BAND_POINT, "click", "1")
    if before_png:
        _, ppm = grab(window)
        save(ppm, before_png)
    xdotool("key", "--delay", 20, *(["Tab"] * stop))
    box = key_focus(window, kind, timeout_s)
    if box is None:
        print("(the Tab key was pressed %d times for the %s %s)" % (stop, kind, label), file=sys.stderr)
        return 1
    if kind == "select":
        # The arrow keys move the selection of a closed list (a click would open its
        # menu); the list is then drawn anew with the option chosen.
        if down:
            image, _ = grab(window)
            if not image:
                return 1
            before = crop(image, box)
            xdotool("key", "--delay", 20, *(["Down" if down > 0 else "Up"] * abs(down)))
            if poll(window, timeout_s, lambda image: True if crop(image, box) != before else None,
                    "the list did not show another option within %s s" % timeout_s) is None:
                return 1
    elif down:
        # Moving within a radio group selects the button reached, as a click would (and
        # its page may go at once).
        xdotool("key", "--delay", 20, *(["Down"] * down))
    else:
        click(window, box)
    print_boxes([box])
    return 0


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
    if command == "wait-same-page" and len(argv) in (6, 7):
        return wait_same_page(argv[2], float(argv[3]), int(argv[4]), argv[5], argv[6] if len(argv) == 7 else None)
    if command == "wait-redrawn" and len(argv) in (10, 11):
        return wait_redrawn(argv[2], float(argv[3]), argv[4], tuple(int(v) for v in argv[5:9]), argv[9],
                            argv[10] if len(argv) == 11 else None)
    if command == "shot" and len(argv) == 4:
        _, ppm = grab(argv[2])
        save(ppm, argv[3])
        return 0 if ppm else 1
    if command == "type-into" and len(argv) == 6:
        return type_into(argv[2], int(argv[3]), float(argv[4]), argv[5])
    if command == "replace-into" and len(argv) == 6:
        return type_into(argv[2], int(argv[3]), float(argv[4]), argv[5], replace=True)
    if command == "wait-message" and len(argv) == 5:
        return wait_message(argv[2], float(argv[3]), argv[4])
    if command == "tab-button" and len(argv) == 5:
        return tab_button(argv[2], int(argv[3]), int(argv[4]))
    if command == "press" and len(argv) in (8, 9) and argv[5] in ("button", "checkbox", "radio", "select"):
        return press(argv[2], argv[3], argv[4], argv[5], argv[6], float(argv[7]), argv[8] if len(argv) == 9 else None)
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
