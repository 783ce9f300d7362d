#!/usr/bin/env python3
"""Writes a message file of earlier program versions ("DataMessage.06.bin",
"DataMessage.05.bin", "DataSMS.bin") from a JSON description.

    old_messages_writer.py OUT [DESCRIPTION]     the description from a file or standard input
    old_messages_writer.py OUT --count N [--version V]
        N generated messages over 50 numbers, for benchmarks

Description:
  {"version": 6, "messages": [MESSAGE...], "guard": "CRC2", "lists": [[ENTRY...], [ENTRY...]]}
MESSAGE:
  {"number": "+7916...", "name": "Ann", "a": "text A", "b": "text B", "x": 0, "y": 0,
   "has_position": 1, "read": 0, "when": "2026-12-17T10:00:00" or an OLE day number,
   "deleted": 0}
ENTRY (versions 5 and 6): {"a": 0, "b": 0, "text": "..."}
"guard" is "CRC2" (tag and body checked), "CRC1" (body checked) or "none"; "raw" (hex)
replaces the body. The body is little-endian: 'S', the version digit, the record count,
the records and, for versions 5 and 6, two lists. Strings are a one-byte count of UTF-16
units, then the units. Times are OLE automation dates: days since 1899-12-30.
"""

import datetime
import json
import struct
import sys
import zlib

OLE_EPOCH = datetime.datetime(1899, 12, 30)


def ole_date(value):
    if isinstance(value, (int, float)):
        return float(value)
    when = datetime.datetime.fromisoformat(value)
    return (when - OLE_EPOCH) / datetime.timedelta(days=1)


def short_text(value):
    units = value.encode("utf-16-le")
    if len(units) // 2 > 255:
        raise ValueError("a text of more than 255 units: %r" % value[:20])
    return struct.pack("<B", len(units) // 2) + units


def record(version, message):
    out = short_text(message.get("number", ""))
    if version == 6:
        out += short_text(message.get("name", ""))
    out += short_text(message.get("a", "")) + short_text(message.get("b", ""))
    out += struct.pack("<ii", message.get("x", 0), message.get("y", 0))
    if version >= 3:
        out += struct.pack("<B", message.get("has_position", 1))
    out += struct.pack("<II", 0, 0)
    out += struct.pack("<B", message.get("read", 0))
    out += struct.pack("<d", ole_date(message.get("when", 0.0)))
    if version >= 3:
        out += struct.pack("<BB", message.get("deleted", 0), 0)
    return out


def body(description):
    if "raw" in description:
        return bytes.fromhex(description["raw"])
    version = description.get("version", 6)
    messages = description.get("messages", [])
    out = b"S" + str(version).encode() + struct.pack("<I", description.get("count", len(messages)))
    for message in messages:
        out += record(version, message)
    if version >= 5:
        lists = description.get("lists", [[], []])
        for entries in lists:
            out += struct.pack("<I", len(entries))
            for entry in entries:
                out += struct.pack("<Iq", entry.get("a", 0), entry.get("b", 0)) + short_text(entry.get("text", ""))
    return out


def guarded(description):
    data = body(description)
    guard = description.get("guard", "CRC2")
    if guard == "CRC2":
        data = b"CRC2" + data
        return data + struct.pack("<I", zlib.crc32(data))
    if guard == "CRC1":
        return b"CRC1" + data + struct.pack("<I", zlib.crc32(data))
    return data


def generated(count, version):
    messages = []
    for i in range(count):
        messages.append({
            "number": "+7916%07d" % (i % 50),
            "name": "Sender %d" % (i % 50),
            "a": "Message %d" % i,
            "b": "At the corner" if i % 3 == 0 else "",
            "x": 1000 * i, "y": -1000 * i,
            "read": i % 2,
            "when": 46000.0 + i / 1440.0,
        })
    return {"version": version, "messages": messages}


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    out = argv[1]
    if len(argv) >= 4 and argv[2] == "--count":
        version = int(argv[5]) if len(argv) >= 6 and argv[4] == "--version" else 6
        description = generated(int(argv[3]), version)
    elif len(argv) >= 3:
        with open(argv[2], encoding="utf-8") as source:
            description = json.load(source)
    else:
        description = json.load(sys.stdin)
    with open(out, "wb") as target:
        target.write(guarded(description))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
