#!/usr/bin/env python3
"""Decodes the talks file "KestrunTalks.bin", or writes damaged ones for the tests.

The file: "CRC2", the tag line "Tlks5" CR LF in UTF-16 little-endian, the talk count, the
talks, and the complemented CRC-32 of everything before it (lowest byte first). A talk is
its transport (0 text message, 2 friends service) and its record; a message record is the
flags, the 64-bit id, the time in seconds, the extra text and the text (a u32 count of
UTF-16 units, then the units), the position flag and, for flag 1, x and y.

    talks_dump.py FILE            one line per talk and per message, exit 1 when damaged
    talks_dump.py --write KIND FILE
        KIND: huge-count (a talk count of 0xFFFFFFFF), long-text (a text count past the
        body), unknown-transport (a talk of transport 1 after a good one), old-tag
        ("Tlks4"), all with a valid CRC.
    talks_dump.py --write-json DESCRIPTION FILE
        a good file from a JSON description, friends-service talks (by "user") and text
        message talks (by "number"):
        {"talks": [{"user": 7, "name": "Ann", "messages": [{"id": 1, "time": 1700000000,
        "text": "Hello", "flags": 0}...]}, {"number": "+4930123", "name": "Bo"}...]}
"""

import json
import struct
import sys
import zlib


class Damaged(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, n):
        if self.at + n > len(self.data):
            raise Damaged("ends at %d, %d more bytes wanted" % (self.at, n))
        part = self.data[self.at:self.at + n]
        self.at += n
        return part

    def u8(self):
        return self.take(1)[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def i32(self):
        return struct.unpack("<i", self.take(4))[0]

    def u64(self):
        return struct.unpack("<Q", self.take(8))[0]

    def text(self):
        count = self.u32()
        return self.take(2 * count).decode("utf-16-le", "surrogatepass")


def record(r):
    flags, ident, seconds = r.u32(), r.u64(), r.u32()
    extra, text = r.text(), r.text()
    position = None
    if r.u8() == 1:
        position = (r.i32(), r.i32())
    return {"flags": flags, "id": ident, "time": seconds, "extra": extra, "text": text, "position": position}


def talk(r, transport):
    if transport == 0:
        head = {"transport": 0, "number": r.text(), "name": r.text()}
    elif transport == 2:
        head = {"transport": 2, "user": r.u32(), "name": r.text()}
    else:
        raise Damaged("unknown transport %d" % transport)
    count = r.u32()
    head["messages"] = []
    if count:
        head["last_text"], head["last_time"] = r.text(), r.u32()
        head["messages"] = [record(r) for _ in range(count)]
    head["draft"] = r.text()
    head["draft_has_position"] = r.u8() != 0
    head["draft_position"] = (r.i32(), r.i32())
    return head


def decode(data):
    if len(data) < 8 or data[:4] != b"CRC2":
        raise Damaged("no CRC2 tag")
    body, trailer = data[:-4], data[-4:]
    if struct.unpack("<I", trailer)[0] != zlib.crc32(body):
        raise Damaged("CRC mismatch")
    r = Reader(body[4:])
    tag = r.take(14).decode("utf-16-le")
    if tag != "Tlks5\r\n":
        raise Damaged("tag line %r" % tag)
    count = r.u32()
    return [talk(r, r.u32()) for _ in range(count)]


def guarded(body):
    data = b"CRC2" + body
    return data + struct.pack("<I", zlib.crc32(data))


def units(text):
    encoded = text.encode("utf-16-le")
    return struct.pack("<I", len(encoded) // 2) + encoded


def friends_talk(user, name):
    return struct.pack("<II", 2, user) + units(name) + struct.pack("<I", 0) + units("") + b"\0" + struct.pack("<ii", 0, 0)


def message_record(m):
    return (struct.pack("<IQI", m.get("flags", 0), m["id"], m["time"]) + units(m.get("extra", "")) +
            units(m["text"]) + b"\0")


def described_file(description):
    body = "Tlks5\r\n".encode("utf-16-le") + struct.pack("<I", len(description["talks"]))
    for t in description["talks"]:
        messages = t.get("messages", [])
        if "number" in t:
            body += struct.pack("<I", 0) + units(t["number"])
        else:
            body += struct.pack("<II", 2, t["user"])
        body += units(t["name"]) + struct.pack("<I", len(messages))
        if messages:
            body += units(messages[-1]["text"]) + struct.pack("<I", messages[-1]["time"])
            body += b"".join(message_record(m) for m in messages)
        body += units(t.get("draft", "")) + b"\0" + struct.pack("<ii", 0, 0)
    return guarded(body)


def damaged_file(kind):
    tag = "Tlks5\r\n".encode("utf-16-le")
    if kind == "huge-count":
        return guarded(tag + struct.pack("<I", 0xFFFFFFFF) + friends_talk(7, "Ann"))
    if kind == "long-text":
        return guarded(tag + struct.pack("<III", 1, 2, 7) + struct.pack("<I", 0x7FFFFFFF) + "Ann".encode("utf-16-le"))
    if kind == "unknown-transport":
        return guarded(tag + struct.pack("<I", 2) + friends_talk(7, "Ann") + struct.pack("<I", 1) + b"\0" * 16)
    if kind == "old-tag":
        return guarded("Tlks4\r\n".encode("utf-16-le") + struct.pack("<I", 1) + friends_talk(7, "Ann"))
    raise SystemExit("unknown kind " + kind)


def show(talks):
    for t in talks:
        who = "number=%s" % t["number"] if t["transport"] == 0 else "user=%d" % t["user"]
        print("talk %d %s name=%s messages=%d draft=%s" % (t["transport"], who, t["name"], len(t["messages"]), t["draft"]))
        for m in t["messages"]:
            where = "-" if m["position"] is None else "%d,%d" % m["position"]
            print("message id=%d flags=0x%x time=%d position=%s text=%s" % (m["id"], m["flags"], m["time"], where, m["text"]))


def main(argv):
    if len(argv) == 4 and argv[1] == "--write-json":
        with open(argv[2], encoding="utf-8") as f:
            description = json.load(f)
        with open(argv[3], "wb") as out:
            out.write(described_file(description))
        return 0
    if len(argv) == 4 and argv[1] == "--write":
        with open(argv[3], "wb") as out:
            out.write(damaged_file(argv[2]))
        return 0
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        data = f.read()
    try:
        show(decode(data))
    except Damaged as problem:
        print("damaged: %s" % problem)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
