"""Prints the line height, descender and the ink height of U+0164 of a font at each size."""
import sys

import freetype


def main():
    face = freetype.Face(sys.argv[1])
    for size in sys.argv[2:]:
        face.set_pixel_sizes(0, int(size))
        metrics = face.size
        face.load_char("\u0164", freetype.FT_LOAD_DEFAULT)
        print(size, metrics.height >> 6, metrics.descender >> 6, face.glyph.metrics.height >> 6)


main()
