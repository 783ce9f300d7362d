#!/usr/bin/python3
"""kestrun-index against the independent decoder and against Python's own sort.

usage: search_index_tool_test.py KESTRUN_INDEX SEARCH_INDEX_DUMP WORKDIR

Name lists come from the wamerican, wngerman and wfrench word lists, lower-cased with
ICU's simple case mapping. For every list and flag set the section that kestrun-index builds
is decoded by both readers, which must agree line by line, and the names that the cursors
walk must be Python's names sorted by UTF-16 code units, each with exactly its entries.
Atlas name indexes add their side table (item numbers, level words, flags, map indexes and
the records whose names are too short for the trie): the decoder reads it from the bytes
alone, and every record written comes back with all its fields. An update merges a new list
into an old section where their trigram groups meet and hands back the other old records.
"""

import functools
import os
import random
import subprocess
import sys

import icu

DICTIONARIES = ["/usr/share/dict/american-english", "/usr/share/dict/ngerman", "/usr/share/dict/french"]


def lower(text):
    return "".join(chr(icu.Char.tolower(ord(c))) for c in text)


def utf16_units(text):
    return len(text.encode("utf-16-be")) // 2


@functools.lru_cache(maxsize=None)
def word_list(path):
    with open(path, encoding="utf-8") as f:
        return tuple(line.strip() for line in f if line.strip())


def words(path, limit, rng):
    # The shuffle depends on the list's length alone, so only the words kept are lower-cased.
    names = list(word_list(path))
    rng.shuffle(names)
    return [lower(name) for name in names[:limit]]


def make_records(names, rng, rectangles, flag):
    records = []
    for i, name in enumerate(names):
        x, y = rng.randrange(0, 1 << 20), rng.randrange(0, 1 << 18)
        rec = [name, str(1000 + i), str(rng.randrange(0, 4)), str(rng.randrange(0, 40)),
               str(rng.choice([7, 3, 1031])), str(x), str(y), str(rng.randrange(0, 62))]
        if rectangles or flag:
            rec += [str(x), str(y), str(x + rng.randrange(0, 500)), str(y + rng.randrange(0, 500))]
        if flag:
            rec.append(str(rng.randrange(0, 2)))
        records.append(rec)
    return records


def run(args):
    result = subprocess.run(args, capture_output=True, text=True)
    if result.returncode != 0:
        raise SystemExit("%s failed: %s" % (" ".join(args), result.stderr))
    return result.stdout


def expected_names(records):
    """Names indexable (three units or more, cut to 64), in UTF-16 order, with their ids in
    language order (the builder's name order) and then input order."""
    groups = {}
    for rec in records:
        name = rec[0]
        units = name.encode("utf-16-be")
        if len(units) < 6:
            continue
        units = units[:128]
        groups.setdefault(units, []).append((int(rec[4]), len(groups.get(units, [])), rec[1]))
    lines = []
    for units in sorted(groups):
        ids = [r[2] for r in sorted(groups[units])]
        lines.append(units.decode("utf-16-be", errors="surrogatepass") + "\t" + " ".join(ids))
    return lines


def check(tool, decoder, work, label, records, flags, extra):
    names_file = os.path.join(work, label + ".tsv")
    section = os.path.join(work, label + ".bin")
    with open(names_file, "w", encoding="utf-8") as f:
        for rec in records:
            f.write("\t".join(rec) + "\n")
    header = run([tool, "build", names_file, section, "--flags", str(flags), "--extra", str(extra)]).strip()
    ours = run([tool, "dump", section, header, "--range", str(extra)]).splitlines()
    theirs = run([decoder, section, header, "--range", str(extra)]).splitlines()
    if ours != theirs:
        for i, (a, b) in enumerate(zip(ours, theirs)):
            if a != b:
                raise SystemExit("%s: line %d differs:\n  ours   %s\n  python %s" % (label, i, a, b))
        raise SystemExit("%s: %d lines against %d" % (label, len(ours), len(theirs)))
    walked = run([tool, "names", section, header, "--range", str(extra)]).splitlines()
    wanted = expected_names(records)
    if walked != wanted:
        for i, (a, b) in enumerate(zip(walked, wanted)):
            if a != b:
                raise SystemExit("%s: name %d: walked %r, wanted %r" % (label, i, a, b))
        raise SystemExit("%s: %d names walked, %d wanted" % (label, len(walked), len(wanted)))
    # Every node's entries form one range inside the section's entries.
    entries = int(ours[0].split()[5])
    for line in ours:
        if line.startswith("node "):
            first, count = int(line.split()[3]), int(line.split()[4])
            if count == 0 or first + count > entries:
                raise SystemExit("%s: node range %s" % (label, line))
    print("%s: %d names, %d lines agree" % (label, len(wanted), len(ours)))


