#!/usr/bin/env python3
"""A services server for the tests, on 127.0.0.1 only.

Speaks the services session framing over TLS: every packet is a 9-byte header (version 1,
channel, sub-kind, kind, flags, u32 length) with a u16 packet id after the length when the
flags are 4, then the payload; integers are little-endian. The client opens each connection
with an opening message on channel 0 (kind 2, sub-kind 0); the peer answers with the session
info (channel 0, kind 1, sub-kind 1: u32 0, u8 type, u32 session id, u16 packet id with type
2). Channel 0 kind 1 sub-kind 2 closes a session.

Sessions survive connections: mode 0 or an unknown id gets a new session (type 0); a known
id gets type 2 naming the last client packet id the peer holds, or type 1 when it holds none.

Usage: services_peer.py --cert CRT --key KEY --log LOG [--script JSON] [--lifetime S]
                        [--tls-max 1.0] [--plugin FILE ...]
Prints the port on its first line. Every frame read and written goes to LOG as one JSON
line. Channel handlers are plug-ins: a plug-in file defines register(peer) and calls
peer.register_channel(channel, handler), where handler(conn, frame) is called for every
client packet of that channel. Channel 6 echoes by default.

The script (JSON) says how each connection goes, by its order of arrival:
  {"first_session": 1000,
   "connections": [{...connection 0...}, {...connection 1...}], "default": {...}}
A connection's entries:
  "info": "normal" | "none" | {"type": t, "session": id, "packet": p}
  "info_again": the same, for a further opening on this connection (default "normal")
  "before_info": [actions]  run after the opening was read, before the info
  "actions": [actions]      run after the info; then packets are served until the end
Actions:
  {"send": frame}           frame: {"channel", "kind", "sub", "flags", "id", "length",
                            "version", "payload" (hex), "cut": n (only n bytes, then close),
                            "trickle_ms": ms (one byte per record, a pause between)}
                            flags 4 without "id" takes the session's next server id
  {"raw": hex}              bytes through TLS as they stand
  {"tls_garbage": hex}      bytes on the TCP connection beneath TLS
  {"wait_packets": n}       serve until n client packets (channels 1 and up) were read
  {"close_session": true}   the server closes the session (and forgets it)
  {"close": true}           ends the connection
"""

import argparse
import importlib.util
import json
import os
import socket
import ssl
import struct
import sys
import threading
import time
import warnings


class ConnectionEnded(Exception):
    pass


class Frame:
    def __init__(self, version, channel, sub, kind, flags, length, packet_id, payload):
        self.version = version
        self.channel = channel
        self.sub = sub
        self.kind = kind
        self.flags = flags
        self.length = length
        self.packet_id = packet_id
        self.payload = payload

    def record(self):
        return {"version": self.version, "channel": self.channel, "sub": self.sub, "kind": self.kind,
                "flags": self.flags, "length": self.length, "id": self.packet_id,
                "payload": self.payload.hex()}


def encode_frame(channel, kind, sub, payload, packet_id=None, flags=None, length=None, version=1):
    if flags is None:
        flags = 4 if packet_id is not None else 0
    has_id = flags == 4
    if length is None:
        length = len(payload) + (2 if has_id else 0)
    header = struct.pack("<BBBBBI", version, channel, sub, kind, flags, length & 0xFFFFFFFF)
    if has_id:
        header += struct.pack("<H", (packet_id or 0) & 0xFFFF)
    return header + payload


