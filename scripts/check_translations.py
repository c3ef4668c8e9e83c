#!/usr/bin/env python3
"""Holds every translation under translations/ against English.

Usage: scripts/check_translations.py [--verbose] [LANGUAGE ...]

For each language folder translations/<Language>/ (or only the languages named) this checks:

1. Pages: every English template web/<base>_English.htm has its <base>_<Language>.htm, in the
   language folder or, for the pages shown before registration, in web/; no translated page
   lacks its English one; help_<Language>.txt and <Language>/faq*.txt match web/help_English.txt
   and web/faq*.txt one for one.
2. Markup: each translated page, help and question text keeps the English markup line for line
   (forms and their targets, fields with their names, types and order, hidden and radio or
   check box values, ids, scripts), except the texts the user reads. A submit button's value
   and the "Decision=" of a link that acts as a button are the translation that the tables
   give for the English label, since the handlers compare the translated label; the value
   stays English where the form's handler compares the English label as it stands, and on
   the pages installed in web/, shown before the tables are loaded, for the labels the
   program translates (a <button> then shows the translation). Markup the program looks for
   in a page (string literals of the C++ sources passed to Find, InsertAfter and the like)
   occurs as often as in the English page, and a translated text the program looks for
   (NATIVE(...) passed to Find) is on the page.
3. Program texts: every text the program passes through NATIVE() has an entry in the tables.
   Literal arguments count (adjacent literals joined, both arms of a "?:", a constant defined
   by a literal, a text joined with "+" from such parts), and so do the literals that reach
   NATIVE(name) through the name: assigned to it, the items of a range-for or of a structured
   binding over an array, or handed to the function or lambda whose parameter it is. Other
   arguments (texts from data, texts built at run time) are left out; --verbose lists those
   calls.
4. English left in: an entry whose translation equals its English text, unless the language's
   short list below says why that is right.
5. Tables: one or two quoted texts a line (blank lines allowed; a line of one text maps it to
   itself), UTF-8 without a byte-order mark, no key given different translations; as warnings
   only, entries that neither the program's literals nor the pages' buttons use, and
   translations that lose the markup (such as "<br />") of their English text.

Reports are "file:line: error|warning: what", then a summary line per language. The exit status
is 0 when no error was found and 1 otherwise.
"""

import argparse
import collections
import difflib
import html
import os
import re
import sys
import urllib.parse

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WEB = os.path.join(ROOT, "web")
TRANSLATIONS = os.path.join(ROOT, "translations")

# Texts each language rightly writes as English does. Anything else translated to itself is
# taken for a text left in English. Keep each list short, and say why.
SAME_AS_ENGLISH = {
    "Spanish": {
        "Audio": "the tab's name is the same word in Spanish",
        "No": "the question box's answer is the same word in Spanish",
        "Request Another": "the device-code page is shown before the tables are loaded, so its button keeps "
        "the English value, which its handler translates: the table maps it to itself",
    },
}

# Folders of C++ sources that are not the program's own texts (besides build* and hidden ones).
SKIPPED_SOURCE_DIRS = {"tests", "testing", "bench"}

# Names that come before a call or a use without declaring anything.
KEYWORDS = {"return", "throw", "case", "co_return", "if", "while", "switch", "catch", "else", "do", "for", "sizeof"}

# Calls that look a text up in a page; their literal arguments are markers the pages keep.
LOOKUP_CALLS = {
    "Find",
    "InsertAfter",
    "InsertBefore",
    "AddSelectionList",
    "CheckForSelectionList",
    "WithSelectOptions",
    "AddSelectOptionsToWebpage",
}

# What makes a looked-for text a piece of markup: a tag's start or end, or an attribute.
MARKUP = re.compile(r'<[A-Za-z/][\w-]|[\w-]="')

# A tag inside a table's text, such as the line breaks of a mail.
MARKUP_TAG = re.compile(r"<[^<>]+>")

# Tags that only format text; a translation may use them differently.
INLINE_TAGS = {"br", "b", "i", "em", "strong", "code", "u", "small", "sup", "sub", "span"}
# Attributes that hold words the user reads.
READABLE_ATTRIBUTES = {"title", "alt", "placeholder", "aria-label"}


class Report:
    """Errors and warnings of one language, as `path:line: kind: text`."""

    def __init__(self):
        self.errors = []
        self.warnings = []

    def error(self, path, line, text):
        self.errors.append(Report.format(path, line, "error", text))

    def warning(self, path, line, text):
        self.warnings.append(Report.format(path, line, "warning", text))

    @staticmethod
    def format(path, line, kind, text):
        where = os.path.relpath(path, ROOT) if os.path.isabs(path) else path
        if line:
            where += ":%d" % line
        return "%s: %s: %s" % (where, kind, text)


def show(text):
    """A text quoted for a report, with tabs and line breaks visible."""
    return '"%s"' % text.replace("\t", "\\t").replace("\r", "\\r").replace("\n", "\\n")


def read_text(path, report):
    """The file's text as UTF-8 (without line-end changes); None, reported, when unreadable."""
    try:
        with open(path, "rb") as stream:
            data = stream.read()
    except OSError as error:
        report.error(path, 0, "cannot be read: %s" % error.strerror)
        return None
    if data.startswith(b"\xef\xbb\xbf"):
        report.error(path, 1, "starts with a byte-order mark")
        data = data[3:]
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as error:
        line = data[: error.start].count(b"\n") + 1
        report.error(path, line, "is not UTF-8")
        return data.decode("utf-8", errors="replace")


# ---------------------------------------------------------------------------------------------
# The program's texts: a small C++ lexer, enough for string literals, calls and parameters.

