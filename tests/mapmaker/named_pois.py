#!/usr/bin/python3
"""The named points of interest of an OSM extract, read with the standard library alone:
nodes with a name and an amenity, shop or tourism tag (places are settlements, not points
of interest). One line a node: latitude, longitude and name, separated by tabs.

    named_pois.py EXTRACT.osm[.bz2]
"""

import bz2
import sys
import xml.etree.ElementTree as ElementTree


def main():
    path = sys.argv[1]
    opened = bz2.open(path) if path.endswith(".bz2") else open(path, "rb")
    with opened as f:
        for _, element in ElementTree.iterparse(f):
            if element.tag == "node":
                tags = {t.get("k"): t.get("v") for t in element.findall("tag")}
                name = tags.get("name", "").strip()
                if name and "place" not in tags and any(k in tags for k in ("amenity", "shop", "tourism")):
                    sys.stdout.write("%s\t%s\t%s\n" % (element.get("lat"), element.get("lon"), name))
            if element.tag in ("node", "way", "relation"):
                element.clear()
    return 0


if __name__ == "__main__":
    sys.exit(main())
