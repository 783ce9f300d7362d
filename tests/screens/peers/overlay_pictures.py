"""The overlay pictures of a small test skin, and the expected page composed from them.

usage:
  overlay_pictures.py make FOLDER
      Writes the test pictures into FOLDER with ImageMagick.
  overlay_pictures.py buttons FOLDER NAME...
      Writes one round-button picture for each name into FOLDER: an opaque body of 40 x 40
      in a colour of the name's own with a lettered stripe, and content markers around its
      lower right quarter, where a button writes its number.
  overlay_pictures.py check FOLDER OURS.raw PLAN
      Composes the expected 480 x 800 page from the pictures in FOLDER as PLAN says, and
      compares it with OURS.raw (width and height as 32-bit little-endian words, then one
      32-bit word per pixel, bytes blue, green, red, alpha) by `compare -metric AE`, with
      the text boxes painted over in both. Prints the count; exits 0 only for 0.
      PLAN lines: "picture NAME X0 Y0 X1 Y1" draws the picture in that rectangle as a
      stretchable picture does (one marker pixel around it: black on the top row and the
      left column stretch, a picture that does not stretch keeps its natural size at the
      rectangle's top left); "tile NAME X Y" draws the whole picture, border and all, with
      its top left at (X, Y); "text X0 Y0 X1 Y1" is a text box left out of the comparison;
      with "only X0 Y0 X1 Y1" lines, the pixels outside all of their rectangles are left out;
      "fill X0 Y0 X1 Y1 RRGGBB" fills the rectangle with the opaque colour.
  overlay_pictures.py text FOLDER OURS.raw PLAN X0 Y0 X1 Y1 TEXT BOLD|plain SIZE X Y
      The ink box of our text inside the box (the pixels that differ from the pictures of
      PLAN alone) against the ink box cairo draws of TEXT in DejaVu Sans of SIZE pixels with
      its baseline origin at (X, Y): every side within one pixel, or exit 1.

Every picture is opaque inside its marker border, and each of its stretch bands is one
colour, so the stretched page is exact whatever filter scales it."""
import os
import struct
import subprocess
import sys

from PIL import Image, ImageDraw

BACKGROUND = (0x10, 0x20, 0x30)
PAGE = (480, 800)
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"


def convert(args):
    subprocess.run(["convert"] + args, check=True)


def plate(path, columns, rows, content, colours, states=()):
    """A stretchable plate: columns and rows are the (fixed, stretch, fixed) lengths of the
    body (a stretch length of 0: that side does not stretch); content the insets (left,
    top, right, bottom) of its content run; colours nine body colours row by row; states
    the (top, bottom) insets of further content runs down the right column, in red (a
    black one would be taken as the main run), which make the plate's later states."""
    width, height = sum(columns) + 2, sum(rows) + 2
    draw = ["-size", f"{width}x{height}", "xc:none"]
    y = 1
    for r, rh in enumerate(rows):
        x = 1
        for c, cw in enumerate(columns):
            if cw and rh:
                draw += ["-fill", colours[r * 3 + c], "-draw", f"rectangle {x},{y} {x + cw - 1},{y + rh - 1}"]
            x += cw
        y += rh
    # One detail pixel in each fixed corner shows the corners land unscaled.
    draw += ["-fill", "#FFFFFF", "-draw", "point 2,2", "-draw", f"point {width - 3},{height - 3}"]
    black = ["-fill", "#000000"]
    if columns[1]:
        draw += black + ["-draw", f"line {1 + columns[0]},0 {columns[0] + columns[1]},0"]
    if rows[1]:
        draw += black + ["-draw", f"line 0,{1 + rows[0]} 0,{rows[0] + rows[1]}"]
    left, top, right, bottom = content
    draw += black + ["-draw", f"line {1 + left},{height - 1} {width - 2 - right},{height - 1}"]
    draw += black + ["-draw", f"line {width - 1},{1 + top} {width - 1},{height - 2 - bottom}"]
    for top, bottom in states:
        draw += ["-fill", "#FF0000", "-draw", f"line {width - 1},{1 + top} {width - 1},{height - 2 - bottom}"]
    convert(draw + ["PNG32:" + path])


