#!/usr/bin/env python3
"""A scripted HTTP peer on 127.0.0.1 for the client tests.

Usage: http_peer.py SCRIPT LOG

SCRIPT is a JSON file: {"connections": [[step, ...], ...], "timeout": seconds}. Each
connection is accepted in turn; its steps run in order:
  {"read": true}         read one request (header block, then Content-Length bytes)
  {"send": "text"}       send the text, one byte per character (Latin-1)
  {"repeat": "text", "count": n}   send the text n times
  {"sleep": seconds}
  {"readFor": seconds}   read whatever arrives in that time and log it as a request
  {"drain": true}        read until the client closes
  {"close": true}        close the connection (also done after the last step)
  {"reset": true}        close with a reset (SO_LINGER 0)
Bytes that are "{port}" in a sent text become the server's own port.
The port is printed on the first line of standard output. Each request read is appended
to LOG as one JSON string per line. The peer exits after the last connection or after the
script's timeout (default 20 s), whichever comes first.
"""
import json
import socket
import struct
import sys
import time


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return data
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(rest) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        rest += chunk
    return head + b"\r\n\r\n" + rest


def main():
    script_path, log_path = sys.argv[1], sys.argv[2]
    with open(script_path) as f:
        script = json.load(f)
    deadline = time.monotonic() + float(script.get("timeout", 20))
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    port = server.getsockname()[1]
    print(port, flush=True)
    log = open(log_path, "a")
    for steps in script["connections"]:
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            break
        server.settimeout(remaining)
        try:
            conn, _ = server.accept()
        except OSError:
            break
        conn.settimeout(max(deadline - time.monotonic(), 0.1))
        try:
            for step in steps:
                if "read" in step:
                    request = read_request(conn)
                    log.write(json.dumps(request.decode("latin-1")) + "\n")
                    log.flush()
                elif "readFor" in step:
                    data = b""
                    end = time.monotonic() + float(step["readFor"])
                    while time.monotonic() < end:
                        conn.settimeout(max(end - time.monotonic(), 0.01))
                        try:
                            chunk = conn.recv(65536)
                        except socket.timeout:
                            break
                        if not chunk:
                            break
                        data += chunk
                    conn.settimeout(max(deadline - time.monotonic(), 0.1))
                    log.write(json.dumps(data.decode("latin-1")) + "\n")
                    log.flush()
                elif "send" in step:
                    conn.sendall(step["send"].replace("{port}", str(port)).encode("latin-1"))
                elif "repeat" in step:
                    block = step["repeat"].encode("latin-1")
                    count = int(step["count"])
                    # Large repeats go out in big batches.
                    per = max(1, (1 << 20) // max(1, len(block)))
                    batch = block * per
                    while count >= per:
                        conn.sendall(batch)
                        count -= per
                    if count:
                        conn.sendall(block * count)
                elif "sleep" in step:
                    time.sleep(float(step["sleep"]))
                elif "drain" in step:
                    while conn.recv(65536):
                        pass
                elif "reset" in step:
                    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    break
                elif "close" in step:
                    break
        except OSError:
            pass
        conn.close()
    log.close()
    server.close()


if __name__ == "__main__":
    main()
