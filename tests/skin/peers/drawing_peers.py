#!/usr/bin/env python3
"""Reference pictures for the text drawing tests, from FreeType, hb-view and cairo.

    drawing_peers.py compose FONT SIZE W H BACKGROUND COLOUR FILE
        FILE holds "code penX baseline" lines in drawing order; prints the W x H canvas of
        32-bit pixels (bytes B G R A) as hex, each glyph's FreeType bitmap blended in.
    drawing_peers.py hbview FONT SIZE TEXTFILE OURS W H
        PSNR (dB, grey) of our W x H canvas (hex file OURS, black on white) against hb-view's
        rendering, at the best offset within 4 pixels.
    drawing_peers.py rotated FONT SIZE CODE DEGREES OURS
        OURS: "left top width rows hex" of our turned body and, on a second line, the same of
        the upright body; prints the PSNR against FreeType's glyph under FT_Set_Transform and
        against cairo's bilinear turn of the upright body about the pen.
"""

import math
import subprocess
import sys
import tempfile


def blend(canvas, width, index, value, a):
    # The raster library's 32-bit blend of value at weight a over an opaque pixel.
    d = canvas[index]
    n = 256 - a
    rb = (((value & 0xFF00FF) * a + (d & 0xFF00FF) * n) >> 8) & 0xFF00FF
    g = (((value & 0xFF00) * a + (d & 0xFF00) * n) >> 8) & 0xFF00
    canvas[index] = (0xFF << 24) | rb | g


def compose(font_path, size, width, height, background, colour, path):
    import freetype
    face = freetype.Face(font_path)
    face.set_pixel_sizes(0, int(size))
    width, height = int(width), int(height)
    canvas = [int(background, 16)] * (width * height)
    colour = int(colour, 16)
    opacity = colour >> 24
    for line in open(path):
        fields = line.split()
        if not fields:
            continue
        code, pen_x, baseline = int(fields[0], 16), int(fields[1]), int(fields[2])
        face.set_pixel_sizes(0, int(size))
        face.load_glyph(face.get_char_index(code), freetype.FT_LOAD_DEFAULT)
        face.glyph.render(freetype.FT_RENDER_MODE_NORMAL)
        bitmap = face.glyph.bitmap
        data = bytes(bitmap.buffer)
        left = pen_x + face.glyph.bitmap_left
        top = baseline - face.glyph.bitmap_top
        for r in range(bitmap.rows):
            for c in range(bitmap.width):
                m = data[r * bitmap.pitch + c]
                x, y = left + c, top + r
                if m == 0 or not (0 <= x < width and 0 <= y < height):
                    continue
                index = y * width + x
                if opacity == 255:
                    if m == 255:
                        canvas[index] = colour
                    else:
                        blend(canvas, width, index, colour, m)
                else:
                    blend(canvas, width, index, colour, opacity if m == 255 else (m * opacity) >> 8)
    print(b"".join(p.to_bytes(4, "little") for p in canvas).hex())


def grey_of_hex(path, width, height):
    data = bytes.fromhex(open(path).read().strip())
    out = []
    for i in range(width * height):
        b, g, r = data[4 * i], data[4 * i + 1], data[4 * i + 2]
        out.append((r + g + b) / 3.0)
    return out


def psnr(a, b):
    mse = sum((x - y) ** 2 for x, y in zip(a, b)) / max(len(a), 1)
    return 99.0 if mse == 0 else 10 * math.log10(255.0 ** 2 / mse)


def best_psnr(ours, ow, oh, theirs, tw, th, reach=4, band=20):
    # Each band of columns at its own best offset: the peer's pens are fractional and drift
    # from ours along the line.
    total, count = 0.0, 0
    for start in range(0, tw, band):
        best = None
        for dy in range(-reach, reach + 1):
            for dx in range(-reach, reach + 1):
                error = 0.0
                for y in range(th):
                    for x in range(start, min(start + band, tw)):
                        ox, oy = x + dx, y + dy
                        a = ours[oy * ow + ox] if 0 <= ox < ow and 0 <= oy < oh else 255.0
                        error += (a - theirs[y * tw + x]) ** 2
                best = error if best is None else min(best, error)
        total += best
        count += th * (min(start + band, tw) - start)
    mse = total / max(count, 1)
    return 99.0 if mse == 0 else 10 * math.log10(255.0 ** 2 / mse)