def parse_opening(payload):
    """The fields of an opening message, or an "error" entry when it does not parse."""
    out = {}
    try:
        pos = 0
        out["zero"], out["three"] = struct.unpack_from("<IB", payload, pos)
        pos += 5
        out["identity"] = payload[pos:pos + 32].hex()
        if len(payload) < pos + 32:
            raise ValueError("identity")
        pos += 32
        for name in ("version", "platform"):
            n = payload[pos]
            text = payload[pos + 1:pos + 1 + n]
            if len(text) != n:
                raise ValueError(name)
            out[name] = text.decode("utf-8", "replace")
            pos += 1 + n
        out["mode"] = payload[pos]
        pos += 1
        out["session"] = None
        out["last"] = None
        if out["mode"] in (1, 2):
            out["session"] = struct.unpack_from("<I", payload, pos)[0]
            pos += 4
        if out["mode"] == 2:
            out["last"] = struct.unpack_from("<H", payload, pos)[0]
            pos += 2
        out["rest"] = payload[pos:].hex()
    except (ValueError, IndexError, struct.error) as failure:
        out["error"] = str(failure)
    return out


class Session:
    def __init__(self, session_id):
        self.session_id = session_id
        self.last_client_id = None
        self.next_server_id = 0

    def take_server_id(self):
        packet_id = self.next_server_id
        self.next_server_id = (self.next_server_id + 1) & 0xFFFF
        return packet_id


