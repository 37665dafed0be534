#!/usr/bin/env python3
"""Turns the catalog data files (catalogs/*.json) into C++ lookup tables and typed accessors.

Fails (exit status 1, one line per fault on stderr) when a catalog has a duplicate key, a key without
English, a translation in a language the catalog does not declare, a text whose placeholders differ
from the English text, or a malformed composite format.

Usage: generate_catalogs.py <output folder> <catalog.json>...
Writes <output folder>/localization/<Catalog>.h for each catalog and <output folder>/CatalogTables.cpp.
"""

import json
import keyword
import os
import re
import sys

LANGUAGES = ["en", "de", "fr", "it"]
CPP_KEYWORDS = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case",
    "catch", "char", "class", "compl", "concept", "const", "consteval", "constexpr", "constinit",
    "const_cast", "continue", "co_await", "co_return", "co_yield", "decltype", "default", "delete", "do",
    "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float", "for",
    "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not",
    "not_eq", "nullptr", "operator", "or", "or_eq", "private", "protected", "public", "register",
    "reinterpret_cast", "requires", "return", "short", "signed", "sizeof", "static", "static_assert",
    "static_cast", "struct", "switch", "template", "this", "thread_local", "throw", "true", "try",
    "typedef", "typeid", "typename", "union", "unsigned", "using", "virtual", "void", "volatile",
    "wchar_t", "while", "xor", "xor_eq", "Table",
}
IDENTIFIER = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
PLACEHOLDER = re.compile(r"\{(\d+)(,-?\d+)?(:[^{}]*)?\}")


class CatalogError(Exception):
    pass


def placeholders(text, where):
    """The placeholder tokens of a composite format text, checking its braces."""
    found = set()
    i = 0
    while i < len(text):
        c = text[i]
        if c == "{":
            if text.startswith("{{", i):
                i += 2
                continue
            m = PLACEHOLDER.match(text, i)
            if not m:
                raise CatalogError(f"{where}: malformed placeholder at position {i}")
            found.add(m.group(0))
            i = m.end()
            continue
        if c == "}":
            if text.startswith("}}", i):
                i += 2
                continue
            raise CatalogError(f"{where}: lone '}}' at position {i}")
        i += 1
    return found


def max_index(tokens):
    indices = [int(PLACEHOLDER.match(t).group(1)) for t in tokens]
    return max(indices) if indices else -1


def load(path, errors):
    name = os.path.splitext(os.path.basename(path))[0]
    try:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
    except (OSError, ValueError) as e:
        errors.append(f"{path}: {e}")
        return None
    if not isinstance(data, dict):
        errors.append(f"{path}: not a JSON object")
        return None
    if data.get("catalog") != name:
        errors.append(f"{path}: \"catalog\" must be \"{name}\"")
    if not IDENTIFIER.match(name):
        errors.append(f"{path}: catalog name is not an identifier")
    languages = data.get("languages")
    if (not isinstance(languages, list) or not languages or languages[0] != "en"
            or len(set(languages)) != len(languages) or any(l not in LANGUAGES for l in languages)):
        errors.append(f"{path}: \"languages\" must start with \"en\" and hold only {LANGUAGES}")
        return None
    texts = data.get("texts")
    if not isinstance(texts, list):
        errors.append(f"{path}: \"texts\" must be a list")
        return None
    seen = set()
    entries = []
    for n, row in enumerate(texts):
        where = f"{name}[{n}]"
        if not isinstance(row, dict) or not isinstance(row.get("key"), str):
            errors.append(f"{where}: a row needs a string \"key\"")
            continue
        key = row["key"]
        where = f"{name}.{key}"
        if not IDENTIFIER.match(key):
            errors.append(f"{where}: the key is not an identifier")
            continue
        if key in seen:
            errors.append(f"{where}: duplicate key")
            continue
        seen.add(key)
        for field in row:
            if field == "key":
                continue
            if field not in LANGUAGES:
                errors.append(f"{where}: unknown member \"{field}\"")
            elif field not in languages:
                errors.append(f"{where}: translation \"{field}\" in a catalog without that language")
            elif not isinstance(row[field], str):
                errors.append(f"{where}: \"{field}\" must be a string")
        english = row.get("en")
        if not isinstance(english, str) or english == "":
            errors.append(f"{where}: no English text")
            continue
        try:
            tokens = placeholders(english, where + " (en)")
            for lang in languages[1:]:
                text = row.get(lang)
                if not isinstance(text, str) or text == "":
                    errors.append(f"{where}: no \"{lang}\" text")
                    continue
                other = placeholders(text, f"{where} ({lang})")
                if other != tokens:
                    errors.append(f"{where}: placeholders of \"{lang}\" {sorted(other)} differ from "
                                  f"English {sorted(tokens)}")
        except CatalogError as e:
            errors.append(str(e))
            continue
        entries.append({"key": key, "texts": [row.get(l, "") for l in languages],
                        "arity": max_index(tokens) + 1, "tokens": tokens})
    return {"name": name, "languages": languages, "entries": entries}


def cpp_string(text):
    out = []
    for b in text.encode("utf-8"):
        if b in (0x22, 0x5C):
            out.append("\\" + chr(b))
        elif 0x20 <= b < 0x7F and b != 0x3F:  # '?' escaped against trigraph-like sequences
            out.append(chr(b))
        else:
            out.append(f"\\{b:03o}")
    return '"' + "".join(out) + '"'


def member_name(key):
    return key + "_" if key in CPP_KEYWORDS or keyword.iskeyword(key) else key


def plural_pairs(catalog):
    """Names N for which NOne and NOther exist and take at most the count itself."""
    by_key = {e["key"]: e for e in catalog["entries"]}
    pairs = []
    for e in catalog["entries"]:
        if e["key"].endswith("One"):
            base = e["key"][:-3]
            other = by_key.get(base + "Other")
            if base and other and e["arity"] <= 1 and other["arity"] <= 1 and base not in by_key:
                pairs.append(base)
    return pairs


