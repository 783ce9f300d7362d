#!/usr/bin/env python3
"""Writes the C++ table files of the POI type catalogue and of the object type names.

Usage: type_tables.py TEXT CATALOGUE_INC NAMES_INC

TEXT is the reviewed plain-text listing: the catalogue as an indented list of
  - group "Name" (row N, depth D, zoom max Z, labels to L)
  - entry E "Name" (rows A-B): 0x2F01, area 0x0005, line 0x0001; zoom max Z, labels to L
lines, and the three name lists as
  Point types (362), in table order: 0x0100 "Name"; ...
  Line types (47), ...   Area types (83), ...
The counts are checked against the listing; names are corrected where the listing's
text is known to be wrong, so the tables hold the program's own translation keys.
"""
import re
import sys

# Point type names the program uses instead of the listing's text.
POINT_NAME_FIXES = {
    0x2F0F: "Navigation device dealer",
    0x1C03: "Submerged wreck, non-dangerous",
}
KINDS = {"": 0, "line": 1, "area": 2}


def cxx_text(text):
    return 'u"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def parse_catalogue(lines):
    group_re = re.compile(r'^( *)- group "(.*)" \(row (\d+), depth (\d+), zoom max (\d+), labels to (\d+)\)$')
    entry_re = re.compile(r'^( *)- entry (\d+) "(.*)" \(rows (\d+)-(\d+)\): (.*); zoom max (\d+), labels to (\d+)$')
    rows = []
    groups = 0
    entries = 0
    for line in lines:
        g = group_re.match(line)
        if g:
            indent, name, row, depth, zoom, labels = g.groups()
            assert int(row) == len(rows), (row, len(rows))
            assert int(depth) == len(indent) // 2, line
            context = "POI group" if name == "Auto" else None
            rows.append((int(depth), 1000 + groups, name, context, 0, 0xFFFF, 0, int(zoom), int(labels)))
            groups += 1
            continue
        e = entry_re.match(line)
        if not e:
            continue
        indent, number, name, first, last, codes, zoom, labels = e.groups()
        assert int(number) == entries, line
        assert int(first) == len(rows), (first, len(rows))
        depth = len(indent) // 2
        for item in codes.split(", "):
            words = item.split(" ")
            kind = KINDS[words[0] if len(words) == 2 else ""]
            code = int(words[-1], 16)
            rows.append((depth, entries, name, None, kind, code, 1 if kind else 0, int(zoom), int(labels)))
        assert len(rows) == int(last) + 1, (name, len(rows), last)
        entries += 1
    assert (len(rows), entries, groups) == (535, 96, 22), (len(rows), entries, groups)
    return rows


def parse_names(text, title, count):
    m = re.search(re.escape(title) + r" \((\d+)\), in table order: (.*?)\.\s*$", text, re.M)
    assert m and int(m.group(1)) == count, title
    names = re.findall(r'0x([0-9A-F]{4}) "([^"]*)"', m.group(2))
    assert len(names) == count, (title, len(names))
    return [(int(c, 16), n) for c, n in names]


def main():
    source, catalogue_out, names_out = sys.argv[1:4]
    text = open(source, encoding="utf-8").read()
    rows = parse_catalogue(text.splitlines())
    with open(catalogue_out, "w", encoding="utf-8") as out:
        out.write("// Written by tools/type_tables.py; one row a line:\n")
        out.write("// depth, category id, name, context, kind, code, not a point, zoom max, labels zoom max.\n")
        for depth, category, name, context, kind, code, not_point, zoom, labels in rows:
            ctx = cxx_text(context) if context else "nullptr"
            out.write("{%d, %d, %s, %s, %d, 0x%04X, %d, %d, %d},\n"
                      % (depth, category, cxx_text(name), ctx, kind, code, not_point, zoom, labels))
    tables = [("Point types", 362, "point"), ("Line types", 47, "line"), ("Area types", 83, "area")]
    with open(names_out, "w", encoding="utf-8") as out:
        out.write("// Written by tools/type_tables.py: the point, line and area type names.\n")
        for title, count, macro in tables:
            for code, name in parse_names(text, title, count):
                if macro == "point":
                    name = POINT_NAME_FIXES.get(code, name)
                out.write("KESTRUN_%s_TYPE(0x%04X, %s)\n" % (macro.upper(), code, cxx_text(name)))


if __name__ == "__main__":
    main()