def tile(path, width, height, fill, border="none"):
    """A whole picture blitted as it stands: a filled body with a white detail pixel, and a
    one-pixel border of its own colour (none: clear)."""
    convert(["-size", f"{width}x{height}", "xc:" + border, "-fill", fill, "-draw",
             f"rectangle 1,1 {width - 2},{height - 2}", "-fill", "#FFFFFF", "-draw", "point 3,3",
             "PNG32:" + path])


def make(folder):
    os.makedirs(folder, exist_ok=True)
    warm = ["#A04010", "#C06020", "#A04010", "#C06020", "#E0A040", "#C06020", "#A04010", "#C06020", "#A04010"]
    cool = ["#104080", "#2060A0", "#104080", "#2060A0", "#4080C0", "#2060A0", "#104080", "#2060A0", "#104080"]
    green = ["#106010", "#208020", "#106010", "#208020", "#40A040", "#208020", "#106010", "#208020", "#106010"]
    grey = ["#404040", "#606060", "#404040", "#606060", "#909090", "#606060", "#404040", "#606060", "#404040"]
    # A map button without markers: a lettered tile of its natural size.
    for name, fill in (("mb_zoom_in", "#3070B0"), ("mb_zoom_in_p", "#B07030")):
        convert(["-size", "44x34", "xc:none", "-fill", fill, "-draw", "rectangle 1,1 42,32",
                 "-fill", "#FFFFFF", "-draw", "rectangle 6,14 37,19", "-draw", "rectangle 19,5 24,28",
                 "PNG32:" + os.path.join(folder, name + ".png")])
    # A captioned button plate stretching both ways.
    plate(os.path.join(folder, "cm_onmap.png"), (8, 4, 8), (8, 4, 8), (4, 4, 4, 4), grey)
    # The gauge: a title strip that stretches across only, over a value plate.
    plate(os.path.join(folder, "mb_time_left_gauge_title.png"), (6, 6, 6), (24, 0, 0), (2, 2, 2, 2), cool)
    plate(os.path.join(folder, "mb_time_left_gauge.png"), (7, 4, 7), (6, 6, 6), (3, 3, 3, 3), warm)
    # The lanes panel: its background pieces, the lane pictures as lettered tiles and the
    # route arrows over them (opaque or clear pixels only), and its approach bar.
    for name, fill in (("mb_lanes_bg_left", "#303030"), ("mb_lanes_bg_center", "#383838"),
                       ("mb_lanes_bg_right", "#404040")):
        convert(["-size", "30x60", "xc:" + fill, "-fill", "#808080", "-draw", "rectangle 0,0 29,1",
                 "PNG32:" + os.path.join(folder, name + ".png")])
    for name, letter, fill in (("mb_lanes_left", "L", "#2040A0"), ("mb_lanes_straight", "S", "#20A040"),
                               ("mb_lanes_straightright", "R", "#A04020")):
        convert(["-size", "30x48", "xc:" + fill, "-font", FONT, "-pointsize", "24", "-fill", "#FFFFFF",
                 "-gravity", "center", "-annotate", "+0+0", letter, "PNG32:" + os.path.join(folder, name + ".png")])
    for name in ("mb_lanes_straight_ourstraight", "mb_lanes_straightright_ourstraight"):
        convert(["-size", "30x48", "xc:none", "+antialias", "-fill", "#FFFF00", "-draw", "rectangle 12,4 17,43",
                 "PNG32:" + os.path.join(folder, name + ".png")])
    plate(os.path.join(folder, "mb_lanes_progress_bg.png"), (3, 4, 3), (8, 0, 0), (2, 2, 2, 2), grey)
    plate(os.path.join(folder, "mb_lanes_progress.png"), (2, 2, 2), (4, 0, 0), (0, 0, 0, 0), warm)
    # The info bar: the wide plate over the whole bar and the edged plate around its text.
    plate(os.path.join(folder, "np_top_info_bar.png"), (10, 10, 10), (14, 14, 14), (4, 2, 4, 2), green)
    plate(os.path.join(folder, "np_top_info_bar_edged.png"), (9, 2, 9), (14, 14, 14), (4, 2, 4, 2), cool)
    # The other route gauges: the time gauge's shapes in their own colours.
    for gauge, colours in (("distance", green), ("arrival_time", grey)):
        plate(os.path.join(folder, f"mb_{gauge}_gauge_title.png"), (6, 6, 6), (24, 0, 0), (2, 2, 2, 2), colours)
        plate(os.path.join(folder, f"mb_{gauge}_gauge.png"), (7, 4, 7), (6, 6, 6), (3, 3, 3, 3), warm)
    # The speed gauge: one plate wide enough for "km/h" beside the number.
    plate(os.path.join(folder, "mb_speed_gauge.png"), (8, 80, 8), (8, 24, 8), (4, 4, 4, 4), cool)
    # The warning sign: state 0 a band at the top, state 1 (the kind picture's) below it;
    # the distance plate; the kind picture, which keeps its natural size.
    red = ["#801010", "#A02020", "#801010", "#A02020", "#E04040", "#A02020", "#801010", "#A02020", "#801010"]
    plate(os.path.join(folder, "n_warn_default.png"), (15, 41, 15), (10, 20, 10), (4, 2, 4, 26), red, [(18, 4)])
    plate(os.path.join(folder, "warn_distance.png"), (12, 16, 12), (8, 12, 8), (3, 3, 3, 3), grey)
    tile(os.path.join(folder, "ds_warning.png"), 16, 16, "#F0C000")
    # The manoeuvre plate: state 0 (the distance) a band at the bottom, state 1 (the
    # picture) above it; the route-point flags are whole opaque tiles.
    plate(os.path.join(folder, "mb_maneuver_gauge.png"), (10, 80, 10), (10, 70, 10), (4, 60, 4, 4), cool,
          [(4, 34)])
    plate(os.path.join(folder, "mb_maneuver_gauge_p.png"), (10, 80, 10), (10, 70, 10), (4, 60, 4, 4), warm,
          [(4, 34)])
    tile(os.path.join(folder, "rp_red.png"), 20, 24, "#E02020", "#600000")
    tile(os.path.join(folder, "rp_yellow.png"), 20, 24, "#E0E020", "#606000")
    # The status bar (no vertical padding, so that the clock's height is the bar's), the
    # clock's plate and two indicators, a small and a wide one, blitted whole.
    plate(os.path.join(folder, "mb_status_bar.png"), (4, 10, 4), (4, 20, 4), (3, 0, 3, 0), grey)
    plate(os.path.join(folder, "mb_clock_bg.png"), (6, 6, 6), (6, 16, 6), (3, 3, 3, 3), cool)
    tile(os.path.join(folder, "mb_event.png"), 24, 20, "#20A0A0", "#006060")
    tile(os.path.join(folder, "mb_event_onmap.png"), 200, 20, "#A020A0", "#600060")
    # The progress line and its load tile, which does not stretch across: whole tiles only.
    plate(os.path.join(folder, "np_progress_line.png"), (6, 20, 6), (4, 16, 4), (3, 3, 3, 3), grey)
    plate(os.path.join(folder, "np_progress_load.png"), (10, 0, 0), (2, 10, 2), (0, 0, 0, 0), green)
    # The route strip: its plate stretching across, the destination and via-point flags and
    # the car's marker blitted whole, and the driven part, which stretches across only.
    plate(os.path.join(folder, "mb_route_bg.png"), (6, 20, 6), (44, 0, 0), (2, 2, 2, 2), green)
    tile(os.path.join(folder, "mb_route_end.png"), 20, 30, "#E02020", "#600000")
    tile(os.path.join(folder, "mb_route_point.png"), 14, 30, "#E0E020")
    tile(os.path.join(folder, "mb_route_arrow.png"), 16, 16, "#2020E0", "#000060")
    plate(os.path.join(folder, "mb_route_gray_route.png"), (4, 8, 4), (10, 0, 0), (0, 0, 0, 0), grey)


