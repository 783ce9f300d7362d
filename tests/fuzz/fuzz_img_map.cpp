/*
 * Opens the input as an IMG map and drives its drawing, object search, description and label
 * decoding in turn. The type set and the registry are built on first use and kept for later
 * inputs, while the map and painter are made anew for each. An exception other than
 * MapFormatException is not caught and so ends the fuzzing run.
 */
#include "FuzzSupport.h"
#include "MemoryStreamSource.h"
#include "RecordingPainter.h"

#include "map/FoundObject.h"
#include "map/ImgMapFormat.h"
#include "map/MapFormatException.h"
#include "map/MapFormatRegistry.h"
#include "map/ObjectHitList.h"
#include "map/img/GarminImgMap.h"
#include "map/layered/ObjectTypeSet.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

const ObjectTypeSet& everyType()
{
    static ObjectTypeSet* set = [] {
        auto* all = new ObjectTypeSet;
        all->addAll();
        return all;
    }();
    return *set;
}

// The registry holds only what ImgMapFormat adds, and the cast to GarminImgMap in the entry point
// relies on that. Adding another format here would break it.
MapFormatRegistry& imgOnly()
{
    static MapFormatRegistry* registry = [] {
        auto* r = new MapFormatRegistry(false);
        ImgMapFormat::addEntry(*r);
        return r;
    }();
    return *registry;
}

void exercise(GarminImgMap& map)
{
    maptest::RecordingPainter painter;
    // These bounds lie just inside the 32-bit signed range, whose limit is 2147483647.
    painter.visible = {-2000000000, -2000000000, 2000000000, 2000000000};
    painter.flat.unitsPerPixel = 1;
    for (uint32_t scale : {11u, 18u, 24u}) {
        painter.flat.scale = scale;
        map.draw(painter, nullptr);
        // Without this the recorded calls of all three scales would pile up.
        painter.calls.clear();
    }
    for (bool finest : {true, false}) {
        std::unique_ptr<ObjectHitList> hits(map.findObjectsNear(20, finest, map.rect().centerX(),
            map.rect().centerY(), 50000.0f, everyType(), nullptr, nullptr));
        if (!hits)
            fuzz::fail("no hit list for point types");
        // The cap of 256 items bounds the time spent on a map with very many hits.
        for (uint32_t i = 0; i < hits->count() && i < 256; ++i) {
            FoundObject found;
            hits->item(i, found, 0);
        }
    }
    LanguageTextList titles, seconds, thirds;
    map.describe(titles, seconds, thirds);
    // Room for 63 characters and a terminator, which is the limit checked below.
    char16_t label[64];
    for (uint32_t position : {0u, 1u, 3u, 0x3FFFFFu})
        if (map.decodeLabel(position, label) > 63)
            fuzz::fail("label longer than 63 characters");
}

}

// The input is an IMG file: open, every pass at three scales through the recording painter,
// the search near the map's centre with its items, the description and labels. Damage may
// end in MapFormatException (or an answer of false), nothing else.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        std::unique_ptr<Map> map(imgOnly().open(new fuzz::MemoryStreamSource(data, size),
            MapLocation(u"fuzz.img", 0, nullptr), 0, 0xFFFF));
        if (map)
            exercise(static_cast<GarminImgMap&>(*map));
    } catch (const MapFormatException&) {
    }
    return 0;
}
