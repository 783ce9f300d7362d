"""Caret offsets by HarfBuzz's hb-shape over FreeType (hinted advances, no kerning): for
each line of the file, the sum of the advances of the clusters up to and including each
character, in pixels, as one line of space-separated numbers.

usage: hb_caret.py FONT PIXELS TEXTFILE"""
import json
import subprocess
import sys


def main():
    font, pixels, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    out = subprocess.run(["hb-shape", "--font-funcs=ft", "--ft-load-flags=0",
                          "--font-size=%d" % (pixels * 64), "--font-ppem=%d" % pixels,
                          "--features=-kern", "--no-glyph-names", "--cluster-level=1",
                          "--utf8-clusters", "--output-format=json", "--text-file=" + path, font],
                         capture_output=True, text=True, check=True).stdout
    with open(path, encoding="utf-8") as f:
        texts = [t for t in f.read().split("\n") if t]
    shaped = [l for l in out.splitlines() if l.strip()]
    for text, line in zip(texts, shaped):
        glyphs = json.loads(line)
        # Clusters are UTF-8 byte offsets: map each character to its first byte.
        starts, at = [], 0
        for ch in text:
            starts.append(at)
            at += len(ch.encode("utf-8"))
        sums = []
        for i in range(len(text)):
            sums.append(sum(g["ax"] for g in glyphs if g["cl"] <= starts[i]) / 64)
        print(" ".join("%g" % s for s in sums))


if __name__ == "__main__":
    main()