CPP_TOKEN = re.compile(
    r"""
    (?P<space>\s+)
  | (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<directive>^[ \t]*\#(?:\\\n|[^\n])*)
  | (?P<raw>(?:u8|u|U|L)?R"(?P<delimiter>[^()\\\s"]{0,16})\((?P<body>.*?)\)(?P=delimiter)")
  | (?P<string>(?:u8|u|U|L)?"(?:[^"\\\n]|\\.)*")
  | (?P<char>(?:u8|u|U|L)?'(?:[^'\\\n]|\\.)*')
  | (?P<number>\.?\d(?:[eEpP][+-]|[\w.'])*)
  | (?P<name>[A-Za-z_]\w*)
  | (?P<op>::|->|<<=|>>=|<<|>>|&&|\|\||[-+*/%&|^!=<>]=|.)
    """,
    re.S | re.M | re.X,
)

SIMPLE_ESCAPES = {
    "n": "\n", "t": "\t", "r": "\r", "0": "\0", "\\": "\\", '"': '"', "'": "'", "?": "?",
    "a": "\a", "b": "\b", "f": "\f", "v": "\v",
}


def unescape(body):
    out = []
    at = 0
    while at < len(body):
        c = body[at]
        if c != "\\":
            out.append(c)
            at += 1
            continue
        e = body[at + 1]
        if e == "x":
            m = re.match(r"[0-9a-fA-F]+", body[at + 2 :])
            out.append(chr(int(m.group(0), 16)))
            at += 2 + len(m.group(0))
        elif e in "uU":
            size = 4 if e == "u" else 8
            out.append(chr(int(body[at + 2 : at + 2 + size], 16)))
            at += 2 + size
        elif e in "01234567":
            m = re.match(r"[0-7]{1,3}", body[at + 1 :])
            out.append(chr(int(m.group(0), 8)))
            at += 1 + len(m.group(0))
        else:
            out.append(SIMPLE_ESCAPES.get(e, e))
            at += 2
    return "".join(out)


class Token:
    __slots__ = ("kind", "text", "value", "line")

    def __init__(self, kind, text, value, line):
        self.kind = kind
        self.text = text
        self.value = value
        self.line = line


class Source:
    """One C++ file as tokens, with its brackets paired."""

    def __init__(self, path, text):
        self.path = path
        self.tokens = []
        line = 1
        for m in CPP_TOKEN.finditer(text):
            kind = m.lastgroup
            if kind in ("space", "comment", "directive"):
                pass
            elif kind == "raw":
                self.tokens.append(Token("string", m.group(0), m.group("body"), line))
            elif kind == "string":
                body = m.group(0)[m.group(0).index('"') + 1 : -1]
                self.tokens.append(Token("string", m.group(0), unescape(body), line))
            else:
                self.tokens.append(Token(kind, m.group(0), None, line))
            line += m.group(0).count("\n")
        self.partner = {}
        stack = []
        for i, token in enumerate(self.tokens):
            if token.kind != "op":
                continue
            if token.text in "([{":
                stack.append(i)
            elif token.text in ")]}" and stack:
                j = stack.pop()
                self.partner[i] = j
                self.partner[j] = i

    def text(self, i):
        return self.tokens[i].text if 0 <= i < len(self.tokens) else ""

    def kind(self, i):
        return self.tokens[i].kind if 0 <= i < len(self.tokens) else ""

    def split_top(self, start, end, separator, angles=False):
        """Token ranges of [start, end) cut at `separator` outside brackets; with `angles`,
        outside template brackets too (for parameter lists)."""
        parts = []
        at = start
        i = start
        depth = 0
        while i < end:
            t = self.tokens[i]
            if t.kind == "op" and t.text in "([{" and i in self.partner:
                i = self.partner[i] + 1
                continue
            if angles and t.kind == "op" and t.text in ("<", ">", ">>"):
                depth += 1 if t.text == "<" else -len(t.text)
            elif t.kind == "op" and t.text == separator and depth <= 0:
                parts.append((at, i))
                at = i + 1
            i += 1
        parts.append((at, end))
        return parts

    def literal(self, start, end):
        """The text of adjacent literals filling [start, end), else None."""
        while end - start >= 2 and self.text(start) == "(" and self.partner.get(start) == end - 1:
            start, end = start + 1, end - 1
        if start >= end or any(self.kind(i) != "string" for i in range(start, end)):
            return None
        return "".join(self.tokens[i].value for i in range(start, end))

    def literals_of(self, start, end):
        """The texts an expression of literals can take: "a" "b", c ? "a" : "b", { "a", "b" }."""
        text = self.literal(start, end)
        if text is not None:
            return [text]
        if self.text(start) == "{" and self.partner.get(start) == end - 1:
            texts = []
            for a, b in self.split_top(start + 1, end - 1, ","):
                one = self.literal(a, b)
                if one is None:
                    return None
                texts.append(one)
            return texts
        question = [p for p in self.split_top(start, end, "?")]
        if len(question) == 2:
            arms = self.split_top(question[1][0], question[1][1], ":")
            if len(arms) == 2:
                texts = []
                for a, b in arms:
                    some = self.literals_of(a, b)
                    if some is None:
                        return None
                    texts.extend(some)
                return texts
        return None

    def pattern_of(self, start, end):
        """A regular expression for a text built as literal + value + literal, else None."""
        parts = self.split_top(start, end, "+")
        if len(parts) < 2:
            return None
        pieces = []
        for a, b in parts:
            if b - a >= 3 and self.text(a) == "String" and self.text(a + 1) == "(":
                a, b = a + 2, b - 1
            text = self.literal(a, b)
            pieces.append(re.escape(text) if text is not None else ".+")
        if all(p == ".+" for p in pieces):
            return None
        return re.compile("".join(pieces), re.S)


