"""Single-line widths of texts by HarfBuzz's hb-shape over FreeType, loaded as the
program loads its smoothed glyphs (FT_LOAD_DEFAULT: hinted advances), without kerning.

usage: hb_widths.py FONT PIXELS TEXTFILE -- prints one width in pixels per line."""
import json
import subprocess
import sys


def main():
    font, pixels, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    # One hb-shape run shapes every line of the file and prints one line for each.
    out = subprocess.run(["hb-shape", "--font-funcs=ft", "--ft-load-flags=0",
                          "--font-size=%d" % (pixels * 64), "--font-ppem=%d" % pixels,
                          "--features=-kern", "--no-glyph-names", "--no-clusters",
                          "--output-format=json", "--text-file=" + path, font],
                         capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        if line.strip():
            print("%g" % (sum(item["ax"] for item in json.loads(line)) / 64))


if __name__ == "__main__":
    main()
