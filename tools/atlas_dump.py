#!/usr/bin/env python3
"""Prints the sections of an atlas index file (or of the index inside a container file)
as JSON.

    atlas_dump.py FILE [--sections header,maps,...]

Sections: container, header, maps, coverage, textPool, languageTable, searchHead, nested,
roadGraphDirectory, nodeRings, typeIndex. Positions in an index inside a container count from the
end of the container header. Bit-packed data is read least-significant bit first.
"""
import argparse
import json
import sys

from bitarray import bitarray
from bitarray.util import ba2int
from construct import Array, Bytes, Const, Int8ul, Int16ul, Int32sl, Int32ul, Struct

ContainerHead = Struct("magic" / Const(b"GQM3"), "version" / Int32ul, "word2" / Int32ul)
ContainerTail = Struct("word3" / Int32ul, "word4" / Int32ul, "word5" / Int32ul)

IndexHeader = Struct(
    "magic" / Bytes(4),
    "version" / Int16ul,
    "headerSize" / Int8ul,
    "entrySize" / Int8ul,
    "words" / Array(30, Int32ul),
)

MapEntry = Struct(
    "nameId" / Int32ul,
    "location" / Int32ul,
    "copyrightRow" / Int32ul,
    "titleRow" / Int32ul,
    "dataStamp" / Int32ul,
    "year" / Int16ul,
    "month" / Int8ul,
    "day" / Int8ul,
    "scaleMax" / Int8ul,
    "scaleMin" / Int8ul,
    "coverageBits" / Int8ul,
    "flags" / Int8ul,
    "rect" / Array(4, Int32sl),
    "indexWord" / Int32ul,
    "coverage" / Bytes(20),
)

MAX_NAME = 260
MAX_TEXT = 4096


class Reader:
    """Little-endian reads with every position checked against the data."""

    def __init__(self, data):
        self.data = data
        self.bits = bitarray(endian="little")
        self.bits.frombytes(data)

    def need(self, at, count):
        if at < 0 or at + count > len(self.data):
            raise ValueError("past the end at %d (+%d)" % (at, count))

    def u16(self, at):
        self.need(at, 2)
        return Int16ul.parse(self.data[at:at + 2])

    def u32(self, at):
        self.need(at, 4)
        return Int32ul.parse(self.data[at:at + 4])

    def field(self, bit, width):
        if width == 0:
            return 0
        if bit + width > len(self.bits):
            raise ValueError("bits past the end")
        # A little-endian bitarray: its first bit is the least significant one.
        return ba2int(self.bits[bit:bit + width])

    def dictionary(self, at):
        """u16 count and 32-bit values, without value width."""
        count = self.u16(at)
        self.need(at + 2, count * 4)
        values = [self.u32(at + 2 + 4 * i) for i in range(count)]
        width = (len(values) - 1).bit_length() if len(values) > 1 else 0
        return values, width, at + 2 + 4 * count

    def text(self, values, width, bit, limit):
        """Characters through the dictionary up to character 0; None when it runs out."""
        out = []
        while True:
            if bit + width > len(self.bits) or len(out) > limit:
                return None
            index = self.field(bit, width)
            bit += width
            c = values[index] if index < len(values) else 0
            if c == 0:
                return "".join(out)
            out.append(chr(c) if c <= 0xFFFF else "\ufffd")


def halved(v):
    return v >> 1


def type_index(index, at, map_bits):
    """The map type index: groups in key order, each with its maps and their object lists."""
    group_count = index.u32(at)
    bit = (at + 4) * 8
    kw, tw, nw, pw = (index.field(bit + 5 * i, 5) for i in range(4))
    bit += 20
    groups = []
    for _ in range(group_count):
        kind = index.field(bit, kw)
        type_ = index.field(bit + kw, tw)
        objects = index.field(bit + kw + tw, nw)
        position = index.field(bit + kw + tw + nw, pw)
        bit += kw + tw + nw + pw
        t = position * 8
        items_count = index.field(t, map_bits)
        cw = index.field(t + map_bits, 5)
        vw = index.field(t + map_bits + 5, 5)
        t += map_bits + 10
        items = []
        for _ in range(items_count):
            item = {"map": index.field(t, map_bits), "count": index.field(t + map_bits, cw),
                    "itemKind": index.field(t + map_bits + cw, 2), "value": index.field(t + map_bits + cw + 2, vw)}
            t += map_bits + cw + 2 + vw
            if item["itemKind"] == 2:
                v = item["value"] * 8
                n = index.field(v, 24)
                w = index.field(v + 24, 5)
                v += 29
                ids = [index.field(v + w * i, w) for i in range(n)]
                v += w * n
                signed = lambda u: u - (1 << 32) if u >= 1 << 31 else u
                points = [[signed(index.field(v + 64 * i, 32)), signed(index.field(v + 64 * i + 32, 32))]
                          for i in range(n)]
                item["ids"] = ids
                item["points"] = points
            items.append(item)
        groups.append({"kind": kind, "type": type_, "objectCount": objects, "tablePosition": position,
                       "items": items})
    return {"groups": groups}