def buttons(folder, names):
    os.makedirs(folder, exist_ok=True)
    for name in names:
        digest = sum((i + 1) * ord(c) for i, c in enumerate(name))
        fill = "#%02X%02X%02X" % (40 + digest % 180, 40 + digest // 7 % 180, 40 + digest // 49 % 180)
        path = os.path.join(folder, name + ".png")
        plate(path, (40, 0, 0), (40, 0, 0), (20, 20, 2, 2), [fill] * 9)
        # A stripe whose place tells the names apart even where two colours come close.
        stripe = 4 + digest % 28
        convert([path, "-fill", "#FFFFFF", "-draw", "rectangle %d,4 %d,18" % (stripe, stripe + 3), "PNG32:" + path])


def bands(length, target, stretch):
    """(sourceFirst, sourceLast, targetFirst, targetLast) of the body pixels 1 .. length - 2
    for a target side; stretch(i) tells whether body pixel i stretches."""
    runs = []
    for i in range(1, length - 1):
        kind = stretch(i)
        if runs and runs[-1][0] == kind:
            runs[-1][2] = i
        else:
            runs.append([kind, i, i])
    fixed = sum(last - first + 1 for kind, first, last in runs if not kind)
    stretchable = length - 2 - fixed
    available = max(target - fixed, stretchable)
    last_stretch = max((n for n, run in enumerate(runs) if run[0]), default=-1)
    out, pos = [], 0
    for n, (kind, first, last) in enumerate(runs):
        size = last - first + 1
        if not kind:
            end = pos + size - 1
        elif n != last_stretch:
            end = pos + size * available // stretchable - 1
        else:
            end = target - 1 if n + 1 == len(runs) else target - (runs[-1][2] - runs[-1][1] + 1) - 1
            end = max(end, pos + size - 1)
        out.append((first, last, pos, end))
        pos = end + 1
    return out


def stretched(picture, width, height):
    w, h = picture.size
    alpha = picture.getchannel("A")
    columns_stretch = any(alpha.getpixel((x, 0)) for x in range(1, w - 1))
    rows_stretch = any(alpha.getpixel((0, y)) for y in range(1, h - 1))
    width = width if columns_stretch else min(width, w - 2)
    height = height if rows_stretch else min(height, h - 2)
    out = Image.new("RGBA", (width, height), (0, 0, 0, 0))
    for sy0, sy1, ty0, ty1 in bands(h, height, lambda y: alpha.getpixel((0, y)) != 0):
        for sx0, sx1, tx0, tx1 in bands(w, width, lambda x: alpha.getpixel((x, 0)) != 0):
            if tx1 < tx0 or ty1 < ty0:
                continue
            piece = picture.crop((sx0, sy0, sx1 + 1, sy1 + 1)).resize((tx1 - tx0 + 1, ty1 - ty0 + 1), Image.NEAREST)
            out.paste(piece, (tx0, ty0))
    return out


def read_raw(path):
    data = open(path, "rb").read()
    width, height = struct.unpack_from("<II", data, 0)
    return Image.frombytes("RGBA", (width, height), data[8:8 + width * height * 4], "raw", "BGRA").convert("RGB")


def check(folder, ours_path, plan_path):
    expected = Image.new("RGB", PAGE, BACKGROUND)
    ours = read_raw(ours_path)
    boxes = []
    areas = []
    for line in open(plan_path):
        words = line.split()
        if not words:
            continue
        if words[0] == "picture":
            x0, y0, x1, y1 = (int(v) for v in words[2:6])
            picture = Image.open(os.path.join(folder, words[1] + ".png")).convert("RGBA")
            piece = stretched(picture, x1 - x0, y1 - y0)
            expected.paste(piece, (x0, y0), piece)
        elif words[0] == "tile":
            picture = Image.open(os.path.join(folder, words[1] + ".png")).convert("RGBA")
            expected.paste(picture, (int(words[2]), int(words[3])), picture)
        elif words[0] == "text":
            boxes.append(tuple(int(v) for v in words[1:5]))
        elif words[0] == "fill":
            x0, y0, x1, y1 = (int(v) for v in words[1:5])
            if x1 > x0 and y1 > y0:
                ImageDraw.Draw(expected).rectangle((x0, y0, x1 - 1, y1 - 1), fill="#" + words[5])
        elif words[0] == "only":
            areas.append(tuple(int(v) for v in words[1:5]))
    if areas:
        mask = Image.new("L", PAGE, 255)
        draw = ImageDraw.Draw(mask)
        for x0, y0, x1, y1 in areas:
            draw.rectangle((x0, y0, x1 - 1, y1 - 1), fill=0)
        for image in (expected, ours):
            image.paste((255, 0, 255), (0, 0), mask)
    for image in (expected, ours):
        draw = ImageDraw.Draw(image)
        for x0, y0, x1, y1 in boxes:
            draw.rectangle((x0, y0, x1 - 1, y1 - 1), fill=(255, 0, 255))
    base = os.path.splitext(ours_path)[0]
    expected.save(base + "-expected.png")
    ours.save(base + "-ours.png")
    result = subprocess.run(["compare", "-metric", "AE", base + "-ours.png", base + "-expected.png", "null:"],
                            capture_output=True, text=True)
    count = result.stderr.strip().split()[0] if result.stderr.strip() else "?"
    print(count)
    return 0 if count == "0" else 1


def ink_box(image, box, background):
    """The smallest rectangle (x0, y0, x1, y1) inside box of the pixels differing from
    background; None for none."""
    x0, y0, x1, y1 = box
    found = None
    for y in range(y0, y1):
        for x in range(x0, x1):
            if image.getpixel((x, y)) != background.getpixel((x, y)):
                if found is None:
                    found = [x, y, x + 1, y + 1]
                else:
                    found = [min(found[0], x), min(found[1], y), max(found[2], x + 1), max(found[3], y + 1)]
    return found


def cairo_ink(text, bold, size, x, y):
    """The ink box of the text drawn by cairo with DejaVu Sans of that pixel size with its
    baseline origin at (x, y) on the page."""
    import cairo
    surface = cairo.ImageSurface(cairo.FORMAT_A8, PAGE[0] * 2, PAGE[1])
    context = cairo.Context(surface)
    context.select_font_face("DejaVu Sans", cairo.FONT_SLANT_NORMAL,
                             cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL)
    context.set_font_size(size)
    context.move_to(x, y)
    context.show_text(text)
    surface.flush()
    stride, data = surface.get_stride(), surface.get_data()
    found = None
    for row in range(PAGE[1]):
        line = data[row * stride:row * stride + PAGE[0] * 2]
        columns = [c for c in range(len(line)) if line[c]]
        if columns:
            if found is None:
                found = [columns[0], row, columns[-1] + 1, row + 1]
            else:
                found = [min(found[0], columns[0]), found[1], max(found[2], columns[-1] + 1), row + 1]
    return found


def text_check(folder, ours_path, plan_path, box, text, bold, size, x, y):
    """Compares the ink of the text in box on our page (against the pictures alone) with
    cairo's ink of the same text at the origin; every side within one pixel."""
    expected = Image.new("RGB", PAGE, BACKGROUND)
    for line in open(plan_path):
        words = line.split()
        if words and words[0] == "picture":
            x0, y0, x1, y1 = (int(v) for v in words[2:6])
            picture = Image.open(os.path.join(folder, words[1] + ".png")).convert("RGBA")
            piece = stretched(picture, x1 - x0, y1 - y0)
            expected.paste(piece, (x0, y0), piece)
    ours = ink_box(read_raw(ours_path), box, expected)
    theirs = cairo_ink(text, bold, size, x, y)
    print("ours", ours, "cairo", theirs)
    if ours is None or theirs is None:
        return 1
    return 0 if all(abs(a - b) <= 1 for a, b in zip(ours, theirs)) else 1


def main():
    if sys.argv[1] == "text":
        a = sys.argv
        return text_check(a[2], a[3], a[4], tuple(int(v) for v in a[5:9]), a[9], a[10] == "bold", float(a[11]),
                          float(a[12]), float(a[13]))
    if sys.argv[1] == "make":
        make(sys.argv[2])
        return 0
    if sys.argv[1] == "buttons":
        buttons(sys.argv[2], sys.argv[3:])
        return 0
    return check(sys.argv[2], sys.argv[3], sys.argv[4])


if __name__ == "__main__":
    sys.exit(main())
