#!/usr/bin/env python3
"""A reading of the voice-rules script language of its own, as a reference for the
program's: it parses a script and says the sample names of each message.

    voice_rules_reference.py SCRIPT MESSAGES OUT [FALLBACK]

MESSAGES holds one message a line, eight decimal numbers: msg type exit_num to_ramp then
wtype dist speed. OUT gets one line a message: its sample names joined by blanks (an
empty line when no rule matches). The script's first stray character ends it. When the
script is missing or fails, the FALLBACK script is read on top of what it gave: its rules
after those, its blocks in place of those of the same name.

Block references nest at most 32 deep, the program's guard against blocks that refer to
each other in a cycle."""

import sys

MSG = {"left": 1, "right": 2, "keep_left": 4, "keep_right": 8, "sharp_left": 16, "sharp_right": 32,
       "uleft": 64, "uright": 128, "onroundabout": 256, "follow": 1024, "warning": 2048}
TYPE = {"short": 1, "normal": 2, "long": 4, "additional": 8}
WTYPE = {"speed_control": 1, "speed_limit": 2, "sleeping_policeman": 4, "bad_road": 8, "bad_turn": 16,
         "bad_crossing": 32, "other_warning": 64, "pedestrian_crossing": 256}
THEN = {"no": 1, "before": 2, "after": 4}
VALUES = {"msg": MSG, "type": TYPE, "wtype": WTYPE, "then": THEN}
KEYWORDS = ("msg", "type", "wtype", "then", "exit_num", "to_ramp", "dist", "speed", "header")
WORD_START = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_"
WORD = WORD_START + "0123456789-"
ESCAPES = {"a": "\a", "b": "\b", "f": "\f", "n": "\n", "r": "\r", "t": "\t", "v": "\v"}


class SyntaxFault(Exception):
    pass


def tokens(text):
    """(kind, text, value) of each token: word, number, string, char; stray at the first
    character that belongs to none."""
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c in " \t\r\n":
            i += 1
        elif text.startswith("//", i):
            while i < n and text[i] not in "\r\n":
                i += 1
        elif c.isdigit() and c.isascii() or (c == "-" and i + 1 < n and text[i + 1].isdigit()
                                             and text[i + 1].isascii()):
            j = i + 1 if c == "-" else i
            if text.startswith("0x", j):
                k = j + 2
                while k < n and text[k] in "0123456789abcdefABCDEF":
                    k += 1
                value = int(text[j + 2:k] or "0", 16)
            else:
                k = j
                while k < n and text[k].isdigit() and text[k].isascii():
                    k += 1
                value = int(text[j:k])
            value = -value if c == "-" else value
            value = (value + 2 ** 31) % 2 ** 32 - 2 ** 31
            yield ("number", text[i:k], value)
            i = k
        elif c in WORD_START:
            k = i
            while k < n and text[k] in WORD:
                k += 1
            yield ("word", text[i:k], None)
            i = k
        elif c in "\"'":
            k, out = i + 1, []
            while k < n and text[k] != c and text[k] not in "\r\n":
                if text[k] == "\\" and k + 1 < n:
                    e = text[k + 1]
                    if e in ESCAPES:
                        out.append(ESCAPES[e])
                        k += 2
                    elif e in "01234567":
                        most = 3 if e in "0123" else 2
                        m = k + 1
                        while m < n and m < k + 1 + most and text[m] in "01234567":
                            m += 1
                        out.append(chr(int(text[k + 1:m], 8)))
                        k = m
                    else:
                        out.append(e)
                        k += 2
                else:
                    out.append(text[k])
                    k += 1
            if k < n and text[k] == c:
                k += 1
            yield ("string", "".join(out), None)
            i = k
        elif c in ",;={}|->":
            yield ("char", c, None)
            i += 1
        else:
            yield ("stray", c, None)
            return


class Symbols:
    """The symbols of the script: (kind, text, value), the kind a keyword's name, "value:msg"
    and the like for value words, or one of number, string, boolean, identifier, dist_name,
    speed_name, assign, at_least, arrow, the punctuation's own character, stray, end."""

    def __init__(self, text):
        self.tokens = tokens(text)
        self.pushed = None
        self.current = ("stray", "", None)

    def token(self):
        if self.pushed:
            token, self.pushed = self.pushed, None
            return token
        return next(self.tokens, ("end", "", None))

    def advance(self):
        kind, text, value = self.token()
        self.last = (kind, text, value)
        if kind == "word":
            low = text.lower()
            if low in ("true", "false"):
                self.current = ("boolean", text, low == "true")
            elif low in KEYWORDS:
                self.current = (low, text, None)
            else:
                for key, words in VALUES.items():
                    if low in words:
                        self.current = ("value:" + key, text, words[low])
                        break
                else:
                    if text.startswith("dist_"):
                        self.current = ("dist_name", text, None)
                    elif text.startswith("speed_"):
                        self.current = ("speed_name", text, None)
                    else:
                        self.current = ("identifier", text, None)
        elif kind in ("number", "string"):
            self.current = (kind, text, value)
        elif kind == "char":
            if text == "-":
                if self.token()[1] != ">":
                    raise SyntaxFault("Unexpected symbol (expect '>' after '-').")
                self.current = ("arrow", "->", None)
            elif text == ">":
                if self.token()[1] != "=":
                    raise SyntaxFault("Unexpected symbol (expect '=' after '>').")
                self.current = ("at_least", ">=", None)
            else:
                self.current = ({"=": "assign"}.get(text, text), text, None)
        else:
            self.current = (kind, text, None)
        return self.current[0] not in ("stray", "end")

    def again(self):
        self.pushed = self.last

    @property
    def kind(self):
        return self.current[0]

    def expect(self, kind, fault="Unexpected symbol."):
        if self.kind != kind:
            raise SyntaxFault(fault)
        text, value = self.current[1], self.current[2]
        self.advance()
        return text, value


