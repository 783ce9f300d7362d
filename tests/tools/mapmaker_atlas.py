#!/usr/bin/env python3
"""kestrun-mapmaker --atlas over Debian's OSM extracts: one map an extract and the folder's
atlas index over all of them. Each map has its own product key (data stamp), the same when
made again; the program's atlas build takes every map, and the index the maker wrote is
current."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile


def stamps(folder):
    out = {}
    for name in sorted(os.listdir(folder)):
        if name.endswith(".qm2"):
            with open(os.path.join(folder, name), "rb") as f:
                out[name] = struct.unpack("<I", f.read(16)[12:16])[0]
    return out


def main():
    maker, atlas = sys.argv[1], sys.argv[2]
    extracts = [e for e in sys.argv[3:] if os.path.exists(e)]
    if len(extracts) < 2:
        print("skipped: fewer than two extracts installed")
        return 77
    work = tempfile.mkdtemp(prefix="mapmaker-atlas-")
    try:
        ok = True
        folder = os.path.join(work, "maps")
        subprocess.run([maker, "--quiet", "--atlas", folder, *extracts], check=True, stderr=subprocess.DEVNULL)
        first = stamps(folder)
        if len(first) != len(extracts) or len(set(first.values())) != len(first) or 0 in first.values():
            print("product keys not one a map: %s" % first)
            ok = False
        check = subprocess.run([atlas, "check", folder], capture_output=True, text=True).stdout.strip()
        if check != "current":
            print("the maker's index is not current: %s" % check)
            ok = False
        again = os.path.join(work, "again")
        subprocess.run([maker, "--quiet", "--atlas", again, *extracts], check=True, stderr=subprocess.DEVNULL)
        if stamps(again) != first:
            print("product keys differ between runs: %s, %s" % (first, stamps(again)))
            ok = False
        built = subprocess.run([atlas, "build", again], capture_output=True, text=True).stdout
        if "maps: %d" % len(extracts) not in built or "rejected" in built:
            print("the atlas build does not take every map: %s" % built.strip())
            ok = False
        print("%d maps, product keys %s: %s" % (len(first), sorted("%08x" % v for v in first.values()),
                                                 "ok" if ok else "FAILED"))
        return 0 if ok else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