class ProgramTexts:
    """What the C++ sources translate, use, and look for in pages."""

    def __init__(self):
        self.sources = []
        # English text -> [(path, line)] of NATIVE() calls and of the calls that feed them.
        self.native = collections.defaultdict(list)
        # Every literal of the program, joined as the compiler joins adjacent ones.
        self.literals = set()
        # Texts built from literals and values, as patterns.
        self.patterns = []
        # NATIVE() calls whose argument is not a text known here: (path, line, argument).
        self.unresolved = []
        # Markup looked for in pages: fragment -> [(path, line)].
        self.markers = collections.defaultdict(list)
        # English texts whose translation is looked for in pages: text -> [(path, line)].
        self.text_markers = collections.defaultdict(list)
        # Form handlers by (form target, "src"): the source that compares their decisions.
        self.handlers = {}
        # Per source path: English labels compared as they stand (== or != a literal) -> line.
        self.compared = collections.defaultdict(dict)

    def load(self):
        for folder, dirs, files in os.walk(ROOT):
            dirs[:] = sorted(d for d in dirs if d not in SKIPPED_SOURCE_DIRS and not d.startswith(("build", ".")))
            for name in sorted(files):
                if name.endswith((".cpp", ".h", ".hpp", ".cc")):
                    path = os.path.join(folder, name)
                    with open(path, encoding="utf-8", errors="replace") as stream:
                        self.sources.append(Source(path, stream.read()))
        self.find_constants()
        names = []
        for source in self.sources:
            self.scan_literals(source)
            self.scan_handler(source)
            for i, token in enumerate(source.tokens):
                if token.kind == "name" and token.text == "NATIVE" and source.text(i + 1) == "(":
                    name = self.native_call(source, i)
                    if name:
                        names.append(name)
        self.resolve_names(names)

    def find_constants(self):
        """Names defined as a literal (`const wchar_t* const kName = L"..."`), per file, and
        across files where only one text has the name."""
        self.file_constants = collections.defaultdict(dict)
        found = collections.defaultdict(set)
        for source in self.sources:
            t = source.tokens
            for i in range(1, len(t) - 2):
                if t[i].kind == "name" and t[i + 1].text == "=" and t[i - 1].text in ("const", "*", "constexpr", "]"):
                    end = i + 2
                    while end < len(t) and t[end].kind == "string":
                        end += 1
                    if end > i + 2 and t[end].text == ";":
                        text = source.literal(i + 2, end)
                        self.file_constants[source.path][t[i].text] = text
                        found[t[i].text].add(text)
        self.global_constants = {name: texts.pop() for name, texts in found.items() if len(texts) == 1}

    def constant(self, source, name):
        """The text of a constant as `source` sees it, else None."""
        return self.file_constants[source.path].get(name, self.global_constants.get(name))

    def scan_literals(self, source):
        t = source.tokens
        i = 0
        while i < len(t):
            if t[i].kind == "string":
                end = i
                while end < len(t) and t[end].kind == "string":
                    end += 1
                self.literals.add(source.literal(i, end))
                i = end
                continue
            if t[i].kind == "name" and t[i].text in LOOKUP_CALLS and source.text(i + 1) == "(":
                close = source.partner.get(i + 1)
                if close is not None:
                    for a, b in source.split_top(i + 2, close, ","):
                        text = source.literal(a, b)
                        if text is None and b == a + 1 and t[a].kind == "name":
                            text = self.constant(source, t[a].text)
                        if text and MARKUP.search(text):
                            self.markers[text].append((source.path, t[a].line))
            i += 1

    def scan_handler(self, source):
        t = source.tokens
        for i, token in enumerate(t):
            if token.kind == "string":
                if source.text(i - 1) in ("==", "!=") or source.text(i + 1) in ("==", "!="):
                    self.compared[source.path].setdefault(token.value, token.line)
            elif token.text == "WebFormHandler" and source.text(i + 1) == "(":
                close = source.partner.get(i + 1)
                arguments = source.split_top(i + 2, close, ",") if close else []
                texts = [source.literal(a, b) for a, b in arguments]
                if len(texts) == 2 and None not in texts:
                    self.handlers[tuple(texts)] = source.path

    def native_call(self, source, at):
        """Records one NATIVE(...) call; answers (source, token, call) when its argument is
        one name, whose texts are looked for later."""
        t = source.tokens
        before = t[at - 1] if at > 0 else None
        if before is not None and before.kind == "name" and before.text not in KEYWORDS:
            return None  # the declaration or definition of NATIVE itself
        open_, close = at + 1, source.partner.get(at + 1)
        if close is None:
            return None
        line = t[at].line
        texts = source.literals_of(open_ + 1, close)
        if texts is None and close == open_ + 2 and t[open_ + 1].kind == "name":
            constant = self.constant(source, t[open_ + 1].text)
            texts = [constant] if constant is not None else None
        if texts is None:
            texts = self.joined_texts(source, open_ + 1, close)
        if texts is not None:
            for text in texts:
                self.native[text].append((source.path, line))
            self.note_text_marker(source, at, close, texts)
            return None
        pattern = source.pattern_of(open_ + 1, close)
        if pattern is not None:
            self.patterns.append(pattern)
        argument = " ".join(t[k].text for k in range(open_ + 1, close))
        if close == open_ + 2 and t[open_ + 1].kind == "name":
            return (source, open_ + 1, (source.path, line, argument))
        self.unresolved.append((source.path, line, argument))
        return None

    def joined_texts(self, source, a, b):
        """The texts of a text joined with "+" from literals and names whose texts are known
        (a range-for over literals, say), else None."""
        parts = source.split_top(a, b, "+")
        if len(parts) < 2:
            return None
        texts = [""]
        for x, y in parts:
            if y - x >= 3 and source.text(x) == "String" and source.partner.get(x + 1) == y - 1:
                x, y = x + 2, y - 1
            some = self.value_texts(source, x, y)
            if some is None and y == x + 1 and source.kind(x) == "name":
                origin = self.origin(source, x, source.text(x))
                if origin is not None and origin[1] is None and origin[0]:
                    some = [text for text, _, _ in origin[0]]
            if some is None:
                return None
            texts = [head + tail for head in texts for tail in some]
        return texts

    def note_text_marker(self, source, at, close, texts):
        """A translated text looked for in a page: Find(NATIVE(...)), or a name given
        NATIVE(...) and then looked for with Find(name)."""
        t = source.tokens
        if source.text(at - 1) == "(" and source.text(at - 2) == "Find":
            for text in texts:
                self.text_markers[text].append((source.path, t[at].line))
            return
        if source.text(at - 1) == "=" and source.kind(at - 2) == "name":
            name = source.text(at - 2)
            for k in range(close, len(t) - 2):
                if t[k].text == "Find" and t[k + 1].text == "(" and t[k + 2].text == name:
                    for text in texts:
                        self.text_markers[text].append((source.path, t[at].line))
                    return

    def resolve_names(self, pending):
        """Texts that reach NATIVE(name) through a name: literals assigned to it, the items of
        a range-for or a structured binding over literals, and the literals handed to a
        function or lambda that passes its own parameter on."""
        helpers = {}
        queue = list(pending)
        while queue:
            source, at, call = queue.pop()
            origin = self.origin(source, at, source.text(at))
            found = False
            if origin is not None:
                texts, helper = origin
                for text, path, line in texts:
                    self.native[text].append((path, line))
                    found = True
                if helper is not None:
                    if helper not in helpers:
                        helpers[helper] = self.feed(helper, source, queue)
                    found = found or helpers[helper]
            if not found and call is not None:
                self.unresolved.append(call)

    def feed(self, helper, source, queue):
        """Records the literals passed to a translating helper; names passed on are queued."""
        kind, name, index, count = helper[:4]
        fed = False
        for other in ([source] if kind == "lambda" else self.sources):
            t = other.tokens
            for k in range(len(t) - 1):
                if t[k].text != name or t[k].kind != "name" or t[k + 1].text != "(":
                    continue
                if k > 0 and other.kind(k - 1) == "name" and other.text(k - 1) not in KEYWORDS:
                    continue  # a declaration
                close = other.partner.get(k + 1)
                if close is None:
                    continue
                arguments = other.split_top(k + 2, close, ",")
                if index >= len(arguments) or len(arguments) > count:
                    continue
                a, b = arguments[index]
                texts = self.value_texts(other, a, b)
                if texts is not None:
                    fed = True
                    for text in texts:
                        self.native[text].append((other.path, t[k].line))
                elif b == a + 1 and t[a].kind == "name":
                    queue.append((other, a, None))
        return fed

    def value_texts(self, source, a, b):
        """The texts of an expression of literals or of one (qualified) constant, else None."""
        texts = source.literals_of(a, b)
        if texts is None and b > a and all(source.kind(i) == "name" or source.text(i) == "::" for i in range(a, b)):
            constant = self.constant(source, source.text(b - 1))
            texts = [constant] if constant is not None else None
        return texts

    def origin(self, source, at, name):
        """(texts, helper) for the name used at `at`: texts as (text, path, line), helper as
        (kind, name, parameter index, parameter count, scope) or None; None when the name's
        declaration is not found."""
        t = source.tokens
        for k in range(at - 1, -1, -1):
            if t[k].kind != "name" or t[k].text != name:
                continue
            before, after = source.text(k - 1), source.text(k + 1)
            if before in ("[", ",") and after in (",", "]"):
                binding = self.binding(source, k)
                if binding is not None:
                    return binding, None
                continue
            typed = (source.kind(k - 1) == "name" and before not in KEYWORDS) or before in ("*", "&", "&&", ">")
            if not typed or after not in (",", ")", "=", ":", ";", "{"):
                continue
            texts = self.assigned(source, name, k, at)
            open_ = self.enclosing(source, k)
            if open_ is None or t[open_].text != "(":
                return texts, None
            close = source.partner.get(open_)
            head = source.text(open_ - 1)
            if head == "for":
                if after == ":":
                    items = self.value_list(source, k + 2, close)
                    if items is not None:
                        texts += [(text, source.path, t[k].line) for text in items]
                    elif close == k + 3 and source.kind(k + 2) == "name":
                        origin = self.origin(source, k + 2, source.text(k + 2))
                        if origin is not None:
                            return texts + origin[0], origin[1]
                return texts, None
            parameters = source.split_top(open_ + 1, close, ",", angles=True)
            index = next((n for n, (a, b) in enumerate(parameters) if a <= k < b), None)
            if index is None:
                return texts, None
            if head == "]":
                opening = source.partner.get(open_ - 1)
                if opening is not None and source.text(opening - 1) == "=" and source.kind(opening - 2) == "name":
                    return texts, ("lambda", source.text(opening - 2), index, len(parameters), source.path)
                return texts, None
            if source.kind(open_ - 1) == "name" and head not in KEYWORDS:
                return texts, ("function", head, index, len(parameters), None)
            return texts, None
        return None

    @staticmethod
    def enclosing(source, k):
        """The bracket that holds token k."""
        depth = 0
        for j in range(k - 1, -1, -1):
            text = source.text(j)
            if source.kind(j) != "op":
                continue
            if text in ")]}":
                depth += 1
            elif text in "([{":
                if depth == 0:
                    return j
                depth -= 1
        return None

    def assigned(self, source, name, start, end):
        """Literals assigned to `name` between its declaration and its use."""
        t = source.tokens
        texts = []
        for j in range(start, end):
            if t[j].text != name or t[j].kind != "name" or source.text(j + 1) != "=":
                continue
            stop = j + 2
            while stop < end and source.text(stop) not in (";", ","):
                stop = source.partner.get(stop, stop) + 1 if source.text(stop) in "([{" else stop + 1
            for text in self.value_texts(source, j + 2, stop) or []:
                texts.append((text, source.path, t[j].line))
        return texts

    def value_list(self, source, a, b):
        """The texts of a braced list of literals or constants, else None."""
        if source.text(a) != "{" or source.partner.get(a) != b - 1:
            return None
        texts = []
        for x, y in source.split_top(a + 1, b - 1, ","):
            one = self.value_texts(source, x, y)
            if one is None:
                return None
            texts.extend(one)
        return texts

    def binding(self, source, k):
        """Texts of a structured binding over an array of braced items:
        `for (const auto& [held, role] : roles)` with `roles[] = { { ..., L"Props" }, ... }`."""
        opening = self.enclosing(source, k)
        if opening is None or source.text(opening) != "[":
            return None
        closing = source.partner.get(opening)
        if closing is None or source.text(closing + 1) != ":":
            return None
        position = sum(1 for j in range(opening + 1, k) if source.text(j) == ",")
        for_open = self.enclosing(source, opening)
        if for_open is None or source.text(for_open - 1) != "for":
            return None
        for_close = source.partner.get(for_open)
        if for_close != closing + 3 or source.kind(closing + 2) != "name":
            return None
        array = source.text(closing + 2)
        t = source.tokens
        for j in range(closing, -1, -1):
            if t[j].text != array or t[j].kind != "name" or source.text(j + 1) != "[":
                continue
            brace = source.partner.get(j + 1, j) + 1
            if source.text(brace) == "=":
                brace += 1
            if source.text(brace) != "{":
                continue
            texts = []
            for x, y in source.split_top(brace + 1, source.partner[brace], ","):
                if source.text(x) != "{":
                    return None
                items = source.split_top(x + 1, y - 1, ",")
                if position >= len(items):
                    return None
                one = self.value_texts(source, items[position][0], items[position][1])
                if one is None:
                    return None
                texts += [(text, source.path, t[x].line) for text in one]
            return texts
        return None


