#!/usr/bin/env python3
"""Reference gradients from cairo for the gradient picture tests.

    gradient_peers.py framed W H VERTICAL C1 C2
        A box of W x H: a band of C1 over the first third (the top third when VERTICAL is
        1, else the left third) and a linear gradient from C1 to C2 over the rest, pixel
        centre to pixel centre.
    gradient_peers.py radial W H CX CY RADIUS C1 C2
        A radial gradient from C1 at the centre of pixel (CX, CY) to C2 at RADIUS and beyond.
Colours are opaque hex RRGGBB. Prints the pixels as 0xAARRGGBB hex words, row by row.
"""

import sys

import cairo


def rgb(text):
    v = int(text, 16)
    return ((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0


def dump(surface, width, height):
    surface.flush()
    data = surface.get_data()
    stride = surface.get_stride()
    words = []
    for y in range(height):
        for x in range(width):
            i = y * stride + 4 * x
            b, g, r, a = data[i], data[i + 1], data[i + 2], data[i + 3]
            words.append("%02x%02x%02x%02x" % (a, r, g, b))
    print("".join(words))


def framed(width, height, vertical, c1, c2):
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, width, height)
    ctx = cairo.Context(surface)
    ctx.set_antialias(cairo.ANTIALIAS_NONE)
    if vertical:
        band = height // 3
        ctx.set_source_rgb(*rgb(c1))
        ctx.rectangle(0, 0, width, band)
        ctx.fill()
        pattern = cairo.LinearGradient(0, band + 0.5, 0, height - 0.5)
        area = (0, band, width, height - band)
    else:
        band = width // 3
        ctx.set_source_rgb(*rgb(c1))
        ctx.rectangle(0, 0, band, height)
        ctx.fill()
        pattern = cairo.LinearGradient(band + 0.5, 0, width - 0.5, 0)
        area = (band, 0, width - band, height)
    pattern.add_color_stop_rgb(0, *rgb(c1))
    pattern.add_color_stop_rgb(1, *rgb(c2))
    ctx.set_source(pattern)
    ctx.rectangle(*area)
    ctx.fill()
    dump(surface, width, height)


def radial(width, height, cx, cy, radius, c1, c2):
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, width, height)
    ctx = cairo.Context(surface)
    pattern = cairo.RadialGradient(cx + 0.5, cy + 0.5, 0, cx + 0.5, cy + 0.5, radius)
    pattern.add_color_stop_rgb(0, *rgb(c1))
    pattern.add_color_stop_rgb(1, *rgb(c2))
    ctx.set_source(pattern)
    ctx.paint()
    dump(surface, width, height)


def main(argv):
    if argv[1] == "framed":
        framed(int(argv[2]), int(argv[3]), argv[4] == "1", argv[5], argv[6])
    elif argv[1] == "radial":
        radial(int(argv[2]), int(argv[3]), int(argv[4]), int(argv[5]), float(argv[6]), argv[7], argv[8])
    else:
        raise SystemExit("unknown peer " + argv[1])


if __name__ == "__main__":
    main(sys.argv)
