"""PNG files written the same way every time: 8-bit RGBA, filter 0 on every row, one IDAT
chunk at a fixed compression level and no ancillary chunks (no time, no text)."""

import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
LEVEL = 9


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode(image):
    """The PNG bytes of a Pillow RGBA image."""
    if image.mode != "RGBA":
        image = image.convert("RGBA")
    width, height = image.size
    raw = image.tobytes()
    stride = width * 4
    rows = b"".join(b"\0" + raw[y * stride:(y + 1) * stride] for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return SIGNATURE + _chunk(b"IHDR", header) + _chunk(b"IDAT", zlib.compress(rows, LEVEL)) + _chunk(b"IEND", b"")