# ---------------------------------------------------------------------------------------------
# Translation tables.

TABLE_LINE = re.compile(r'^[ \t]*"([^"]*)"(?:[ \t]+"([^"]*)")?[ \t]*$')


class Entry:
    __slots__ = ("english", "native", "path", "line", "single")

    def __init__(self, english, native, path, line, single):
        self.english = english
        self.native = native
        self.path = path
        self.line = line
        self.single = single


def read_table(path, report):
    """The entries of one table, in file order; lines that are not entries are reported."""
    entries = []
    text = read_text(path, report)
    if text is None:
        return entries
    for number, line in enumerate(text.split("\n"), 1):
        line = line[:-1] if line.endswith("\r") else line
        if not line.strip(" \t"):
            continue
        m = TABLE_LINE.match(line)
        if not m:
            report.error(
                path, number,
                "not an entry: a line holds one or two texts in double quotes, separated by spaces "
                "(a text cannot hold a double quote)")
            continue
        english, native = m.group(1), m.group(2)
        if not english:
            report.error(path, number, "an empty English text")
            continue
        if native is not None and not native.strip():
            report.error(path, number, "%s has an empty translation" % show(english))
            continue
        entries.append(Entry(english, english if native is None else native, path, number, native is None))
    return entries


class Tables:
    """A language's two tables, looked up as the application does: the first entry wins."""

    def __init__(self, language, folder, report):
        self.html_path = os.path.join(folder, "ResStrings", language + "_html.txt")
        self.text_path = os.path.join(folder, "ResStrings", language + ".txt")
        self.entries = []
        self.first = {}
        self.in_html = set()
        for path in (self.html_path, self.text_path):
            if not os.path.isfile(path):
                report.error(path, 0, "missing: every language has both tables")
                continue
            for entry in read_table(path, report):
                self.entries.append(entry)
                self.first.setdefault(entry.english, entry)
                if path == self.html_path:
                    self.in_html.add(entry.english)

    def get(self, english):
        entry = self.first.get(english)
        return entry.native if entry else None


