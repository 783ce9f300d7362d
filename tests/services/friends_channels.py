"""Channel plug-ins of the services test server for the friends service: channel 2 (requests
and answers) and channel 5 (position reports), with a codec of their own written from the
friends wire tables (little-endian integers, texts as a u16 byte count and UTF-8).

Every client packet is decoded and logged as {"friends_request": {"type": t, ...fields}} or,
on channel 5, {"position_report": {...}}; a body that does not decode is logged as
{"friends_undecodable": hex}. Passwords and tokens never reach the log: credential fields
are logged as their length ("credential_bytes"), and the server's frame log shows the two
channels' payloads only as their size.

The script's "friends" object answers: "answers": [{"on": type, "send": [answer, ...]}, ...]
sends the answers (in order) after every request of that type; an answer is {"type": t,
"kind": k (default 1), ...fields} encoded below, or {"raw_type": t, "hex": ".."} sent as
given, and "request_id": "same" repeats the request's id. An answer's "cut": n sends only the
first n bytes of its frame and ends the connection; "trickle_ms": ms sends it a byte at a time. "on_connect": [answers] are sent
after the first request of a connection.

A script's "friends" object with "relay" instead passes messages between the clients logged in
to this server:
  "relay": {"users": [{"login": "alice", "user": 10, "device": 101, "device_name": "Phone"}, ...],
            "first_message": 9001, "first_time": 1700000200,
            "waiting": [{"from": 20, "to": 10, "id": 601, "time": 1700000040, "text": "..."}]}
Every listed user is a friend of every other. A login (type 0) by a listed name gets the
login answer, the friends list and, as one entry 24, what waits for that user: messages sent to
them that they have not had, and for their own sent messages the other side's read
confirmations (direction 1, read 1). A send (22) gets the accept (23) with the next message id
and time, and goes on to the receiver at once when logged in (direction 0, read 0), else when
they log in. A read confirmation (25, "ConfirmMessages") marks the messages read and tells
their sender the same way. A history request (28) gets the talk's messages with that peer,
newest page first. Whatever the relay sends is logged as {"relay": {"to": user, "type": t,
...}}, since the frame log does not show these channels' payloads.
"""

import threading

import struct


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, n):
        if self.at + n > len(self.data):
            raise ValueError("short body")
        out = self.data[self.at:self.at + n]
        self.at += n
        return out

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def i32(self):
        return struct.unpack("<i", self.take(4))[0]

    def i64(self):
        return struct.unpack("<q", self.take(8))[0]

    def text(self):
        return self.take(self.u16()).decode("utf-8", "replace")

    def text_length(self):
        return len(self.take(self.u16()))


def field_form(field_id):
    if field_id == 5:
        return "flag"
    if field_id in (8, 18):
        return "number"
    return "text"


def decode_request(channel, sub, payload):
    r = Reader(payload)
    out = {"type": sub}
    if channel == 5:
        mask = r.u8()
        out["mask"] = mask
        if mask & 1:
            out["period"] = r.i32()
        if mask & 2:
            out["mode"] = r.u8()
            if out["mode"] == 0:
                out["point"] = [r.i32(), r.i32()]
        if mask & 4:
            out["publish"] = r.u8()
        return out
    with_id = sub not in (20, 25)
    if with_id:
        out["id"] = r.u32()
    if sub == 0:
        out["identity"] = r.take(32).hex()
        out["login"] = r.text()
        out["credential_kind"] = r.u8()
        out["credential_bytes"] = r.text_length()
    elif sub == 4:
        out["entries"] = [[r.i64(), r.u32(), r.u8()] for _ in range(r.u16())]
    elif sub == 5:
        out["user"] = r.u32()
        out["message"] = r.text()
    elif sub == 6:
        out["user"] = r.u32()
        out["answer"] = r.u8()
    elif sub == 20:
        pass
    elif sub == 22:
        out["user"] = r.u32()
        out["first"] = r.text()
        out["message"] = r.text()
        out["has_position"] = r.u8()
        if out["has_position"] == 1:
            out["point"] = [r.i32(), r.i32()]
    elif sub == 25:
        out["messages"] = [[r.i64(), r.u8()] for _ in range(r.u32())]
    elif sub == 28:
        out["lead"] = r.u8()
        out["page_size"] = r.u32()
        out["page"] = r.u32()
        out["conditions"] = r.u8()
        out["peer_tag"] = r.u8()
        out["peer"] = r.u32()
        if out["conditions"] == 2:
            out["time_tag"] = r.u8()
            out["since"] = r.u32()
    elif sub == 30:
        out["mode"] = r.u8()
        out["query"] = r.text()
        out["a"] = r.u32()
        out["b"] = r.u32()
    elif sub in (32, 35, 36):
        out["user"] = r.u32()
    elif sub == 39:
        out["user"] = r.u32()
        out["name"] = r.text()
    elif sub == 40:
        out["device"] = r.i64()
        out["name"] = r.text()
    elif sub == 41:
        out["login"] = r.text()
        out["credential_bytes"] = r.text_length()
        out["device_name"] = r.text()
        out["fourth"] = r.text()
        out["fifth"] = r.text()
        out["mode"] = r.u8()
    elif sub == 42:
        changes = []
        for _ in range(r.u32()):
            field_id = r.u8()
            clear = r.u8()
            change = {"field": field_id, "clear": clear}
            if clear != 1:
                form = field_form(field_id)
                change["value"] = r.u8() if form == "flag" else r.i32() if form == "number" else r.text()
            changes.append(change)
        out["changes"] = changes
    elif sub == 43:
        out["devices"] = [r.i64() for _ in range(r.u16())]
    else:
        out["unknown"] = payload.hex()
    if r.at != len(payload):
        out["trailing"] = len(payload) - r.at
    return out


