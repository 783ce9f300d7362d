"""Writes the odd voice-pack archives of the unpack tests into FOLDER.

Each archive holds "Good.spx" (b"good") first, then what its name says.
"""

import os
import sys
import zipfile


def info(name, method=zipfile.ZIP_STORED):
    entry = zipfile.ZipInfo(name)
    entry.compress_type = method
    return entry


def write(folder, name, entries):
    with zipfile.ZipFile(os.path.join(folder, name), "w") as z:
        z.writestr(info("Good.spx"), b"good")
        for entry, data in entries:
            z.writestr(info(entry), data)


def main():
    folder = sys.argv[1]
    write(folder, "dotdot.zip", [("..", b"x")])
    write(folder, "dotdot_folder.zip", [("a/..", b"x")])
    write(folder, "dot.zip", [("sub/.", b"x")])
    write(folder, "empty_last.zip", [("sub//", b"x")])
    write(folder, "control.zip", [("bad\x01name.spx", b"x")])
    write(folder, "newline.zip", [("bad\nname.spx", b"x")])
    write(folder, "long_251.zip", [("a" * 247 + ".spx", b"x")])
    write(folder, "long_252.zip", [("a" * 248 + ".spx", b"x")])
    write(folder, "case_twins.zip", [("Left.spx", b"first"), ("sub/LEFT.SPX", b"second")])
    write(folder, "nested.zip", [("x/y/Right.spx", b"right"), ("folder/", b"")])
    write(folder, "many.zip", [("f%d.spx" % i, b"x") for i in range(100000)])
    # 4,097 entries in all, one more than accepted.
    write(folder, "one_too_many.zip", [("f%d.spx" % i, b"x") for i in range(4096)])
    # A bomb: 513 MiB of zeros in well under a megabyte.
    with zipfile.ZipFile(os.path.join(folder, "bomb.zip"), "w") as z:
        z.writestr(info("Good.spx"), b"good")
        with z.open(info("zeros.spx", zipfile.ZIP_DEFLATED), "w", force_zip64=False) as out:
            block = bytes(1 << 20)
            for _ in range(513):
                out.write(block)


if __name__ == "__main__":
    main()