def hbview(font_path, size, text_path, ours_path, width, height):
    import cairo
    width, height = int(width), int(height)
    with tempfile.NamedTemporaryFile(suffix=".png") as png:
        subprocess.run(["hb-view", "--font-funcs=ft", "--font-size=" + size, "--font-ppem=" + size, "--margin=0",
                        "--text-file=" + text_path, "--output-file=" + png.name, "--output-format=png",
                        font_path], check=True)
        surface = cairo.ImageSurface.create_from_png(png.name)
        tw, th, stride = surface.get_width(), surface.get_height(), surface.get_stride()
        data = bytes(surface.get_data())
        theirs = []
        for y in range(th):
            for x in range(tw):
                p = data[y * stride + 4 * x: y * stride + 4 * x + 4]
                a = p[3]
                # Premultiplied over white.
                theirs.append(sum(p[k] + (255 - a) for k in range(3)) / 3.0)
    print("%.2f" % best_psnr(grey_of_hex(ours_path, width, height), width, height, theirs, tw, th))


def parse_bitmap(line):
    fields = line.split()
    left, top, width, rows = (int(v) for v in fields[:4])
    data = bytes.fromhex(fields[4]) if len(fields) > 4 and fields[4] != "-" else b""
    return left, top, width, rows, data


def place(plane, size, origin, left, top, width, rows, data):
    for r in range(rows):
        for c in range(width):
            x, y = origin + left + c, origin + top + r
            if 0 <= x < size and 0 <= y < size:
                plane[y * size + x] = max(plane[y * size + x], data[r * width + c])


def rotated(font_path, size, code, degrees, ours_path):
    import cairo
    import freetype
    lines = open(ours_path).read().splitlines()
    turned = parse_bitmap(lines[0])
    upright = parse_bitmap(lines[1])
    extent = 4 * int(size)
    origin = extent // 2
    ours = [0] * (extent * extent)
    place(ours, extent, origin, *turned)

    face = freetype.Face(font_path)
    face.set_pixel_sizes(0, int(size))
    angle = math.radians(float(degrees))
    matrix = freetype.Matrix(int(math.cos(angle) * 0x10000), int(-math.sin(angle) * 0x10000),
                             int(math.sin(angle) * 0x10000), int(math.cos(angle) * 0x10000))
    face.set_transform(matrix, freetype.Vector(0, 0))
    face.load_glyph(face.get_char_index(int(code, 16)), freetype.FT_LOAD_DEFAULT)
    face.glyph.render(freetype.FT_RENDER_MODE_NORMAL)
    bitmap = face.glyph.bitmap
    raw = bytes(bitmap.buffer)
    packed = b"".join(raw[r * bitmap.pitch:r * bitmap.pitch + bitmap.width] for r in range(bitmap.rows))
    freetype_plane = [0] * (extent * extent)
    place(freetype_plane, extent, origin, face.glyph.bitmap_left, -face.glyph.bitmap_top, bitmap.width,
          bitmap.rows, packed)

    left, top, width, rows, data = upright
    stride = cairo.ImageSurface.format_stride_for_width(cairo.FORMAT_A8, max(width, 1))
    buffer = bytearray(stride * max(rows, 1))
    for r in range(rows):
        buffer[r * stride:r * stride + width] = data[r * width:(r + 1) * width]
    source = cairo.ImageSurface.create_for_data(buffer, cairo.FORMAT_A8, max(width, 1), max(rows, 1), stride)
    target = cairo.ImageSurface(cairo.FORMAT_A8, extent, extent)
    context = cairo.Context(target)
    # Counter-clockwise on a screen whose y axis points down, about the pen at the centre.
    context.translate(origin, origin)
    context.rotate(-angle)
    pattern = cairo.SurfacePattern(source)
    pattern.set_filter(cairo.FILTER_BILINEAR)
    matrix = cairo.Matrix(x0=-left, y0=-top)
    pattern.set_matrix(matrix)
    context.set_source(pattern)
    context.paint()
    target.flush()
    cairo_data = bytes(target.get_data())
    cairo_plane = [cairo_data[y * target.get_stride() + x] for y in range(extent) for x in range(extent)]
    print("%.2f %.2f" % (psnr(ours, freetype_plane), psnr(ours, cairo_plane)))


def main():
    command = sys.argv[1]
    if command == "compose":
        compose(*sys.argv[2:9])
    elif command == "hbview":
        hbview(*sys.argv[2:8])
    elif command == "rotated":
        rotated(*sys.argv[2:7])
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
