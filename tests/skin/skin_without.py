#!/usr/bin/env python3
"""Copies a skin package without some of its entries, for the tests of broken packages.

    skin_without.py SOURCE.qs2 OUTPUT.qs2 NAME...

A NAME is an entry path, or a file name left out of every folder (as make_skin.py's --omit
takes them). The kept entries keep their order, headers and stored bytes, so the copy of the
built-in package is the file make_skin.py writes with the same --omit options, without
drawing every picture again. Every NAME must match an entry."""

import sys
import zipfile


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    source, output, omitted = sys.argv[1], sys.argv[2], set(sys.argv[3:])
    unused = set(omitted)
    with zipfile.ZipFile(source) as package, zipfile.ZipFile(output, "w") as copy:
        for info in package.infolist():
            base = None if info.filename.endswith("/") else info.filename.rsplit("/", 1)[-1]
            if info.filename in omitted or (base and base in omitted):
                unused.discard(info.filename)
                unused.discard(base)
                continue
            if info.compress_type != zipfile.ZIP_STORED:
                sys.exit("skin_without.py: %s is not stored" % info.filename)
            copy.writestr(info, package.read(info))
    if unused:
        sys.exit("skin_without.py: no entry named " + ", ".join(sorted(unused)))


if __name__ == "__main__":
    main()
