"""The three forms of a picture file: plain (no border), icon (a transparent one-pixel
border) and box (a one-pixel marker border with stretch bands, content runs, alignment
corners and text colours)."""

from PIL import Image

from .names import BuildError

STRETCH_X, STRETCH_Y = 1, 2
STATE_NONE, STATE_SINGLE, STATE_COLUMNS, STATE_ROWS = 0, 1, 2, 3
MARK = (0, 0, 0, 255)
# Marker pixels that carry a colour are translucent: the reader decodes them as colours
# premultiplied by this alpha, and an opaque one would only mark.
MARKER_ALPHA = 254


def luminance(rgb):
    def channel(c):
        c /= 255.0
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def premultiplied(rgb, alpha):
    """PNG colour bytes at alpha that come back as rgb: the picture loader premultiplies
    (s * (alpha + 1) >> 8) and the marker reading divides again (p * 255 / alpha)."""
    out = []
    for c in rgb:
        for stored in range(256):
            if (((stored * (alpha + 1)) >> 8) * 255 // alpha) & 0xFF == c:
                out.append(stored)
                break
        else:
            raise BuildError("colour %s cannot be carried at alpha %d" % (rgb, alpha))
    return tuple(out) + (alpha,)


class Box:
    """What the marker border of a box says."""

    def __init__(self, stretch="xy", margin=None, pad=None, align=("centre", "middle"), text=None, shadow=None,
                 outline=None, edges=False, icon_rows=None, icon_cols=None, y_edges=None):
        self.stretch = stretch
        # y_edges: the rows alone stretch as two bands of two pixels this far from the top
        # and the bottom, inside the content, so that a mark between them (a check row's
        # tick) keeps its size and stays centred in a taller row.
        self.y_edges = y_edges
        self.margin = margin        # fixed columns and rows on each side, or (columns, rows); None: a third of the side
        # edges: two stretch bands of two pixels, margin from each side, so that what lies
        # between them keeps its size and stays centred.
        self.edges = edges
        self.pad = pad              # content insets (left, top, right, bottom), or None for no content
        # (first, end) rows of a second content area above the caption: the icon's place
        # (state 1), the caption's run becoming state 0.
        self.icon_rows = icon_rows
        # (first, end) columns of a second content area left of the caption: the icon's
        # place beside a one-line caption (state 1).
        self.icon_cols = icon_cols
        self.align = align
        self.text = text            # palette keys of the text colours
        self.shadow = shadow
        self.outline = outline

    def bits(self):
        return (STRETCH_X if "x" in self.stretch else 0) | (STRETCH_Y if "y" in self.stretch else 0)

    def state_mode(self):
        if self.pad is None:
            return STATE_NONE
        if self.icon_cols:
            return STATE_COLUMNS
        return STATE_ROWS if self.icon_rows else STATE_SINGLE

    def alignment_bits(self):
        """The SkinBox alignment bits the corners give."""
        horizontal, vertical = self.align
        bits = 0
        bits |= {"centre": 1, "left": 0, "right": 2}[horizontal]
        bits |= {"middle": 4, "top": 0, "bottom": 8}[vertical]
        return bits

    def corners(self):
        """The corners set, in the reading order bottom-left, bottom-right, top-right, top-left."""
        horizontal, vertical = self.align
        left = {"centre": ("bl", "tl"), "right": ("bl",), "left": ("tl",)}[horizontal]
        right = {"middle": ("br", "tr"), "bottom": ("br",), "top": ("tr",)}[vertical]
        order = ("bl", "br", "tr", "tl")
        return [c for c in order if c in left + right]


def text_colour_key(box, name):
    """The palette key of the text colour a box picture carries: a disabled picture (its
    name ending "_d") of a box with the plain text colour carries the disabled text colour."""
    stem = name[:-4] if name.endswith(".png") else name
    if box.text == "text" and stem.endswith("_d"):
        return "disabled_text"
    return box.text


def bordered(image, form, box, palette, name):
    """The picture file's pixels: the natural picture with the border its form needs."""
    if form == "plain":
        return image
    w, h = image.size
    if w < 1 or h < 1:
        raise BuildError("%s: a bordered picture must be at least 3 x 3 pixels, not %d x %d" % (name, w + 2, h + 2))
    out = Image.new("RGBA", (w + 2, h + 2), (0, 0, 0, 0))
    out.paste(image, (1, 1))
    if form == "icon":
        return out
    text_key = text_colour_key(box, name)
    if box.pad is not None and text_key:
        left, top, right, bottom = box.pad
        middle = image.getpixel((left + (w - left - right) // 2, top + (h - top - bottom) // 2))
        if middle[3] != 255:
            raise BuildError("%s: the middle of a text box must be opaque" % name)
        ratio = contrast(palette[text_key], middle[:3])
        if ratio < 4.5:
            raise BuildError("%s: the text colour %s has a contrast of %.2f:1 to its box, under 4.5:1" %
                             (name, text_key, ratio))
    px = out.load()
    # A margin is one value for both sides or a pair (columns, rows).
    margin_x, margin_y = box.margin if isinstance(box.margin, tuple) else (box.margin, box.margin)
    mx = margin_x if margin_x is not None else max(0, (w - 1) // 2)
    my = margin_y if margin_y is not None else max(0, (h - 1) // 2)
    mx, my = min(mx, (w - 1) // 2), min(my, (h - 1) // 2)
    if box.pad is not None and box.text and not box.edges:
        # A stretch band that crosses the edge of the text's box widens that inset with the
        # picture's stretched size, and the text then gets ever less of a wider bar.
        left, top, right, bottom = box.pad
        if "x" in box.stretch and (mx < left < w - mx or mx < right < w - mx):
            raise BuildError("%s: the stretch columns from %d cross the text's insets %s" % (name, mx, box.pad))
        if "y" in box.stretch and box.y_edges is None and (my < top < h - my or my < bottom < h - my):
            raise BuildError("%s: the stretch rows from %d cross the text's insets %s" % (name, my, box.pad))
        if "y" in box.stretch and box.y_edges is not None and not top <= box.y_edges <= h - bottom - box.y_edges - 2:
            raise BuildError("%s: the stretch rows %d from the edges lie outside the content %s" %
                             (name, box.y_edges, box.pad))
    def bands(size, margin, edges=False):
        if box.edges or edges:
            return list(range(margin, margin + 2)) + list(range(size - margin - 2, size - margin))
        return list(range(margin, size - margin))
    if "x" in box.stretch:
        for x in bands(w, mx):
            px[1 + x, 0] = MARK
    if "y" in box.stretch:
        for y in (bands(h, box.y_edges, True) if box.y_edges is not None else bands(h, my)):
            px[0, 1 + y] = MARK
    if box.pad is not None:
        left, top, right, bottom = box.pad
        if left + right >= w or top + bottom >= h:
            raise BuildError("%s: content insets %s leave no content in %d x %d" % (name, box.pad, w, h))
        shadow = premultiplied(palette[box.shadow], MARKER_ALPHA) if box.shadow else MARK
        outline = premultiplied(palette[box.outline], MARKER_ALPHA) if box.outline else MARK
        for x in range(1 + left, 1 + w - right):
            px[x, h + 1] = MARK
        px[1 + left, h + 1] = shadow
        if box.icon_cols:
            first, end = box.icon_cols
            if not (0 <= first < end < left) or box.shadow:
                raise BuildError("%s: the icon columns %s must lie left of an unshadowed caption" %
                                 (name, box.icon_cols))
            for x in range(1 + first, 1 + end):
                px[x, h + 1] = MARK
            # Both runs begin opaque black: the caption's, being a later run, is the main
            # state, and the icon's, read first for the text colours, carries no shadow.
            px[1 + first, h + 1] = MARK
        if box.icon_rows:
            first, end = box.icon_rows
            if not (0 <= first < end < top):
                raise BuildError("%s: the icon rows %s must lie above the caption's" % (name, box.icon_rows))
            for y in range(1 + first, 1 + end):
                px[w + 1, y] = MARK
            px[w + 1, 1 + first] = outline
            # The caption's run begins opaque black: it is the main state.
            for y in range(1 + top, 1 + h - bottom):
                px[w + 1, y] = MARK
        else:
            for y in range(1 + top, 1 + h - bottom):
                px[w + 1, y] = MARK
            px[w + 1, 1 + top] = outline
    text = premultiplied(palette[text_key], MARKER_ALPHA) if text_key else (255, 255, 255, 255)
    positions = {"bl": (0, h + 1), "br": (w + 1, h + 1), "tr": (w + 1, 0), "tl": (0, 0)}
    for corner in box.corners():
        px[positions[corner]] = text
    return out