def arguments(arity, with_types):
    if with_types:
        return ", ".join(f"const TextArg& a{i}" for i in range(arity))
    return ", ".join(f"a{i}" for i in range(arity))


def header(catalog):
    name = catalog["name"]
    lines = [
        "// Generated from the catalog data; do not edit.",
        "#pragma once",
        "",
        '#include "localization/TextArg.h"',
        '#include "localization/TextTable.h"',
        "",
        "#include <QString>",
        "",
        "namespace Tarnivex::Localization {",
        "",
        f"class {name} {{",
        "public:",
        f"    {name}() = delete;",
        "",
        "    // The catalog's texts in all its languages.",
        "    static const TextTable& Table();",
        "",
    ]
    for e in catalog["entries"]:
        args = arguments(e["arity"], True)
        lines.append(f"    static QString {member_name(e['key'])}({args});")
    pairs = plural_pairs(catalog)
    if pairs:
        lines.append("")
        lines.append("    // Count texts: the singular or plural form chosen for the count.")
        for base in pairs:
            lines.append(f"    static QString {member_name(base)}(qint64 count);")
    lines += ["};", "", "} // namespace Tarnivex::Localization", ""]
    return "\n".join(lines)


def source(catalogs):
    out = [
        "// Generated from the catalog data; do not edit.",
    ]
    for c in catalogs:
        out.append(f'#include "localization/{c["name"]}.h"')
    out += [
        '#include "localization/Plural.h"',
        '#include "localization/TextFormat.h"',
        "",
        "#include <array>",
        "",
        "namespace Tarnivex::Localization {",
        "",
        "namespace {",
        "",
    ]
    for c in catalogs:
        name = c["name"]
        entries = c["entries"]
        n = len(entries)
        out.append(f"namespace {name}Data {{")
        out.append(f"constexpr std::array<const char*, {max(n, 1)}> keys{{")
        for e in entries:
            out.append(f"    {cpp_string(e['key'])},")
        if n == 0:
            out.append("    nullptr,")
        out.append("};")
        order = sorted(range(n), key=lambda i: entries[i]["key"].encode())
        out.append(f"constexpr std::array<int, {max(n, 1)}> sorted{{" + ", ".join(map(str, order or [0])) + "};")
        for li, lang in enumerate(c["languages"]):
            out.append(f"constexpr std::array<const char*, {max(n, 1)}> {lang}{{")
            for e in entries:
                out.append(f"    {cpp_string(e['texts'][li])},")
            if n == 0:
                out.append("    nullptr,")
            out.append("};")
        langs = ", ".join(f'"{l}"' for l in c["languages"])
        texts = ", ".join(f"{l}.data()" for l in c["languages"])
        out.append(f"constexpr std::array<const char*, {len(c['languages'])}> languages{{{langs}}};")
        out.append(f"constexpr std::array<const char* const*, {len(c['languages'])}> texts{{{texts}}};")
        out.append(f"const TextTable table{{\"{name}\", {n}, keys.data(), sorted.data(), "
                   f"{len(c['languages'])}, languages.data(), texts.data()}};")
        out.append(f"}} // namespace {name}Data")
        out.append("")
    out.append("constexpr std::array<const TextTable*, %d> all{" % max(len(catalogs), 1))
    for c in catalogs:
        out.append(f"    &{c['name']}Data::table,")
    if not catalogs:
        out.append("    nullptr,")
    out.append("};")
    out += ["", "} // namespace", ""]
    out.append("std::span<const TextTable* const> TextTable::All()")
    out.append("{")
    out.append(f"    return {{all.data(), {len(catalogs)}}};")
    out.append("}")
    out.append("")
    for c in catalogs:
        name = c["name"]
        out.append(f"const TextTable& {name}::Table()")
        out.append("{")
        out.append(f"    return {name}Data::table;")
        out.append("}")
        out.append("")
        for i, e in enumerate(c["entries"]):
            member = member_name(e["key"])
            arity = e["arity"]
            out.append(f"QString {name}::{member}({arguments(arity, True)})")
            out.append("{")
            if arity == 0:
                out.append(f"    return {name}Data::table.TextAt({i});")
            else:
                out.append(f"    const std::array<TextArg, {arity}> args{{{arguments(arity, False)}}};")
                out.append(f"    return FormatText({name}Data::table.TextAt({i}), args);")
            out.append("}")
            out.append("")
        index = {e["key"]: i for i, e in enumerate(c["entries"])}
        for base in plural_pairs(c):
            out.append(f"QString {name}::{member_name(base)}(qint64 count)")
            out.append("{")
            out.append(f"    return Plural::Format(count, {name}Data::table.TextAt({index[base + 'One']}), "
                       f"{name}Data::table.TextAt({index[base + 'Other']}));")
            out.append("}")
            out.append("")
    out.append("} // namespace Tarnivex::Localization")
    out.append("")
    return "\n".join(out)


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    out_dir = argv[1]
    errors = []
    catalogs = []
    for path in sorted(argv[2:], key=os.path.basename):
        c = load(path, errors)
        if c is not None:
            catalogs.append(c)
    names = [c["name"] for c in catalogs]
    if len(set(names)) != len(names):
        errors.append("two data files name the same catalog")
    if errors:
        for e in errors:
            print("catalog error: " + e, file=sys.stderr)
        return 1
    for c in catalogs:
        write_if_changed(os.path.join(out_dir, "localization", c["name"] + ".h"), header(c))
    write_if_changed(os.path.join(out_dir, "CatalogTables.cpp"), source(catalogs))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
