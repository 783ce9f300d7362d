"""Channel plug-in of the services test server for the road events (channel 4), written
from the channel's message layouts.

Every client message (kind 1) is decoded and logged: position requests (sub-kind 0) as
{"events_request": {"number", "full", "x", "y"}}, acknowledgements (2) as
{"events_ack": {"id", "flag"}}, reports (3) as {"events_report": {"number", "x", "y",
"type", and for type 2 "kind", "lanes", "text"}} (x and y as they travel, encoded).

The script's "events" object says what the server answers to each position request, one
list of actions per request in arrival order ("requests": [[...], ...]):
  {"update": id, "full": 0|1, "added": [{"x", "y", "kind", "lanes", "time", "text"}],
   "removed": [{"x", "y"}]}        sub-kind 1 (points given encoded)
  {"status": code}                 sub-kind 4
  {"hex": "..", "sub": n}          sub-kind n with the given payload
"""

import struct


def encode_update(action):
    added = action.get("added", [])
    removed = action.get("removed", [])
    out = struct.pack("<IBH", action["update"], action.get("full", 0), len(added))
    for event in added:
        text = event.get("text", "").encode("utf-8")
        out += struct.pack("<IIBBIH", event["x"], event["y"], event["kind"], event.get("lanes", 0),
                           event.get("time", 0), len(text)) + text
    out += struct.pack("<H", len(removed))
    for point in removed:
        out += struct.pack("<II", point["x"], point["y"])
    return out


class EventsChannel:
    def __init__(self, peer):
        self.peer = peer
        self.requests = 0

    def handle(self, conn, frame):
        payload = frame.payload
        entry = {"conn": conn.number}
        if frame.sub == 0:
            number, full, x, y = struct.unpack_from("<iBii", payload)
            entry["events_request"] = {"number": number, "full": full, "x": x, "y": y}
        elif frame.sub == 2:
            update, flag = struct.unpack_from("<iB", payload)
            entry["events_ack"] = {"id": update, "flag": flag}
        elif frame.sub == 3:
            number, x, y, kind = struct.unpack_from("<iIIB", payload)
            report = {"number": number, "x": x, "y": y, "type": kind}
            if kind == 2:
                event_kind, lanes, n = struct.unpack_from("<BBH", payload, 13)
                report.update({"kind": event_kind, "lanes": lanes,
                               "text": payload[17:17 + n].decode("utf-8", "replace")})
            entry["events_report"] = report
        else:
            entry["events_unknown"] = frame.sub
        self.peer.log(entry)
        if frame.sub != 0:
            return
        script = self.peer.script.get("events", {}).get("requests", [])
        number = self.requests
        self.requests += 1
        for action in script[number] if number < len(script) else []:
            if "update" in action:
                conn.send_server_packet(4, 1, 1, encode_update(action))
            elif "status" in action:
                conn.send_server_packet(4, 1, 4, struct.pack("<IB", 0, action["status"]))
            elif "hex" in action:
                conn.send_server_packet(4, 1, action.get("sub", 1), bytes.fromhex(action["hex"]))


def register(peer):
    peer.register_channel(4, EventsChannel(peer).handle)
