"""Channel plug-ins of the services test server for the traffic-jams channel (1) and the
positions exchange (3), written from the wire layouts of those channels.

Channel 1: every client request (sub-kind 0) is decoded and logged as {"jams_request": ...};
the script's "jams" object then says what the server answers, one list of actions per
request in arrival order ("requests": [[...], [...]]):
  {"reply": code, "level": n}            sub-kind 1 (the level only for codes 0, 5, 6,
                                         unless "level_always" is set)
  {"codes": [map, ...], "last": 0|1}     sub-kind 2, a jam codes bit stream (below)
  {"codes_hex": "..", "last": 0|1}       sub-kind 2 with the given stream bytes
  {"records_hex": "..", "last": 0|1}     sub-kind 3
  {"records_size": n, "last": 0|1}       sub-kind 3 with n filler bytes
  {"records": [block, ...], "last": 0|1} sub-kind 3, map records blocks (below)
Every chunk takes the request's next sequence number unless it gives "seq"; "for": "previous"
sends the action for the request before this one (a stale packet). Acknowledgements
(sub-kind 10) are logged as {"jams_ack": {"id", "result"}}.

A map of "codes": {"index": i, "count": n (the client's item count, for the index width),
"header": {"thresholds": [t1, t2, t3], "max_code": m, "id_width": w} or absent,
"groups": [{"code": c, "ids": [ascending ids]}], "end": true (write the end code)}. The
width table is the fixed table of 5-bit codes for the widths 0..31 in the packed form with
its flat marker; the deltas are coded with it and each group ends with a width of 0.

A block of "records": {"item": i (the client's map item), "delays": [ascending delays],
"detailed": [{"element": e, "forward": delay index, "backward": delay index, "forward_parts":
[...], "backward_parts": [...]}], "both_ways": [[element, delay index]], "cleared": [elements]},
elements ascending in each list; it is sent as {u8 item, u24 length, the map's traffic-jam bit
stream}, the blocks followed by the end byte 255. The stream: index, delay and part widths
(5 bits each), two step tables (symbols 0 to 32 in six bits each), the delays (the first plus
one, then coded steps, then a coded 0) and three sections of elements (the first element plus
one in the index width, then coded steps, then a coded 0; an empty section is a 0).

Channel 3: every message (kind 1, sub-kind 1) is decoded into its header and records and
logged as {"positions": {"header": {...}, "records": [...]}}.
"""

import struct