def units_of(name):
    return name.encode("utf-16-be")[:128]


def check_update(tool, decoder, work, label, older, newer, extra):
    """An update of the section of the older records with the newer ones: the section holds
    the newer records and the older ones of the trigram groups they meet; every other older
    record comes back carried over, with all its fields."""
    old_names = os.path.join(work, label + "-old.tsv")
    new_names = os.path.join(work, label + "-new.tsv")
    old_section = os.path.join(work, label + "-old.bin")
    section = os.path.join(work, label + ".bin")
    for path, records in [(old_names, older), (new_names, newer)]:
        with open(path, "w", encoding="utf-8") as f:
            for rec in records:
                f.write("\t".join(rec) + "\n")
    old_header = run([tool, "build", old_names, old_section, "--extra", str(extra)]).strip()
    header = run([tool, "update", old_section, old_header, new_names, section, "--extra", str(extra)]).strip()
    ours = run([tool, "dump", section, header, "--range", str(extra)]).splitlines()
    theirs = run([decoder, section, header, "--range", str(extra)]).splitlines()
    if ours != theirs:
        raise SystemExit("%s: the decoder and ours disagree on the updated section" % label)
    keys = {units_of(rec[0])[:6] for rec in newer if len(units_of(rec[0])) >= 6}
    merged = list(newer)
    carried = []
    for rec in older:
        if len(units_of(rec[0])) < 6:
            continue
        (merged if units_of(rec[0])[:6] in keys else carried).append(rec)
    walked = run([tool, "names", section, header, "--range", str(extra)]).splitlines()
    if sorted(walked) != sorted(expected_names(merged)):
        raise SystemExit("%s: %d names in the section, %d wanted" % (label, len(walked), len(expected_names(merged))))
    with open(section + ".carried", encoding="utf-8") as f:
        back = sorted(line.rstrip("\n").split("\t")[:8] for line in f)
    wanted = sorted([units_of(rec[0]).decode("utf-16-be", errors="surrogatepass")] + rec[1:8] for rec in carried)
    if back != wanted:
        missing = [r for r in wanted if r not in back][:3]
        raise SystemExit("%s: %d records carried over, %d wanted; not back: %r" % (label, len(back), len(wanted), missing))
    print("%s: %d merged, %d carried over" % (label, len(merged), len(carried)))


def make_atlas_records(names, rng, files):
    records = []
    for i, name in enumerate(names):
        x, y = rng.randrange(0, 1 << 24), rng.randrange(0, 1 << 23)
        records.append([name, str(rng.randrange(0, 1 << 26)), str(rng.randrange(0, 6)), str(rng.randrange(0, 1 << 16)),
                        str(rng.choice([7, 3, 1049, 65535])), str(x), str(y), str(rng.randrange(0, max(files, 1))),
                        str(rng.randrange(0, 1 << 32)), str(rng.randrange(0, 1 << 32)), str(rng.randrange(0, 3)),
                        str(x), str(y), str(x + rng.randrange(0, 900)), str(y + rng.randrange(0, 900))])
    return records


