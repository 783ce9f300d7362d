#!/usr/bin/python3
"""The skin generator's disabled pictures: every disabled text box of the manifest ("_d"
names), drawn day and night by the generator's own recipes, carries the palette's disabled
text colour at 4.5:1 or more to its middle, and by night stays about as dark as the enabled
box (not a light grey among dark boxes); and the contrast check refuses a disabled box
that would show light text on a light grey, as the night skin once did (the night panel
pulled towards the day's light grey)."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from skin import draw, families, forms, manifest, rules  # noqa: E402
from skin.names import BuildError, read_table  # noqa: E402

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "skin", "images", "ImageNames.def")

LAYOUT = (480, 800)


def marker_colour(picture, box, palette, name):
    """The text colour the corners of the bordered picture carry, as the reader decodes it."""
    out = forms.bordered(picture, "box", box, palette, name)
    corner = {"bl": (0, out.height - 1), "br": (out.width - 1, out.height - 1), "tr": (out.width - 1, 0),
              "tl": (0, 0)}[box.corners()[0]]
    r, g, b, a = out.getpixel(corner)
    return tuple((((c * (a + 1)) >> 8) * 255 // a) & 0xFF for c in (r, g, b))


def main():
    draw.set_fonts("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                   "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf")
    failures = []
    checked = 0
    every = set([name for name, _ in read_table(TABLE)] + families.names())
    chosen = rules.assign(sorted(every), manifest.RULES)
    for name in sorted(n for n in every if n.endswith("_d.png")):
        rule = chosen[name]
        if rule.form != "box" or rule.box.text != "text" or rule.box.pad is None:
            continue
        for night, palette in ((False, draw.DAY), (True, draw.NIGHT)):
            size = rule.natural_size(LAYOUT)
            picture = draw.render(rule.recipe, size, palette, "disabled",
                                  rule.picture_params(name, manifest.SYMBOLS))
            try:
                colour = marker_colour(picture, rule.box, palette, name)
            except BuildError as error:
                failures.append("%s (%s): %s" % (name, "night" if night else "day", error))
                continue
            checked += 1
            # By night a disabled box stays about as dark as the enabled one: a light grey
            # box among dark ones leaves the light text little to stand out from.
            normal = draw.render(rule.recipe, size, palette, "normal", rule.picture_params(name, manifest.SYMBOLS))
            left, top, right, bottom = rule.box.pad
            middle = (left + (size[0] - left - right) // 2, top + (size[1] - top - bottom) // 2)
            lift = forms.contrast(picture.getpixel(middle)[:3], normal.getpixel(middle)[:3])
            if night and lift > 1.5 and forms.luminance(picture.getpixel(middle)[:3]) > \
                    forms.luminance(normal.getpixel(middle)[:3]):
                failures.append("%s (night): the disabled box is %.2f:1 lighter than the enabled one" % (name, lift))
            if colour != palette["disabled_text"]:
                failures.append("%s (%s): text colour %s, not the disabled text colour %s" %
                                (name, "night" if night else "day", colour, palette["disabled_text"]))
    if checked == 0:
        failures.append("no disabled text box among the generator's pictures")
    # The fault the check exists for: the night skin's light text on its panel pulled to a
    # light grey, a contrast of about 2:1.
    box = forms.Box(stretch="xy", margin=8, pad=(8, 6, 8, 6), text="text")
    light = dict(draw.NIGHT, disabled_grey=0xC0, disabled_text=draw.NIGHT["text"])
    picture = draw.render("panel", (32, 32), light, "disabled", {"fill": "panel", "edge": "edge", "radius": 6})
    try:
        forms.bordered(picture, "box", box, light, "np_row_d.png")
        failures.append("light text on a light grey disabled box was not refused")
    except BuildError as error:
        if "disabled_text" not in str(error):
            failures.append("the refusal does not name the disabled text colour: %s" % error)
    print("%d disabled text boxes checked" % checked)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
