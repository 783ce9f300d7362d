#!/bin/sh
# The render tool on an atlas index: the town written as our own map, indexed by the atlas
# tool, drawn alone and through the index at the street zooms. The two pictures must be
# equal (ImageMagick's compare counts the differing pixels), and not one colour. A copy of
# the index whose map table lies past its end is refused with the atlas reader's words.
#   render_map_atlas.sh MAPWRITER ATLAS_TOOL RENDER_TOOL TOWN.OSM
set -eu
mapwriter=$1 atlas=$2 tool=$3 osm=$4
command -v compare >/dev/null 2>&1 || { echo "ImageMagick is not installed"; exit 77; }
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
"$mapwriter" osm "$d/town.qm2" "$osm"
"$atlas" build "$d" >/dev/null
index=$(ls "$d"/*.qti)
status=0
for zoom in 5 7 9 11; do
    "$tool" "$d/town.qm2" --centre 48.2,11.6 --zoom $zoom --out "$d/map$zoom.png"
    "$tool" "$index" --centre 48.2,11.6 --zoom $zoom --out "$d/atlas$zoom.png"
    colours=$(identify -format %k "$d/atlas$zoom.png")
    differing=$(compare -metric AE "$d/map$zoom.png" "$d/atlas$zoom.png" null: 2>&1 || true)
    if [ "$colours" -le 1 ] || [ "$differing" != 0 ]; then
        echo "zoom $zoom: the atlas frame has $colours colours, $differing pixels differ from the map alone"
        status=1
    fi
done
cp "$index" "$d/damaged.qti"
size=$(stat -c %s "$d/damaged.qti")
python3 -c 'import struct, sys
with open(sys.argv[1], "r+b") as f:
    f.seek(44)
    f.write(struct.pack("<I", int(sys.argv[2])))' "$d/damaged.qti" "$size"
if message=$("$tool" "$d/damaged.qti" --centre 48.2,11.6 --zoom 7 --out "$d/damaged.png" 2>&1); then
    echo "the damaged index was drawn"
    status=1
fi
case $message in
*"damaged.qti: atlas index: the map table runs past the end of the file"*) ;;
*) echo "the damaged index gave: $message"; status=1 ;;
esac
[ $status -eq 0 ] && echo "render_map_atlas: the atlas frames equal the map's at zooms 5 to 11"
exit $status