# ---------------------------------------------------------------------------------------------
# Pages.

TAG = re.compile(r"<(/?)([A-Za-z][\w-]*)((?:[^>\"']|\"[^\"]*\"|'[^']*')*)>|<!--.*?-->|<![^>]*>", re.S)
ATTRIBUTE = re.compile(r"""([^\s=/"'>]+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))?""")


class Tag:
    """One start or end tag as found in a page."""

    __slots__ = ("name", "closing", "attributes", "line", "text", "start", "end", "script")

    def __init__(self, m, line):
        self.closing = m.group(1) == "/"
        self.name = m.group(2).lower()
        self.attributes = []
        for a in ATTRIBUTE.finditer(m.group(3) or ""):
            value = a.group(2) if a.group(2) is not None else a.group(3) if a.group(3) is not None else a.group(4)
            self.attributes.append((a.group(1).lower(), value))
        self.line = line
        self.text = m.group(0)
        self.start = m.start()
        self.end = m.end()
        self.script = None

    def get(self, name):
        return next((value for key, value in self.attributes if key == name), None)

    def is_submit(self):
        kind = (self.get("type") or "").lower()
        return not self.closing and (
            (self.name == "input" and kind == "submit") or (self.name == "button" and kind in ("submit", "")))

    def key(self):
        """What must match between English and a translation."""
        if self.is_submit():
            name = "submit"
        else:
            name = self.name
        kept = []
        for key, value in self.attributes:
            if key in READABLE_ATTRIBUTES or (self.name == "html" and key == "lang"):
                continue
            if key == "value" and (self.is_submit() or (self.get("type") or "").lower() == "button"):
                continue
            if key == "href" and value and "Decision=" in value:
                value = re.sub(r"Decision=[^&]*", "Decision=...", value)
            kept.append((key, value))
        return (self.closing, name, tuple(kept), self.script)


