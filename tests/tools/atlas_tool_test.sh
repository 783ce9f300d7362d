#!/usr/bin/env bash
# The atlas tool on the folder generator's layouts, as a new user would try a folder:
# stale before the build, current after it, current after a touch, stale after a new map.
#   atlas_tool_test.sh MAPWRITER KESTRUN_ATLAS MAKE_MAP_FOLDER
set -euo pipefail
mapwriter=$1 atlas=$2 generator=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

expect() {
  local want=$1 folder=$2 got
  got=$("$atlas" check "$folder" || true)
  case $got in
    "$want"*) ;;
    *) echo "$folder: expected '$want', got '$got'"; exit 1 ;;
  esac
}

for layout in plain subatlas nested containers products stale; do
  folder=$work/$layout
  python3 "$generator" "$mapwriter" "$folder" "$layout" --atlas "$atlas"
  expect "stale:" "$folder"
  "$atlas" build "$folder" > /dev/null
  expect current "$folder"
  if [ -n "$(ls -A "$folder" | grep -i '\.tmp$' || true)" ]; then
    echo "$folder: scratch file left"; exit 1
  fi
done

folder=$work/plain
touch -d @1000000000 "$folder/map00.qm2"
expect current "$folder"
"$mapwriter" fakemap "$folder/map09.qm2" k=9
expect "stale: the maps differ" "$folder"

# Own maps with coverage polygons: the built index holds both maps' polygons, the id base
# of the one and the background-free flag of the other, as the dump reads them.
folder=$work/coverage
python3 "$generator" "$mapwriter" "$folder" coverage
"$atlas" build "$folder" > /dev/null
expect current "$folder"
# The dump needs python3-construct and python3-bitarray of the system interpreter.
/usr/bin/python3 "$(dirname "$generator")/atlas_dump.py" "$folder/Index.059.qti" --sections maps,coverage | python3 -c '
import json, sys
d = json.load(sys.stdin)
got = sorted((m["dataStamp"], m["flags"], m["indexWord"], len(c or [])) for m, c in zip(d["maps"], d["coverage"]))
want = [(0xC0DE, 1, 0x1234, 2), (0xC0DF, 5, 0, 2)]
sys.exit(0 if got == want else "coverage: got %s" % got)'

echo ok
