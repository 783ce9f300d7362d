#!/bin/sh
# scripts/check-layers on small planted trees: a clean tree passes, an include of a higher
# layer and a forward declaration of a class only a higher layer defines fail with the file
# named, a class defined in the folder itself or below passes. The sub-folders of os/ are
# layers of their own (core below sys, text, io, net and formats).
#   check_layers_test.sh CHECK_LAYERS
set -eu
script=$1
failures=0
tree() {
    d=$(mktemp -d)
    mkdir -p "$d/scripts" "$d/os/core" "$d/os/sys" "$d/os/text" "$d/os/io" "$d/gfx" "$d/map" "$d/render"
    cp "$script" "$d/scripts/check-layers"
    printf '#pragma once\nclass String {\npublic:\n    int size() const;\n};\n' > "$d/os/core/String.h"
    printf '#pragma once\n#include "os/core/String.h"\nnamespace os {\nclass Canvas : public Base {\n};\n}\n' > "$d/gfx/Canvas.h"
    printf '#pragma once\n#include "os/core/String.h"\nnamespace os {\nclass Mutex {\n};\n}\n' > "$d/os/sys/Mutex.h"
    printf '#pragma once\n#include "os/sys/Mutex.h"\n#include "os/core/String.h"\nnamespace os {\nclass Translator {\n};\n}\n' > "$d/os/text/Translator.h"
    printf '#pragma once\n#include "os/text/Translator.h"\nnamespace os {\nclass Path {\n};\n}\n' > "$d/os/io/Path.h"
    printf '#pragma once\nclass MapView\n{\n};\nstruct Frame::State {\n};\n' > "$d/render/MapView.h"
    printf '#pragma once\n#include "gfx/Canvas.h"\nnamespace os {\nclass Canvas;\n}\nclass String;\n' > "$d/map/Map.h"
    echo "$d"
}
expect() {
    want=$1 pattern=$2 d=$3 label=$4
    set +e
    out=$("$d/scripts/check-layers" 2>&1)
    got=$?
    set -e
    if [ "$got" -ne "$want" ] || ! printf '%s\n' "$out" | grep -q -- "$pattern"; then
        echo "FAIL $label: status $got (wanted $want), output:"
        printf '%s\n' "$out"
        failures=$((failures + 1))
    fi
    rm -rf "$d"
}

d=$(tree)
expect 0 "stays within its layer" "$d" "clean tree"

d=$(tree)
printf '#include "render/MapView.h"\n' >> "$d/map/Map.h"
expect 1 'map/Map.h: includes "render/MapView.h" from a higher layer (render)' "$d" "include of a higher layer"

d=$(tree)
printf 'class MapView;\n' >> "$d/map/Map.h"
expect 1 'map/Map.h: declares "MapView", a class of a higher layer (render)' "$d" "forward declaration of a higher class"

d=$(tree)
printf 'namespace os { class Canvas; }\n' > "$d/os/core/Popup.h"
expect 1 'os/core/Popup.h: declares "Canvas", a class of a higher layer (gfx)' "$d" "one-line namespace declaration"

d=$(tree)
printf 'class MapView;\nclass MapView : public Base {\n};\n' >> "$d/map/Map.h"
expect 0 "stays within its layer" "$d" "class the folder defines itself"

d=$(tree)
printf 'struct State;\n' >> "$d/gfx/Canvas.h"
printf 'struct Canvas::State {\n};\n' > "$d/gfx/Canvas.cpp"
expect 0 "stays within its layer" "$d" "nested class defined in the source"

d=$(tree)
printf '#include "os/sys/Mutex.h"\n' >> "$d/os/core/String.h"
expect 1 'os/core/String.h: includes "os/sys/Mutex.h" from a higher layer (os/sys)' "$d" "os/core includes os/sys"

d=$(tree)
printf '#include "os/io/Path.h"\n' > "$d/os/text/Translator.cpp"
expect 1 'os/text/Translator.cpp: includes "os/io/Path.h" from a higher layer (os/io)' "$d" "os/text includes os/io"

d=$(tree)
printf 'namespace os { class Translator; }\n' >> "$d/os/sys/Mutex.h"
expect 1 'os/sys/Mutex.h: declares "Translator", a class of a higher layer (os/text)' "$d" "os/sys declares an os/text class"

d=$(tree)
printf 'namespace os { class Path; }\n' >> "$d/os/text/Translator.h"
expect 1 'os/text/Translator.h: declares "Path", a class of a higher layer (os/io)' "$d" "os/text declares an os/io class"

[ $failures -eq 0 ] && echo "check_layers_test: all cases pass"
exit $failures