def signed32(u):
    u &= 0xFFFFFFFF
    return u - (1 << 32) if u >= 1 << 31 else u


def coverage_polygons(index, e):
    """A map's coverage polygons in map units, None when its descriptor names none."""
    c = e.coverage
    position, count = Int32ul.parse(c[0:4]), Int32ul.parse(c[4:8])
    base_x, base_y = Int32sl.parse(c[8:12]), Int32sl.parse(c[12:16])
    count_bits, x_bits, y_bits = c[16], c[17], c[18]
    if position == 0 or count == 0:
        return None
    shift = 31 - e.coverageBits
    if shift < 0 or shift >= 32:
        shift = 0
    bit = position * 8
    # Every polygon takes its count field at least.
    if count_bits == 0 or bit + count * count_bits > len(index.bits):
        raise ValueError("coverage past the end at %d" % position)
    polygons = []
    for _ in range(count):
        n = index.field(bit, count_bits)
        bit += count_bits
        points = []
        for _ in range(n):
            x = index.field(bit, x_bits)
            y = index.field(bit + x_bits, y_bits)
            bit += x_bits + y_bits
            points.append([signed32((base_x + x) << shift), signed32((base_y + y) << shift)])
        polygons.append(points)
    return polygons


def dump(data, sections):
    out = {}
    base = 0
    container = None
    if data[:4] == b"GQM3" and len(data) >= 12:
        head = ContainerHead.parse(data)
        size = 12 if head.version == 0 else 24
        table = head.word2
        if head.version != 0:
            table = ContainerTail.parse(data[12:24]).word3
        container = {"version": head.version, "headerSize": size, "tableOffset": table}
        base = size
    index = Reader(data[base:])
    header = IndexHeader.parse(index.data[:128])
    words = {4 * (i + 2): w for i, w in enumerate(header.words)}
    for offset in range(max(header.headerSize, 8), 128, 4):
        words[offset] = 0
    word = lambda offset: words.get(offset, 0)
    count = word(48)
    out["header"] = {
        "magic": header.magic.decode("latin-1"),
        "version": header.version,
        "headerSize": header.headerSize,
        "entrySize": header.entrySize,
        "dataStamp": word(8),
        "rect": [halved(word(o) - (1 << 32) if word(o) >= 1 << 31 else word(o)) for o in (12, 16, 20, 24)],
        "mapCount": count,
        "mapsFormat": word(116),
        "titleRow": word(112),
        "flags": word(32),
    }

    if container is not None:
        index.need(table, 4 * count)
        container["mapStarts"] = [index.u32(table + 4 * k) for k in range(count)]
        out["container"] = container

    maps = []
    names, name_width = [], 0
    if word(36):
        names, name_width, _ = index.dictionary(word(36))
    table_at = word(44)
    index.need(table_at, count * header.entrySize)
    for k in range(count):
        e = MapEntry.parse(index.data[table_at + 68 * k:table_at + 68 * (k + 1)])
        name = None
        if e.nameId != 0xFFFFFFFF:
            name = index.text(names, name_width, word(40) * 8 + e.nameId * name_width, MAX_NAME)
            if name is not None:
                name = name.replace("/", "\\")
        maps.append({
            "name": name,
            "nameId": e.nameId,
            "location": e.location,
            "copyrightRow": e.copyrightRow,
            "titleRow": e.titleRow,
            "dataStamp": e.dataStamp,
            "date": [e.year, e.month, e.day],
            "scaleMax": e.scaleMax,
            "scaleMin": e.scaleMin,
            "coverageBits": e.coverageBits,
            "flags": e.flags,
            "rect": [halved(v) for v in e.rect],
            "indexWord": e.indexWord,
            "coverage": list(e.coverage),
        })
    out["maps"] = maps
    if not sections or "coverage" in sections:
        out["coverage"] = [coverage_polygons(index, MapEntry.parse(index.data[table_at + 68 * k:table_at + 68 * (k + 1)]))
                           for k in range(count)]

    pool = word(108)
    if pool:
        languages_count = index.u32(pool)
        index.need(pool + 4, 2 * languages_count + 4)
        languages = [index.u16(pool + 4 + 2 * j) for j in range(languages_count)]
        at = pool + 4 + 2 * languages_count
        rows_count = index.u32(at)
        index.need(at + 4, 4 * rows_count * languages_count + 4)
        at += 4
        ids = [Int32sl.parse(index.data[at + 4 * i:at + 4 * i + 4]) for i in range(rows_count * languages_count)]
        at += 4 * rows_count * languages_count
        text_base = index.u32(at)
        chars, width, _ = index.dictionary(at + 4)
        rows = []
        for r in range(rows_count):
            row = []
            for j in range(languages_count):
                t = ids[r * languages_count + j]
                if t < 0:
                    continue
                text = index.text(chars, width, text_base * 8 + t * width, MAX_TEXT)
                if text is not None:
                    row.append([languages[j], text])
            rows.append(row)
        out["textPool"] = {"languages": languages, "rows": rows}

    table = word(104)
    if table:
        n = index.u16(table)
        with_defaults = index.u16(table + 2)
        languages = [index.u16(table + 4 + 2 * j) for j in range(n)]
        at = table + 4 + 2 * n
        defaults = []
        if with_defaults:
            m = index.u32(at)
            index.need(at + 4, 2 * m)
            defaults = [index.u16(at + 4 + 2 * i) for i in range(m)]
            at += 4 + 2 * m
        size = index.u32(at)
        index.need(at + 4, size)
        matrix = bitarray(endian="little")
        matrix.frombytes(index.data[at + 4:at + 4 + size])
        rows = []
        if n:
            for r in range(len(matrix) // n):
                rows.append([languages[j] for j in range(n) if matrix[r * n + j]])
        out["languageTable"] = {
            "languages": languages,
            "defaults": defaults,
            "matrix": index.data[at + 4:at + 4 + size].hex(),
            "rows": rows[:count],
        }

    search = word(28)
    if search:
        index.need(search, 13)
        n = index.data[search + 12]
        index.need(search + 13, 8 * n)
        out["searchHead"] = {
            "value": index.u32(search + 8),
            "schemes": [[index.u32(search + 13 + 8 * i), index.u32(search + 17 + 8 * i)] for i in range(n)],
        }

    nested = word(120)
    if nested:
        n = index.u16(nested)
        at = nested + 2
        files = []
        for _ in range(n):
            end = index.data.index(b"\0", at)
            path = index.data[at:end].decode("utf-8", errors="replace").replace("/", "\\")
            at = end + 1
            offset = index.u32(at)
            file_list = index.u16(at + 4)
            m = index.u16(at + 6)
            map_indices = [index.u16(at + 8 + 2 * i) for i in range(m)]
            at += 8 + 2 * m
            w = [index.u32(at + 4 * i) for i in range(4)]
            at += 16
            files.append({"path": path, "offset": offset, "fileListCount": file_list, "mapIndices": map_indices,
                          "nameIndex": w[0], "patternIndex": w[1], "searchSection": w[2], "searchValue": w[3]})
        letters_count = index.u32(at)
        letters = [index.u16(at + 4 + 2 * i) for i in range(letters_count)]
        at += 4 + 2 * letters_count
        out["nested"] = {"files": files, "letters": letters, "tripleCount": index.u32(at),
                         "statsPosition": at + 4}

    directory = word(100)
    if directory:
        written_at = index.u32(directory)
        entries = [[index.u32(directory + 4 + 8 * k), index.u32(directory + 8 + 8 * k)] for k in range(count)]
        out["roadGraphDirectory"] = {"writtenAt": written_at, "entries": entries}

    rings_at = word(124)
    if rings_at:
        rings = []
        at = rings_at
        while True:
            n = index.data[at] if at < len(index.data) else 0
            at += 1
            if n == 0:
                break
            rings.append([index.u32(at + 4 * i) for i in range(n)])
            at += 4 * n
        out["nodeRings"] = rings

    type_table = word(84)
    if type_table:
        out["typeIndex"] = type_index(index, type_table, count.bit_length())

    if sections:
        out = {k: v for k, v in out.items() if k in sections}
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file")
    parser.add_argument("--sections", default="")
    args = parser.parse_args()
    with open(args.file, "rb") as f:
        data = f.read()
    sections = [s for s in args.sections.split(",") if s]
    try:
        result = dump(data, sections)
    except ValueError as failure:
        print("atlas_dump: %s" % failure, file=sys.stderr)
        return 1
    json.dump(result, sys.stdout, sort_keys=True, separators=(",", ":"))
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
