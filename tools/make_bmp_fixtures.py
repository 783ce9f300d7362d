#!/usr/bin/env python3
"""Writes BMP files of the layouts the BMP reader takes, including the less common ones
(top-down rows, longer info headers, bit-field masks, a gap before the pixels), into a
folder. Pixels follow a fixed pattern, so a reader's output can be checked against any
other decoder of the same files. Usage: make_bmp_fixtures.py OUTDIR"""

import os
import struct
import sys


def pattern(x, y):
    """An RGBA colour that differs in every channel from pixel to pixel."""
    return ((x * 37 + y * 11) & 0xFF, (x * 5 + y * 53 + 7) & 0xFF, (x * 91 + y * 3 + 100) & 0xFF,
            (x * 17 + y * 29 + 1) & 0xFF)


def rows_of(width, height, bits, top_down, pixel):
    row_bytes = (bits * width // 8 + 3) & ~3
    order = range(height) if top_down else range(height - 1, -1, -1)
    data = b''
    for y in order:
        row = b''.join(pixel(x, y) for x in range(width))
        data += row + b'\0' * (row_bytes - len(row))
    return data


def bmp(width, height, bits, pixel, top_down=False, header_size=40, compression=0, masks=None,
        palette=None, colours_used=0, gap=0):
    rows = rows_of(width, height, bits, top_down, pixel)
    extra = b''
    if masks is not None:
        extra = struct.pack('<4I', *(list(masks) + [0] * (4 - len(masks))))
    info_rest = (extra + b'\0' * header_size)[:header_size - 40] if header_size > 40 else b''
    after_header = extra[:12] if header_size == 40 and masks is not None else b''
    table = b''
    if palette is not None:
        table = b''.join(struct.pack('<4B', b, g, r, 0) for (r, g, b) in palette)
    offset = 14 + header_size + len(after_header) + len(table) + gap
    info = struct.pack('<IiiHHIIiiII', header_size, width, -height if top_down else height, 1, bits,
                       compression, len(rows), 2835, 2835, colours_used, 0)
    head = struct.pack('<2sIHHI', b'BM', offset + len(rows), 0, 0, offset)
    return head + info + info_rest + after_header + table + b'\0' * gap + rows


def grey_palette(count):
    return [((i * 255) // max(count - 1, 1),) * 3 for i in range(count)]


def colour_palette(count):
    return [((i * 47) & 0xFF, (i * 101 + 13) & 0xFF, (i * 199 + 77) & 0xFF) for i in range(count)]


def index(count):
    return lambda x, y: bytes([(x * 7 + y * 3) % count])


def rgb565(x, y):
    r, g, b, _ = pattern(x, y)
    return struct.pack('<H', (r >> 3) << 11 | (g >> 2) << 5 | b >> 3)


def rgb555(x, y):
    r, g, b, _ = pattern(x, y)
    return struct.pack('<H', (r >> 3) << 10 | (g >> 3) << 5 | b >> 3)


def bgra(x, y):
    r, g, b, a = pattern(x, y)
    return bytes([b, g, r, a])


def rgba(x, y):
    return bytes(pattern(x, y))


def abgr(x, y):
    r, g, b, a = pattern(x, y)
    return bytes([a, b, g, r])


FIXTURES = {
    'pal16_bottom_up.bmp': lambda: bmp(10, 6, 8, index(16), palette=colour_palette(16), colours_used=16),
    'pal256_top_down_v5.bmp': lambda: bmp(12, 8, 8, index(256), top_down=True, header_size=124,
                                          palette=colour_palette(256)),
    'grey_odd_width.bmp': lambda: bmp(9, 6, 8, index(200), palette=grey_palette(256), colours_used=0),
    'rgb565_bottom_up.bmp': lambda: bmp(10, 6, 16, rgb565, compression=3, masks=(0xF800, 0x07E0, 0x001F)),
    'rgb555_top_down_v4.bmp': lambda: bmp(12, 4, 16, rgb555, top_down=True, header_size=108, compression=3,
                                          masks=(0x7C00, 0x03E0, 0x001F, 0)),
    'rgb555_plain.bmp': lambda: bmp(11, 5, 16, rgb555),
    'argb_top_down_v4.bmp': lambda: bmp(8, 8, 32, bgra, top_down=True, header_size=108, compression=3,
                                        masks=(0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)),
    'argb_gap.bmp': lambda: bmp(12, 8, 32, bgra, gap=10),
    # Bit fields in other byte orders: ABGR in a version 5 header, RGBA in a version 4 one,
    # no alpha mask (opaque) in a version 4 one and three masks after a 40-byte header.
    'abgr_masks_v5.bmp': lambda: bmp(9, 5, 32, rgba, header_size=124, compression=3,
                                     masks=(0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000)),
    'rgba_masks_v4.bmp': lambda: bmp(7, 4, 32, abgr, top_down=True, header_size=108, compression=3,
                                     masks=(0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF)),
    'xrgb_masks_v4.bmp': lambda: bmp(6, 3, 32, bgra, header_size=108, compression=3,
                                     masks=(0x00FF0000, 0x0000FF00, 0x000000FF, 0)),
    'xbgr_masks_40.bmp': lambda: bmp(5, 4, 32, rgba, compression=3, masks=(0x000000FF, 0x0000FF00, 0x00FF0000)),
}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, make in FIXTURES.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(make())
        print(name)


if __name__ == '__main__':
    main()
