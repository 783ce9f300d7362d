"""Stretches a picture band by band with cairo (nearest filter, SOURCE operator).

usage: cairo_nine_patch.py SOURCE.raw OUT.raw WIDTH HEIGHT COLUMNS ROWS
SOURCE.raw and OUT.raw: width and height as 32-bit little-endian words, then one 32-bit
word per pixel, row by row. COLUMNS and ROWS: comma-separated bands
"sourceFirst:sourceLast:targetFirst:targetLast"."""
import struct
import sys

import cairo


def read_raw(path):
    data = open(path, "rb").read()
    width, height = struct.unpack_from("<II", data, 0)
    return width, height, bytearray(data[8:8 + width * height * 4])


def bands(text):
    return [tuple(int(v) for v in band.split(":")) for band in text.split(",") if band]


def main():
    source_path, out_path = sys.argv[1], sys.argv[2]
    width, height = int(sys.argv[3]), int(sys.argv[4])
    columns, rows = bands(sys.argv[5]), bands(sys.argv[6])
    sw, sh, pixels = read_raw(source_path)
    source = cairo.ImageSurface.create_for_data(pixels, cairo.FORMAT_ARGB32, sw, sh, sw * 4)
    target = cairo.ImageSurface(cairo.FORMAT_ARGB32, width, height)
    context = cairo.Context(target)
    context.set_operator(cairo.OPERATOR_SOURCE)
    for (sy0, sy1, ty0, ty1) in rows:
        for (sx0, sx1, tx0, tx1) in columns:
            if ty0 >= height or tx0 >= width:
                continue
            context.save()
            context.rectangle(tx0, ty0, tx1 - tx0 + 1, ty1 - ty0 + 1)
            context.clip()
            context.translate(tx0, ty0)
            context.scale((tx1 - tx0 + 1) / (sx1 - sx0 + 1), (ty1 - ty0 + 1) / (sy1 - sy0 + 1))
            context.set_source_surface(source, -sx0, -sy0)
            context.get_source().set_filter(cairo.FILTER_NEAREST)
            context.paint()
            context.restore()
    target.flush()
    stride = target.get_stride()
    data = target.get_data()
    out = bytearray(struct.pack("<II", width, height))
    for y in range(height):
        out += bytes(data[y * stride:y * stride + width * 4])
    open(out_path, "wb").write(out)


if __name__ == "__main__":
    main()
