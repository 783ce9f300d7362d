"""The drawing recipes: every picture of the skin is made here from plain shapes and the
DejaVu glyphs, at its natural size (without the marker border), in one visual state."""

import math

from PIL import Image, ImageDraw, ImageFont

from .names import BuildError

# Shapes are drawn this many times larger and scaled down, for smooth edges.
OVERSAMPLE = 3

DAY = {
    "screen": (0xF2, 0xF4, 0xF7), "panel": (0xFF, 0xFF, 0xFF), "panel2": (0xE6, 0xEA, 0xEF),
    "edge": (0xA9, 0xB4, 0xC0), "text": (0x1B, 0x22, 0x2B), "muted": (0x5A, 0x66, 0x73),
    "accent": (0x1C, 0x64, 0xC8), "accent_text": (0xFF, 0xFF, 0xFF), "bar": (0x2B, 0x3A, 0x4C),
    "bar_text": (0xFF, 0xFF, 0xFF), "bar_muted": (0xA9, 0xB4, 0xC0),
    "bar2": (0x3C, 0x50, 0x68), "ok": (0x1E, 0x8C, 0x3C), "warn": (0xE0, 0x9A, 0x10),
    "danger": (0xC8, 0x2A, 0x24), "icon": (0x24, 0x4C, 0x7A), "icon_bg": (0xE4, 0xEC, 0xF6),
    "map_button": (0xFF, 0xFF, 0xFF), "shadow": (0x00, 0x00, 0x00),
    "plate_text": (0x10, 0x10, 0x10), "badge": (0xC8, 0x2A, 0x24), "badge_text": (0xFF, 0xFF, 0xFF),
    # Disabled pictures (name ending "_d"): the grey level they are pulled to, and the
    # colour of the text on them.
    "disabled_grey": 0x90, "disabled_text": (0x1B, 0x22, 0x2B),
}

NIGHT = {
    "screen": (0x0E, 0x13, 0x19), "panel": (0x1D, 0x25, 0x2F), "panel2": (0x27, 0x31, 0x3D),
    "edge": (0x3E, 0x4B, 0x5A), "text": (0xE4, 0xE9, 0xEF), "muted": (0xA0, 0xAC, 0xB8),
    "accent": (0x2A, 0x6A, 0xC0), "accent_text": (0xFF, 0xFF, 0xFF), "bar": (0x12, 0x1A, 0x23),
    "bar_text": (0xE4, 0xE9, 0xEF), "bar_muted": (0xA0, 0xAC, 0xB8),
    "bar2": (0x24, 0x30, 0x3E), "ok": (0x3C, 0xB4, 0x5E), "warn": (0xE8, 0xAA, 0x2A),
    "danger": (0xE0, 0x4A, 0x40), "icon": (0xB8, 0xD2, 0xF0), "icon_bg": (0x26, 0x33, 0x42),
    "map_button": (0x1D, 0x25, 0x2F), "shadow": (0x00, 0x00, 0x00),
    "plate_text": (0x10, 0x10, 0x10), "badge": (0xB0, 0x2C, 0x26), "badge_text": (0xFF, 0xFF, 0xFF),
    "disabled_grey": 0x2C, "disabled_text": (0xA8, 0xB0, 0xB8),
}

_fonts = {}
_font_paths = {}


def set_fonts(regular, bold):
    _font_paths["regular"] = regular
    _font_paths["bold"] = bold
    _fonts.clear()


def font(pixels, bold=False):
    key = ("bold" if bold else "regular", pixels)
    if key not in _fonts:
        path = _font_paths.get(key[0])
        try:
            _fonts[key] = ImageFont.truetype(path, pixels)
        except (OSError, TypeError) as error:
            raise BuildError("cannot open the DejaVu font %s: %s" % (path, error))
    return _fonts[key]


def colour(palette, value):
    """A palette key or an RGB triple."""
    return palette[value] if isinstance(value, str) else tuple(value)


def darker(rgb, factor=0.72):
    return tuple(int(c * factor) for c in rgb)


