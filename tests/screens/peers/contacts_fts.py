#!/usr/bin/python3
"""Answers a prefix query over a contacts file with SQLite's FTS5, as a reference.

usage: contacts_fts.py FILE PREFIX...

The contacts are read back with tools/contacts_dump.py. Each contact with a number is a row
whose rowid is its contact number and whose text is "<composed name> <phone>", lower-cased,
cut to 255 characters and then to the 64 that a search index keys; a word cut there to fewer
than three characters is dropped, as the index reaches word starts through their first
three characters. The tokenizer splits words where the program does: '+' belongs to a word,
diacritics stay. Prints one line per
prefix: the prefix and the sorted rowids of the query '"<prefix>"*'.
"""

import os
import sqlite3
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools"))
import contacts_dump  # noqa: E402


SEPARATORS = " ,:-&.\\/;\"'()"


def is_separator(c):
    return c in SEPARATORS


def composed(texts):
    first, middle, last, company = (contacts_dump.text_of(texts[f]) for f in (1, 2, 4, 32))
    name = ""
    for part in (last, first, middle):
        if part:
            name = name + " " + part if name else part
    if company:
        name = (name + " " if name else "") + "(" + company + ")"
    return name


def main(argv):
    with open(argv[1], "rb") as f:
        _, contacts, _ = contacts_dump.decode(f.read())
    db = sqlite3.connect(":memory:")
    db.execute("CREATE VIRTUAL TABLE names USING fts5(name, tokenize=\"unicode61 remove_diacritics 0 tokenchars '+'\")")
    for k, mask, _, texts in contacts:
        if not mask & 8:
            continue
        whole = ("%s %s" % (composed(texts), contacts_dump.text_of(texts[8])))[:255].lower()
        name = whole[:64]
        if len(whole) > 64 and not is_separator(whole[64]):
            start = max(name.rfind(c) for c in SEPARATORS) + 1
            if len(name) - start < 3:
                name = name[:start]
        if len(name) >= 3:
            db.execute("INSERT INTO names(rowid, name) VALUES (?, ?)", (k, name))
    for prefix in argv[2:]:
        rows = db.execute("SELECT rowid FROM names WHERE names MATCH ? ORDER BY rowid",
                          ('"%s"*' % prefix.replace('"', '""'),)).fetchall()
        print(prefix + "".join(" %d" % r[0] for r in rows))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