def condition(s):
    kind = s.kind
    if kind in VALUES:
        s.advance()
        s.expect("assign")
        mask = 0
        while s.kind == "value:" + kind:
            mask |= s.current[2]
            s.advance()
            if s.kind == "|":
                s.advance()
        return ("mask", kind, mask)
    if kind == "exit_num":
        s.advance()
        s.expect("assign")
        return ("exit", s.expect("number")[1])
    if kind == "to_ramp":
        s.advance()
        s.expect("assign")
        return ("ramp", s.expect("boolean")[1])
    raise SyntaxFault("Expect condition here.")


def rule(s):
    """A rule from the current symbol up to its semicolon (left current)."""
    conditions = []
    if s.kind != "arrow":
        conditions.append(condition(s))
        while s.kind == ",":
            s.advance()
            conditions.append(condition(s))
    s.expect("arrow")
    outputs = []
    while s.kind != ";":
        if s.kind == "string":
            outputs.append(("name", s.current[1]))
        elif s.kind in ("identifier", "dist", "speed", "dist_name", "speed_name"):
            outputs.append(("block", s.current[1]))
        else:
            raise SyntaxFault("Unexpected symbol. (Miss semicolon?)")
        s.advance()
    return (conditions, outputs)


def table(s, kind):
    name = s.current[1]
    s.advance()
    s.expect("{")
    entries = []
    while s.kind != "}":
        s.expect(kind)
        s.expect("at_least")
        threshold = s.expect("number")[1]
        if s.kind != "arrow":
            raise SyntaxFault("Unexpected symbol.")
        s.advance()
        names = []
        while s.kind != ";":
            names.append(s.expect("string")[0])
        s.advance()
        entries.append((threshold, names))
    return name, ("table", kind, entries)


def block(s):
    name = s.expect("identifier")[0]
    s.expect("{")
    rules = []
    while s.kind != "}":
        rules.append(rule(s))
        s.advance()
    return name, ("rules", rules)


def parse(text, script):
    """Adds the top-level rules and blocks of text to script; raises SyntaxFault after
    keeping what came before."""
    s = Symbols(text)
    s.advance()
    if s.kind == "header":
        s.advance()
        s.expect("{")
        while s.kind != "}":
            if s.kind != "identifier":
                raise SyntaxFault("Unexpected symbol. (Miss semicolon?)")
            s.advance()
            s.expect("assign")
            s.expect("string", "Unexpected symbol. (String value expected)")
            if s.kind != ";":
                raise SyntaxFault("Unexpected symbol.")
            s.advance()
    else:
        s.again()
    while s.advance():
        if s.kind in ("msg", "type", "wtype", "then", "exit_num", "to_ramp"):
            script["rules"].append(rule(s))
        elif s.kind in ("dist", "dist_name"):
            name, b = table(s, "dist")
            script["blocks"][name] = b
        elif s.kind in ("speed", "speed_name"):
            name, b = table(s, "speed")
            script["blocks"][name] = b
        else:
            name, b = block(s)
            script["blocks"][name] = b


FIELD = {"msg": 0, "type": 1, "wtype": 5, "then": 4}


def holds(conditions, m):
    for c in conditions:
        if c[0] == "mask" and m[FIELD[c[1]]] & c[2] == 0:
            return False
        if c[0] == "exit" and m[2] != c[1]:
            return False
        if c[0] == "ramp" and m[3] != int(c[1]):
            return False
    return True


def say(script, outputs, m, depth=0):
    out = []
    for kind, name in outputs:
        if kind == "name":
            out.append(name)
        elif depth < 32 and name in script["blocks"]:
            out += produce(script, script["blocks"][name], m, depth + 1)
    return out


def produce(script, b, m, depth):
    if b[0] == "rules":
        for conditions, outputs in b[1]:
            if holds(conditions, m):
                return say(script, outputs, m, depth)
        return []
    entries = b[2]
    if not entries:
        return []
    v = m[6] if b[1] == "dist" else m[7]
    # The greatest threshold not above v, the first entry below them all (the tables
    # ascend).
    chosen = 0
    for i, (threshold, _) in enumerate(entries):
        if threshold <= v:
            chosen = i
    return entries[chosen][1]


def names(script, m):
    for conditions, outputs in script["rules"]:
        if holds(conditions, m):
            return say(script, outputs, m)
    return []


def read(path, script):
    with open(path, "rb") as f:
        parse(f.read().decode("utf-8"), script)


def main(argv):
    script = {"rules": [], "blocks": {}}
    try:
        read(argv[0], script)
    except (SyntaxFault, OSError, UnicodeDecodeError):
        if len(argv) > 3:
            try:
                read(argv[3], script)
            except SyntaxFault:
                pass
    with open(argv[1]) as f, open(argv[2], "w") as out:
        for line in f:
            if line.strip():
                out.write(" ".join(names(script, [int(x) for x in line.split()])) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