class Page:
    """A page template or a help or question text, as lines of tags."""

    def __init__(self, path, text):
        self.path = path
        self.text = text
        self.tags = []
        self.markup = []  # spans of the text that are tags
        script_open = None
        line, counted = 1, 0
        for m in TAG.finditer(text):
            line += text.count("\n", counted, m.start())
            counted = m.start()
            self.markup.append((m.start(), m.end()))
            if m.group(2) is None:
                continue
            tag = Tag(m, line)
            if tag.name == "script" and not tag.closing:
                script_open = tag
            elif tag.name == "script" and tag.closing and script_open is not None:
                script_open.script = text[script_open.end : tag.start]
                script_open = None
            self.tags.append(tag)

    def skeleton(self):
        """Per line holding markup: (line, keys of its tags)."""
        lines = collections.OrderedDict()
        for tag in self.tags:
            if tag.name in INLINE_TAGS or (tag.closing and tag.name == "button"):
                continue
            lines.setdefault(tag.line, []).append(tag)
        return [(line, tags) for line, tags in lines.items()]

    def submits(self):
        """The submit buttons named "Decision", each with its form's target and "src"."""
        buttons = []
        target = source = None
        pending = []
        for tag in self.tags:
            if tag.name == "form":
                for button in pending:
                    buttons.append((button, target, source))
                pending = []
                target = re.sub(r"^http://", "", tag.get("action") or "") if not tag.closing else None
                source = None
            elif tag.name == "input" and (tag.get("type") or "").lower() == "hidden" and tag.get("name") == "src":
                source = tag.get("value")
            elif tag.is_submit() and (tag.get("name") or "") == "Decision":
                pending.append(tag)
        buttons += [(button, target, source) for button in pending]
        return buttons

    def decision_links(self):
        links = []
        for tag in self.tags:
            href = tag.get("href") if tag.name == "a" and not tag.closing else None
            if href and "Decision=" in href:
                query = html.unescape(href.split("?", 1)[1] if "?" in href else "")
                for key, value in urllib.parse.parse_qsl(query, keep_blank_values=True):
                    if key == "Decision":
                        links.append((tag, value))
        return links

    def markup_only(self, start, end):
        """Whether text[start:end] holds nothing the user reads."""
        at = start
        for a, b in self.markup:
            if b <= at:
                continue
            if a >= end:
                break
            if self.text[at:a].strip():
                return False
            at = max(at, b)
        return not self.text[at:end].strip()


def describe_tags(tags):
    return " ".join(tag.text.replace("\n", " ") for tag in tags)


def compare_markup(english, translated, report):
    """Reports where the translation's markup leaves the English one's."""
    ours = english.skeleton()
    theirs = translated.skeleton()
    a = [tuple(tag.key() for tag in tags) for _, tags in ours]
    b = [tuple(tag.key() for tag in tags) for _, tags in theirs]
    matcher = difflib.SequenceMatcher(None, a, b, autojunk=False)
    english_name = os.path.relpath(english.path, ROOT)
    for op, a1, a2, b1, b2 in matcher.get_opcodes():
        if op == "equal":
            continue
        if op == "replace" and a2 - a1 == b2 - b1:
            for (el, etags), (tl, ttags) in zip(ours[a1:a2], theirs[b1:b2]):
                report.error(translated.path, tl, "markup differs from %s:%d: %s" % (
                    english_name, el, explain_difference(etags, ttags)))
            continue
        for el, etags in ours[a1:a2]:
            where = theirs[b1][0] if b1 < len(theirs) else (theirs[-1][0] if theirs else 0)
            report.error(translated.path, where, "lacks the markup of %s:%d: %s" % (
                english_name, el, describe_tags(etags)))
        for tl, ttags in theirs[b1:b2]:
            report.error(translated.path, tl, "markup not in %s: %s" % (english_name, describe_tags(ttags)))


def explain_difference(etags, ttags):
    if len(etags) != len(ttags):
        return "the line holds %s where English has %s" % (describe_tags(ttags), describe_tags(etags))
    for e, t in zip(etags, ttags):
        if e.key() == t.key():
            continue
        if e.key()[1] != t.key()[1] or e.closing != t.closing:
            return "%s where English has %s" % (t.text, e.text)
        if e.script != t.script:
            return "the script of %s differs" % e.text
        ea = dict(e.key()[2])
        ta = dict(t.key()[2])
        what = []
        for key in list(dict.fromkeys([k for k, _ in e.key()[2]] + [k for k, _ in t.key()[2]])):
            if ea.get(key, None) != ta.get(key, None):
                if key not in ta:
                    what.append("no %s (English: %s)" % (key, show(ea[key] or "")))
                elif key not in ea:
                    what.append("%s=%s not in English" % (key, show(ta[key] or "")))
                else:
                    what.append("%s=%s where English has %s" % (key, show(ta[key] or ""), show(ea[key] or "")))
        if not what:
            what.append("the attributes are in another order")
        subject = e.get("name") or e.get("id") or e.name
        return "%s: %s" % (subject, "; ".join(what))
    return "the tags differ"


