#!/usr/bin/env python3
"""Lays out map folders for trying the atlas build and its currency check.

    make_map_folder.py MAPWRITER OUT LAYOUT [--atlas KESTRUN_ATLAS]

MAPWRITER is the fixture writer (tools/mapwriter); the maps are its test maps ("fakemap",
stamp 0x1000 + k) and its containers ("atlas ... container=V"). Layouts:

  plain       four maps side by side
  subatlas    two maps beside a sub-folder "sub" of three maps with an index of its own
              (built with --atlas)
  nested      a sub-folder atlas that holds a sub-folder atlas itself (built with --atlas)
  containers  a "*.qm3" (version 2) and a "*.qm7" (version 3) container side by side
  products    two versions of one product ("kestrun.alps" 3.1 and 3.2) in containers, the
              newer replacing the older, and a product requiring another
  stale       a folder whose index (built with --atlas) lacks its completion bit
  coverage    two routable own maps ("coveragemap") with two coverage polygons each, one
              drawing no background (header flag bit 26)

Product records follow the containers' offset tables; their texts are scrambled as the
readers expect: byte k stored as (plain + mask(k)) mod 256 with
mask(k) = 0xA5 + 31 k + byte (k mod 4) of the number + byte (k mod w) of each version
number, w the bytes the number needs.
"""
import argparse
import os
import struct
import subprocess
import sys


def width(value):
    return 1 if value < 0x100 else 2 if value < 0x10000 else 3 if value < 0x1000000 else 4


def scrambled(number, major, minor, text):
    plain = text.encode("utf-8")
    out = bytearray(struct.pack("<H", len(plain)))
    w0, w1 = width(major), width(minor)
    for k, byte in enumerate(plain):
        mask = 0xA5 + 31 * k + (number >> (8 * (k % 4))) + (major >> (8 * (k % w0))) + (minor >> (8 * (k % w1)))
        out.append((byte + mask) & 0xFF)
    return bytes(out)


def product_record(name, major, minor, number=1, titles=(), conflicts=(), requires=(), replaces=(), extra=""):
    """The record: number, version, name, titles, release texts, conflicts, extra text,
    requirements, replacements; each requirement (name, relation 0..6, major, minor)."""
    text = lambda t: scrambled(number, major, minor, t)

    def requirements(items):
        out = struct.pack("<H", len(items))
        for req_name, relation, req_major, req_minor in items:
            out += text(req_name) + struct.pack("<BII", relation, req_major, req_minor)
        return out

    out = struct.pack("<III", number, major, minor) + text(name)
    out += struct.pack("<H", len(titles)) + b"".join(struct.pack("<H", lang) + text(t) for lang, t in titles)
    out += struct.pack("<H", 0)
    out += requirements(conflicts) + text(extra) + requirements(requires) + requirements(replaces)
    return out


class Layout:
    def __init__(self, mapwriter, out, atlas):
        self.mapwriter, self.out, self.atlas = mapwriter, out, atlas

    def path(self, *parts):
        full = os.path.join(self.out, *parts)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        return full

    def fakemap(self, folder, k):
        subprocess.run([self.mapwriter, "fakemap", self.path(folder, "map%02u.qm2" % k), "k=%d" % k], check=True)

    def container(self, name, maps, version, record=b""):
        target = self.path(name)
        subprocess.run([self.mapwriter, "atlas", target, "maps=%d" % maps, "container=%d" % version], check=True)
        if record:
            with open(target, "ab") as f:
                f.write(record)

    def build(self, folder):
        if not self.atlas:
            sys.exit("this layout needs --atlas")
        subprocess.run([self.atlas, "build", self.path(folder, "x")[:-2]], check=True, stdout=subprocess.DEVNULL)

    def plain(self):
        for k in range(4):
            self.fakemap(".", k)

    def subatlas(self):
        for k in range(3):
            self.fakemap("sub", k)
        self.build("sub")
        for k in (5, 6):
            self.fakemap(".", k)

    def nested(self):
        for k in range(2):
            self.fakemap("outer/inner", k)
        self.build("outer/inner")
        self.fakemap("outer", 3)
        self.build("outer")
        self.fakemap(".", 6)

    def containers(self):
        self.container("west.qm3", 2, 2)
        self.container("east.qm7", 2, 3)

    def products(self):
        self.container("old/alps.qm7", 1, 3, product_record("kestrun.alps", 3, 1, titles=[(1033, "Alps 3.1")]))
        self.container("new/alps.qm3", 1, 2, product_record(
            "kestrun.alps", 3, 2, titles=[(1033, "Alps 3.2")], replaces=[("kestrun.alps", 4, 3, 2)]))
        self.container("city/city.qm3", 1, 2, product_record(
            "kestrun.city", 1, 0, titles=[(1033, "City")], requires=[("kestrun.alps", 1, 3, 0)]))

    def coverage(self):
        # Routable own maps with coverage polygons, one drawing no background.
        subprocess.run([self.mapwriter, "coveragemap", self.path("covered.qm2"), "stamp=0xC0DE", "aux=0x1234"],
                       check=True)
        subprocess.run([self.mapwriter, "coveragemap", self.path("clear.qm2"), "stamp=0xC0DF", "background=1"],
                       check=True)

    def stale(self):
        self.plain()
        self.build(".")
        index = self.path("Index.059.qti")
        with open(index, "r+b") as f:
            f.seek(32)
            flags = struct.unpack("<I", f.read(4))[0]
            f.seek(32)
            f.write(struct.pack("<I", flags & ~4))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("mapwriter")
    parser.add_argument("out")
    parser.add_argument("layout", choices=["plain", "subatlas", "nested", "containers", "products", "stale",
                                                   "coverage"])
    parser.add_argument("--atlas", help="the kestrun-atlas tool, for layouts with indexes")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    getattr(Layout(args.mapwriter, args.out, args.atlas), args.layout)()


if __name__ == "__main__":
    main()
