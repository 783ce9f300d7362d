#!/usr/bin/env python3
"""The online HTTP servers for the weather, avatar and object-information clients.

Usage: online_peer.py WORKDIR [CERT KEY]

Binds 127.0.0.1 on a free port and prints the port on its first line; with a certificate
and its key it speaks HTTPS (the ssl module) instead of HTTP. Every request is
appended to WORKDIR/log.jsonl as {"method", "path", "query" (parse_qs of the query),
"headers", "version"} before it is answered. The answers come from WORKDIR/routes.json,
read again for every request: {"/path": [answer, ...]}, taken in turn, the last one
repeated; new routes start again at the first answer. An answer holds:
  status      HTTP status (200)
  body_hex    the body as hex, or body_file: a file's bytes, or body_text: UTF-8 text,
              or weather: an answer of the weather server (see weather_bytes)
  no_length   send no Content-Length (the body runs until the connection closes)
  bad_chunk   a chunked body whose first chunk size is not hexadecimal
  location    a Location header (with status 302)
  long_header a header line of that many bytes
  slow        seconds between the body's bytes (one byte at a time)
  silent      read the request, answer nothing and hang up
  each_line   an object-information answer: one line per line of the "request"
              parameter, the text with {n} (from 1) and {name} (the line's name as sent)
"""
import json
import os
import struct
import sys
import threading
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

WORKDIR = sys.argv[1]
LOCK = threading.Lock()
TAKEN = {}
ROUTES_STAMP = [None]


def text16(value):
    data = value.encode("utf-16-le")
    return struct.pack("<I", len(data) // 2) + data


def values_block(period, version):
    get = lambda name, default=0: period.get(name, default)
    if version == 3:
        return struct.pack("<BbHBHBbBBBf", get("a"), get("temperature"), get("pressure"), get("wind"),
                           get("direction"), get("f"), get("g"), get("thunder"), get("cloud"), get("kind"),
                           get("amount", 0.0))
    # Natural alignment: a u32, s8 + pad, u16, u8 + pad, u16, four u8, u32, f32.
    return struct.pack("<IbxHBxHBbBBIf", get("a"), get("temperature"), get("pressure"), get("wind"),
                       get("direction"), get("f"), get("g"), get("thunder"), get("cloud"), get("kind"),
                       get("amount", 0.0))


def weather_data(spec):
    if "data_hex" in spec:
        return bytes.fromhex(spec["data_hex"])
    version = spec.get("version", 3)
    out = bytes([version])
    if spec.get("kind", "forecast") == "forecast":
        out += text16(spec.get("name1049", "")) + text16(spec.get("name", ""))
        out += struct.pack("<ff", spec["lon"], spec["lat"])
        if version >= 2:
            out += struct.pack("<I", spec.get("placeId", 0))
        periods = spec.get("periods", [])
        out += bytes([spec.get("count", len(periods))])
        for period in periods:
            out += text16(period["time"]) + values_block(period, version)
    else:
        places = spec.get("places", [])
        out += struct.pack("<I", spec.get("count", len(places)))
        for place in places:
            out += struct.pack("<ffI", place["lat"], place["lon"], place.get("placeId", 0))
            out += values_block(place, 3)
    return out


def weather_bytes(spec):
    data = weather_data(spec)
    length = spec.get("L", len(data))
    crc = spec.get("crc", zlib.crc32(data) & 0xFFFFFFFF)
    return struct.pack("<II", length, crc) + data + bytes.fromhex(spec.get("trailing_hex", ""))


def body_of(answer, query):
    if "each_line" in answer:
        asked = query.get("request", [""])[0].split("\n")
        lines = [answer["each_line"].replace("{n}", str(i + 1)).replace("{name}", line.split(",", 3)[-1])
                 for i, line in enumerate(asked)]
        return "\n".join(lines).encode("utf-8")
    if "body_hex" in answer:
        return bytes.fromhex(answer["body_hex"])
    if "body_file" in answer:
        with open(answer["body_file"], "rb") as f:
            return f.read()
    if "body_text" in answer:
        return answer["body_text"].encode("utf-8")
    if "weather" in answer:
        return weather_bytes(answer["weather"])
    return b""


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer_for(self, path):
        try:
            with open(os.path.join(WORKDIR, "routes.json")) as f:
                stat = os.fstat(f.fileno())
                routes = json.load(f)
        except (OSError, ValueError):
            routes, stat = {}, None
        answers = routes.get(path) or [{"status": 404}]
        with LOCK:
            # New routes start every path at its first answer again.
            stamp = stat and (stat.st_ino, stat.st_mtime_ns)
            if stamp != ROUTES_STAMP[0]:
                ROUTES_STAMP[0] = stamp
                TAKEN.clear()
            index = TAKEN.get(path, 0)
            TAKEN[path] = index + 1
        return answers[min(index, len(answers) - 1)]

    def do_GET(self):
        parts = urlsplit(self.path)
        record = {"method": "GET", "path": parts.path, "query": parse_qs(parts.query, keep_blank_values=True),
                  "raw_query": parts.query, "headers": dict(self.headers.items()), "version": self.request_version}
        with LOCK:
            with open(os.path.join(WORKDIR, "log.jsonl"), "a") as log:
                log.write(json.dumps(record) + "\n")
        answer = self.answer_for(parts.path)
        if answer.get("silent"):
            self.close_connection = True
            return
        status = answer.get("status", 200)
        body = body_of(answer, record["query"])
        self.send_response_only(status)
        self.send_header("Connection", "close")
        if "location" in answer:
            self.send_header("Location", answer["location"])
        if "long_header" in answer:
            self.send_header("X-Long", "x" * answer["long_header"])
        if answer.get("bad_chunk"):
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.wfile.write(b"zz\r\n" + body + b"\r\n0\r\n\r\n")
            return
        if not answer.get("no_length"):
            self.send_header("Content-Length", str(answer.get("length", len(body))))
        self.end_headers()
        slow = answer.get("slow")
        try:
            if slow:
                for i in range(len(body)):
                    self.wfile.write(body[i:i + 1])
                    self.wfile.flush()
                    time.sleep(slow)
            else:
                self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.close_connection = True


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if len(sys.argv) >= 4:
        import ssl
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
