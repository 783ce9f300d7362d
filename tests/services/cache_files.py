#!/usr/bin/env python3
"""Writes and reads the files of the online cache with struct, from their layouts: the
generation index, the ".session" file, hashed files ("t" table, "d" entries, "r" records),
the jam store file jams.data and the route store file route.data.

  cache_files.py write FOLDER     writes the goldens below into FOLDER
  cache_files.py read KIND PATH   prints what the file holds as JSON (KIND: index, session,
                                  hash, hash-point, records-event, records-text, jams,
                                  jams-memory, route, route-memory); a damaged file prints
                                  {"damaged": reason}

The goldens: jam.index naming store_jam_7; jam.session with id 0x01020304 and last
activity 1,700,000,000; three.t/.d, the hashed file of the keys 1, 5, 2 with values 10, 50,
20 saved into a new file; event1.t/.d/.r with two road events; jams.data of maps 2 and 5
(file store) with map_2_0.t/.d holding codes 100:0, 101:31, 102:32; jams-memory.data;
route.data listing slots 0, 0, 0, 0, 0, 1; route-memory.data.
"""

import json
import os
import struct
import sys


def hash_save(entries, entry_size, pack):
    """A new hashed file of the entries (key, value...) in the order added: B doubles from 1
    until it is at least n * 16 // 15; each bucket holds its keys in the order added."""
    n = len(entries)
    buckets = 1
    while buckets < n * 16 // 15:
        buckets *= 2
    per_bucket = [[] for _ in range(buckets)]
    for entry in entries:
        key = entry[0] if len(entry) == 2 else (entry[0] + entry[1]) & 0xFFFFFFFF
        per_bucket[key % buckets].append(entry)
    table = struct.pack("<II", buckets, n)
    data = b""
    for bucket in per_bucket:
        if bucket:
            table += struct.pack("<IHH", len(data), len(bucket), 0)
            for entry in bucket:
                data += pack(entry)
        else:
            table += struct.pack("<IHH", 0xFFFFFFFF, 0xFFFF, 0)
    return table, data


def hash_read(table, data, entry_size, unpack):
    if len(table) < 8:
        raise ValueError("table too short")
    buckets, count = struct.unpack_from("<II", table)
    if buckets == 0 or 8 + 8 * buckets > len(table):
        raise ValueError("bucket count")
    if count * entry_size != len(data):
        raise ValueError("entry count")
    out = []
    for b in range(buckets):
        offset, n, _ = struct.unpack_from("<IHH", table, 8 + 8 * b)
        if n == 0xFFFF:
            continue
        if offset + n * entry_size > len(data):
            raise ValueError("bucket past the entries")
        for i in range(n):
            out.append(unpack(data, offset + i * entry_size))
    return {"buckets": buckets, "count": count, "entries": out}


def u32_pack(entry):
    return struct.pack("<II", entry[0], entry[1])


def u32_unpack(data, at):
    return list(struct.unpack_from("<II", data, at))


def point_pack(entry):
    return struct.pack("<iiI", entry[0], entry[1], entry[2])


def point_unpack(data, at):
    return list(struct.unpack_from("<iiI", data, at))


def event_body(kind, lanes, time, text):
    encoded = text.encode("utf-8") + b"\0"
    return struct.pack("<BBIH", kind & 0xFF, lanes, time, len(encoded)) + encoded


def jams_header(x, y, use_distance, count):
    return b"SJDS" + struct.pack("<BiiBI", 2, x, y, use_distance, count)


def jam_item(year, month, day, stamp, rect, index, thresholds, max_code, id_width):
    return struct.pack("<HBBI4iI5B", year, month, day, stamp, *rect, index, *thresholds, max_code, id_width)


def write_goldens(folder):
    def put(name, data, mode=0o644):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        os.chmod(os.path.join(folder, name), mode)

    put("jam.index", b"store_jam_7\r\n")
    put("jam.session", b"ASDS" + struct.pack("<BIi", 1, 0x01020304, 1700000000), 0o600)
    table, data = hash_save([(1, 10), (5, 50), (2, 20)], 8, u32_pack)
    put("three.t", table)
    put("three.d", data)
    # Road events: records copied in entry order, as a save writes them.
    events = [((10, 20), event_body(3, 5, 0x11223344, "")), ((30, 40), event_body(2, 0, 7, "Baustelle \u00fcber 2 km"))]
    entries = []
    records = b""
    for (x, y), body in events:
        entries.append((x, y, len(records)))
        records += struct.pack("<H", len(body)) + body
    table, data = hash_save(entries, 12, point_pack)
    put("event1.t", table)
    put("event1.d", data)
    put("event1.r", records)
    # The jam store: maps 2 and 5; map 2's codes in its "_0." files.
    jams = jams_header(-7, 9, 0, 2)
    jams += jam_item(2024, 5, 17, 0xA1B2C3D4, (1, 2, 3, 4), 2, (10, 20, 30), 31, 20)
    jams += jam_item(2023, 1, 2, 7, (0, 0, 0, 0), 5, (0, 0, 0), 0, 0)
    put("jams.data", jams)
    table, data = hash_save([(100, 0), (101, 31), (102, 32)], 8, u32_pack)
    put("map_2_0.t", table)
    put("map_2_0.d", data)
    table, data = hash_save([], 8, u32_pack)
    put("map_5_0.t", table)
    put("map_5_0.d", data)
    memory = jams_header(0, 0, 1, 1) + jam_item(0, 0, 0, 0, (0, 0, 0, 0), 1, (2, 4, 6), 0, 0)
    memory += struct.pack("<I", 2) + struct.pack("<IB", 8, 0) + struct.pack("<IB", 0x01020304, 31)
    put("jams-memory.data", memory)
    put("route.data", b"SRFS" + struct.pack("<BI", 0, 6) + bytes([0, 0, 0, 0, 0, 1]))
    text = "\u00e9x".encode("utf-16-le")
    route = b"SRMS" + struct.pack("<BI", 0, 2) + b"\0\x01"
    route += struct.pack("<III", 1, 5, 2) + text + struct.pack("<III", 1, 6, 0x01020304)
    put("route-memory.data", route)


