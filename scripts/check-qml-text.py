#!/usr/bin/env python3
"""Fails on a QML text item whose text is bound to data and whose format is not set.

A `Text`, `Label`, `TextEdit` or `TextArea` (or a component of the tree whose root is one of them) draws
markup when its format is left to Qt: a server's or an agent's `<img src=…>` would be fetched. Each such
item whose `text` is anything but a string literal says its `textFormat`; a component whose root sets it
(the theme's StyledText) counts as set for every use. The toolkit's attached `ToolTip` draws its text as
markup too, in the toolkit's own colours: a view uses the theme's StyledToolTip or StyledToolTipArea
instead. Prints each fault as FILE:LINE and fails when there is one.
"""
import pathlib
import re
import subprocess
import sys

TEXT_TYPES = {"Text", "Label", "TextEdit", "TextArea"}


def strip(source):
    """The source with comments and string contents blanked (lengths and lines kept)."""
    out = list(source)
    i, n = 0, len(source)
    while i < n:
        c = source[i]
        if source.startswith("//", i):
            j = source.find("\n", i)
            j = n if j < 0 else j
            for k in range(i, j):
                out[k] = " "
            i = j
        elif source.startswith("/*", i):
            j = source.find("*/", i + 2)
            j = n if j < 0 else j + 2
            for k in range(i, j):
                if source[k] != "\n":
                    out[k] = " "
            i = j
        elif c in "\"'`":
            j = i + 1
            while j < n and source[j] != c:
                j += 2 if source[j] == "\\" else 1
            for k in range(i + 1, min(j, n)):
                if source[k] != "\n":
                    out[k] = "s"
            i = j + 1
        else:
            i += 1
    return "".join(out)


class Item:
    def __init__(self, type_name, start, line):
        self.type_name, self.start, self.line = type_name, start, line
        self.props = {}  # direct property name -> (value text, line)


def items(path):
    """Every object of a QML file in source order, with the properties written directly in it."""
    source = path.read_text(encoding="utf-8")
    clean = strip(source)
    found = []
    for m in re.finditer(r"([A-Za-z_][A-Za-z0-9_.]*)\s*\{", clean):
        name = m.group(1)
        # An object starts with a capitalised type name at a line's start or after "name:"; any other
        # brace is a block or a JavaScript object.
        if name.split(".")[-1][:1].isupper() and re.search(r"(^|\n|[{;:])\s*$", clean[: m.start(1)]):
            found.append(Item(name.split(".")[-1], m.start(), clean.count("\n", 0, m.start()) + 1))
    for item in found:
        # Properties written on the object's own first line, after its brace ("Text { text: name }").
        brace = clean.index("{", item.start)
        line_end = clean.find("\n", brace)
        line_end = len(clean) if line_end < 0 else line_end
        offset = brace + 1
        for part in clean[brace + 1:line_end].split(";"):
            pm = re.match(r"\s*([a-z][A-Za-z0-9_]*)\s*:", part)
            if pm and "{" not in part:
                value = source[offset:offset + len(part)].split(":", 1)[1].strip().rstrip("}").strip()
                item.props.setdefault(pm.group(1), (value, item.line))
            offset += len(part) + 1
        depth, pos = 0, item.start
        for line in clean[item.start:].split("\n"):
            if depth == 1:
                pm = re.match(r"\s*([a-z][A-Za-z0-9_]*)\s*:", line)
                if pm:
                    value = source[pos:pos + len(line)].split(":", 1)[1].strip()
                    item.props.setdefault(pm.group(1), (value, clean.count("\n", 0, pos) + 1))
            depth += line.count("{") - line.count("}")
            if depth <= 0 and pos > item.start:
                break
            pos += len(line) + 1
    return found


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    files = subprocess.run(["git", "ls-files", "*.qml"], cwd=root, capture_output=True, text=True,
                           check=True).stdout.split()
    parsed = {f: items(root / f) for f in files}
    # Components of the tree whose root is a text item: plain when the root sets the format.
    kinds = {t: "bare" for t in TEXT_TYPES}
    changed = True
    while changed:
        changed = False
        for f, found in parsed.items():
            if not found:
                continue
            name = pathlib.Path(f).stem
            root_item = found[0]
            if root_item.type_name in kinds and name not in kinds:
                kinds[name] = "plain" if "textFormat" in root_item.props else kinds[root_item.type_name]
                changed = True
    faults = []
    for f in files:
        clean = strip((root / f).read_text(encoding="utf-8"))
        for m in re.finditer(r"\bToolTip\s*\.\s*[a-z]\w*", clean):
            line = clean.count("\n", 0, m.start()) + 1
            faults.append(f"{f}:{line}: the attached `{m.group(0)}` draws markup in the toolkit's colours")
    for f, found in parsed.items():
        for index, item in enumerate(found):
            if kinds.get(item.type_name) != "bare" or "textFormat" in item.props:
                continue
            if index == 0 and pathlib.Path(f).stem in kinds:
                continue  # a component's root: its uses are checked
            text = item.props.get("text")
            if text is None:
                continue
            value = text[0].rstrip(";").strip()
            if re.fullmatch(r"\"(?:[^\"\\]|\\.)*\"|'(?:[^'\\]|\\.)*'", value):
                continue
            faults.append(f"{f}:{item.line}: {item.type_name} shows `{value}` without a textFormat")
    for fault in faults:
        print(fault)
    if faults:
        print("check-qml-text: a text bound to data draws markup unless its textFormat is set "
              "(Text.PlainText, or StyledText, which is plain); a tool tip is StyledToolTip or StyledToolTipArea",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
