#!/usr/bin/env python3
"""Reference answers for the text tests, from FriBidi, HarfBuzz and FreeType.

    text_peers.py bidi FILE              lines "hebrew-flag<TAB>text<TAB>ours" -> "expected<TAB>ours", NFKC-folded
    text_peers.py shape FONT FILE        one word a line -> the code points of its shaped forms, logical order
    text_peers.py glyphs FONT SIZE MONO CODES...   FreeType's rendering of each code, one line each
    text_peers.py advances FONT SIZE FILE          one text a line -> HarfBuzz's advances in pixels
"""

import subprocess
import sys
import unicodedata


# Letters whose forms the program's table takes from a sibling letter (Keheh from Kaf, Farsi
# Yeh from Alef Maksura and Yeh): compared as one letter.
SIBLINGS = {"\u0643": "\u06a9", "\u064a": "\u06cc", "\u0649": "\u06cc"}


def fold(text):
    # Undoes shaping and ligatures; FriBidi leaves U+FEFF where a ligature took two letters.
    # A lam-alef ligature of a visual text unfolds to alef, then lam.
    text = "".join(unicodedata.normalize("NFKC", c)[::-1] if "\ufef5" <= c <= "\ufefc" else c for c in text)
    text = unicodedata.normalize("NFKC", text).replace("\ufeff", "")
    return "".join(SIBLINGS.get(c, c) for c in text)


def is_hebrew(c):
    return "\u0590" <= c <= "\u05ff"


def hebrew_runs_in_stored_order(text):
    out, run = [], []
    for c in text:
        if is_hebrew(c):
            run.append(c)
            continue
        out.extend(reversed(run))
        run = []
        out.append(c)
    out.extend(reversed(run))
    return "".join(out)


def bidi(path):
    rows = [line.rstrip("\n").split("\t") for line in open(path, encoding="utf-8")]
    visual = subprocess.run(["fribidi", "--rtl", "--nopad"], input="\n".join(r[1] for r in rows) + "\n",
                            capture_output=True, text=True, check=True).stdout.split("\n")
    for (flag, _, ours), expected in zip(rows, visual):
        expected = fold(expected)
        if flag == "1":
            expected = hebrew_runs_in_stored_order(expected)
        print(expected + "\t" + fold(ours))


def reverse_cmap(font_path):
    from fontTools.ttLib import TTFont
    cmap = TTFont(font_path).getBestCmap()
    by_glyph = {}
    for code, name in sorted(cmap.items()):
        # Presentation forms first: they name the contextual form.
        if 0xFB50 <= code <= 0xFEFF or name not in by_glyph:
            if name in by_glyph and 0xFB50 <= by_glyph[name] <= 0xFEFF:
                continue
            by_glyph[name] = code
    return by_glyph


ISOLATED = {}
for _code in list(range(0xFB50, 0xFE00)) + list(range(0xFE70, 0xFF00)):
    _parts = unicodedata.decomposition(chr(_code)).split()
    if len(_parts) == 2 and _parts[0] == "<isolated>":
        ISOLATED.setdefault(int(_parts[1], 16), _code)


def isolated_form(code):
    # A font draws a letter's isolated form with the letter's own glyph.
    return ISOLATED.get(code, code)


def shape(font_path, path):
    by_glyph = reverse_cmap(font_path)
    for word in open(path, encoding="utf-8"):
        word = word.rstrip("\n")
        out = subprocess.run(["hb-shape", "--direction=rtl", "--script=arab", "--no-positions", "--no-clusters",
                              font_path, word], capture_output=True, text=True, check=True).stdout.strip()
        names = out.strip("[]").split("|")
        codes = [isolated_form(by_glyph.get(n, 0)) for n in reversed(names)]
        print(" ".join("%04X" % c for c in codes))


def glyphs(font_path, size, mono, codes):
    import freetype
    face = freetype.Face(font_path)
    face.set_pixel_sizes(0, int(size))
    mono = mono == "1"
    for code in codes:
        face.load_char(chr(int(code, 16)), freetype.FT_LOAD_MONOCHROME if mono else freetype.FT_LOAD_DEFAULT)
        slot = face.glyph
        slot.render(freetype.FT_RENDER_MODE_MONO if mono else freetype.FT_RENDER_MODE_NORMAL)
        bitmap = slot.bitmap
        row_bytes = (bitmap.width + 7) // 8 if mono else bitmap.width
        data = bytes(bitmap.buffer)
        body = b"".join(data[r * bitmap.pitch:r * bitmap.pitch + row_bytes] for r in range(bitmap.rows))
        print(code, bitmap.width, bitmap.rows, slot.bitmap_left, slot.bitmap_top, slot.advance.x >> 6,
              slot.metrics.width >> 6, slot.metrics.height >> 6, body.hex() or "-")


def advances(font_path, size, path):
    for text in open(path, encoding="utf-8"):
        text = text.rstrip("\n")
        # Advances in 1/64 pixel at a scale of 64 units per pixel; no kerning, which the
        # program's fonts do not apply.
        out = subprocess.run(["hb-shape", "--font-funcs=ft", "--font-size=%d" % (int(size) * 64),
                              "--font-ppem=" + size, "--features=-kern", "--no-glyph-names",
                              "--no-clusters", "--output-format=json", font_path, text],
                             capture_output=True, text=True, check=True).stdout
        import json
        items = json.loads(out)
        print(" ".join("%g" % (item["ax"] / 64) for item in items))


def main():
    command = sys.argv[1]
    if command == "bidi":
        bidi(sys.argv[2])
    elif command == "shape":
        shape(sys.argv[2], sys.argv[3])
    elif command == "glyphs":
        glyphs(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:])
    elif command == "advances":
        advances(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
