"""Darkens a whole picture with cairo: black at half alpha painted over it (OVER operator).

usage: cairo_darken.py SOURCE.raw OUT.raw
SOURCE.raw and OUT.raw: width and height as 32-bit little-endian words, then one 32-bit
word per pixel (0xAARRGGBB), row by row."""
import struct
import sys

import cairo


def main():
    data = open(sys.argv[1], "rb").read()
    width, height = struct.unpack_from("<II", data, 0)
    pixels = bytearray(data[8:8 + width * height * 4])
    surface = cairo.ImageSurface.create_for_data(pixels, cairo.FORMAT_ARGB32, width, height, width * 4)
    context = cairo.Context(surface)
    context.set_source_rgba(0, 0, 0, 0.5)
    context.paint()
    surface.flush()
    with open(sys.argv[2], "wb") as out:
        out.write(struct.pack("<II", width, height))
        out.write(bytes(pixels))


if __name__ == "__main__":
    main()
