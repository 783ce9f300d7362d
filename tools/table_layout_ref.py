#!/usr/bin/env python3
"""Reference table layout: sizes and places the cells of one table for a width, the way the
rich-text view's tables are laid out, with text widths from HarfBuzz's hb-shape.

usage: table_layout_ref.py CASE.json -- prints the layout as JSON.

The case: {"font": path, "bold_font": path, "pixels": n, "line_height": n, "scale": n,
"width": n, "border": n, "cellspacing": n, "cellpadding": n,
"rows": [[{"text": str, "colspan": n, "bold": bool}, ...], ...]}. A cell of colspan n is
followed by n - 1 empty slots in its row, as the markup parser leaves them. Texts wrap
greedily at blanks; a line's width is the sum of the hinted advances of its characters.

The answer: {"width", "height", "columns": [...], "rows": [...], "cells": [[row, column,
left, top, right, bottom], ...], "squeezed": bool} with the table at (0, 0). A squeezed table
has columns narrower than their widest words; the text layout then breaks inside words,
which this reference does not model, so its heights are not the program's."""
import json
import subprocess
import sys

UNBOUNDED = 0x7FFFFFFF


class Measurer:
    """Widths of strings by hb-shape, one run per font for every string asked for."""

    def __init__(self, pixels):
        self.pixels = pixels
        self.widths = {}

    def prepare(self, font, texts):
        texts = sorted(set(t for t in texts if t and (font, t) not in self.widths))
        if not texts:
            return
        out = subprocess.run(["hb-shape", "--font-funcs=ft", "--ft-load-flags=0",
                              "--font-size=%d" % (self.pixels * 64), "--font-ppem=%d" % self.pixels,
                              "--features=-kern", "--no-glyph-names", "--no-clusters",
                              "--output-format=json", font],
                             input="\n".join(texts) + "\n", capture_output=True, text=True,
                             check=True).stdout
        lines = [line for line in out.splitlines() if line.strip()]
        if len(lines) != len(texts):
            raise SystemExit("hb-shape gave %d lines for %d texts" % (len(lines), len(texts)))
        for text, line in zip(texts, lines):
            self.widths[(font, text)] = int(round(sum(g["ax"] for g in json.loads(line)) / 64))

    def width(self, font, text):
        return self.widths[(font, text)] if text else 0


def split_words(text):
    return text.replace("\r", " ").replace("\n", " ").replace("\t", " ").split()


class Cell:
    def __init__(self, text, font, flags, measurer, line_height):
        self.text, self.font, self.flags = text, font, flags
        self.m, self.line_height = measurer, line_height
        self.width = self.height = 0
        self.box = None

    def lines_at(self, width):
        lines = []
        for paragraph in self.text.replace("\r\n", "\n").split("\n"):
            words = paragraph.split(" ")
            line = ""
            for word in words:
                trial = word if not line else line + " " + word
                if line and self.m.width(self.font, trial) > width:
                    lines.append(line)
                    line = word
                else:
                    line = trial
            lines.append(line)
        return lines

    def measure_natural(self):
        self.layout_at(UNBOUNDED)

    def layout_at(self, width):
        lines = self.lines_at(width)
        self.width = max(self.m.width(self.font, line) for line in lines)
        self.height = self.line_height * len(lines)

    def minimum_size(self):
        words = split_words(self.text)
        if len(words) <= 1:
            self.measure_natural()
            return True
        self.layout_at(max(self.m.width(self.font, w) for w in words))
        return False

    def strings(self):
        """Every string a layout of this cell may measure."""
        out = set(split_words(self.text))
        for paragraph in self.text.replace("\r\n", "\n").split("\n"):
            words = paragraph.split(" ")
            for i in range(len(words)):
                for j in range(i + 1, len(words) + 1):
                    out.add(" ".join(words[i:j]))
        return out


