#!/usr/bin/env python3
"""Writes the built-in skin package: a zip archive of stored entries without an archive
comment, holding the two fonts, the three keyboard layout files and one layout folder per
screen orientation (and a small one) with the style texts, the pattern strip, the splash pictures and a
stand-in picture for every named picture of the program's table.

    make_skin.py OUTPUT.qs2 --font REGULAR.ttf --bold BOLD.ttf [--table ImageNames.def] [--omit NAME ...]

--omit leaves an entry out (for tests of broken packages); the table defaults to the one
in skin/images beside this tool."""

import argparse
import io
import os
import re
import struct
import sys
import zipfile
import zlib

# The phone's two orientations, and a small square layout for screens that neither fits
# (two or more layouts that fit in no orientation are all unusable).
LAYOUTS = [(480, 800, 192), (800, 480, 192), (96, 96, 192)]
STYLE_HEADER = b"Kestrun Skin Version 1.8"
DEFAULT_TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "skin", "images", "ImageNames.def")
TABLE_LINE = re.compile(r'^KESTRUN_IMAGE_NAME\((\w+), "([^"]*)", ([01])\)$')


def picture_names(table):
    """The distinct non-empty file names of the table, lower-cased, in table order."""
    names = []
    seen = set()
    with open(table, encoding="ascii") as f:
        for line in f:
            match = TABLE_LINE.match(line.rstrip("\n"))
            if not match:
                continue
            name = match.group(2).lower()
            if name and name not in seen:
                seen.add(name)
                names.append(name)
    if not names:
        sys.exit("make_skin.py: no picture names in " + table)
    return names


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
    """The least style text the reader takes: the header and one record in each of the three
    required map sections."""
    background = "202830" if night else "FFFFDD"
    text = "DDDDDD" if night else "000000"
    lines = [
        STYLE_HEADER.decode(),
        "# built-in style, %s variant" % ("night" if night else "day"),
        "BackgroundColor %s" % background,
        "TextColor %s" % text,
        "polygons",
        "1 FF -1 %s 808080 606060 000000 FFFFFF" % ("303840" if night else "F2EFE9"),
        "polylines",
        "1 FF 0 F solid 3 %s 1 808080 small 000000 FFFFFF false" % ("A0A0A0" if night else "FFFFFF"),
        "points 0",
        "1 FF -1 -1 -1 -1 -1 -1 true true none",
        "",
    ]
    return "\n".join(lines).encode("ascii")


def stand_in(index):
    """A small opaque picture whose colour tells the stand-ins apart."""
    colour = ((index * 53) % 256, (index * 97) % 256, (index * 151) % 256, 255)
    return png(4, 4, lambda x, y: colour)


def entries(font, bold, names):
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
        for index, name in enumerate(names):
            if name == "splash_bg.png":
                yield folder + name, gradient(width, height, (32, 58, 86), (12, 22, 34))
            else:
                yield folder + name, stand_in(index)
        yield folder + "night/", None
        yield folder + "night/splash_background.png", gradient(width, height, (10, 14, 20), (0, 0, 0))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--font", required=True)
    parser.add_argument("--bold", required=True)
    parser.add_argument("--table", default=DEFAULT_TABLE)
    parser.add_argument("--omit", action="append", default=[])
    args = parser.parse_args()
    with open(args.font, "rb") as f:
        font = f.read()
    with open(args.bold, "rb") as f:
        bold = f.read()
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", compression=zipfile.ZIP_STORED) as archive:
        for name, data in entries(font, bold, picture_names(args.table)):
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
    os.replace(temporary, args.output)


if __name__ == "__main__":
    main()
