#!/usr/bin/python3
"""The name query of kestrun-index against a brute-force search over the same names.

usage: name_query_oracle_test.py KESTRUN_INDEX WORKDIR

10,000 names from the wamerican, wngerman and wfrench word lists (some joined into two-word
names with a blank, a hyphen or an apostrophe), lower-cased with ICU's simple case mapping,
become one section. 1,000 seeded keypad patterns of 1 to 8 positions (each position accepts
a key's letters and digit, in both cases) are typed one position at a time and deleted back
again; at every step the entries found must be those whose names hold the pattern at a word
start (a name's start, or a character after a separator that is no separator itself, with a
whole trigram from there), each as often as it matches there for three positions or more and
once for one or two; and the characters that may follow must be the characters after those
matches (0 where a name ends), whenever the hints say they are complete. The prefix search
in roots mode must hand out the same entries, each once, those whose names begin with the
text first, with the same hints (for one or two positions the character after them within
the word start's trigram).
"""

import os
import random
import subprocess
import sys

import icu

DICTIONARIES = ["/usr/share/dict/american-english", "/usr/share/dict/ngerman", "/usr/share/dict/french"]
SEPARATORS = set(" ,:-&.\\/;\"'()")
KEYS = ["1 -'", "abc\u00e0\u00e2\u00e4\u00e1\u00e72", "def\u00e8\u00e9\u00ea\u00eb3", "ghi\u00ee\u00ef\u00ed4",
        "jkl5", "mno\u00f4\u00f6\u00f3\u00f16", "pqrs\u00df7", "tuv\u00f9\u00fb\u00fc\u00fa8", "wxyz\u00ff9"]
NAME_COUNT = 10000
PATTERN_COUNT = 1000


def lower(text):
    return "".join(chr(icu.Char.tolower(ord(c))) for c in text)


def units(text):
    """The name as the index stores it: UTF-16 code units (as one-unit strings), at most 64."""
    raw = text.encode("utf-16-be")
    return [raw[i:i + 2].decode("utf-16-be", errors="surrogatepass") for i in range(0, len(raw), 2)][:64]


def word_starts(name):
    starts = []
    for i in range(len(name)):
        if i + 3 > len(name):
            break
        if i == 0 or (name[i - 1] in SEPARATORS and name[i] not in SEPARATORS):
            starts.append(i)
    return starts


def make_names(rng):
    # Only the words chosen are lower-cased: the choices depend on the lists' lengths alone.
    lists = []
    for path in DICTIONARIES:
        with open(path, encoding="utf-8") as f:
            lists.append([line.strip() for line in f if line.strip()])
    names = []
    while len(names) < NAME_COUNT:
        words = rng.choice(lists)
        name = lower(rng.choice(words))
        if rng.random() < 0.3:
            name += rng.choice([" ", " ", "-", "'"]) + lower(rng.choice(words))
        names.append(name)
    return names


def key_of(c):
    for key in KEYS:
        if c in key:
            return key
    return c


def make_patterns(rng, names):
    patterns = []
    for k in range(PATTERN_COUNT):
        n = rng.randint(1, 8)
        if k % 2 == 0:
            # From a real word start, so that most of them find something.
            name = units(rng.choice(names))
            starts = [i for i in word_starts(name) if i + n <= len(name)] or [0]
            i = rng.choice(starts)
            patterns.append([key_of(c) for c in name[i:i + n]] or [rng.choice(KEYS)])
        else:
            patterns.append([rng.choice(KEYS[1:]) for _ in range(n)])
    return patterns


class Oracle:
    def __init__(self, records):
        # (id, name units, word starts), grouped by the character at the word start.
        self.by_first = {}
        for rid, name in records:
            for i in word_starts(name):
                self.by_first.setdefault(name[i], []).append((rid, name, i))
        # Typing a pattern and deleting it back asks for each of its prefixes twice.
        self.answers = {}
        # The word starts that hold a pattern, by pattern: a pattern's are those of the
        # pattern one position shorter that hold its last position too.
        self.holding = {}

    def run(self, positions):
        key = tuple(positions)
        if key not in self.answers:
            self.answers[key] = self.search(positions)
        return self.answers[key]

    def starts_holding(self, positions):
        """The (id, name, word start) of every word start whose name holds the pattern there."""
        key = tuple(positions)
        if key not in self.holding:
            n = len(positions)
            last = set(lower(positions[-1]))
            if n == 1:
                self.holding[key] = [start for c in last for start in self.by_first.get(c, [])]
            else:
                self.holding[key] = [(rid, name, i) for rid, name, i in self.starts_holding(positions[:-1])
                                     if i + n <= len(name) and name[i + n - 1] in last]
        return self.holding[key]

    def search(self, positions):
        """The entries found, the hints, the entries whose names begin with the text and,
        for one or two positions, the characters after them within each word start's
        trigram."""
        n = len(positions)
        found = []
        hints = set()
        at_start = set()
        short_hints = set()
        for rid, name, i in self.starts_holding(positions):
            found.append(rid)
            hints.add(0 if i + n == len(name) else ord(name[i + n]))
            if n < 3:
                short_hints.add(ord(name[i + n]))
            if i == 0:
                at_start.add(rid)
        if n <= 2:
            found = sorted(set(found))
            hints = short_hints
        else:
            found.sort()
        return found, sorted(hints), at_start