def distribute(total, weight_sum, weights, n):
    equal = weight_sum <= 0
    if equal:
        weight_sum = n
        weights = [1] * n
    out = []
    c = 0
    for k in range(n - 1):
        c += weights[k]
        out.append((c * total + (weight_sum + 1) // 2) // weight_sum - sum(out))
    out.append(total - sum(out))
    return out


def layout(case):
    m = Measurer(case["pixels"])
    scale = case["scale"]
    clampa = lambda v: min(max(v, 0), 255) * scale
    cs, cp, border = clampa(case["cellspacing"]), clampa(case["cellpadding"]), clampa(case["border"])
    cb = scale if border else 0
    S = cs + 2 * cp + 2 * cb
    rows = case["rows"]
    ncols = max([len(r) for r in rows] + [0])
    grid = [[None] * len(r) for r in rows]
    spans = [[0] * len(r) for r in rows]
    row_heights = [0] * len(rows)
    pref = [0] * ncols
    fonts = {False: case["font"], True: case["bold_font"]}
    pending = []
    for r, row in enumerate(rows):
        for c, slot in enumerate(row):
            if slot.get("text"):
                pending.append(Cell(slot["text"], fonts[bool(slot.get("bold"))],
                                    slot.get("flags", 4), m, case["line_height"]))
    for font in fonts.values():
        texts = set()
        for cell in pending:
            if cell.font == font:
                texts |= cell.strings()
        m.prepare(font, texts)
    cells = iter(pending)
    for r, row in enumerate(rows):
        c = 0
        while c < len(row):
            slot = row[c]
            span = min(slot.get("colspan", 0), len(row) - c)
            span = span if span >= 2 else 0
            if slot.get("text"):
                cell = next(cells)
                cell.measure_natural()
                grid[r][c] = cell
                row_heights[r] = max(row_heights[r], cell.height)
                if not span:
                    pref[c] = max(pref[c], cell.width)
            if span:
                spans[r][c] = span
                c += span
            else:
                c += 1

    def spanning():
        for r in range(len(rows)):
            for c in range(len(grid[r])):
                if spans[r][c] and grid[r][c]:
                    yield r, c, spans[r][c], grid[r][c]

    if 0 in pref:
        for r, c, n, cell in spanning():
            pref[c] = max(pref[c], cell.width - S * (n - 1))
    for r, c, n, cell in spanning():
        covered = sum(pref[c:c + n])
        need = cell.width - S * (n - 1)
        if need > covered:
            pref[c:c + n] = distribute(need, covered, pref[c:c + n], n)

    width = case["width"]
    if width <= 0:
        return {"width": 0, "height": 0, "columns": [], "rows": [], "cells": [], "squeezed": False}
    A = width - S * ncols - 2 * border - cs
    squeezed = False
    if A <= 0:
        grid, spans, row_heights, pref, ncols = [], [], [], [], 0
        given = []
    else:
        P = sum(pref)
        if P == A:
            given = list(pref)
        elif P < A:
            given = distribute(A, P, pref, ncols)
        else:
            mins = [0] * ncols
            stiff = [False] * ncols

            def raise_min(c, w, one_word):
                if w > mins[c]:
                    mins[c] = w
                    if one_word and pref[c] == mins[c]:
                        stiff[c] = True

            for r in range(len(rows)):
                for c in range(len(grid[r])):
                    if grid[r][c] and not spans[r][c]:
                        one = grid[r][c].minimum_size()
                        raise_min(c, grid[r][c].width, one)
            some_empty = 0 in mins
            for r, c, n, cell in spanning():
                one = cell.minimum_size()
                if some_empty:
                    raise_min(c, cell.width - S * (n - 1), one)
            for r, c, n, cell in spanning():
                extra = cell.width - S * (n - 1) - sum(mins[c:c + n])
                if extra <= 0:
                    continue
                targets = [k for k in range(c, c + n) if not stiff[k]] or list(range(c, c + n))
                shares = distribute(extra, sum(pref[k] for k in targets), [pref[k] for k in targets],
                                    len(targets))
                for k, s in zip(targets, shares):
                    mins[k] += s
            fixed = [mins[c] if stiff[c] else 0 for c in range(ncols)]
            F = sum(fixed)
            M = sum(mins)
            if M == A:
                given = list(mins)
            elif M > A:
                given = distribute(A, P, pref, ncols)
                squeezed = True
            else:
                given = [0] * ncols

                def share(a, b):
                    settled = [fixed[c] == mins[c] for c in range(ncols)]
                    open_cols = [c for c in range(ncols) if not settled[c]]
                    last = open_cols[-1] if open_cols else None
                    equal = b <= 0
                    wsum = max(len(open_cols), 1) if equal else b
                    a_left, b_left = a, b
                    cum = 0
                    handed = 0
                    done = []
                    for c in range(ncols):
                        if settled[c]:
                            given[c] = mins[c]
                            continue
                        if c != last:
                            cum += 1 if equal else pref[c]
                            w = (cum * a + (wsum + 1) // 2) // wsum - handed
                        else:
                            w = a - handed
                        w = max(w, mins[c])
                        given[c] = w
                        handed += w
                        if w == mins[c]:
                            a_left -= mins[c]
                            b_left -= pref[c]
                            done.append(c)
                    for c in done:
                        fixed[c] = mins[c]
                    return sum(given), a_left, b_left

                total, a2, b2 = share(A - F, P - F)
                if total != A:
                    share(a2, b2)

    # Fit the cells to the given widths.
    final = [0] * ncols
    row_heights = [0] * len(grid)
    for r in range(len(grid)):
        for c in range(len(grid[r])):
            cell = grid[r][c]
            if not cell:
                continue
            n = spans[r][c]
            if n:
                cell.layout_at(sum(given[c:c + n]) + S * (n - 1))
                for k in range(c, c + n):
                    final[k] = max(final[k], given[k])
            else:
                if cell.width != given[c]:
                    cell.layout_at(given[c])
                final[c] = max(final[c], given[c])
            row_heights[r] = max(row_heights[r], cell.height)

    # Place them.
    table_w = 2 * border + cs + sum(w + S for w in final)
    table_h = 2 * border + cs + sum(h + S for h in row_heights)
    inset = cs + cp + border + cb
    out_cells = []
    y = inset
    for r in range(len(grid)):
        x = inset
        c = 0
        while c < len(grid[r]):
            n = max(spans[r][c], 1)
            w = sum(final[c:c + n]) + S * (n - 1)
            if grid[r][c]:
                out_cells.append([r, c, x, y, x + w, y + row_heights[r]])
            x += w + S
            c += n
        y += row_heights[r] + S
    return {"width": table_w, "height": table_h, "columns": final, "rows": row_heights,
            "cells": out_cells, "squeezed": squeezed}


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        case = json.load(f)
    print(json.dumps(layout(case)))


if __name__ == "__main__":
    main()