# ---------------------------------------------------------------------------------------------
# One language.


class LanguageCheck:
    def __init__(self, language, program, verbose):
        self.language = language
        self.folder = os.path.join(TRANSLATIONS, language)
        self.program = program
        self.verbose = verbose
        self.report = Report()
        self.pages = 0
        self.button_values = set()  # English labels of buttons and links, which use entries

    def run(self):
        self.tables = Tables(self.language, self.folder, self.report)
        self.check_pages()
        self.check_texts()
        self.check_program_texts()
        self.check_entries()
        return self.report

    # Pages, help and questions.

    def check_pages(self):
        language = self.language
        english_pages = sorted(n for n in os.listdir(WEB) if n.endswith("_English.htm"))
        for name in english_pages:
            base = name[: -len("_English.htm")]
            ours = os.path.join(self.folder, "%s_%s.htm" % (base, language))
            installed = os.path.join(WEB, "%s_%s.htm" % (base, language))
            if os.path.isfile(ours) and os.path.isfile(installed):
                self.report.warning(ours, 0, "also installed as web/%s: the downloaded page replaces it"
                                    % os.path.basename(installed))
            path = ours if os.path.isfile(ours) else installed if os.path.isfile(installed) else None
            if path is None:
                self.report.error(ours, 0, "missing: the translation of web/%s" % name)
                continue
            self.check_page(os.path.join(WEB, name), path, before_tables=(path == installed))
        for folder in (self.folder, WEB):
            for name in sorted(os.listdir(folder)):
                if name.endswith("_%s.htm" % language):
                    base = name[: -len("_%s.htm" % language)]
                    if not os.path.isfile(os.path.join(WEB, base + "_English.htm")):
                        self.report.error(os.path.join(folder, name), 0,
                                          "has no English page web/%s_English.htm" % base)

    def check_page(self, english_path, path, before_tables):
        english_text = read_text(english_path, self.report)
        text = read_text(path, self.report)
        if english_text is None or text is None:
            return
        self.pages += 1
        english = Page(english_path, english_text)
        translated = Page(path, text)
        compare_markup(english, translated, self.report)
        self.check_buttons(english, translated, before_tables)
        self.check_markers(english, translated)

    def check_buttons(self, english, translated, before_tables):
        ours = english.submits()
        theirs = translated.submits()
        for e, _, _ in ours:
            self.button_values.add(html.unescape(e.get("value") or ""))
        if len(ours) == len(theirs):
            for (e, target, source), (t, _, _) in zip(ours, theirs):
                handler = self.program.handlers.get((target, source))
                self.check_label(translated.path, t.line, html.unescape(e.get("value") or ""),
                                 html.unescape(t.get("value") or ""), t, before_tables, handler, "button")
        links = english.decision_links()
        for _, value in links:
            self.button_values.add(value)
        their_links = translated.decision_links()
        if len(links) == len(their_links):
            for (_, e), (t, value) in zip(links, their_links):
                self.check_label(translated.path, t.line, e, value, None, before_tables, None, "link's Decision")

    def check_label(self, path, line, english, value, tag, before_tables, handler, what):
        """A decision's value against what its handler compares it with."""
        expected = self.tables.get(english)
        translated = english in self.program.native
        compared = self.program.compared.get(handler, {}).get(english) if handler else None
        if compared is not None:
            if value != english:
                self.report.error(path, line, "the %s value is %s, but %s:%d compares the English label: the value "
                                  "stays %s (a <button> shows the translation)" % (
                                      what, show(value), os.path.relpath(handler, ROOT), compared, show(english)))
            return
        if before_tables and translated:
            # Shown before the tables are loaded: NATIVE() gives the English label then.
            if value != english:
                self.report.error(path, line, "the %s value is %s, but the page is shown before the tables are "
                                  "loaded: the value stays %s" % (what, show(value), show(english)))
            elif expected not in (None, english):
                self.report.error(path, line, "the %s keeps %s, as a page shown before the tables are loaded must, "
                                  "but the tables translate it as %s: map it to itself" % (
                                      what, show(english), show(expected)))
            return
        if expected is not None and value == expected:
            if english not in self.tables.in_html:
                self.report.warning(path, line, "the %s label %s is in %s; labels of pages belong in %s" % (
                    what, show(english), os.path.basename(self.tables.text_path),
                    os.path.basename(self.tables.html_path)))
            return
        if value == english and tag is not None and tag.name == "button" and not translated:
            return  # no one translates the label: the value may stay English behind a translated label
        if expected is None:
            self.report.error(path, line, "the %s value %s translates %s, which has no entry in %s" % (
                what, show(value), show(english), os.path.basename(self.tables.html_path)))
        else:
            self.report.error(path, line, "the %s value is %s, but the tables translate %s as %s" % (
                what, show(value), show(english), show(expected)))

    def check_markers(self, english, translated):
        """What the program looks for in a page is in the translation as in English."""
        english_name = os.path.relpath(english.path, ROOT)
        for marker, places in sorted(self.program.markers.items()):
            starts = [m.start() for m in re.finditer(re.escape(marker), english.text)]
            if not starts or not all(english.markup_only(s, s + len(marker)) for s in starts):
                continue  # not on the page, or words of the page, which are translated
            found = translated.text.count(marker)
            if found != len(starts):
                path, line = places[0]
                self.report.error(translated.path, 0, "holds %s %d time(s), %s:%d %d time(s); %s:%d looks for it" % (
                    show(marker), found, english_name, english.text.count("\n", 0, starts[0]) + 1, len(starts),
                    os.path.relpath(path, ROOT), line))
        for text, places in sorted(self.program.text_markers.items()):
            at = english.text.find(text)
            native = self.tables.get(text)
            if at < 0 or native is None:
                continue  # not on the page, or reported with the program's texts
            if native not in translated.text:
                path, line = places[0]
                self.report.error(translated.path, 0, "lacks %s, the translation of %s (%s:%d) that %s:%d looks for" % (
                    show(native), show(text), english_name, english.text.count("\n", 0, at) + 1,
                    os.path.relpath(path, ROOT), line))

    def check_texts(self):
        english = os.path.join(WEB, "help_English.txt")
        help_path = os.path.join(self.folder, "help_%s.txt" % self.language)
        pairs = []
        if os.path.isfile(english):
            if os.path.isfile(help_path):
                pairs.append((english, help_path))
            else:
                self.report.error(help_path, 0, "missing: the translation of web/help_English.txt")
        questions = os.path.join(self.folder, self.language)
        english_faqs = sorted(n for n in os.listdir(WEB) if re.fullmatch(r"faq.*\.txt", n))
        ours = sorted(n for n in os.listdir(questions) if re.fullmatch(r"faq.*\.txt", n)) if os.path.isdir(
            questions) else []
        for name in english_faqs:
            path = os.path.join(questions, name)
            if name in ours:
                pairs.append((os.path.join(WEB, name), path))
            else:
                self.report.error(path, 0, "missing: the translation of web/%s" % name)
        for name in ours:
            if name not in english_faqs:
                self.report.error(os.path.join(questions, name), 0, "has no English question web/%s" % name)
        for english_path, path in pairs:
            english_text = read_text(english_path, self.report)
            text = read_text(path, self.report)
            if english_text is not None and text is not None:
                compare_markup(Page(english_path, english_text), Page(path, text), self.report)

    # The program's texts and the tables.

    def check_program_texts(self):
        for text, places in sorted(self.program.native.items()):
            path, line = places[0]
            if '"' in text or "\n" in text or "\r" in text:
                self.report.error(path, line, "NATIVE text %s cannot be a table entry (it holds %s): "
                                  "change the text in the program" % (
                                      show(text), "a double quote" if '"' in text else "a line break"))
                continue
            if self.tables.get(text) is None:
                self.report.error(path, line, "NATIVE text %s has no entry in the %s tables" % (
                    show(text), self.language))
        if self.verbose:
            for path, line, argument in sorted(set(self.program.unresolved)):
                self.report.warning(path, line, "NATIVE(%s): not a text known here, not checked" % argument)

    def check_entries(self):
        allowed = SAME_AS_ENGLISH.get(self.language, {})
        seen = {}
        for entry in self.tables.entries:
            if entry.english in seen:
                first = seen[entry.english]
                where = "%s:%d" % (os.path.relpath(first.path, ROOT), first.line)
                if first.native != entry.native:
                    self.report.error(entry.path, entry.line, "%s is also at %s, translated %s there (that one "
                                      "wins)" % (show(entry.english), where, show(first.native)))
                else:
                    self.report.warning(entry.path, entry.line, "%s is also at %s" % (show(entry.english), where))
                continue
            seen[entry.english] = entry
            if entry.native == entry.english and entry.english not in allowed:
                self.report.error(entry.path, entry.line, "%s is left in English%s" % (
                    show(entry.english), "" if not entry.single else " (a line of one text maps it to itself)"))
            if sorted(MARKUP_TAG.findall(entry.english)) != sorted(MARKUP_TAG.findall(entry.native)):
                self.report.warning(entry.path, entry.line, "the translation of %s does not hold its markup %s" % (
                    show(entry.english), " ".join(MARKUP_TAG.findall(entry.english)) or "(none)"))
            if not self.used(entry.english):
                self.report.warning(entry.path, entry.line, "%s is used neither by the program nor by a page" % (
                    show(entry.english)))
        for english in sorted(set(allowed) - set(seen)):
            self.report.warning(__file__, 0, "%s is allowed to stay English in %s but is in no table" % (
                show(english), self.language))

    def used(self, english):
        program = self.program
        return (english in program.native or english in program.literals or english in self.button_values
                or any(pattern.fullmatch(english) for pattern in program.patterns))


def main():
    parser = argparse.ArgumentParser(description="Holds every translation against English.")
    parser.add_argument("languages", nargs="*", help="languages to check (default: every folder of translations/)")
    parser.add_argument("--verbose", action="store_true", help="also list the NATIVE() calls that are not checked")
    args = parser.parse_args()

    languages = sorted(d for d in os.listdir(TRANSLATIONS) if os.path.isdir(os.path.join(TRANSLATIONS, d)))
    for language in args.languages:
        if language not in languages:
            parser.error("no folder translations/%s" % language)
    languages = args.languages or languages
    if not languages:
        print("check_translations.py: no language folder under translations/", file=sys.stderr)
        return 1

    program = ProgramTexts()
    program.load()

    failed = False
    summaries = []
    for language in languages:
        check = LanguageCheck(language, program, args.verbose)
        report = check.run()
        for line in report.errors + report.warnings:
            print(line)
        failed = failed or bool(report.errors)
        summaries.append("%s: %d error(s), %d warning(s); %d pages, %d table entries, %d program texts" % (
            language, len(report.errors), len(report.warnings), check.pages, len(check.tables.entries),
            len(program.native)))
    for summary in summaries:
        print(summary)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
