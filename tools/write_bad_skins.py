#!/usr/bin/env python3
"""Writes damaged skin packages for the package reader's tests.

    write_bad_skins.py FOLDER                 the hand-made archives, one file per fault
    write_bad_skins.py --claim SIZE PACKAGE NAME
                                              patches the directory sizes of one entry
"""

import os
import struct
import sys


def local(name, data):
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, 10, 0, 0, 0, 0, 0, len(data), len(data), len(name), 0) + name + data


def central(name, size, offset, name_length=None):
    length = len(name) if name_length is None else name_length
    return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 10, 0, 0, 0, 0, 0, size, size, length, 0, 0, 0, 0, 0,
                       offset) + name


def end(count, size, offset):
    return struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, size, offset, 0)


def write_all(folder):
    def write(name, data):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)

    name, data = b"Font.ttf", b"x" * 16
    entry = local(name, data)
    write("short.qs2", b"PK\x05\x06" + b"\0" * 6)
    write("zero.qs2", end(0, 0, 0))
    directory = central(name, len(data), 0)
    write("past-end.qs2", entry + directory + end(1, len(directory), len(entry) + 1000))
    write("directory-too-long.qs2", entry + directory + end(1, len(directory) + 5000, len(entry)))
    directory = central(name, 0x200, 0xFFFFFF00)
    write("wrapping.qs2", entry + directory + end(1, len(directory), len(entry)))
    directory = central(name, 0xFFFFFFF0, 0)
    write("huge-entry.qs2", entry + directory + end(1, len(directory), len(entry)))
    directory = central(b"a" * 260, 0, 0)
    write("name-260.qs2", entry + directory + end(1, len(directory), len(entry)))
    directory = central(b"a" * 10, 0, 0, name_length=65535)
    write("name-65535.qs2", entry + directory + end(1, len(directory), len(entry)))
    directory = central(name, len(data), 0)
    write("count-beyond.qs2", entry + directory + end(40000, len(directory), len(entry)))


def claim(size, package, wanted):
    with open(package, "r+b") as f:
        data = bytearray(f.read())
        count, _, offset = struct.unpack_from("<HII", data, len(data) - 12)
        for _ in range(count):
            length, extra, comment = struct.unpack_from("<HHH", data, offset + 28)
            if bytes(data[offset + 46:offset + 46 + length]) == wanted.encode():
                struct.pack_into("<II", data, offset + 20, size, size)
                f.seek(0)
                f.write(data)
                return
            offset += 46 + length + extra + comment
    sys.exit("write_bad_skins.py: no entry " + wanted)


if __name__ == "__main__":
    if sys.argv[1] == "--claim":
        claim(int(sys.argv[2], 0), sys.argv[3], sys.argv[4])
    else:
        write_all(sys.argv[1])
