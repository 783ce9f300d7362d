"""The keyboard layout files: version 4 files of layout records with keys, sheets and
keyboard height rules."""

import struct

MAGIC = 0x4452424B
VERSION = 4
SHEET = "Qwerty v3"

# Key kinds the keyboards act on.
CHARACTER, BACKSPACE, NEW_LINE, LEFT, RIGHT, ACCEPT = 1, 3, 4, 9, 10, 11
NEXT_LANGUAGE, SYMBOLS, CAPS_LOCK, FIELD_SWITCH, SPACER = 16, 17, 18, 20, 21
# Record types.
PLAIN, IMAGE, FIXED = 0, 1, 2

# Height rules: exact screen sizes first, then by aspect (width * 100 / height).
HEIGHT_RULES = [(0, 480, 800, 45), (0, 800, 480, 58), (60, 0, 0, 45), (166, 0, 0, 58)]

LETTERS = {
    0x0409: ["qwertyuiop", "asdfghjkl", "zxcvbnm"],
    0x0419: ["\u0439\u0446\u0443\u043a\u0435\u043d\u0433\u0448\u0449\u0437\u0445",
             "\u0444\u044b\u0432\u0430\u043f\u0440\u043e\u043b\u0434\u0436\u044d",
             "\u044f\u0447\u0441\u043c\u0438\u0442\u044c\u0431\u044e"],
}
# Alternatives offered on a long press, by first character.
ALTERNATIVES = {
    "e": "e\u00e9\u00e8\u00ea\u00eb", "a": "a\u00e0\u00e1\u00e2\u00e4", "u": "u\u00fa\u00f9\u00fb\u00fc",
    "o": "o\u00f3\u00f2\u00f4\u00f6", "i": "i\u00ed\u00ec\u00ee\u00ef", "c": "c\u00e7", "n": "n\u00f1",
    "s": "s\u00df", "\u0435": "\u0435\u0451", "\u044c": "\u044c\u044a",
}
SYMBOL_ROWS = ["1234567890", "-/:;()&@\"", ".,?!'#%+="]
DIGITS = ["123", "456", "789"]