def read_file(kind, path):
    base = path[:-1]
    with open(path, "rb") as f:
        data = f.read()
    if kind == "index":
        return {"line": data.decode("latin-1")}
    if kind == "session":
        if len(data) < 13 or data[:4] != b"ASDS" or data[4] != 1:
            raise ValueError("not a session file")
        session_id, stamp = struct.unpack_from("<Ii", data, 5)
        return {"id": session_id, "time": stamp, "mode": oct(os.stat(path).st_mode & 0o777)}
    if kind in ("hash", "hash-point"):
        with open(base + "d", "rb") as f:
            entries = f.read()
        size, unpack = (12, point_unpack) if kind == "hash-point" else (8, u32_unpack)
        return hash_read(data, entries, size, unpack)
    if kind in ("records-event", "records-text"):
        with open(base + "t", "rb") as f:
            table = f.read()
        with open(base + "d", "rb") as f:
            entries = f.read()
        point = kind == "records-event"
        content = hash_read(table, entries, 12 if point else 8, point_unpack if point else u32_unpack)
        out = []
        for entry in content["entries"]:
            offset = entry[-1]
            (length,) = struct.unpack_from("<H", data, offset)
            body = data[offset + 2: offset + 2 + length * (1 if point else 2)]
            if point:
                kind_byte, lanes, time, count = struct.unpack_from("<BBIH", body)
                out.append({"key": entry[:-1], "kind": kind_byte, "lanes": lanes, "time": time,
                            "text": body[8:8 + count].split(b"\0")[0].decode("utf-8")})
            else:
                out.append({"key": entry[0], "text": body.decode("utf-16-le")})
        return {"records": out}
    if kind in ("jams", "jams-memory"):
        if data[:4] != b"SJDS" or data[4] != 2:
            raise ValueError("not a jam store file")
        x, y, use_distance, count = struct.unpack_from("<iiBI", data, 5)
        at = 18
        items = []
        for _ in range(count):
            fields = struct.unpack_from("<HBBI4iI5B", data, at)
            at += 33
            item = {"date": list(fields[0:3]), "stamp": fields[3], "rect": list(fields[4:8]), "index": fields[8],
                    "thresholds": list(fields[9:12]), "max_code": fields[12], "id_width": fields[13]}
            if kind == "jams-memory":
                (n,) = struct.unpack_from("<I", data, at)
                at += 4
                codes = []
                for _ in range(n):
                    codes.append(list(struct.unpack_from("<IB", data, at)))
                    at += 5
                item["codes"] = codes
            items.append(item)
        if at != len(data):
            raise ValueError("bytes after the items")
        return {"x": x, "y": y, "use_distance": use_distance, "items": items}
    if kind in ("route", "route-memory"):
        magic = b"SRFS" if kind == "route" else b"SRMS"
        if data[:4] != magic or data[4] != 0:
            raise ValueError("not a route store file")
        (n,) = struct.unpack_from("<I", data, 5)
        at = 9
        slots = []
        for _ in range(n):
            present = data[at]
            at += 1
            if kind == "route" or not present:
                slots.append(present)
                continue
            (texts,) = struct.unpack_from("<I", data, at)
            at += 4
            slot = {"texts": [], "values": []}
            for _ in range(texts):
                key, count = struct.unpack_from("<II", data, at)
                at += 8
                slot["texts"].append([key, data[at:at + 2 * count].decode("utf-16-le")])
                at += 2 * count
            (values,) = struct.unpack_from("<I", data, at)
            at += 4
            for _ in range(values):
                slot["values"].append(list(struct.unpack_from("<II", data, at)))
                at += 8
            slots.append(slot)
        if at != len(data):
            raise ValueError("bytes after the slots")
        return {"slots": slots}
    raise ValueError("unknown kind " + kind)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "write":
        write_goldens(sys.argv[2])
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == "read":
        try:
            print(json.dumps(read_file(sys.argv[2], sys.argv[3]), ensure_ascii=False))
        except (ValueError, struct.error, IndexError, UnicodeDecodeError) as failure:
            print(json.dumps({"damaged": str(failure)}))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