class Writer:
    def __init__(self):
        self.out = b""

    def u8(self, v):
        self.out += struct.pack("<B", v & 0xFF)
        return self

    def u16(self, v):
        self.out += struct.pack("<H", v & 0xFFFF)
        return self

    def u32(self, v):
        self.out += struct.pack("<I", v & 0xFFFFFFFF)
        return self

    def i32(self, v):
        self.out += struct.pack("<i", v)
        return self

    def i64(self, v):
        self.out += struct.pack("<q", v)
        return self

    def text(self, t):
        data = t.encode("utf-8") if isinstance(t, str) else bytes.fromhex(t["hex"])
        self.out += struct.pack("<H", len(data)) + data
        return self

    def value(self, field_id, v):
        form = field_form(field_id)
        if form == "flag":
            return self.u8(v)
        if form == "number":
            return self.i32(v)
        return self.text(v)

    def fields(self, fields):
        self.u32(len(fields))
        for field_id, v in fields:
            self.u8(field_id).value(field_id, v)
        return self


def encode_answer(a, request_id):
    t = a["type"]
    w = Writer()
    rid = request_id if a.get("request_id", "same") == "same" else a["request_id"]
    if t == 1:
        w.u32(rid).u32(a["user"]).i64(a["device"]).text(a.get("token", "")).fields(a.get("fields", []))
        devices = a.get("devices", [])
        w.u16(len(devices))
        for device_id, name in devices:
            w.i64(device_id).text(name)
    elif t == 2:
        w.u32(rid).u8(a["status"])
    elif t == 3:
        entries = a.get("users", [])
        w.u8(a.get("complete", 0)).u16(a.get("count", len(entries)))
        for e in entries:
            w.u32(e["user"]).u8(e.get("op", 0))
            if e.get("op", 0) != 0:
                continue
            mask = (1 if "name" in e else 0) | (2 if "status" in e else 0) | (4 if "fields" in e else 0) | \
                (8 if "devices" in e else 0)
            w.u8(mask)
            if "name" in e:
                w.text(e["name"])
            if "status" in e:
                w.u8(e["status"])
            if "fields" in e:
                w.u8(e.get("replace_fields", 0)).u32(len(e["fields"]))
                for change in e["fields"]:
                    w.u8(change[0])
                    if len(change) == 1:
                        w.u8(1)
                    else:
                        w.u8(0).value(change[0], change[1])
            if "devices" in e:
                w.u8(e.get("replace_devices", 0)).u16(len(e["devices"]))
                for d in e["devices"]:
                    w.i64(d["id"]).u8(d.get("op", 0))
                    if d.get("op", 0) == 1:
                        continue
                    parts = (1 if "status" in d else 0) | (2 if "name" in d else 0) | (4 if "custom" in d else 0)
                    w.u8(parts)
                    if "status" in d:
                        w.u8(d["status"])
                    if "name" in d:
                        w.text(d["name"])
                    if "custom" in d:
                        w.text(d["custom"])
    elif t == 8:
        devices = a.get("devices", [])
        w.u16(len(devices))
        for device_id, online in devices:
            w.i64(device_id).u8(online)
        users = a.get("users", [])
        w.u16(len(users))
        for user_id, online in users:
            w.u32(user_id).u8(online)
    elif t == 12:
        entries = a.get("positions", [])
        w.u16(len(entries))
        for device_id, x, y, time, rough in entries:
            w.i64(device_id).i32(x).i32(y).u32(time).u8(rough)
    elif t == 23:
        w.u32(rid).i64(a["message"]).u32(a["time"])
    elif t in (24, 29):
        if t == 29:
            w.u32(rid)
        messages = a.get("messages", [])
        w.u32(len(messages))
        for m in messages:
            w.i64(m["id"]).u32(m["time"]).u8(m.get("read", 0)).u8(m.get("direction", 0)).u32(m["peer"])
            w.text(m.get("first", "")).text(m["text"])
            if "point" in m:
                w.u8(1).i32(m["point"][0]).i32(m["point"][1])
            else:
                w.u8(0)
    elif t == 25:
        pass
    elif t == 31:
        items = a.get("items", [])
        w.u32(rid).u32(len(items))
        for user_id, first, second in items:
            w.u32(user_id).text(first).text(second)
    elif t == 33:
        w.u32(rid).fields(a.get("fields", []))
    elif t == 34:
        entries = a.get("entries", [])
        w.u16(len(entries))
        for e in entries:
            w.u8(e["list"]).u8(e.get("direction", 0)).u8(e.get("state", 0)).u32(e["user"]).text(e.get("login", ""))
            if e["list"] != 2:
                w.text(e.get("message", ""))
    elif t == 44:
        users = a.get("users", [])
        w.u32(rid).u32(len(users))
        for u in users:
            w.u32(u["user"]).fields(u.get("fields", []))
            w.u16(len(u.get("devices", [])))
            for device_id, name in u.get("devices", []):
                w.i64(device_id).text(name)
    elif t in (49, 50):
        entries = a.get("entries", [])
        w.u16(len(entries))
        for e in entries:
            w.i64(e["device"]).u8(e["state"])
            if e["state"] != 2:
                w.i32(e["x"]).i32(e["y"]).u32(e["time"])
    elif t == 54:
        devices = a.get("devices", [])
        w.u16(len(devices))
        for device_id, online in devices:
            w.i64(device_id).u8(online)
    else:
        raise ValueError("no encoder for answer type %d" % t)
    body = w.out
    if "cut" in a:
        body = body[:a["cut"]]
    return body