class BitWriter:
    """Least significant bit first, as the client's bit reader takes them."""

    def __init__(self):
        self.value = 0
        self.count = 0

    def write(self, n, value):
        if n:
            self.value |= (value & ((1 << n) - 1)) << self.count
            self.count += n

    def data(self):
        return self.value.to_bytes((self.count + 7) // 8, "little")


class BitReader:
    def __init__(self, data):
        self.value = int.from_bytes(data, "little")
        self.total = len(data) * 8
        self.position = 0

    def read(self, n):
        out = (self.value >> self.position) & ((1 << n) - 1) if n else 0
        self.position += n
        return out

    def left(self):
        return self.total - self.position


def bit_length(v):
    return v.bit_length()


WIDTH_SYMBOLS = 32


def write_width_table(writer):
    """The packed table form with its flat marker: 0 (coded), symbol width 5, length width
    3, the count, then per symbol its code length, the symbol and the code."""
    writer.write(1, 0)
    writer.write(5, 5)
    writer.write(6, 3)
    writer.write(16, WIDTH_SYMBOLS)
    for symbol in range(WIDTH_SYMBOLS):
        writer.write(3, 5)
        writer.write(5, symbol)
        writer.write(5, symbol)


def encode_codes(maps):
    writer = BitWriter()
    for m in maps:
        count = m["count"]
        writer.write(bit_length(count), m["index"])
        header = m.get("header")
        max_code = m.get("max_code", header["max_code"] if header else 0)
        id_width = m.get("id_width", header["id_width"] if header else 0)
        if header:
            writer.write(1, 1)
            for t in header["thresholds"]:
                writer.write(6, t)
            writer.write(6, header["max_code"])
            writer.write(5, header["id_width"])
            write_width_table(writer)
        else:
            writer.write(1, 0)
        code_bits = bit_length(max_code + 1)
        for group in m.get("groups", []):
            writer.write(code_bits, group["code"])
            ids = group["ids"]
            writer.write(id_width, ids[0])
            previous = ids[0]
            for element in ids[1:]:
                delta = element - previous
                width = bit_length(delta)
                writer.write(5, width)
                writer.write(width, delta)
                previous = element
            writer.write(5, 0)
        if m.get("end", True):
            writer.write(code_bits, max_code + 1)
    return writer.data()


def write_tqr_value(writer, value):
    """A coded value of the jam stream: its bit count (the symbol, six bits), then its bits."""
    width = bit_length(value)
    writer.write(6, width)
    writer.write(width, value)


def write_tqr_table(writer):
    """A step table of the jam stream: the packed form of the symbols 0 to 32, each with a
    six-bit code that is the symbol itself."""
    writer.write(5, 6)
    writer.write(6, 3)
    writer.write(16, 33)
    for symbol in range(33):
        writer.write(3, 6)
        writer.write(6, symbol)
        writer.write(6, symbol)


def encode_tqr(block, index_bits=16, delay_bits=8, part_bits=6):
    writer = BitWriter()
    writer.write(5, index_bits)
    writer.write(5, delay_bits)
    writer.write(5, part_bits)
    write_tqr_table(writer)
    write_tqr_table(writer)
    delays = block.get("delays", [])
    if not delays:
        writer.write(delay_bits, 0)
    else:
        writer.write(delay_bits, delays[0] + 1)
        for previous, delay in zip(delays, delays[1:]):
            write_tqr_value(writer, delay - previous)
        write_tqr_value(writer, 0)
    delay_index_bits = bit_length(len(delays))

    def parts(values):
        for part in values:
            writer.write(1, 1)
            writer.write(part_bits, part)
        writer.write(1, 0)

    def detailed(entry):
        writer.write(1, "forward" in entry)
        writer.write(1, "backward" in entry)
        for direction in ("forward", "backward"):
            if direction in entry:
                writer.write(delay_index_bits, entry[direction])
                parts(entry.get(direction + "_parts", []))

    sections = [([e["element"] for e in block.get("detailed", [])], block.get("detailed", []), detailed),
                ([e[0] for e in block.get("both_ways", [])], block.get("both_ways", []),
                 lambda e: writer.write(delay_index_bits, e[1])),
                (list(block.get("cleared", [])), block.get("cleared", []), lambda e: None)]
    for ids, entries, body in sections:
        if not ids:
            writer.write(index_bits, 0)
            continue
        for i, (element, entry) in enumerate(zip(ids, entries)):
            if i == 0:
                writer.write(index_bits, element + 1)
            else:
                write_tqr_value(writer, element - ids[i - 1])
            body(entry)
        write_tqr_value(writer, 0)
    return writer.data()


def encode_records(blocks):
    out = bytearray()
    for block in blocks:
        stream = encode_tqr(block)
        out += bytes([block["item"]]) + struct.pack("<I", len(stream))[:3] + stream
    return bytes(out) + b"\xff"


class JamsChannel:
    def __init__(self, peer):
        self.peer = peer
        self.requests = []

    def handle(self, conn, frame):
        payload = frame.payload
        if frame.sub == 10:
            request_id, result = struct.unpack_from("<IB", payload)
            self.peer.log({"conn": conn.number, "jams_ack": {"id": request_id, "result": result}})
            return
        if frame.sub != 0:
            self.peer.log({"conn": conn.number, "jams_unknown": frame.sub})
            return
        request_id, full, options, x, y, n = struct.unpack_from("<IBIiiH", payload)
        maps = []
        for i in range(n):
            stamp, year, month, day = struct.unpack_from("<IHBB", payload, 19 + 8 * i)
            maps.append({"stamp": stamp, "year": year, "month": month, "day": day})
        entry = {"id": request_id, "full": full, "options": options, "x": x, "y": y, "maps": maps,
                 "length": len(payload)}
        self.peer.log({"conn": conn.number, "jams_request": entry})
        self.requests.append(request_id)
        script = self.peer.script.get("jams", {}).get("requests", [])
        number = len(self.requests) - 1
        actions = script[number] if number < len(script) else []
        sequence = 0
        for action in actions:
            target = request_id
            if action.get("for") == "previous":
                target = self.requests[-2] if len(self.requests) > 1 else request_id - 1
            head = struct.pack("<I", target & 0xFFFFFFFF)
            if "reply" in action:
                code = action["reply"]
                body = head + bytes([code])
                if code in (0, 5, 6) or action.get("level_always"):
                    body += bytes([action.get("level", 0)])
                conn.send_server_packet(1, 1, 1, body)
                if action.get("for") != "previous":
                    sequence = 0
                continue
            seq = action.get("seq", sequence)
            if "seq" not in action and action.get("for") != "previous":
                sequence = (sequence + 1) & 0xFF
            chunk = head + bytes([seq & 0xFF, action.get("last", 0)])
            if "codes" in action:
                conn.send_server_packet(1, 1, 2, chunk + encode_codes(action["codes"]))
            elif "codes_hex" in action:
                conn.send_server_packet(1, 1, 2, chunk + bytes.fromhex(action["codes_hex"]))
            elif "records_hex" in action:
                conn.send_server_packet(1, 1, 3, chunk + bytes.fromhex(action["records_hex"]))
            elif "records" in action:
                conn.send_server_packet(1, 1, 3, chunk + encode_records(action["records"]))
            elif "records_size" in action:
                conn.send_server_packet(1, 1, 3, chunk + b"\x5a" * action["records_size"])


def decode_positions(payload):
    r = BitReader(payload)
    header = {"time": r.read(32), "wT": r.read(5), "wB": r.read(5), "x": r.read(26), "wX": r.read(5)}
    wb = header["wB"]
    negative = r.read(1)
    magnitude = r.read(wb - 1) if wb > 0 else 0
    header["minDx"] = -magnitude if negative else magnitude
    header["y"] = r.read(26)
    header["wY"] = r.read(5)
    negative = r.read(1)
    magnitude = r.read(wb - 1) if wb > 0 else 0
    header["minDy"] = -magnitude if negative else magnitude
    header["hdop"] = r.read(4)
    has = []
    for width in (10, 10, 16, 16):
        flag = r.read(1)
        has.append(flag)
        header.setdefault("c", []).append(r.read(width) if flag else -1)
    w5 = r.read(5)
    header["w5"] = w5
    header["c5"] = r.read(w5) if w5 else 0
    w6 = r.read(5)
    header["w6"] = w6
    header["c6"] = r.read(w6) if w6 else -1
    records = [{"time": header["time"], "x": header["x"], "y": header["y"], "hdop": header["hdop"]}]
    # The message has no record count: times rise from record to record, so the zero bits
    # that pad the last byte read as a time step of 0 and end the list.
    per_record = header["wT"] + header["wX"] + header["wY"] + 4
    while header["wT"] and r.left() >= per_record:
        previous = records[-1]
        dt = r.read(header["wT"])
        if dt == 0:
            break
        dx = r.read(header["wX"]) + header["minDx"]
        dy = r.read(header["wY"]) + header["minDy"]
        hdop = r.read(4)
        if has[0] or has[1] or has[2]:
            if r.read(1):
                for i, width in enumerate((10, 10, 16)):
                    if has[i]:
                        r.read(width)
        if has[3] and r.read(1):
            r.read(16)
        if w5 and r.read(1):
            r.read(w5)
        if w6 and r.read(1):
            r.read(w6)
        records.append({"time": previous["time"] + dt, "x": (previous["x"] + dx) & 0xFFFFFFFF,
                        "y": (previous["y"] + dy) & 0xFFFFFFFF, "hdop": hdop})
    return header, records


def positions_channel(conn, frame):
    entry = {"conn": conn.number, "kind": frame.kind, "sub": frame.sub, "bytes": len(frame.payload)}
    try:
        header, records = decode_positions(frame.payload)
        entry["positions"] = {"header": header, "records": records}
    except Exception as failure:  # a message the decoder cannot read shows in the log
        entry["positions_error"] = repr(failure)
    conn.peer.log(entry)


def register(peer):
    channel = JamsChannel(peer)
    peer.register_channel(1, channel.handle)
    peer.register_channel(3, positions_channel)