def mix(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def state_of(name):
    """The visual state a picture name asks for."""
    stem = name[:-4] if name.endswith(".png") else name
    if stem.endswith("_p") or stem.endswith("-p"):
        return "pressed"
    if stem.endswith("_d"):
        return "disabled"
    if stem.endswith(("_sel", "_selected", "_active", "_on", "_used", "_checked")):
        return "selected"
    return "normal"


def apply_state(image, state, palette):
    """Pressed pictures darker, disabled ones grey: pulled towards the palette's disabled
    grey (lighter by day, a dim grey by night, where a light grey would leave the
    disabled text's light colour too little contrast)."""
    if state == "pressed":
        r, g, b, a = image.split()
        r, g, b = (band.point(lambda v: int(v * 0.72)) for band in (r, g, b))
        return Image.merge("RGBA", (r, g, b, a))
    if state == "disabled":
        r, g, b, a = image.split()
        level = palette["disabled_grey"]
        grey = Image.merge("RGB", (r, g, b)).convert("L").point(lambda v: int(v * 0.45 + level * 0.55))
        return Image.merge("RGBA", (grey, grey, grey, a))
    return image


class Sheet:
    """An oversampled drawing surface of a natural size."""

    def __init__(self, width, height, factor=OVERSAMPLE):
        self.width, self.height, self.factor = width, height, factor
        self.image = Image.new("RGBA", (width * factor, height * factor), (0, 0, 0, 0))
        self.draw = ImageDraw.Draw(self.image)

    def s(self, value):
        return int(round(value * self.factor))

    def box(self, x0, y0, x1, y1):
        return [self.s(x0), self.s(y0), self.s(x1) - 1, self.s(y1) - 1]

    def rounded(self, x0, y0, x1, y1, radius, fill, outline=None, width=1):
        self.draw.rounded_rectangle(self.box(x0, y0, x1, y1), radius=self.s(radius), fill=fill,
                                    outline=outline, width=self.s(width) if outline else 0)

    def ellipse(self, x0, y0, x1, y1, fill, outline=None, width=1):
        self.draw.ellipse(self.box(x0, y0, x1, y1), fill=fill, outline=outline,
                          width=self.s(width) if outline else 0)

    def polygon(self, points, fill):
        self.draw.polygon([(self.s(x), self.s(y)) for x, y in points], fill=fill)

    def line(self, points, fill, width):
        self.draw.line([(self.s(x), self.s(y)) for x, y in points], fill=fill, width=max(1, self.s(width)),
                       joint="curve")

    def glyph(self, text, fill, pixels, bold=False, centre=None):
        """A DejaVu glyph centred on its ink at centre (natural coordinates)."""
        face = font(self.s(pixels), bold)
        left, top, right, bottom = self.draw.textbbox((0, 0), text, font=face)
        cx, cy = centre if centre else (self.width / 2, self.height / 2)
        x = self.s(cx) - (left + right) / 2
        y = self.s(cy) - (top + bottom) / 2
        self.draw.text((x, y), text, font=face, fill=fill)

    def result(self):
        if self.factor == 1:
            return self.image
        return self.image.resize((self.width, self.height), Image.LANCZOS)


def rgba(rgb, alpha=255):
    return tuple(rgb) + (alpha,)


# The recipes. Each takes the natural size, the palette, the state and its parameters.

def panel(size, palette, state, fill="panel", edge="edge", radius=6, accent=None, shadow=False):
    w, h = size
    sheet = Sheet(w, h)
    body = colour(palette, fill)
    if state == "selected":
        body = mix(body, colour(palette, "accent"), 0.35)
    inset = 1 if shadow else 0
    if shadow:
        sheet.rounded(0, 1, w, h, radius, rgba(colour(palette, "shadow"), 60))
    sheet.rounded(0, 0, w - inset, h - inset, radius, rgba(body), rgba(colour(palette, edge)) if edge else None)
    if accent:
        sheet.rounded(2, 2, 6, h - 2 - inset, 2, rgba(colour(palette, accent)))
    return apply_state(sheet.result(), state, palette)


def captioned(size, palette, state, symbol="\u25cf", fill="panel", edge="edge", radius=6, fg="icon", icon_top=4,
              icon_size=28):
    """A button plate with an icon above the place of its caption."""
    w, h = size
    sheet = Sheet(w, h)
    body = colour(palette, fill)
    sheet.rounded(0, 0, w, h, radius, rgba(body), rgba(colour(palette, edge)) if edge else None)
    sheet.glyph(symbol, rgba(colour(palette, fg)), icon_size * 0.8, False, (w / 2, icon_top + icon_size / 2))
    return apply_state(sheet.result(), state, palette)


def icon_row(size, palette, state, symbol="\u25cf", fill="panel", edge="edge", radius=4, fg="icon", icon_width=40):
    """A list row with an icon at its right end, beside the place of its one-line caption."""
    w, h = size
    sheet = Sheet(w, h)
    sheet.rounded(0, 0, w, h, radius, rgba(colour(palette, fill)), rgba(colour(palette, edge)) if edge else None)
    sheet.glyph(symbol, rgba(colour(palette, fg)), h * 0.45, False, (w - icon_width / 2, h / 2))
    return apply_state(sheet.result(), state, palette)


def bar(size, palette, state, fill="bar", edge=None, highlight=True):
    """A flat band (title and info bars): square corners, a light line at the top."""
    w, h = size
    image = Image.new("RGBA", (w, h), rgba(colour(palette, fill)))
    draw = ImageDraw.Draw(image)
    if highlight and h > 2:
        draw.line([(0, 0), (w - 1, 0)], fill=rgba(mix(colour(palette, fill), (255, 255, 255), 0.25)))
    if edge:
        draw.line([(0, h - 1), (w - 1, h - 1)], fill=rgba(colour(palette, edge)))
    return apply_state(image, state, palette)


def fill(size, palette, state, fill="screen", alpha=255):
    return apply_state(Image.new("RGBA", size, rgba(colour(palette, fill), alpha)), state, palette)


def icon(size, palette, state, symbol="\u25cf", fg="icon", bg="icon_bg", shape="round", scale=0.6, bold=False):
    """A DejaVu symbol on a plain shape (round, square or none)."""
    w, h = size
    sheet = Sheet(w, h)
    front = colour(palette, fg)
    back = colour(palette, bg) if bg else None
    if state == "selected":
        front, back = colour(palette, "accent_text"), colour(palette, "accent")
    if back and shape == "round":
        d = min(w, h) - 2
        sheet.ellipse((w - d) / 2, (h - d) / 2, (w + d) / 2, (h + d) / 2, rgba(back), rgba(colour(palette, "edge")))
    elif back and shape == "square":
        sheet.rounded(1, 1, w - 1, h - 1, min(w, h) / 6, rgba(back), rgba(colour(palette, "edge")))
    sheet.glyph(symbol, rgba(front), min(w, h) * scale, bold)
    return apply_state(sheet.result(), state, palette)


def badged(size, palette, state, symbol="\u25cf", fg="icon", bg="map_button", scale=0.5, badge=(30, 4, 54, 24),
           badge_fill="badge", mark=None):
    """A map button's square plate with its symbol down and left of a badge in the top right
    corner (a notice balloon shown below the button leaves it in sight), the badge being the
    place of the number the button draws, or holding a mark of its own (a service in
    trouble). A selected state's plate is the accent, as the plain map buttons' are."""
    w, h = size
    sheet = Sheet(w, h)
    front, back = colour(palette, fg), colour(palette, bg)
    if state == "selected":
        front, back = colour(palette, "accent_text"), colour(palette, "accent")
    sheet.rounded(1, 1, w - 1, h - 1, min(w, h) / 6, rgba(back), rgba(colour(palette, "edge")))
    x0, y0, x1, y1 = badge
    sheet.glyph(symbol, rgba(front), min(w, h) * scale, False, (x0 * 0.85, (y1 + h) / 2 - 3))
    sheet.rounded(x0 - 1, y0 - 1, x1 + 1, y1 + 1, (y1 - y0) / 2 + 1, rgba(back))
    sheet.rounded(x0, y0, x1, y1, (y1 - y0) / 2, rgba(colour(palette, badge_fill)))
    if mark:
        sheet.glyph(mark, rgba(colour(palette, "badge_text")), (y1 - y0) * 0.8, True, ((x0 + x1) / 2, (y0 + y1) / 2))
    return apply_state(sheet.result(), state, palette)


def checkbox(size, palette, state, checked=False, round_mark=False):
    w, h = size
    sheet = Sheet(w, h)
    m = 3
    body = colour(palette, "panel")
    if round_mark:
        sheet.ellipse(m, m, w - m, h - m, rgba(body), rgba(colour(palette, "edge")), 2)
        if checked:
            sheet.ellipse(w * 0.32, h * 0.32, w * 0.68, h * 0.68, rgba(colour(palette, "accent")))
    else:
        back = colour(palette, "accent") if checked else body
        sheet.rounded(m, m, w - m, h - m, 4, rgba(back), rgba(colour(palette, "edge")), 2)
        if checked:
            sheet.line([(w * 0.28, h * 0.52), (w * 0.44, h * 0.68), (w * 0.74, h * 0.34)],
                       rgba(colour(palette, "accent_text")), max(2, w / 10))
    return apply_state(sheet.result(), "pressed" if state == "pressed" else "normal", palette)


def checkrow(size, palette, state, checked=False):
    """A settings row on a panel with the check mark in its right padding (mark_width wide)."""
    w, h = size
    sheet = Sheet(w, h)
    sheet.rounded(0, 0, w, h, 6, rgba(colour(palette, "panel")), rgba(colour(palette, "edge")))
    side = min(h - 12, 28)
    x0, y0 = w - 8 - side, (h - side) / 2
    back = colour(palette, "accent") if checked else colour(palette, "panel")
    sheet.rounded(x0, y0, x0 + side, y0 + side, 4, rgba(back), rgba(colour(palette, "edge")), 2)
    if checked:
        sheet.line([(x0 + side * 0.22, y0 + side * 0.52), (x0 + side * 0.42, y0 + side * 0.72),
                    (x0 + side * 0.8, y0 + side * 0.3)], rgba(colour(palette, "accent_text")), max(2, side / 10))
    return apply_state(sheet.result(), "pressed" if state == "pressed" else "normal", palette)


def markrow(size, palette, state, mark="off"):
    """A clear overlay for a list row with a check mark (on, off or part) in its right padding."""
    w, h = size
    sheet = Sheet(w, h)
    side = min(h - 12, 28)
    x0, y0 = w - 8 - side, (h - side) / 2
    back = colour(palette, "accent") if mark != "off" else colour(palette, "panel")
    sheet.rounded(x0, y0, x0 + side, y0 + side, 4, rgba(back), rgba(colour(palette, "edge")), 2)
    if mark == "on":
        sheet.line([(x0 + side * 0.22, y0 + side * 0.52), (x0 + side * 0.42, y0 + side * 0.72),
                    (x0 + side * 0.8, y0 + side * 0.3)], rgba(colour(palette, "accent_text")), max(2, side / 10))
    elif mark == "part":
        sheet.line([(x0 + side * 0.25, y0 + side * 0.5), (x0 + side * 0.75, y0 + side * 0.5)],
                   rgba(colour(palette, "accent_text")), max(2, side / 8))
    return apply_state(sheet.result(), "pressed" if state == "pressed" else "normal", palette)


def folder(size, palette, state, kind="folder"):
    w, h = size
    sheet = Sheet(w, h)
    c = colour(palette, "warn") if kind == "folder" else colour(palette, "icon")
    if kind == "folder":
        sheet.rounded(w * 0.1, h * 0.22, w * 0.5, h * 0.4, 2, rgba(darker(c, 0.85)))
        sheet.rounded(w * 0.1, h * 0.3, w * 0.9, h * 0.8, 3, rgba(c))
    else:
        sheet.rounded(w * 0.25, h * 0.12, w * 0.75, h * 0.88, 3, rgba(colour(palette, "panel")), rgba(c), 2)
        sheet.line([(w * 0.34, h * 0.62), (w * 0.46, h * 0.42), (w * 0.56, h * 0.54), (w * 0.66, h * 0.32)],
                   rgba(colour(palette, "accent")), max(1.5, w / 16))
    return apply_state(sheet.result(), state, palette)


def arrow_points(direction, w, h):
    """A filled arrow of a direction word inside w x h."""
    cx = w / 2
    shaft = w * 0.12
    if direction == "straight":
        return [(cx - shaft, h * 0.92), (cx - shaft, h * 0.4), (cx - w * 0.3, h * 0.4), (cx, h * 0.08),
                (cx + w * 0.3, h * 0.4), (cx + shaft, h * 0.4), (cx + shaft, h * 0.92)]
    return None


def lane_strokes(direction, w, h):
    """The centre line of a lane arrow as points, and where its head points."""
    b = (w / 2, h * 0.95)
    if direction == "straight":
        return [b, (w / 2, h * 0.15)]
    side = -1 if direction in ("left", "kl", "utl") else 1
    if direction in ("left", "right"):
        return [b, (w / 2, h * 0.55), (w / 2 + side * w * 0.32, h * 0.3)]
    if direction in ("kl", "kr"):
        return [b, (w / 2, h * 0.6), (w / 2 + side * w * 0.18, h * 0.2)]
    # U-turns: up, over and down again.
    return [b, (w / 2, h * 0.3), (w / 2 + side * w * 0.1, h * 0.15), (w / 2 + side * w * 0.25, h * 0.3),
            (w / 2 + side * w * 0.25, h * 0.55)]


def draw_arrow(sheet, points, fill, width):
    sheet.line(points, fill, width)
    (x0, y0), (x1, y1) = points[-2], points[-1]
    angle = math.atan2(y1 - y0, x1 - x0)
    head = width * 1.6
    tip = (x1 + math.cos(angle) * head * 0.6, y1 + math.sin(angle) * head * 0.6)
    left = (x1 + math.cos(angle + 2.3) * head, y1 + math.sin(angle + 2.3) * head)
    right = (x1 + math.cos(angle - 2.3) * head, y1 + math.sin(angle - 2.3) * head)
    sheet.polygon([tip, left, right], fill)


def lane(size, palette, state, directions=("straight",), ours=None, noroute=False):
    w, h = size
    sheet = Sheet(w, h)
    if ours is not None:
        # The overlay: only the route's arrow, in the accent colour.
        draw_arrow(sheet, lane_strokes(ours, w, h), rgba(colour(palette, "accent")), w * 0.1)
        return sheet.result()
    # The arrows lie on the dark lane plate: light ink, dimmed while no route is active.
    tint = colour(palette, "bar_muted") if noroute else colour(palette, "bar_text")
    for direction in directions:
        draw_arrow(sheet, lane_strokes(direction, w, h), rgba(tint), w * 0.09)
    return sheet.result()


def arrow(size, palette, state, direction="up", fg="icon", bg=None):
    w, h = size
    sheet = Sheet(w, h)
    if bg:
        sheet.ellipse(1, 1, w - 1, h - 1, rgba(colour(palette, bg)), rgba(colour(palette, "edge")))
    turn = {"up": 0, "right": 90, "down": 180, "left": 270}[direction]
    points = [(0, -0.32), (0.3, 0.08), (0.12, 0.08), (0.12, 0.32), (-0.12, 0.32), (-0.12, 0.08), (-0.3, 0.08)]
    a = math.radians(turn)
    moved = [(w / 2 + (x * math.cos(a) - y * math.sin(a)) * w, h / 2 + (x * math.sin(a) + y * math.cos(a)) * h)
             for x, y in points]
    sheet.polygon(moved, rgba(colour(palette, fg)))
    return apply_state(sheet.result(), state, palette)


def cursor(size, palette, state):
    """The position cursor: a pointed arrow head with a light rim."""
    w, h = size
    sheet = Sheet(w, h)
    outer = [(w / 2, 1), (w - 3, h - 3), (w / 2, h * 0.7), (3, h - 3)]
    sheet.polygon(outer, rgba((255, 255, 255)))
    inner = [(w / 2, 5), (w - 7, h - 6), (w / 2, h * 0.64), (7, h - 6)]
    sheet.polygon(inner, rgba(colour(palette, "accent")))
    return sheet.result()


def dot(size, palette, state, fill="accent", rim=(255, 255, 255)):
    w, h = size
    sheet = Sheet(w, h)
    sheet.ellipse(1, 1, w - 1, h - 1, rgba(colour(palette, fill)), rgba(rim), 2)
    return apply_state(sheet.result(), state, palette)


def target(size, palette, state=None, fill="danger", rim=(255, 255, 255)):
    """A cross-hair ring on a place: a white-rimmed ring with four ticks toward its middle."""
    w, h = size
    sheet = Sheet(w, h, 2)
    ink = rgba(colour(palette, fill))
    for pen, width in ((rgba(rim), w * 0.16), (ink, w * 0.08)):
        sheet.ellipse(w * 0.22, h * 0.22, w * 0.78, h * 0.78, None, pen, width)
        for a, b in (((w * 0.5, h * 0.02), (w * 0.5, h * 0.3)), ((w * 0.5, h * 0.7), (w * 0.5, h * 0.98)),
                     ((w * 0.02, h * 0.5), (w * 0.3, h * 0.5)), ((w * 0.7, h * 0.5), (w * 0.98, h * 0.5))):
            sheet.line([a, b], pen, width)
    sheet.ellipse(w * 0.44, h * 0.44, w * 0.56, h * 0.56, ink)
    return sheet.result()


def progress(size, palette, state, fill="accent"):
    w, h = size
    sheet = Sheet(w, h)
    sheet.rounded(0, 0, w, h, min(h / 2, 6), rgba(colour(palette, fill)))
    return sheet.result()


def splash(size, palette, state, logo=True):
    """The start-up background: a vertical gradient with a route mark in the upper third."""
    w, h = size
    top, bottom = (0x1C, 0x3A, 0x5C), (0x0A, 0x14, 0x22)
    column = Image.new("RGBA", (1, h))
    column.putdata([rgba(mix(top, bottom, y / max(1, h - 1))) for y in range(h)])
    image = column.resize((w, h), Image.NEAREST)
    if logo:
        d = min(w, h) // 3
        mark = route_mark((d, d), palette)
        image.alpha_composite(mark, ((w - d) // 2, h // 3 - d // 2))
    return image


def route_mark(size, palette, state=None):
    """The program's mark: a ring with a road bending through it to a pin."""
    w, h = size
    sheet = Sheet(w, h, 2)
    sheet.ellipse(w * 0.04, h * 0.04, w * 0.96, h * 0.96, None, rgba((0xF0, 0xB4, 0x28)), w * 0.06)
    sheet.line([(w * 0.3, h * 0.82), (w * 0.42, h * 0.55), (w * 0.6, h * 0.48), (w * 0.66, h * 0.3)],
               rgba((0xFF, 0xFF, 0xFF)), w * 0.07)
    sheet.ellipse(w * 0.56, h * 0.16, w * 0.76, h * 0.36, rgba((0xF0, 0xB4, 0x28)))
    return sheet.result()


def strip(size, palette, state, fill="accent", alpha=255):
    """A thin coloured band (status and colour strips of the splash)."""
    return Image.new("RGBA", size, rgba(colour(palette, fill), alpha))


def warning(size, palette, state, kind=0, value=None, night=False):
    """Road warning signs: a red triangle with a symbol, or a round speed sign."""
    w, h = size
    sheet = Sheet(w, h)
    red = (0xD2, 0x22, 0x1E)
    if value is not None:
        sheet.ellipse(1, 1, w - 1, h - 1, rgba((255, 255, 255)), rgba(red), w * 0.1)
        if value:
            sheet.glyph(str(value), rgba((0x10, 0x10, 0x10)), h * (0.42 if value < 100 else 0.34), True)
        return sheet.result()
    sheet.polygon([(w / 2, 2), (w - 2, h - 3), (2, h - 3)], rgba(red))
    sheet.polygon([(w / 2, h * 0.22), (w * 0.8, h * 0.8), (w * 0.2, h * 0.8)], rgba((255, 255, 255)))
    symbols = "\u25cf\u2691\u26a0\u2605\u25b2\u2691\u26a1\u2708\u2615\u2693\u2691"
    sheet.glyph(symbols[kind % len(symbols)], rgba((0x10, 0x10, 0x10)), h * 0.3, False, (w / 2, h * 0.6))
    return sheet.result()


WAYPOINT_SHAPES = ("round", "square", "diamond", "flag", "pin", "star")
WAYPOINT_HUES = ((0xD2, 0x32, 0x2D), (0x1C, 0x64, 0xC8), (0x1E, 0x8C, 0x3C), (0xE0, 0x9A, 0x10),
                 (0x7B, 0x3F, 0xB0), (0x10, 0x8C, 0x96), (0x60, 0x60, 0x60))


def waypoint(size, palette, state, number=1):
    """Waypoint symbol n: one of six shapes in one of seven colours with a light rim."""
    w, h = size
    sheet = Sheet(w, h)
    shape = WAYPOINT_SHAPES[(number - 1) % len(WAYPOINT_SHAPES)]
    hue = rgba(WAYPOINT_HUES[((number - 1) // len(WAYPOINT_SHAPES)) % len(WAYPOINT_HUES)])
    rim = rgba((255, 255, 255))
    if shape == "round":
        sheet.ellipse(2, 2, w - 2, h - 2, hue, rim, 2)
    elif shape == "square":
        sheet.rounded(3, 3, w - 3, h - 3, 3, hue, rim, 2)
    elif shape == "diamond":
        sheet.polygon([(w / 2, 1), (w - 1, h / 2), (w / 2, h - 1), (1, h / 2)], rim)
        sheet.polygon([(w / 2, 4), (w - 4, h / 2), (w / 2, h - 4), (4, h / 2)], hue)
    elif shape == "flag":
        sheet.line([(w * 0.25, h * 0.92), (w * 0.25, h * 0.1)], rgba((0x30, 0x30, 0x30)), 2.5)
        sheet.polygon([(w * 0.27, h * 0.1), (w * 0.85, h * 0.28), (w * 0.27, h * 0.48)], hue)
    elif shape == "pin":
        sheet.ellipse(w * 0.2, 2, w * 0.8, h * 0.62, hue, rim, 2)
        sheet.polygon([(w * 0.3, h * 0.5), (w * 0.7, h * 0.5), (w / 2, h - 1)], hue)
    else:
        sheet.glyph("\u2605", hue, h * 0.95)
    # A number band in the ring tells the 221 symbols apart beyond shape and colour.
    group = (number - 1) // (len(WAYPOINT_SHAPES) * len(WAYPOINT_HUES))
    for i in range(group):
        sheet.ellipse(w - 6 - i * 5, h - 6, w - 2 - i * 5, h - 2, rim)
    return sheet.result()


def road_event(size, palette, state, number=1, menu=False):
    """Road event n: a coloured disc with a symbol."""
    symbols = "\u26a0\u2691\u2708\u26a1\u2605\u2691\u2615\u2693\u25b2\u2716"
    hues = ((0xD2, 0x32, 0x2D), (0xE0, 0x9A, 0x10), (0x1C, 0x64, 0xC8), (0x1E, 0x8C, 0x3C), (0x7B, 0x3F, 0xB0))
    w, h = size
    sheet = Sheet(w, h)
    hue = hues[(number - 1) % len(hues)]
    if menu:
        sheet.rounded(1, 1, w - 1, h - 1, 6, rgba(colour(palette, "icon_bg")), rgba(colour(palette, "edge")))
        sheet.ellipse(w * 0.18, h * 0.18, w * 0.82, h * 0.82, rgba(hue))
    else:
        sheet.ellipse(1, 1, w - 1, h - 1, rgba(hue), rgba((255, 255, 255)), 2)
    sheet.glyph(symbols[(number - 1) % len(symbols)], rgba((255, 255, 255)), h * 0.42)
    return apply_state(sheet.result(), state, palette)


# The map point pictures by "poi" number: what each shows and its disc colour. Numbers
# not listed draw a generic symbol; the style's POINTS table gives each point type its
# number.
POI_PICTURES = {
    1: ("fuel", (0x1C, 0x64, 0xC8)),
    2: ("restaurant", (0xC8, 0x5A, 0x1C)),
    3: ("cafe", (0x8B, 0x4A, 0x1C)),
    4: ("hotel", (0x60, 0x4C, 0x8C)),
    5: ("supermarket", (0x10, 0x8C, 0x96)),
    6: ("pharmacy", (0x1E, 0x8C, 0x3C)),
    7: ("post", (0xD0, 0x8A, 0x00)),
    8: ("bank", (0x28, 0x50, 0xA0)),
    9: ("parking", (0x1F, 0x5F, 0xD0)),
    10: ("school", (0xC8, 0x2A, 0x24)),
    11: ("town", (0x4A, 0x56, 0x64)),
    12: ("point", (0x5A, 0x66, 0x73)),
    13: ("shop", (0x10, 0x7A, 0x84)),
    15: ("attraction", (0xB0, 0x3A, 0x8C)),
    16: ("service", (0x3C, 0x50, 0x68)),
    17: ("entertainment", (0x8C, 0x3C, 0xB4)),
    18: ("emergency", (0xD0, 0x20, 0x20)),
    19: ("landmark", (0x5E, 0x7A, 0x2E)),
}


def poi_key(number):
    """The key of what the point picture of a number shows."""
    entry = POI_PICTURES.get(number)
    return entry[0] if entry else "generic%d" % number


def _poi_symbol(sheet, key, ink, disc, w, h):
    """The white symbol of a point picture, drawn on a 24 x 24 grid scaled to the picture."""
    k = w / 24.0

    def pts(points):
        return [(x * k, y * k) for x, y in points]

    def rect(x0, y0, x1, y1, fill, radius=0.0):
        sheet.rounded(x0 * k, y0 * k, x1 * k, y1 * k, radius * k, fill)

    def line(points, width):
        sheet.line(pts(points), ink, width * k)

    if key == "fuel":  # a pump with its hose
        rect(7, 6, 13.5, 18.5, ink, 1)
        rect(8.3, 7.4, 12.2, 10.6, disc, 0.5)
        line([(13.5, 8), (16.2, 10.2), (16.2, 15.5), (14.8, 16.5)], 1.4)
    elif key == "restaurant":  # fork and knife
        for x in (7.6, 9.6, 11.6):
            line([(x, 5.5), (x, 10)], 1.1)
        line([(7.6, 10.2), (11.6, 10.2)], 1.3)
        line([(9.6, 10), (9.6, 18.5)], 1.7)
        sheet.polygon(pts([(14.2, 5.5), (16.8, 6.5), (16.8, 12.5), (14.2, 12.5)]), ink)
        line([(15.4, 12), (15.4, 18.5)], 1.7)
    elif key == "cafe":  # a cup on its saucer
        sheet.polygon(pts([(6.5, 8.5), (15.5, 8.5), (14.3, 15.5), (7.7, 15.5)]), ink)
        sheet.ellipse(13 * k, 9.5 * k, 18.5 * k, 14.5 * k, None, ink, 1.4 * k)
        line([(5.5, 17.4), (16.5, 17.4)], 1.4)
    elif key == "hotel":  # a bed with its pillow
        rect(4.5, 7, 6.6, 18.5, ink)
        rect(4.5, 13, 19.5, 16, ink)
        rect(17.6, 13, 19.5, 18.5, ink)
        rect(7.4, 10, 11, 12.6, ink, 1)
        rect(11.6, 10.5, 19.5, 13, ink)
    elif key == "supermarket":  # a shopping cart
        line([(4.5, 6.5), (6.8, 7.5), (8.6, 14.2), (16.5, 14.2)], 1.3)
        sheet.polygon(pts([(7.2, 8.2), (18.6, 8.2), (17, 13.2), (8.4, 13.2)]), ink)
        sheet.ellipse(8.2 * k, 15.4 * k, 10.8 * k, 18 * k, ink)
        sheet.ellipse(14.2 * k, 15.4 * k, 16.8 * k, 18 * k, ink)
    elif key == "pharmacy":  # a cross
        rect(10.2, 5.5, 13.8, 18.5, ink)
        rect(5.5, 10.2, 18.5, 13.8, ink)
    elif key == "post":  # an envelope
        rect(5, 7.5, 19, 16.5, ink, 0.8)
        sheet.line(pts([(5.6, 8.2), (12, 12.8), (18.4, 8.2)]), disc, 1.4 * k)
    elif key == "bank":  # a columned front under a roof
        sheet.polygon(pts([(12, 4.8), (19.5, 9), (4.5, 9)]), ink)
        for x in (6, 10.8, 15.6):
            rect(x, 10, x + 2.4, 16, ink)
        rect(4.5, 16.6, 19.5, 18.6, ink)
    elif key == "parking":
        sheet.glyph("P", ink, h * 0.62, True)
    elif key == "school":  # a mortarboard with its tassel
        sheet.polygon(pts([(12, 5.5), (20.5, 9.5), (12, 13.5), (3.5, 9.5)]), ink)
        sheet.polygon(pts([(7.5, 11.5), (16.5, 11.5), (16.5, 15.5), (12, 17.2), (7.5, 15.5)]), ink)
        line([(18.6, 9.6), (18.6, 15.5)], 1.1)
    elif key == "town":  # a dot
        sheet.ellipse(7.5 * k, 7.5 * k, 16.5 * k, 16.5 * k, ink)
    else:
        symbols = {"point": "\u25cf", "shop": "\u2302", "attraction": "\u2605", "service": "\u2691",
                   "entertainment": "\u266b", "emergency": "\u271a", "landmark": "\u25b2"}
        generic = "\u2605\u2615\u2708\u26a1\u2693\u2691\u271a\u2302\u266b\u2709\u260e\u25cf"
        sheet.glyph(symbols.get(key, generic[len(key) % len(generic)]), ink, h * 0.5)


def poi(size, palette, state, number=0):
    """Map point pictures: a disc of the category colour with a white symbol of what the
    point is (POI_PICTURES)."""
    hues = ((0x1C, 0x64, 0xC8), (0x8B, 0x4A, 0x1C), (0x10, 0x8C, 0x96), (0xE0, 0x9A, 0x10),
            (0x28, 0x50, 0xA0), (0x1E, 0x8C, 0x3C), (0xC8, 0x2A, 0x24), (0x60, 0x4C, 0x8C))
    w, h = size
    key = poi_key(number)
    disc = POI_PICTURES[number][1] if number in POI_PICTURES else hues[number % len(hues)]
    sheet = Sheet(w, h)
    if key == "town":
        # A place: a dark dot in a light ring, as printed maps show towns.
        sheet.ellipse(1, 1, w - 1, h - 1, rgba((255, 255, 255)), rgba(disc), 2.0)
        _poi_symbol(sheet, key, rgba(disc), rgba((255, 255, 255)), w, h)
        return sheet.result()
    sheet.ellipse(1, 1, w - 1, h - 1, rgba(disc), rgba((255, 255, 255)), 1.5)
    _poi_symbol(sheet, key, rgba((255, 255, 255)), rgba(disc), w, h)
    return sheet.result()


def weather(size, palette, state, kind="clear"):
    w, h = size
    sheet = Sheet(w, h)
    sun, cloud, rain = (0xF2, 0xB2, 0x1E), (0xA8, 0xB4, 0xC2), (0x2A, 0x7A, 0xD8)
    if kind.startswith("wind_"):
        way = kind[5:]
        angles = {"n": 0, "ne": 45, "e": 90, "se": 135, "s": 180, "sw": 225, "w": 270, "nw": 315}
        a = math.radians(angles[way] + 180)
        cx, cy, r = w / 2, h / 2, min(w, h) * 0.4
        tip = (cx + math.sin(a) * r, cy - math.cos(a) * r)
        left = (cx + math.sin(a + 2.5) * r, cy - math.cos(a + 2.5) * r)
        right = (cx + math.sin(a - 2.5) * r, cy - math.cos(a - 2.5) * r)
        sheet.polygon([tip, left, (cx, cy), right], rgba(colour(palette, "icon")))
        return sheet.result()
    if kind in ("clear", "fair"):
        sheet.glyph("\u2600", rgba(sun), h * 0.9)
    if kind in ("fair", "claudy", "dull", "rain", "cloudburst", "storm", "snow1", "snow2", "snow3"):
        grey = darker(cloud, 0.8) if kind in ("dull", "storm", "cloudburst") else cloud
        sheet.glyph("\u2601", rgba(grey), h * 0.8, False, (w / 2, h * 0.45))
    if kind in ("rain", "cloudburst"):
        drops = 2 if kind == "rain" else 4
        for i in range(drops):
            x = w * (0.3 + 0.4 * i / max(1, drops - 1))
            sheet.line([(x, h * 0.7), (x - w * 0.05, h * 0.88)], rgba(rain), max(1.5, w / 20))
    if kind == "storm":
        sheet.glyph("\u26a1", rgba(sun), h * 0.45, False, (w / 2, h * 0.78))
    if kind.startswith("snow"):
        flakes = int(kind[4:])
        for i in range(flakes):
            x = w * (0.3 + 0.4 * i / max(1, flakes - 1)) if flakes > 1 else w / 2
            sheet.glyph("\u2744", rgba(colour(palette, "icon")), h * 0.25, False, (x, h * 0.8))
    return sheet.result()


def pattern_strip(size, palette, state):
    """The fill patterns of areas: eight 8 x 8 tiles side by side."""
    w, h = size
    image = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    pixels = image.load()
    ink = rgba(colour(palette, "muted"))
    for x in range(w):
        tile, tx = divmod(x, h)
        for y in range(h):
            on = {0: (tx + y) % 4 == 0, 1: (tx - y) % 4 == 0, 2: tx % 4 == 0, 3: y % 4 == 0,
                  4: tx % 4 == 0 or y % 4 == 0, 5: (tx % 4 == 0) and (y % 4 == 0), 6: (tx + y) % 2 == 0,
                  7: (tx % 8 < 2) and (y % 8 < 2)}[tile % 8]
            if on:
                pixels[x, y] = ink
    return image


def frame(size, palette, state, fill="map_button", edge="edge", radius=8, width=3, needle="panel"):
    """A rounded frame open in the middle, so that what lies under the panel shows through,
    with a needle down its centre marking the reading."""
    w, h = size
    sheet = Sheet(w, h)
    sheet.rounded(0, 0, w, h, radius, None, rgba(colour(palette, fill)), width)
    sheet.rounded(0, 0, w, h, radius, None, rgba(colour(palette, edge)), 1)
    image = sheet.result()
    draw = ImageDraw.Draw(image)
    centre = w // 2
    draw.rectangle((centre - 2, width, centre + 2, h - 1 - width), fill=rgba(colour(palette, edge)))
    draw.rectangle((centre - 1, width, centre + 1, h - 1 - width), fill=rgba(colour(palette, needle)))
    return apply_state(image, state, palette)


def roller(size, palette, state, fill="panel2", fg="icon"):
    """The compass roller of a turned map: a tick every 10 degrees over the width (a whole
    turn), longer every 45 and a bar at north."""
    w, h = size
    image = Image.new("RGBA", size, rgba(colour(palette, fill)))
    draw = ImageDraw.Draw(image)
    ink = rgba(colour(palette, fg))
    for degrees in range(0, 360, 10):
        x = degrees * w // 360
        length = h // 2 if degrees % 45 == 0 else h // 4
        draw.line([(x, h - 1 - length), (x, h - 1)], fill=ink)
    draw.rectangle((0, 0, max(w // 60, 2), h - 1), fill=rgba(colour(palette, "accent")))
    return image


def ring(size, palette, state, edge="edge", radius=4, width=2):
    """A rounded frame open in the middle, around a picture drawn under it."""
    w, h = size
    sheet = Sheet(w, h)
    sheet.rounded(0, 0, w, h, radius, None, rgba(colour(palette, edge)), width)
    return apply_state(sheet.result(), state, palette)


def symbol_row(size, palette, state, symbol="\u25cf", fill="panel", edge="edge", radius=6, fg="icon", column=44):
    """A button plate with a symbol in a column at its left and room for a caption beside it."""
    w, h = size
    sheet = Sheet(w, h)
    sheet.rounded(0, 0, w, h, radius, rgba(colour(palette, fill)), rgba(colour(palette, edge)) if edge else None)
    sheet.glyph(symbol, rgba(colour(palette, fg)), min(h, column) * 0.5, False, (column / 2, h / 2))
    return apply_state(sheet.result(), state, palette)


def balloon_tail(size, palette, state, fill="panel", edge="edge"):
    """The tail under a map balloon: a triangle from the balloon's bottom edge down to its
    tip at the anchor, edged along its two slanted sides."""
    w, h = size
    sheet = Sheet(w, h)
    body = rgba(colour(palette, fill))
    rim = rgba(colour(palette, edge))
    # The tip is cut flat, four pixels wide, so that the tail's light part reaches the anchor
    # opaque whichever of the middle columns the anchor falls on.
    sheet.polygon([(0, 0), (w, 0), (w / 2 + 3, h), (w / 2 - 3, h)], rim)
    sheet.polygon([(1.4, 0), (w - 1.4, 0), (w / 2 + 2, h), (w / 2 - 2, h)], body)
    # The resampling's ringing leaves the inside a shade short of opaque: it is made whole.
    image = sheet.result()
    image.putalpha(image.getchannel("A").point(lambda a: 255 if a >= 240 else a))
    return apply_state(image, state, palette)


RECIPES = {
    "balloon_tail": balloon_tail, "symbol_row": symbol_row,
    "ring": ring, "panel": panel, "bar": bar, "fill": fill, "icon": icon, "checkbox": checkbox, "checkrow": checkrow, "markrow": markrow, "folder": folder,
    "lane": lane, "arrow": arrow, "cursor": cursor, "target": target, "dot": dot, "progress": progress, "splash": splash,
    "route_mark": route_mark, "captioned": captioned, "icon_row": icon_row, "strip": strip, "warning": warning, "waypoint": waypoint, "road_event": road_event,
    "poi": poi, "weather": weather, "pattern_strip": pattern_strip, "frame": frame, "roller": roller,
    "badged": badged,
}


def render(recipe, size, palette, state, params):
    try:
        function = RECIPES[recipe]
    except KeyError:
        raise BuildError("unknown drawing recipe " + recipe)
    image = function(size, palette, state, **params)
    if image.size != tuple(size):
        raise BuildError("recipe %s drew %s instead of %s" % (recipe, image.size, size))
    return image
