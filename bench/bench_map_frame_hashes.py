#!/usr/bin/env python3
"""Compares the frame hashes two runs of bench_map_frame or bench_map_screen wrote with
KESTRUN_FRAME_HASHES=FILE: every frame of every case drawn in both runs must have the same
picture.

    bench_map_frame_hashes.py BEFORE AFTER

Each line of a file is "case frame hash". A frame drawn more than once within a run (a case
run again) must hash the same each time. The exit status is 0 when every case of BEFORE was
drawn in AFTER with the same pictures, 1 otherwise; the differing cases and frames are
listed.
"""

import sys


def read(path):
    frames = {}
    clashes = []
    with open(path) as f:
        for number, line in enumerate(f, 1):
            parts = line.split()
            if len(parts) != 3:
                sys.exit("%s:%d: not a 'case frame hash' line" % (path, number))
            key = (parts[0], int(parts[1]))
            if frames.setdefault(key, parts[2]) != parts[2]:
                clashes.append(key)
    return frames, clashes


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.split("\n\n")[1].strip())
    before, before_clashes = read(sys.argv[1])
    after, after_clashes = read(sys.argv[2])
    faults = []
    for name, clashes in ((sys.argv[1], before_clashes), (sys.argv[2], after_clashes)):
        for case, frame in clashes:
            faults.append("%s: %s frame %d drawn twice with different pictures" % (name, case, frame))
    cases = sorted({case for case, _ in before})
    for case in cases:
        keys = sorted(k for k in before if k[0] == case)
        missing = [k for k in keys if k not in after]
        differing = [k for k in keys if k in after and after[k] != before[k]]
        if missing:
            faults.append("%s: %d of %d frames not drawn after" % (case, len(missing), len(keys)))
        if differing:
            faults.append("%s: %d of %d frames differ (first: frame %d)" % (case, len(differing), len(keys),
                                                                             differing[0][1]))
    distinct = len(set(before.values()))
    print("%d cases, %d frames (%d distinct pictures) compared" % (len(cases), len(before), distinct))
    for fault in faults:
        print(fault)
    return 1 if faults or not before else 0


if __name__ == "__main__":
    sys.exit(main())
