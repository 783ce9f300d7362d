#!/usr/bin/python3
"""Decodes a search section with python3-bitstring, written from the section tables alone.

usage: search_index_dump.py FILE HEADER [--range R]

Prints the same lines as `kestrun-index dump`: kind and counts, alphabet, trigrams with
their postings, nodes, overflow labels, roots, types, languages and entries, then the side
table of an atlas name index when one follows the header.
"""

import struct
import sys

import bitstring

MAGIC = 0x53495451  # "QTIS"
SIDE_MAGIC = 0x54585351  # "QSXT"
SIDE_VERSION = 1
SIDE_HEAD = 20
SIDE_ENTRY = 16
SIDE_SHORT = 50


class Damaged(Exception):
    pass


class Bits:
    """Fields read least-significant bit first from consecutive bytes."""

    def __init__(self, data):
        self.size = len(data) * 8
        # The whole stream as one little-endian number, most significant bit first.
        self.array = bitstring.ConstBitArray(bytes=data[::-1])

    def field(self, position, width):
        if width == 0:
            return 0
        if position < 0 or position + width > self.size:
            raise Damaged("field outside the stream")
        end = self.size - position
        return self.array[end - width:end].uint


def bit_length(value):
    return value.bit_length()


class Cursor:
    def __init__(self, bits, position, end):
        self.bits, self.position, self.end = bits, position, end

    def read(self, width):
        if width > 32 or self.position + width > self.end:
            raise Damaged("field past its part")
        value = self.bits.field(self.position, width)
        self.position += width
        return value

    def width(self, bits):
        value = self.read(bits)
        if value > 32:
            raise Damaged("width over 32")
        return value