def check_atlas(tool, decoder, work, label, records, files):
    names_file = os.path.join(work, label + ".tsv")
    section = os.path.join(work, label + ".bin")
    with open(names_file, "w", encoding="utf-8") as f:
        for rec in records:
            f.write("\t".join(rec) + "\n")
    header = run([tool, "atlas-build", names_file, section, "--files", str(files)]).strip()
    ours = run([tool, "dump", section, header, "--range", str(files)]).splitlines()
    theirs = run([decoder, section, header, "--range", str(files)]).splitlines()
    if ours != theirs:
        for i, (a, b) in enumerate(zip(ours, theirs)):
            if a != b:
                raise SystemExit("%s: line %d differs:\n  ours   %s\n  python %s" % (label, i, a, b))
        raise SystemExit("%s: %d lines against %d" % (label, len(ours), len(theirs)))
    side = [line for line in ours if line.startswith("side")]
    shorts = sum(1 for rec in records if utf16_units(rec[0]) < 3)
    if not side or side[0].split()[3] != str(shorts):
        raise SystemExit("%s: side table %r, %d short names written" % (label, side[:1], shorts))
    back = [line.split("\t") for line in run([tool, "records", section, header, "--range", str(files)]).splitlines()]

    def cut(rec):
        units = rec[0].encode("utf-16-be")[:128]
        return [units.decode("utf-16-be", errors="surrogatepass")] + rec[1:]

    wanted = sorted(cut(rec) for rec in records)
    if sorted(back) != wanted:
        missing = [r for r in wanted if r not in back][:3]
        raise SystemExit("%s: %d records back of %d; not back: %r" % (label, len(back), len(wanted), missing))
    print("%s: %d records, %d lines agree" % (label, len(records), len(ours)))


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    tool, decoder, work = argv[1:]
    os.makedirs(work, exist_ok=True)
    rng = random.Random(74)
    cases = [
        # label, names, flags, extra maximum
        ("american-points", words(DICTIONARIES[0], 6000, rng), 1, 0),
        ("german-rectangles", words(DICTIONARIES[1], 6000, rng), 3, 61),
        ("french-flagged", words(DICTIONARIES[2], 6000, rng), 11, 1023),
        ("no-flags", words(DICTIONARIES[0], 500, rng), 0, 0),
        ("all-three", words(DICTIONARIES[0], 2000, rng) + words(DICTIONARIES[1], 2000, rng)
         + words(DICTIONARIES[2], 2000, rng), 1, 5),
        # Phrases: word starts after blanks, hyphens and parentheses, inside labels too.
        ("phrases", ["rue de la paix", "saint-jean-de-luz", "gare (nord)", "new york", "new yorker",
                     "ab", "abc", "abcd", "ab-c", "abd", "x" * 70, "x" * 64 + "y"], 1, 0),
        # 300 distinct characters: an alphabet past 256 entries.
        ("wide-alphabet", ["%s%s%s" % (chr(0x400 + i), chr(0x400 + (i * 7) % 300), chr(0x100 + i % 50))
                           for i in range(300)], 1, 0),
    ]
    for label, names, flags, extra in cases:
        records = make_records(names, rng, flags & 2, flags & 8)
        check(tool, decoder, work, label, records, flags, extra)
    atlas_cases = [
        # label, names, component maps
        ("atlas-german", words(DICTIONARIES[1], 3000, rng), 12),
        # Names of one and two units live in the side table alone; one map needs no map bits.
        ("atlas-short-names", ["a", "b", "\u00e9", "ab", "x\u00df", "rue", "rue", "x" * 70] + words(DICTIONARIES[2], 400, rng), 1),
        ("atlas-wide-maps", words(DICTIONARIES[0], 1500, rng), 4000),
    ]
    for label, names, files in atlas_cases:
        check_atlas(tool, decoder, work, label, make_atlas_records(names, rng, files), files)
    older = make_records(words(DICTIONARIES[1], 4000, rng) + ["x" * 70, "ab"], rng, False, False)
    newer = make_records(words(DICTIONARIES[1], 300, rng) + words(DICTIONARIES[2], 300, rng), rng, False, False)
    for i, rec in enumerate(newer):
        rec[1] = str(100000 + i)
    check_update(tool, decoder, work, "update-german", older, newer, 61)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
