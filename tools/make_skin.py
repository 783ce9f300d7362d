#!/usr/bin/env python3
"""Writes the built-in skin package: a zip archive of stored entries without an archive
comment, holding the two fonts and their licence, the three keyboard layout files and one
layout folder per screen size with the day and night style texts, the pattern strip and
every picture the program names (night forms of the pictures whose colours change in
night/), drawn from the manifest in tools/skin.

    make_skin.py OUTPUT.qs2 --font REGULAR.ttf --bold BOLD.ttf [--licence FILE]
                 [--layouts 480x800x254,800x480x254] [--table ImageNames.def]
                 [--manifest RULES.py] [--describe FILE] [--omit NAME ...]

--omit leaves an entry out (for tests of broken packages): an entry path, or a file name
left out of every layout folder. --describe writes the form of every picture of every
layout: layout, name, form, natural width and height, stretch bits, state mode.
The build stops with a message naming the cause when a registered name matches no rule,
a rule matches no name, a bordered picture is under 3 x 3 pixels, a text colour lacks
contrast to its box, a name is too long or a font cannot be read."""

import argparse
import importlib.util
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from skin.names import BuildError, read_table  # noqa: E402
from skin.style import style_text as _style_text  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_TABLE = os.path.join(HERE, "..", "skin", "images", "ImageNames.def")
# The fonts' licence as Debian's fonts-dejavu-core states it.
DEFAULT_LICENCE = os.path.join(HERE, "skin", "dejavu-licence.txt")
DEFAULT_LAYOUTS = "480x800x254,800x480x254"


def style_text(night, layout=(480, 800)):
    """The style text of a variant (kept here for the tools and benchmarks that import it)."""
    return _style_text(night, layout)


def parse_layouts(text):
    layouts = []
    for part in text.split(","):
        try:
            width, height, resolution = (int(v) for v in part.strip().split("x"))
        except ValueError:
            raise BuildError("a layout is WIDTHxHEIGHTxRESOLUTION, not '%s'" % part)
        if width <= 0 or height <= 0 or resolution <= 0:
            raise BuildError("layout %s needs positive numbers" % part)
        layouts.append((width, height, resolution))
    if not layouts or len(set(layouts)) != len(layouts):
        raise BuildError("the layouts must be distinct and at least one: " + text)
    return layouts


def load_rules(path):
    if path is None:
        from skin import manifest
        return manifest.RULES, manifest.SYMBOLS
    spec = importlib.util.spec_from_file_location("skin_manifest_override", path)
    if spec is None:
        raise BuildError("cannot read the manifest " + path)
    module = importlib.util.module_from_spec(spec)
    try:
        spec.loader.exec_module(module)
    except (OSError, SyntaxError) as error:
        raise BuildError("cannot read the manifest %s: %s" % (path, error))
    from skin import manifest
    return module.RULES, getattr(module, "SYMBOLS", manifest.SYMBOLS)


def read_file(path, what):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as error:
        raise BuildError("cannot read the %s %s: %s" % (what, path, error))
    if not data:
        raise BuildError("the %s %s is empty" % (what, path))
    return data


def build(args):
    from skin import draw, families, forms, keyboards, pngfile, rules

    layouts = parse_layouts(args.layouts)
    table = read_table(args.table)
    rule_list, symbols = load_rules(args.manifest)
    names = sorted(set([name for name, _ in table] + families.names()))
    chosen = rules.assign(names, rule_list)
    palettes = {False: draw.DAY, True: draw.NIGHT}
    rules.audit(chosen, layouts)

    regular = read_file(args.font, "DejaVu font")
    bold = read_file(args.bold, "DejaVu bold font")
    licence = read_file(args.licence, "font licence")
    draw.set_fonts(args.font, args.bold)

    # Pictures of one rule that come out alike (same size, state and parameters) are drawn once.
    rendered = {}

    def picture(name, rule, layout, night):
        size = rule.natural_size(layout)
        state = draw.state_of(name)
        params = rule.picture_params(name, symbols)
        key = (id(rule), size, night, state, repr(sorted(params.items())))
        if key not in rendered:
            palette = palettes[night]
            image = draw.render(rule.recipe, size, palette, state, params)
            rendered[key] = pngfile.encode(forms.bordered(image, rule.form, rule.box, palette, name))
        return rendered[key]

    entries = [("Font.ttf", regular), ("FontBD.ttf", bold)]
    entries += sorted(keyboards.files().items())
    entries += [("licences/", None), ("licences/dejavu-fonts.txt", licence)]
    description = []
    for layout in layouts:
        folder = "%dx%dx%d/" % layout
        entries.append((folder, None))
        entries.append((folder + "brushes.png", pngfile.encode(draw.pattern_strip((64, 8), draw.DAY, "normal"))))
        entries.append((folder + "day.skin", style_text(False, layout[:2])))
        entries.append((folder + "night.skin", style_text(True, layout[:2])))
        night_entries = []
        for name in names:
            rule = chosen[name]
            if rule.form == "absent":
                continue
            day = picture(name, rule, layout, False)
            entries.append((folder + name, day))
            if rule.night:
                night = picture(name, rule, layout, True)
                # Only pictures whose colours change get a night form.
                if night != day:
                    night_entries.append((folder + "night/" + name, night))
            w, h = rule.natural_size(layout)
            bits, mode = rule.describe()
            description.append("%s %s %s %d %d %d %d" % (folder[:-1], name, rule.form, w, h, bits, mode))
        entries.append((folder + "night/", None))
        entries += night_entries

    omitted = set(args.omit)
    unused = set(omitted)
    kept = []
    for name, data in entries:
        base = name.rsplit("/", 1)[-1] if not name.endswith("/") else None
        if name in omitted or (base and base in omitted):
            unused.discard(name)
            unused.discard(base)
            continue
        kept.append((name, data))
    if unused:
        raise BuildError("--omit names no entry: " + ", ".join(sorted(unused)))

    from skin import package
    package.write(args.output, kept)
    if args.describe:
        temporary = args.describe + ".tmp"
        with open(temporary, "w", encoding="ascii") as f:
            f.write("\n".join(description) + "\n")
        os.replace(temporary, args.describe)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--font", required=True)
    parser.add_argument("--bold", required=True)
    parser.add_argument("--licence", default=DEFAULT_LICENCE)
    parser.add_argument("--layouts", default=DEFAULT_LAYOUTS)
    parser.add_argument("--table", default=DEFAULT_TABLE)
    parser.add_argument("--manifest")
    parser.add_argument("--describe")
    parser.add_argument("--omit", action="append", default=[])
    args = parser.parse_args()
    try:
        build(args)
    except BuildError as error:
        sys.exit("make_skin.py: " + str(error))
    except ImportError as error:
        sys.exit("make_skin.py: %s (the generator needs python3-pil)" % error)


if __name__ == "__main__":
    main()
