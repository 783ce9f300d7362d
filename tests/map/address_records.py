#!/usr/bin/python3
"""Writes saved address item records and name group tables from their stored layouts alone.

usage: address_records.py DIR

Saved records are packed field by field, least significant bit first, as the layout lists
them (magic, version, record size, parent size, map index, object id, extra id, level,
geometry flag, the six coordinates, language, scheme word, rank, the hasChildren and
nameShared bits), each record's own part zero-filled to its record size, the search
parent's record after it and the group's other records after that. Name group tables
("QISS") are written in both versions, lengths counting UTF-8 characters.
"""

import os
import struct
import sys


class Bits:
    """Fields packed least significant bit first."""

    def __init__(self):
        self.value = 0
        self.length = 0

    def put(self, width, v):
        self.value |= (v & ((1 << width) - 1)) << self.length
        self.length += width

    def bytes(self):
        return self.value.to_bytes((self.length + 7) // 8, "little")


def record(level, object_id, parent=b"", members=(), map_index=2, extra_id=0, geometry=None, language=1049,
           scheme=1103, rank=4, children=0, shared=0, magic=60321, version=9, record_size=None):
    size = record_size if record_size is not None else (56 if geometry else 32)
    b = Bits()
    for width, v in [(16, magic), (16, version), (16, size), (16, len(parent)), (32, map_index), (32, object_id),
                     (32, extra_id), (8, level), (8, 1 if geometry else 0)]:
        b.put(width, v)
    if geometry:
        for v in geometry:
            b.put(32, v & 0xFFFFFFFF)
    for width, v in [(16, language), (32, scheme), (8, rank), (1, children), (1, shared)]:
        b.put(width, v)
    own = b.bytes()
    own = own[:size] + bytes(max(0, size - len(own)))
    return own + parent + b"".join(members)


def saved_records():
    box = (10, 20, 5, 15, 25, 35)
    country = record(0, 1, map_index=3, language=1033)
    city = record(3, 77, parent=country)
    district = record(4, 78, parent=city, geometry=(-7, -8, -9, -10, -6, -5))
    street = dict(level=5, object_id=900, geometry=box, children=1)
    cases = {
        "street-in-city": record(parent=record(3, 77), **street),
        "eleven-bytes": record(parent=record(3, 77), **street)[:11],
        "magic-60320": record(magic=60320, **street),
        "version-8": record(version=8, **street),
        "record-size-past-the-data": record(record_size=200, **street)[:56],
        "nested-parents": record(parent=district, **street),
        "extra-members": record(parent=record(3, 77), members=[record(5, 901, geometry=box), record(5, 902)],
                                shared=1, **street),
        "member-cut": record(parent=record(3, 77), members=[record(5, 901)[:20]], **street),
    }
    # 2,000 parents deep: more than the 16-bit sizes can frame are cut, so the sizes are real.
    chain = b""
    for k in range(2000):
        candidate = record(k % 6, k, parent=chain)
        if len(candidate) > 0xFFFF - 56:
            break
        chain = candidate
    cases["deep-parents"] = record(parent=chain, **street)
    return cases


def varuint(v):
    out = bytearray()
    while True:
        out.append((v & 0x7F) | (0x80 if v >= 0x80 else 0))
        v >>= 7
        if v == 0:
            return bytes(out)


def group_table(version, languages, entries_per_language=None, cut=0):
    count = varuint if version == 1 else (lambda v: struct.pack("<H", v))

    def text(s):
        return count(len(s)) + s.encode("utf-8")

    per_language = entries_per_language if entries_per_language is not None else len(languages[0][1])
    out = b"QISS" + varuint(version)
    if version == 1:
        out += varuint(per_language) + varuint(len(languages))
    else:
        out += bytes(3) + struct.pack("<IH", per_language, len(languages))
    for language, entries in languages:
        out += count(language)
        for name, parents in entries:
            out += text(name) + count(len(parents)) + b"".join(text(p) for p in parents)
    return out[:len(out) - cut] if cut else out


GROUPS = [
    (1049, [("springfield", ["ohio", "illinois"]), ("berlin", ["germany"]), ("springfield", ["oregon"]),
            ("\u043c\u0438\u0440", ["\u0440\u043e\u0441\u0441\u0438\u044f"])]),
    (1033, [("paris", ["texas"]), ("paris", ["france"]), ("rome", ["italy"]), ("rome", ["georgia"])]),
]


def group_tables():
    return {
        "v0": group_table(0, GROUPS),
        "v1": group_table(1, GROUPS),
        "huge-count": group_table(1, GROUPS, entries_per_language=0x7FFFFFFF),
        "cut-entry": group_table(1, GROUPS, cut=3),
        "version-2": group_table(1, GROUPS).replace(b"QISS\x01", b"QISS\x02", 1),
    }


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    for folder, files in [("saved", saved_records()), ("qiss", group_tables())]:
        os.makedirs(os.path.join(argv[1], folder), exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(argv[1], folder, name + ".bin"), "wb") as f:
                f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