class Connection:
    """One client connection: TLS through memory BIOs, so that raw bytes can go beneath it."""

    def __init__(self, peer, sock, number):
        self.peer = peer
        self.sock = sock
        self.number = number
        self.incoming = ssl.MemoryBIO()
        self.outgoing = ssl.MemoryBIO()
        self.tls = peer.context.wrap_bio(self.incoming, self.outgoing, server_side=True)
        self.buffer = b""
        self.session = None
        self.client_packets = 0
        # A plug-in may write to this connection from another connection's thread (a relay):
        # the TLS object and the packet ids are used under this lock, never across a read
        # from the socket.
        self.tls_lock = threading.RLock()

    # Transport.
    def _flush(self):
        with self.tls_lock:
            data = self.outgoing.read()
            if data:
                self.sock.sendall(data)

    def _feed(self):
        try:
            data = self.sock.recv(65536)
        except socket.timeout:
            raise ConnectionEnded("time-out")
        except OSError as failure:
            raise ConnectionEnded(str(failure))
        if not data:
            raise ConnectionEnded("closed by the client")
        self.incoming.write(data)

    def handshake(self):
        while True:
            try:
                with self.tls_lock:
                    self.tls.do_handshake()
                self._flush()
                return
            except ssl.SSLWantReadError:
                self._flush()
                self._feed()

    def recv_exact(self, count):
        while len(self.buffer) < count:
            try:
                with self.tls_lock:
                    chunk = self.tls.read(65536)
                if not chunk:
                    raise ConnectionEnded("TLS closed")
                self.buffer += chunk
            except ssl.SSLWantReadError:
                self._flush()
                self._feed()
            except (ssl.SSLError, ssl.SSLZeroReturnError) as failure:
                raise ConnectionEnded(str(failure))
        out, self.buffer = self.buffer[:count], self.buffer[count:]
        return out

    def send_plain(self, data):
        with self.tls_lock:
            self.tls.write(data)
            self._flush()

    def send_raw(self, data):
        self.sock.sendall(data)

    # Frames.
    def read_frame(self):
        version, channel, sub, kind, flags, length = struct.unpack("<BBBBBI", self.recv_exact(9))
        packet_id = None
        payload_length = length
        if flags == 4:
            packet_id = struct.unpack("<H", self.recv_exact(2))[0]
            payload_length -= 2
        payload = self.recv_exact(payload_length) if payload_length > 0 else b""
        frame = Frame(version, channel, sub, kind, flags, length, packet_id, payload)
        entry = {"conn": self.number, "dir": "in"}
        entry.update(frame.record())
        if channel in self.peer.redacted_channels:
            # Credentials travel on these channels: their plug-in logs what may be shown.
            entry["payload"] = "redacted %d bytes" % len(payload)
        if channel == 0 and kind == 2 and sub == 0:
            entry["opening"] = parse_opening(payload)
        self.peer.log(entry)
        return frame

    def write_frame(self, channel, kind, sub, payload, packet_id=None, flags=None, length=None, version=1,
                    cut=None, trickle_ms=None):
        data = encode_frame(channel, kind, sub, payload, packet_id, flags, length, version)
        entry = {"conn": self.number, "dir": "out", "version": version, "channel": channel, "sub": sub,
                 "kind": kind, "flags": flags if flags is not None else (4 if packet_id is not None else 0),
                 "length": length, "id": packet_id, "payload": payload.hex()}
        if channel in self.peer.redacted_channels:
            # Answers on these channels carry session tokens.
            entry["payload"] = "redacted %d bytes" % len(payload)
        if cut is not None:
            entry["cut"] = cut
            data = data[:cut]
        self.peer.log(entry)
        if trickle_ms:
            for byte in data:
                self.send_plain(bytes([byte]))
                time.sleep(trickle_ms / 1000.0)
        else:
            self.send_plain(data)
        if cut is not None:
            raise ConnectionEnded("cut by the script")

    def send_server_packet(self, channel, kind, sub, payload):
        """A packet of the peer's own on a service channel, with the session's next id."""
        with self.tls_lock:
            packet_id = self.session.take_server_id() if self.session else 0
            self.write_frame(channel, kind, sub, payload, packet_id=packet_id)

    def handle_client_packet(self, frame):
        if frame.channel == 0:
            if frame.kind == 2 and frame.sub == 0:
                # A new opening on the same connection: answer it again.
                self.answer_opening(frame, self.spec.get("info_again", "normal"))
            return
        if frame.packet_id is not None and self.session is not None:
            self.session.last_client_id = frame.packet_id
        self.client_packets += 1
        handler = self.peer.channels.get(frame.channel)
        if handler:
            handler(self, frame)

    # Sessions.
    def answer_opening(self, frame, info):
        opening = parse_opening(frame.payload)
        with self.peer.lock:
            mode = opening.get("mode", 0)
            known = self.peer.sessions.get(opening.get("session")) if mode in (1, 2) else None
            if known is None:
                known = self.peer.new_session()
                kind = 0
            else:
                kind = 2 if known.last_client_id is not None else 1
            self.session = known
        if info == "none":
            return
        packet = self.session.last_client_id if kind == 2 else None
        session_id = self.session.session_id
        if isinstance(info, dict):
            kind = info.get("type", kind)
            session_id = info.get("session", session_id)
            packet = info.get("packet", packet)
        payload = struct.pack("<IBI", 0, kind, session_id & 0xFFFFFFFF)
        if kind == 2:
            payload += struct.pack("<H", (packet or 0) & 0xFFFF)
        self.write_frame(0, 1, 1, payload)

    def run_action(self, action):
        if "send" in action:
            f = action["send"]
            flags = f.get("flags")
            packet_id = f.get("id")
            if flags == 4 and packet_id is None:
                packet_id = self.session.take_server_id() if self.session else 0
            self.write_frame(f.get("channel", 6), f.get("kind", 0), f.get("sub", 0),
                             bytes.fromhex(f.get("payload", "")), packet_id=packet_id, flags=flags,
                             length=f.get("length"), version=f.get("version", 1), cut=f.get("cut"),
                             trickle_ms=f.get("trickle_ms"))
        elif "raw" in action:
            data = bytes.fromhex(action["raw"])
            self.peer.log({"conn": self.number, "dir": "out", "raw": data.hex()})
            self.send_plain(data)
        elif "tls_garbage" in action:
            data = bytes.fromhex(action["tls_garbage"])
            self.peer.log({"conn": self.number, "dir": "out", "tls_garbage": data.hex()})
            self.send_raw(data)
        elif "wait_packets" in action:
            while self.client_packets < action["wait_packets"]:
                self.handle_client_packet(self.read_frame())
        elif action.get("close_session"):
            with self.peer.lock:
                if self.session:
                    self.peer.sessions.pop(self.session.session_id, None)
            self.write_frame(0, 1, 2, b"")
        elif action.get("close"):
            raise ConnectionEnded("closed by the script")

    def serve(self, spec):
        self.spec = spec
        self.peer.log({"conn": self.number, "event": "accepted"})
        try:
            try:
                self.handshake()
            except (ssl.SSLError, OSError) as failure:
                raise ConnectionEnded("handshake: " + str(failure))
            self.peer.log({"conn": self.number, "event": "secured", "version": self.tls.version()})
            frame = self.read_frame()
            if not (frame.channel == 0 and frame.kind == 2 and frame.sub == 0):
                raise ConnectionEnded("no opening message")
            for action in spec.get("before_info", []):
                self.run_action(action)
            self.answer_opening(frame, spec.get("info", "normal"))
            for action in spec.get("actions", []):
                self.run_action(action)
            while True:
                self.handle_client_packet(self.read_frame())
        except ConnectionEnded as end:
            self.peer.log({"conn": self.number, "event": "ended", "why": str(end)})
        except Exception as failure:  # a fault of the peer itself shows in the log
            self.peer.log({"conn": self.number, "event": "peer-error", "why": repr(failure)})
        finally:
            try:
                self.sock.close()
            except OSError:
                pass


