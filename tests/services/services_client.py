#!/usr/bin/env python3
"""A python3 ssl client of the services test server, for the benchmarks: it opens a session
(mode 0), then sends COUNT channel-6 packets of SIZE bytes one at a time and waits for each
echo. Prints the seconds the round trips took, in total."""

import socket
import ssl
import struct
import sys
import time


def read_exact(tls, n):
    data = b""
    while len(data) < n:
        chunk = tls.recv(n - len(data))
        if not chunk:
            raise EOFError("closed")
        data += chunk
    return data


def read_frame(tls):
    version, channel, sub, kind, flags, length = struct.unpack("<BBBBBI", read_exact(tls, 9))
    if flags == 4:
        read_exact(tls, 2)
        length -= 2
    return channel, read_exact(tls, length) if length else b""


def main():
    port, ca, count, size = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    context = ssl.create_default_context(cafile=ca)
    with socket.create_connection(("127.0.0.1", port)) as raw:
        raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with context.wrap_socket(raw, server_hostname="localhost") as tls:
            opening = struct.pack("<IB", 0, 3) + bytes(32) + b"\x097.5.0.603" + b"\x0fWindows Phone 7" + b"\x00"
            tls.sendall(struct.pack("<BBBBBI", 1, 0, 0, 2, 0, len(opening)) + opening)
            read_frame(tls)
            payload = bytes(size)
            start = time.perf_counter()
            for packet_id in range(count):
                tls.sendall(struct.pack("<BBBBBIH", 1, 6, 0, 0, 4, size + 2, packet_id & 0xFFFF) + payload)
                channel, echo = read_frame(tls)
                if channel != 6 or len(echo) != size:
                    raise ValueError("bad echo")
            print(time.perf_counter() - start)


if __name__ == "__main__":
    main()
