"""A content server for the voice-pack tests, on a free loopback port printed first.

python3 voice_pack_server.py FOLDER serves FOLDER's files like python3 -m http.server,
and a few paths that misbehave:
  /missing/...      404 with the reason "No Such Pack"
  /reset/NAME       announces NAME's length, sends half of it, ends its side and resets
                    the connection once the client goes
  /stall/NAME       announces NAME's length, sends 1,000 bytes and waits for the client to go
  /flood            a body without a length that runs until the client goes
"""

import functools
import http.server
import os
import select
import socket
import struct
import sys
import time


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _file(self, name):
        with open(os.path.join(self.directory, name), "rb") as f:
            return f.read()

    def _wait_for_close(self, limit):
        end = time.monotonic() + limit
        while time.monotonic() < end:
            ready, _, _ = select.select([self.connection], [], [], 0.05)
            if ready:
                try:
                    if not self.connection.recv(4096):
                        return
                except OSError:
                    return

    def do_GET(self):
        path = self.path
        if path.startswith("/missing/"):
            self.send_response(404, "No Such Pack")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if path.startswith("/reset/") or path.startswith("/stall/"):
            body = self._file(path.split("/", 2)[2])
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if path.startswith("/reset/"):
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                # The half is delivered before the end, so the client always sees the
                # body cut short (a reset at once could drop the answer it has not read).
                self.connection.shutdown(socket.SHUT_WR)
                self._wait_for_close(120)
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                self.connection.close()
                self.close_connection = True
                return
            self.wfile.write(body[:1000])
            self.wfile.flush()
            self._wait_for_close(120)
            self.close_connection = True
            return
        if path == "/flood":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            block = b"#" * 65536
            try:
                for _ in range(1024):
                    self.wfile.write(block)
            except OSError:
                pass
            self.close_connection = True
            return
        super().do_GET()


def main():
    handler = functools.partial(Handler, directory=sys.argv[1])
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