def echo_channel(conn, frame):
    conn.send_server_packet(frame.channel, frame.kind, frame.sub, frame.payload)


class Peer:
    def __init__(self, args):
        self.lock = threading.Lock()
        self.log_lock = threading.Lock()
        self.log_file = open(args.log, "a", encoding="utf-8")
        self.script = {}
        if args.script:
            with open(args.script, encoding="utf-8") as f:
                self.script = json.load(f)
        self.sessions = {}
        self.next_session = int(self.script.get("first_session", 1000))
        self.channels = {6: echo_channel}
        self.redacted_channels = set()
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(args.cert, args.key)
        if args.tls_max == "1.0":
            # Offering TLS 1.0 is the point here.
            warnings.filterwarnings("ignore", category=DeprecationWarning)
            self.context.set_ciphers("DEFAULT:@SECLEVEL=0")
            self.context.minimum_version = ssl.TLSVersion.TLSv1
            self.context.maximum_version = ssl.TLSVersion.TLSv1
        for path in args.plugin or []:
            spec = importlib.util.spec_from_file_location(os.path.basename(path)[:-3], path)
            module = importlib.util.module_from_spec(spec)
            spec.loader.exec_module(module)
            module.register(self)

    def register_channel(self, channel, handler, redacted=False):
        self.channels[channel] = handler
        if redacted:
            self.redacted_channels.add(channel)

    def new_session(self):
        session = Session(self.next_session)
        self.next_session += 1
        self.sessions[session.session_id] = session
        return session

    def log(self, entry):
        with self.log_lock:
            self.log_file.write(json.dumps(entry) + "\n")
            self.log_file.flush()

    def spec_for(self, number):
        connections = self.script.get("connections", [])
        if number < len(connections):
            return connections[number]
        return self.script.get("default", {})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--script")
    parser.add_argument("--lifetime", type=float, default=120.0)
    parser.add_argument("--tls-max")
    parser.add_argument("--plugin", action="append")
    args = parser.parse_args()
    peer = Peer(args)

    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    print(server.getsockname()[1], flush=True)

    deadline = time.monotonic() + args.lifetime
    number = 0
    while time.monotonic() < deadline:
        server.settimeout(max(0.05, min(0.5, deadline - time.monotonic())))
        try:
            sock, _ = server.accept()
        except socket.timeout:
            continue
        sock.settimeout(max(1.0, deadline - time.monotonic()))
        conn = Connection(peer, sock, number)
        threading.Thread(target=conn.serve, args=(peer.spec_for(number),), daemon=True).start()
        number += 1
    peer.log({"event": "lifetime over"})
    os._exit(0)


if __name__ == "__main__":
    main()
