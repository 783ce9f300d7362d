#!/usr/bin/python3
"""The render tool's refusals: a file no reader opens, or one a reader refuses, ends the tool
with exit code 1, no picture and a message that names the file, the format it was taken for
and what is wrong. The IMG of tests/fixtures/osm/town.osm is made by mkgmap once in the build and
cut short or damaged. Exit code 77 (skipped) when mkgmap is not installed.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import town_img

SKIP = 77


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--osm", required=True)
    town_img.add_argument(parser)
    args = parser.parse_args()
    if not town_img.available(args):
        print("mkgmap is not installed: skipped")
        return SKIP
    work = tempfile.mkdtemp(prefix="kestrun-render-refusals-")
    failures = []
    try:
        img_path = town_img.make(args, work)
        if img_path is None:
            return 1
        with open(img_path, "rb") as f:
            img = f.read()
        # A block size exponent of 30: blocks larger than the file.
        huge_blocks = bytearray(img)
        huge_blocks[97], huge_blocks[98] = 15, 15
        cases = [
            ("header only.img", img[:100], "IMG: the block size is larger than the file"),
            ("huge blocks.img", bytes(huge_blocks), "IMG: the block size is larger than the file"),
            ("cut.img", img[:5000], "IMG: a sub-file starts past the end of the file"),
            ("notes.img", b"not a map at all\n" * 40, "no reader opens this map format"),
            ("empty.qm2", b"", "no reader opens this map format"),
        ]
        for name, data, expected in cases:
            path = os.path.join(work, name)
            with open(path, "wb") as f:
                f.write(data)
            out = os.path.join(work, name + ".png")
            result = subprocess.run([args.tool, path, "--centre", "48.2,11.6", "--out", out],
                                    capture_output=True, text=True)
            message = result.stderr.strip()
            if result.returncode != 1 or os.path.exists(out):
                failures.append("%s: exit %d, picture %s" % (name, result.returncode, os.path.exists(out)))
            if name not in message or expected not in message:
                failures.append("%s: %r does not name the file and say %r" % (name, message, expected))
        missing = os.path.join(work, "missing.img")
        result = subprocess.run([args.tool, missing, "--centre", "48.2,11.6", "--out", missing + ".png"],
                                capture_output=True, text=True)
        if result.returncode != 1 or "missing.img" not in result.stderr:
            failures.append("missing file: exit %d, %r" % (result.returncode, result.stderr))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL " + f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
