#!/usr/bin/python3
"""Reads a contacts file ("Contacts.qci") back, written from its layout alone.

usage: contacts_dump.py FILE

The file is "CRC2", the body and the CRC-32 of tag and body. The body holds the search index
(decoded with search_index_dump.py), the contacts as bit records, zero bytes to a multiple
of 4, the dictionary (a 16-bit count, then 32-bit values, 0 first), the contact table
(32 bits reported count, 32 bits record count n, 5 bits width v, n record positions of v
bits), zero bytes to a multiple of 4, and the index and table positions as two
little-endian words. Bit fields are packed least-significant bit first.

Prints "reported R records N", "indexed" with the contact numbers the index holds, then one
line per contact: "contact K MASK KIND" and its first, middle and last name, company and
phone, each as its UTF-16 code units in hexadecimal joined by "." ("-" for none; KIND is -1
without the kind bit).
"""

import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import search_index_dump  # noqa: E402

Damaged = search_index_dump.Damaged
FIELDS = [1, 2, 4, 32, 8]  # first, middle, last, company, phone
MAX_TEXT = 4096


def body_of(data):
    if len(data) < 12 or data[:4] != b"CRC2":
        raise Damaged("no CRC2 tag")
    (stored,) = struct.unpack_from("<I", data, len(data) - 4)
    if zlib.crc32(data[:-4]) != stored:
        raise Damaged("checksum")
    return data[4:-4]


def decode(data):
    body = body_of(data)
    if len(body) < 8:
        raise Damaged("short body")
    index_at, table_at = struct.unpack_from("<2I", body, len(body) - 8)
    limit = len(body) - 8
    if table_at >= limit:
        raise Damaged("table past the body")
    bits = search_index_dump.Bits(body)
    r = search_index_dump.Cursor(bits, table_at * 8, limit * 8)
    count = r.read(16)
    dictionary = [r.read(32) for _ in range(count)]
    w = (count - 1).bit_length()
    t = search_index_dump.Cursor(bits, (table_at + 2 + 4 * count) * 8, limit * 8)
    reported, n, v = t.read(32), t.read(32), t.read(5)
    positions = [t.read(v) for _ in range(n)]
    contacts = []
    for k, p in enumerate(positions):
        c = search_index_dump.Cursor(bits, p * 8, limit * 8)
        mask = c.read(32)
        texts = {}
        for field in FIELDS:
            units = []
            if mask & field:
                while len(units) < MAX_TEXT:
                    i = c.read(w)
                    value = dictionary[i] if i < len(dictionary) else 0
                    if value == 0:
                        break
                    units.append(value)
            texts[field] = units
        kind = c.read(4) if mask & 16 else -1
        contacts.append((k, mask, kind, texts))
    indexed = []
    if index_at:
        for line in search_index_dump.decode(body, index_at, 0):
            if line.startswith("entry "):
                indexed.append(int(line.split()[2]))
    return reported, contacts, sorted(indexed)


def units_text(units):
    return ".".join("%x" % u for u in units) if units else "-"


def text_of(units):
    """The units as a Python string (lone surrogates kept)."""
    return struct.pack("<%dH" % len(units), *units).decode("utf-16-le", "surrogatepass")


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        data = f.read()
    try:
        reported, contacts, indexed = decode(data)
    except Damaged as e:
        print("damaged contacts file: %s" % e, file=sys.stderr)
        return 1
    print("reported %d records %d" % (reported, len(contacts)))
    print("indexed" + "".join(" %d" % k for k in indexed))
    for k, mask, kind, texts in contacts:
        print("contact %d %d %d %s" % (k, mask, kind, " ".join(units_text(texts[f]) for f in FIELDS)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