def run(args):
    result = subprocess.run(args, capture_output=True, text=True)
    if result.returncode != 0:
        raise SystemExit("%s failed: %s" % (" ".join(args), result.stderr))
    return result.stdout


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    tool, work = argv[1:]
    os.makedirs(work, exist_ok=True)
    rng = random.Random(75)
    names = make_names(rng)
    records = []
    names_file = os.path.join(work, "names.tsv")
    with open(names_file, "w", encoding="utf-8") as f:
        for k, name in enumerate(names):
            rid = 1000 + k
            f.write("\t".join([name, str(rid), "0", str(k % 5), "1033", str(k), str(k), "0"]) + "\n")
            if len(units(name)) >= 3:
                records.append((rid, units(name)))
    section = os.path.join(work, "names.bin")
    header = run([tool, "build", names_file, section, "--flags", "1"]).strip()
    patterns = make_patterns(rng, names)
    patterns_file = os.path.join(work, "patterns.tsv")
    with open(patterns_file, "w", encoding="utf-8") as f:
        for p in patterns:
            f.write("\t".join(p) + "\n")
    out = run([tool, "query", section, header, patterns_file]).splitlines()
    oracle = Oracle(records)
    line = 0
    steps = 0
    hinted = 0
    matched = 0
    for p in patterns:
        typed = [p[:n] for n in range(1, len(p) + 1)] + [p[:n] for n in range(len(p) - 1, 0, -1)]
        for positions in typed:
            r, h, q, pr, ph = out[line:line + 5]
            line += 5
            steps += 1
            ids = [int(x) for x in r.split()[1:]]
            want, hints, at_start = oracle.run(positions)
            label = "pattern %r" % positions
            if ids != want:
                missing = sorted(set(want) - set(ids))[:10]
                extra = sorted(set(ids) - set(want))[:10]
                raise SystemExit("%s: %d entries, %d wanted; missing %s, extra %s"
                                 % (label, len(ids), len(want), missing, extra))
            matched += len(ids) > 0
            # The prefix search: every entry once, those whose names begin with the text
            # first.
            prefix = [int(x) for x in pr.split()[1:]]
            if sorted(prefix) != sorted(set(want)):
                raise SystemExit("%s: prefix search gave %d entries (%d distinct), %d wanted"
                                 % (label, len(prefix), len(set(prefix)), len(set(want))))
            firsts = [x in at_start for x in prefix]
            if firsts != sorted(firsts, reverse=True):
                raise SystemExit("%s: prefix search gave a later word start before a name start" % label)
            prefix_hints = [int(x, 16) for x in ph.split()[1:]]
            if prefix_hints != hints:
                raise SystemExit("%s: prefix hints %s, wanted %s" % (label, prefix_hints, hints))
            if len(positions) >= 3:
                query_hints = [int(x, 16) for x in q.split()[1:]]
                if query_hints != hints:
                    raise SystemExit("%s: query hints %s, wanted %s" % (label, query_hints, hints))
                fields = h.split()
                if fields[1] == "1":
                    hinted += 1
                    got = [int(x, 16) for x in fields[2:]]
                    if got != hints:
                        raise SystemExit("%s: hints %s, wanted %s" % (label, got, hints))
    if line != len(out):
        raise SystemExit("%d lines printed, %d read" % (len(out), line))
    if matched < steps // 4 or hinted < steps // 8:
        raise SystemExit("too few steps found anything (%d) or had complete hints (%d) of %d"
                         % (matched, hinted, steps))
    print("%d steps agree, %d found entries, %d with complete hints" % (steps, matched, hinted))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