def decode(data, header, map_range):
    bits = Bits(data)
    H = header
    if H + 8 > len(data):
        raise Damaged("header past the stream")
    out = []
    kind = 0
    at = H
    if bits.field(H * 8, 32) == MAGIC:
        kind = bits.field(H * 8 + 32, 32) & 0xFF
        at = H + 8
    if kind > 8:
        raise Damaged("kind %d" % kind)
    h = Cursor(bits, at * 8, len(data) * 8)
    names7 = ["trigram", "node", "posting", "alphabet", "type", "root", "childlink"]
    distance = {}
    flags = 0
    posting_data = 0
    if kind <= 1:
        for name in names7:
            distance[name] = h.read(32)
        if kind == 1:
            distance["overflow"] = h.read(32)
        points, rectangles, flag_bit, map_width = True, False, False, 0
    else:
        flags = h.read(8)
        w = h.read(5)
        for name in ["trigram", "node", "posting", "alphabet", "type", "root", "overflow"]:
            distance[name] = h.read(w)
        posting_data = h.read(w)
        points, rectangles, flag_bit = bool(flags & 1), bool(flags & 2), bool(flags & 8)
        map_width = (10 if flags & 4 else 0) if kind <= 3 else bit_length(map_range)
    if kind != 0:
        distance.pop("childlink", None)
    side = read_side_head(data, (h.position + 7) // 8, kind)
    if side is not None:
        map_width = side[0]
    offset = {}
    for name, d in distance.items():
        if d == 0 or d > H:
            raise Damaged("part %s outside the section" % name)
        offset[name] = H - d
    end = {}
    for name, o in offset.items():
        e = H
        if posting_data and posting_data <= H and H - posting_data > o:
            e = H - posting_data
        for other in offset.values():
            if other > o:
                e = min(e, other)
        end[name] = e

    def part(name):
        return Cursor(bits, offset[name] * 8, end[name] * 8)

    def need(name, position, count):
        if position < offset[name] * 8 or position + count > end[name] * 8:
            raise Damaged("records of %s past the part" % name)

    r = part("root")
    root_count, root_tw, root_nw = r.read(16), r.read(5), r.read(5)
    roots_at = r.position
    need("root", roots_at, root_count * (root_tw + root_nw))

    r = part("node")
    ch, fe, ec, cl, ln = (r.width(8) for _ in range(5))
    nodes_at = r.position
    node_width = ch + fe + ec + ln + 1
    node_count = (end["node"] * 8 - nodes_at) // node_width

    child_links = []
    if kind == 0:
        r = part("childlink")
        count = r.read(16)
        child_links = [r.read(cl) for _ in range(count)]

    r = part("type")
    entry_count = r.read(32)
    wid, wx, wy, wc, wt = (r.read(5) for _ in range(5))
    wx, wy = wx or 32, wy or 32
    if wc + wt > 32:
        raise Damaged("type pair over 32 bits")
    type_count = r.read(wc + wt)
    need("type", r.position, type_count * (wc + wt))
    types = []
    for _ in range(type_count):
        c = r.read(wc)
        t = r.read(wt)
        types.append((c, t & 0xFFFFFF))
    languages = []
    if kind >= 3:
        languages = [r.read(16) for _ in range(r.read(8))]
    entry_width = wid + bit_length(len(types)) + bit_length(len(languages)) + map_width
    if points:
        entry_width += wx + wy + (1 if flag_bit else 0)
    if rectangles:
        entry_width += 2 * (wx + wy)
    if kind >= 6:
        size = (entry_count * entry_width + 7) >> 3
        entries_at = (offset["type"] - size) * 8
        entries_end = offset["type"] * 8
        if entries_at < min(offset.values()) * 8:
            raise Damaged("entries before the section")
    else:
        entries_at = r.position
        entries_end = end["type"] * 8
        need("type", entries_at, entry_count * entry_width)

    r = part("trigram")
    trigram_count = r.read(32 if kind >= 7 else 16)
    aw = r.width(8)
    trigrams_at = r.position
    need("trigram", trigrams_at, trigram_count * 3 * aw)

    r = part("posting")
    pn, pc, po = r.width(8), r.width(8), r.width(8)
    directory_at = r.position
    need("posting", directory_at, trigram_count * po)

    alphabet = []
    if trigram_count:
        r = part("alphabet")
        count = r.read(16)
        need("alphabet", r.position, count * 16)
        alphabet = [r.read(16) for _ in range(count)]

    overflow_count = 0
    if kind >= 1:
        r = part("overflow")
        overflow_count, ow = r.read(32), r.read(5)
        overflow_at = r.position
        need("overflow", overflow_at, overflow_count * ow)

    def overflow(index):
        if index >= overflow_count:
            raise Damaged("overflow index out of range")
        back = bits.field(overflow_at + index * ow, ow)
        if back == 0 or back > offset["overflow"]:
            raise Damaged("overflow record outside the section")
        c = Cursor(bits, (offset["overflow"] - back) * 8, offset["overflow"] * 8)
        first, count, length = c.read(fe), c.read(ec), c.read(4)
        return first, count, [c.read(ch) for _ in range(length)]

    out.append("kind %d flags %d entries %d nodes %d" % (kind, flags, entry_count, node_count))
    out.append("alphabet" + "".join(" %04x" % c for c in alphabet))
    label_width = 4 if kind >= 1 else 0
    for t in range(trigram_count):
        p = trigrams_at + t * 3 * aw
        out.append("trigram %d %d %d %d" % (t, bits.field(p, aw), bits.field(p + aw, aw), bits.field(p + 2 * aw, aw)))
        back = bits.field(directory_at + t * po, po)
        if back == 0 or back > offset["posting"]:
            out.append("postings %d bad" % t)
            continue
        c = Cursor(bits, (offset["posting"] - back) * 8, offset["posting"] * 8)
        try:
            count = c.read(pc)
            if count * (pn + label_width) > c.end - c.position:
                raise Damaged("list past its part")
            postings = []
            for _ in range(count):
                node = c.read(pn)
                position = c.read(4) if kind >= 1 else 0
                if node >= node_count:
                    raise Damaged("posting past the nodes")
                postings.append((node, position))
        except Damaged:
            out.append("postings %d bad" % t)
            postings = []
        for node, position in postings:
            out.append("posting %d %d %d" % (t, node, position))
    for k in range(node_count):
        c = Cursor(bits, nodes_at + k * node_width, end["node"] * 8)
        character, first, count, link, last = c.read(ch), c.read(fe), c.read(ec), c.read(ln), c.read(1)
        ovf = -1
        if count == 0 and kind >= 1:
            ovf = first
            first, count, _ = overflow(first)
        out.append("node %d %d %d %d %d %d %d" % (k, character, first, count, link, last, ovf))
    for i in range(overflow_count):
        first, count, label = overflow(i)
        out.append("label %d %d %d %d%s" % (i, first, count, len(label), "".join(" %d" % x for x in label)))
    for i in range(root_count):
        p = roots_at + i * (root_tw + root_nw)
        out.append("root %d %d %d" % (i, bits.field(p, root_tw), bits.field(p + root_tw, root_nw)))
    for i, (c, t) in enumerate(types):
        out.append("type %d %d %d" % (i, c, t))
    for i, language in enumerate(languages):
        out.append("language %d %d" % (i, language))
    for e in range(entry_count):
        c = Cursor(bits, entries_at + e * entry_width, entries_end)
        oid = c.read(wid)
        x = y = x1 = y1 = x2 = y2 = 0
        flag = 1
        if points:
            x, y = c.read(wx), c.read(wy)
            if flag_bit:
                flag = c.read(1)
        if rectangles:
            x1, y1, x2, y2 = c.read(wx), c.read(wy), c.read(wx), c.read(wy)
        ti = c.read(bit_length(len(types)))
        tc, tt = types[ti] if ti < len(types) else (0, 0)
        li = c.read(bit_length(len(languages)))
        language = languages[li] if li < len(languages) else 65535
        map_index = c.read(map_width) if map_width else 0
        out.append("entry %d %d %d %d %d %d %d %d %d %d %d %d %d" % (e, oid, x, y, flag, x1, y1, x2, y2, tc, tt, language, map_index))
    if side is not None:
        out.extend(side_lines(data, side, entry_count))
    return out


def read_side_head(data, at, kind):
    """(map-index width, entry count, short count, position) of a side table at the byte
    position, None when none starts there."""
    if at + SIDE_HEAD > len(data):
        return None
    tag, version, width, entries, shorts = struct.unpack_from("<5I", data, at)
    if tag != SIDE_MAGIC:
        return None
    if version != SIDE_VERSION or width > 16 or kind < 4:
        raise Damaged("side table version %d, width %d, kind %d" % (version, width, kind))
    return width, entries, shorts, at


def side_lines(data, side, entry_count):
    width, entries, shorts, at = side
    if entries != entry_count:
        raise Damaged("side table of %d entries for %d" % (entries, entry_count))
    at += SIDE_HEAD
    if at + entries * SIDE_ENTRY + shorts * SIDE_SHORT > len(data):
        raise Damaged("side table past the stream")
    out = ["side %d %d %d" % (width, entries, shorts)]
    for k in range(entries):
        item, level, flag, map_index, _ = struct.unpack_from("<3I2H", data, at)
        at += SIDE_ENTRY
        out.append("side-entry %d %d %d %d %d" % (k, item, level, flag, map_index))
    for i in range(shorts):
        if at + SIDE_SHORT > len(data):
            raise Damaged("short record past the stream")
        position, x, y, x1, y1, x2, y2, key, map_index, language, item, level, flag, length = \
            struct.unpack_from("<I6iI2H3IH", data, at)
        at += SIDE_SHORT
        if length >= 3 or at + 2 * length > len(data):
            raise Damaged("short name of %d units" % length)
        units = struct.unpack_from("<%dH" % length, data, at)
        at += 2 * length
        out.append("side-short %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d%s" % (
            i, position, x, y, x1, y1, x2, y2, key >> 24, key & 0xFFFF, map_index, language, item, level, flag,
            length, "".join(" %04x" % u for u in units)))
    return out


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    map_range = 0
    if len(argv) >= 5 and argv[3] == "--range":
        map_range = int(argv[4], 0)
    with open(argv[1], "rb") as f:
        data = f.read()
    try:
        lines = decode(data, int(argv[2], 0), map_range)
    except Damaged as e:
        print("damaged section: %s" % e, file=sys.stderr)
        return 1
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