class Relay:
    """Messages between the logged-in clients of one server (see the module's text)."""

    def __init__(self, peer, spec):
        self.peer = peer
        self.lock = threading.Lock()
        self.users = {u["user"]: u for u in spec.get("users", [])}
        self.next_id = int(spec.get("first_message", 9001))
        self.next_time = int(spec.get("first_time", 1700000200))
        self.messages = []
        for m in spec.get("waiting", []):
            self.messages.append({"id": m["id"], "from": m["from"], "to": m["to"], "time": m["time"],
                                  "text": m["text"], "point": m.get("point"), "delivered": False, "read": False,
                                  "read_told": False})
        self.online = {}

    def entry(self, m, for_user):
        """A message as the user sees it: incoming from the other side, or their own."""
        own = m["from"] == for_user
        e = {"id": m["id"], "time": m["time"], "read": 1 if m["read"] else 0, "direction": 1 if own else 0,
             "peer": m["to"] if own else m["from"], "text": m["text"]}
        if m.get("point"):
            e["point"] = m["point"]
        return e

    def send(self, user, answer, request_id=0):
        """Sends to the user's connection; false when they are not logged in or it broke."""
        conn = self.online.get(user)
        if conn is None:
            return False
        try:
            conn.send_server_packet(2, answer.get("kind", 1), answer["type"], encode_answer(answer, request_id))
        except Exception as failure:  # the connection went away under the relay
            self.peer.log({"relay_failed": {"to": user, "why": repr(failure)}})
            self.online.pop(user, None)
            return False
        logged = dict(answer)
        logged["to"] = user
        self.peer.log({"conn": conn.number, "relay": logged})
        return True

    def handle(self, conn, request):
        kind = request["type"]
        with self.lock:
            if kind == 0:
                self.login(conn, request)
                return
            user = getattr(conn, "relay_user", None)
            if user is None:
                return
            if kind == 20:
                if self.online.get(user) is conn:
                    self.online.pop(user, None)
            elif kind == 22:
                self.relay_send(user, request)
            elif kind == 25:
                self.confirm(user, request)
            elif kind == 28:
                self.history(user, request)

    def login(self, conn, request):
        user = next((u for u in self.users.values() if u["login"] == request.get("login")), None)
        if user is None:
            self.peer.log({"relay_refused": request.get("login")})
            conn.send_server_packet(2, 1, 2, encode_answer({"type": 2, "status": 1}, request["id"]))
            return
        uid = user["user"]
        conn.relay_user = uid
        self.online[uid] = conn
        device = user.get("device", uid * 10 + 1)
        self.send(uid, {"type": 1, "user": uid, "device": device, "token": "tk", "fields": [[0, user["login"]]],
                        "devices": [[device, user.get("device_name", "Phone")]]}, request["id"])
        friends = []
        for other in self.users.values():
            if other["user"] == uid:
                continue
            friends.append({"user": other["user"], "status": 1, "fields": [[0, other["login"]]],
                            "devices": [{"id": other.get("device", other["user"] * 10 + 1),
                                         "status": 1 if other["user"] in self.online else 0,
                                         "name": other.get("device_name", "Phone")}]})
        self.send(uid, {"type": 3, "complete": 1, "users": friends})
        owed = []
        for m in self.messages:
            if m["to"] == uid and not m["delivered"]:
                m["delivered"] = True
                owed.append(self.entry(m, uid))
            elif m["from"] == uid and m["read"] and not m["read_told"]:
                m["read_told"] = True
                owed.append(self.entry(m, uid))
        if owed:
            self.send(uid, {"type": 24, "messages": owed})

    def relay_send(self, uid, request):
        m = {"id": self.next_id, "from": uid, "to": request["user"], "time": self.next_time,
             "text": request["message"], "point": request.get("point"), "delivered": False, "read": False,
             "read_told": False}
        self.next_id += 1
        self.next_time += 1
        self.messages.append(m)
        self.send(uid, {"type": 23, "message": m["id"], "time": m["time"]}, request["id"])
        if self.send(m["to"], {"type": 24, "messages": [self.entry(m, m["to"])]}):
            m["delivered"] = True

    def confirm(self, uid, request):
        for message_id, _ in request.get("messages", []):
            for m in self.messages:
                if m["id"] != message_id or m["to"] != uid or m["read"]:
                    continue
                m["read"] = True
                if self.send(m["from"], {"type": 24, "messages": [self.entry(m, m["from"])]}):
                    m["read_told"] = True

    def history(self, uid, request):
        peer = request.get("peer")
        talk = sorted((m for m in self.messages if {m["from"], m["to"]} == {uid, peer}),
                      key=lambda m: m["id"], reverse=True)
        size = max(1, request.get("page_size", 50))
        page = talk[request.get("page", 0) * size:(request.get("page", 0) + 1) * size]
        self.send(uid, {"type": 29, "messages": [self.entry(m, uid) for m in reversed(page)]}, request["id"])


