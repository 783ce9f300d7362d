#!/usr/bin/env python3
"""Writes the built-in skin package: a zip archive of stored entries without an archive
comment, holding the two fonts, the three keyboard layout files and one layout folder per
screen orientation with the style texts, the pattern strip and the splash pictures.

    make_skin.py OUTPUT.qs2 --font REGULAR.ttf --bold BOLD.ttf [--omit NAME ...]

--omit leaves an entry out (for tests of broken packages)."""

import argparse
import io
import struct
import sys
import zipfile
import zlib

LAYOUTS = [(480, 800, 192), (800, 480, 192)]
STYLE_HEADER = b"Kestrun Skin Version 1.8"


def png_rows(width, height, row):
    """An RGBA PNG whose row(y) gives the width * 4 bytes of row y."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        rows.extend(row(y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) +
            chunk(b"IEND", b""))


def png(width, height, pixel):
    """An RGBA PNG whose pixel(x, y) gives (r, g, b, a)."""
    return png_rows(width, height, lambda y: b"".join(bytes(pixel(x, y)) for x in range(width)))


def gradient(width, height, top, bottom):
    def row(y):
        t = y / max(1, height - 1)
        return bytes(tuple(int(a + (b - a) * t) for a, b in zip(top, bottom)) + (255,)) * width
    return png_rows(width, height, row)


def logo(size, colour):
    centre = (size - 1) / 2

    def pixel(x, y):
        d = ((x - centre) ** 2 + (y - centre) ** 2) ** 0.5
        inside = d <= size / 2 - 1 and not (size / 4 < d < size / 4 + 3)
        return colour + (255,) if inside else (0, 0, 0, 0)
    return png(size, size, pixel)


def brushes():
    # Eight 8x8 fill patterns side by side.
    def pixel(x, y):
        pattern = x // 8
        on = ((x + y * (pattern + 1)) % (pattern + 2)) == 0
        return (0, 0, 0, 255) if on else (255, 255, 255, 0)
    return png(64, 8, pixel)


def utf16_string(text):
    data = text.encode("utf-16-le")
    return struct.pack("<B", len(text)) + data


def keyboard_file(set_kind, rows):
    """A version 4 layout file with one lower-case layout of every-language use."""
    keys = [ch for row in rows for ch in row]
    out = bytearray(struct.pack("<II", 0x4452424B, 4))
    out += struct.pack("<H", 1)
    out += struct.pack("<BHB", set_kind, 0, 0)
    out += utf16_string("")
    out += struct.pack("<H", len(keys))
    for ch in keys:
        out += struct.pack("<BB", 0, 0) + utf16_string(ch) + utf16_string("") + utf16_string("")
    out += struct.pack("<H", 1)
    out += struct.pack("<H", len(rows))
    index = 0
    for row in rows:
        out += struct.pack("<H", len(row))
        for _ in row:
            out += struct.pack("<IBB", index, 0, 0)
            index += 1
    out += struct.pack("<H", 1)
    out += struct.pack("<iii", 60, 0, 45)
    return bytes(out)


def style_text(night):
    lines = [STYLE_HEADER.decode(), "; built-in style, %s variant" % ("night" if night else "day"), ""]
    return "\n".join(lines).encode("ascii")


def entries(font, bold):
    letters = ["qwertyuiop", "asdfghjkl", "zxcvbnm"]
    digits = ["1234567890", "-/:;()&@.", ",?!'"]
    yield "Font.ttf", font
    yield "FontBD.ttf", bold
    yield "kbrd_layouts_alpha.dat", keyboard_file(0, letters)
    yield "kbrd_layouts_search.dat", keyboard_file(1, letters)
    yield "kbrd_layouts_other.dat", keyboard_file(2, digits)
    for width, height, resolution in LAYOUTS:
        folder = "%dx%dx%d/" % (width, height, resolution)
        yield folder, None
        yield folder + "day.skin", style_text(False)
        yield folder + "night.skin", style_text(True)
        yield folder + "brushes.png", brushes()
        yield folder + "splash_background.png", gradient(width, height, (32, 58, 86), (12, 22, 34))
        yield folder + "splash_logo.png", logo(min(width, height) // 3, (240, 180, 40))
        yield folder + "night/", None
        yield folder + "night/splash_background.png", gradient(width, height, (10, 14, 20), (0, 0, 0))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--font", required=True)
    parser.add_argument("--bold", required=True)
    parser.add_argument("--omit", action="append", default=[])
    args = parser.parse_args()
    with open(args.font, "rb") as f:
        font = f.read()
    with open(args.bold, "rb") as f:
        bold = f.read()
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", compression=zipfile.ZIP_STORED) as archive:
        for name, data in entries(font, bold):
            if name in args.omit:
                continue
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_STORED
            if data is None:
                info.external_attr = 0o40755 << 16
                archive.writestr(info, b"")
            else:
                info.external_attr = 0o644 << 16
                archive.writestr(info, data)
    data = buffer.getvalue()
    # The package reader expects the end record to be the file's last 22 bytes.
    if data[-22:-18] != b"PK\x05\x06":
        sys.exit("make_skin.py: the archive ends with a comment")
    temporary = args.output + ".tmp"
    with open(temporary, "wb") as f:
        f.write(data)
    import os
    os.replace(temporary, args.output)


if __name__ == "__main__":
    main()
