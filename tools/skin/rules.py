"""Rules of the manifest and how names find them: the first rule whose pattern matches a
name decides the picture's form, size, marker border and recipe."""

import fnmatch
import re

from .forms import Box, STATE_NONE
from .names import BuildError

FORMS = ("absent", "plain", "icon", "box")


class Rule:
    def __init__(self, pattern, form, size=None, recipe=None, box=None, night=True, symbol=None, **params):
        if form not in FORMS:
            raise BuildError("rule %s: unknown form %s" % (pattern, form))
        self.pattern = pattern
        self.form = form
        self.size = size            # (w, h) natural size, or "screen"
        self.recipe = recipe
        self.box = box if box is not None else Box(stretch="", pad=None)
        self.night = night          # a night form is written
        self.symbol = symbol        # "auto": chosen from the name's words
        self.params = params
        self._regex = re.compile(fnmatch.translate(pattern))
        if form != "absent" and size is None:
            raise BuildError("rule %s: no natural size" % pattern)

    def matches(self, name):
        return self._regex.match(name) is not None

    def natural_size(self, layout):
        if self.size == "screen":
            return layout[0], layout[1]
        if callable(self.size):
            return self.size(layout)
        return self.size

    def picture_params(self, name, symbols):
        params = dict(self.params)
        if self.symbol == "auto":
            params["symbol"] = symbol_for(name, symbols)
        elif self.symbol is not None:
            params["symbol"] = self.symbol
        for key, value in list(params.items()):
            if callable(value):
                params[key] = value(name)
        return params

    def describe(self):
        box = self.box
        bits = box.bits() if self.form == "box" else 0
        mode = box.state_mode() if self.form == "box" else STATE_NONE
        return bits, mode


def symbol_for(name, symbols):
    """The DejaVu symbol of the first keyword (a word of the table) found in the name."""
    stem = re.sub(r"(_p|_d|_sel|_selected|_active)?\.png$", "", name)
    padded = "_" + re.sub(r"[-.]", "_", stem) + "_"
    for words, symbol in symbols:
        for word in words.split():
            if "_" + word + "_" in padded:
                return symbol
    return "\u25cf"


def assign(names, rules):
    """{name: rule} by first match; stops at a name no rule takes or a rule that takes none."""
    chosen = {}
    used = set()
    for name in names:
        for index, rule in enumerate(rules):
            if rule.matches(name):
                chosen[name] = rule
                used.add(index)
                break
        else:
            raise BuildError("no rule of the manifest matches the picture %s" % name)
    for index, rule in enumerate(rules):
        if index not in used:
            raise BuildError("the manifest rule %s matches no picture" % rule.pattern)
    return chosen


def audit(chosen, layouts):
    """Refuses bordered pictures under 3 x 3 before anything is drawn. Text colours are
    checked against the drawn box (forms.bordered)."""
    for name, rule in chosen.items():
        if rule.form in ("icon", "box"):
            for layout in layouts:
                w, h = rule.natural_size(layout)
                if w + 2 < 3 or h + 2 < 3:
                    raise BuildError("%s: the rule %s puts a border on a picture of %d x %d, under 3 x 3" %
                                     (name, rule.pattern, w + 2, h + 2))