class FriendsChannels:
    def __init__(self, peer):
        self.peer = peer
        spec = peer.script.get("friends", {}).get("relay")
        self.relay = Relay(peer, spec) if spec is not None else None

    def send(self, conn, answers, request_id):
        for a in answers:
            if "raw_type" in a:
                conn.send_server_packet(2, a.get("kind", 1), a["raw_type"], bytes.fromhex(a.get("hex", "")))
            elif "cut" in a or "trickle_ms" in a:
                # Faults: the frame ends after "cut" bytes (and so does the connection), or
                # goes out one byte per record with "trickle_ms" between them.
                packet_id = conn.session.take_server_id() if conn.session else 0
                conn.write_frame(2, a.get("kind", 1), a["type"], encode_answer(a, request_id), packet_id=packet_id,
                                 cut=a.get("cut"), trickle_ms=a.get("trickle_ms"))
            else:
                conn.send_server_packet(2, a.get("kind", 1), a["type"], encode_answer(a, request_id))

    def handle(self, conn, frame):
        try:
            request = decode_request(frame.channel, frame.sub, frame.payload)
        except (ValueError, struct.error) as failure:
            self.peer.log({"conn": conn.number, "friends_undecodable": frame.payload.hex()[:64], "why": str(failure)})
            return
        key = "position_report" if frame.channel == 5 else "friends_request"
        self.peer.log({"conn": conn.number, key: request})
        if frame.channel != 2:
            return
        if self.relay is not None:
            self.relay.handle(conn, request)
            return
        script = self.peer.script.get("friends", {})
        if not getattr(conn, "friends_greeted", False):
            conn.friends_greeted = True
            self.send(conn, script.get("on_connect", []), request.get("id", 0))
        for rule in script.get("answers", []):
            if rule["on"] == frame.sub:
                self.send(conn, rule["send"], request.get("id", 0))


def register(peer):
    channels = FriendsChannels(peer)
    peer.register_channel(2, channels.handle, redacted=True)
    peer.register_channel(5, channels.handle, redacted=True)