def string(text):
    units = text.encode("utf-16-le")
    if len(units) // 2 > 255:
        raise ValueError("keyboard text longer than 255 units")
    return struct.pack("<B", len(units) // 2) + units


class Layout:
    def __init__(self, set_kind, language, case_mode, sheet_name):
        self.header = (set_kind, language, case_mode, sheet_name)
        self.keys = []      # (record type, kind, text, caption, label)
        self.sheets = []    # [rows of [(key index or -1, width, height)]]

    def key(self, kind, text="", caption="", record=PLAIN, label=""):
        self.keys.append((record, kind, text, caption, label))
        return len(self.keys) - 1

    def char(self, ch, upper=False):
        text = ALTERNATIVES.get(ch, ch)
        if upper:
            text = text.upper()
        # A key with alternatives shows its first character, not all of them.
        caption = text[0] if len(text) > 1 else ""
        return self.key(CHARACTER, text, caption, PLAIN, text[1:])

    def encode(self):
        set_kind, language, case_mode, sheet_name = self.header
        out = bytearray(struct.pack("<BHB", set_kind, language, case_mode) + string(sheet_name))
        out += struct.pack("<H", len(self.keys))
        for record, kind, text, caption, label in self.keys:
            out += struct.pack("<BB", record, kind) + string(text) + string(caption)
            if record == PLAIN:
                out += string(label)
        out += struct.pack("<H", len(self.sheets))
        for rows in self.sheets:
            out += struct.pack("<H", len(rows))
            for cells in rows:
                out += struct.pack("<H", len(cells))
                for index, width, height in cells:
                    out += struct.pack("<I", 0xFFFFFFFF if index < 0 else index)
                    out += struct.pack("<Bf", 1, width) if width != 1.0 else b"\0"
                    out += struct.pack("<Bf", 1, height) if height != 1.0 else b"\0"
        out += struct.pack("<H", len(HEIGHT_RULES))
        for aspect, width, height, percent in HEIGHT_RULES:
            out += struct.pack("<i", aspect)
            if aspect == 0:
                out += struct.pack("<ii", width, height)
            out += struct.pack("<i", percent)
        return bytes(out)


def cells(indices, width=1.0):
    return [(i, width, 1.0) for i in indices]


def text_layout(set_kind, language, case_mode, sheet_name, rows, upper=False):
    """Letters or symbols in three rows with the function keys around them; a tall sheet
    (four rows) and a wide one (three rows, the function keys at the row ends)."""
    layout = Layout(set_kind, language, case_mode, sheet_name)
    letters = [[layout.char(ch, upper) for ch in row] for row in rows]
    # The switching keys get their captions from the keyboard ("cl", "12", the language).
    shift = layout.key(CAPS_LOCK)
    back = layout.key(BACKSPACE, caption="\u232b", record=FIXED)
    switch = layout.key(SYMBOLS)
    language_key = layout.key(NEXT_LANGUAGE)
    space = layout.key(CHARACTER, " ", "sp", IMAGE)
    enter = layout.key(NEW_LINE, caption="\u21b5", record=FIXED)
    accept = layout.key(ACCEPT, caption="\u2713", record=FIXED)
    widest = max(len(row) for row in rows)

    def padded(row):
        gap = (widest - len(row)) / 2.0
        return ([(-1, gap, 1.0)] if gap else []) + cells(row) + ([(-1, gap, 1.0)] if gap else [])

    tall = [padded(letters[0]), padded(letters[1]),
            [(shift, 1.5, 1.0)] + cells(letters[2]) + [(back, 1.5, 1.0)],
            [(switch, 1.5, 1.0), (language_key, 1.0, 1.0), (space, widest - 5.0, 1.0), (enter, 1.0, 1.0),
             (accept, 1.5, 1.0)]]
    wide = [cells(letters[0]) + [(back, 1.5, 1.0)],
            [(switch, 1.0, 1.0)] + cells(letters[1]) + [(enter, 1.5, 1.0)],
            [(shift, 1.0, 1.0)] + cells(letters[2]) + [(language_key, 1.0, 1.0), (space, 2.0, 1.0),
                                                     (accept, 1.5, 1.0)]]
    layout.sheets = [tall, wide]
    return layout


def cellular_layout():
    """The phone keypad of the search panel: digits with their letters."""
    layout = Layout(1, 0, 2, "Cellular")
    texts = ["1", "abc2", "def3", "ghi4", "jkl5", "mno6", "pqrs7", "tuv8", "wxyz9"]
    keys = [layout.key(CHARACTER, text, text[-1] if len(text) > 1 else "", PLAIN, text[:-1]) for text in texts]
    zero = layout.key(CHARACTER, " 0", "0", PLAIN, "")
    back = layout.key(BACKSPACE, caption="\u232b", record=FIXED)
    accept = layout.key(ACCEPT, caption="\u2713", record=FIXED)
    layout.sheets = [[cells(keys[0:3]), cells(keys[3:6]), cells(keys[6:9]), cells([back, zero, accept])],
                     [cells(keys[0:3]) + [(back, 1.0, 1.0)], cells(keys[3:6]) + [(zero, 1.0, 1.0)],
                      cells(keys[6:9]) + [(accept, 1.0, 1.0)]]]
    return layout


def number_layout(set_kind):
    """Digit entry (kind 2) and the coordinate entry (kind 3, with the field switch and the
    hemisphere letters)."""
    layout = Layout(set_kind, 0, 0, "")
    digits = [[layout.char(ch) for ch in row] for row in DIGITS]
    zero = layout.char("0")
    point = layout.char(".")
    minus = layout.char("-")
    back = layout.key(BACKSPACE, caption="\u232b", record=FIXED)
    accept = layout.key(ACCEPT, caption="\u2713", record=FIXED)
    left = layout.key(LEFT, caption="\u2190", record=FIXED)
    right = layout.key(RIGHT, caption="\u2192", record=FIXED)
    if set_kind == 3:
        degree = layout.char("\u00b0")
        minute = layout.char("'")
        hemispheres = [layout.key(CHARACTER, ch, "", PLAIN, "") for ch in "NSEW"]
        field = layout.key(FIELD_SWITCH, record=IMAGE)
        rows = [cells(digits[0]) + cells([hemispheres[0], hemispheres[1]]),
                cells(digits[1]) + cells([hemispheres[2], hemispheres[3]]),
                cells(digits[2]) + cells([degree, minute]),
                cells([point, zero, minus]) + cells([left, right]),
                [(field, 2.0, 1.0), (back, 1.5, 1.0), (accept, 1.5, 1.0)]]
        wide = [cells(digits[0]) + cells([hemispheres[0], hemispheres[1], degree, back]),
                cells(digits[1]) + cells([hemispheres[2], hemispheres[3], minute, left]),
                cells(digits[2]) + cells([point, zero, minus, right]),
                [(field, 3.0, 1.0), (accept, 4.0, 1.0)]]
    else:
        rows = [cells(digits[0]) + [(back, 1.0, 1.0)], cells(digits[1]) + [(left, 1.0, 1.0)],
                cells(digits[2]) + [(right, 1.0, 1.0)], cells([minus, zero, point]) + [(accept, 1.0, 1.0)]]
        wide = [cells(digits[0]) + cells([minus, back]), cells(digits[1]) + cells([zero, left]),
                cells(digits[2]) + cells([point, right]), [(accept, 5.0, 1.0)]]
    layout.sheets = [rows, wide]
    return layout


def encode_file(layouts):
    return struct.pack("<IIH", MAGIC, VERSION, len(layouts)) + b"".join(layout.encode() for layout in layouts)


def files():
    """{file name: bytes} of the three layout files."""
    alpha, search = [], []
    for language in (0x0409, 0x0419):
        rows = LETTERS[language]
        alpha += [text_layout(0, language, 0, SHEET, rows), text_layout(0, language, 1, SHEET, rows, True)]
        search += [text_layout(1, language, 0, SHEET, rows)]
    alpha.append(text_layout(0, 0xFFFF, 0, "", SYMBOL_ROWS))
    search.append(text_layout(1, 0xFFFF, 0, "", SYMBOL_ROWS))
    search.append(cellular_layout())
    other = [number_layout(2), number_layout(3)]
    return {
        "kbrd_layouts_alpha.dat": encode_file(alpha),
        "kbrd_layouts_search.dat": encode_file(search),
        "kbrd_layouts_other.dat": encode_file(other),
    }
