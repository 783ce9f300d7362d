/*
 * Opens the input bytes as a map and drives its drawing, object search and reference resolution.
 * The entry point hands the opened map to exercise, which draws through a painter that records
 * calls, then lists the objects near a point, then resolves references taken from a shared pool.
 * An exception thrown in any of these stages skips the stages after it and reaches the entry
 * point, which accepts two types and lets others escape.
 */
#include "FuzzSupport.h"
#include "MemoryStreamSource.h"
#include "RecordingPainter.h"

#include "map/FoundObject.h"
#include "map/MapFormatException.h"
#include "map/MapFormatRegistry.h"
#include "map/ObjectHitList.h"
#include "map/layered/MapObjectRef.h"
#include "map/layered/ObjectTypeSet.h"
#include "map/own/ObjectTextList.h"
#include "map/own/Qm2Map.h"
#include "os/io/IOExceptions.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// Filled on the first call and kept for the life of the process, so the returned reference stays
// valid and later inputs don't pay for filling it again.
const ObjectTypeSet& allTypes()
{
    static ObjectTypeSet* set = [] {
        auto* all = new ObjectTypeSet;
        all->addAll();
        return all;
    }();
    return *set;
}

void exercise(Map& map)
{
    maptest::RecordingPainter painter;
    painter.visible = {-4000000, -4000000, 4000000, 4000000};
    // A style key is a number shifted left by eight bits with a small value in the low byte: these
    // three are 0x103, 0x3000 and 0x12303.
    painter.styles[1u << 8 | 3] = 4;
    painter.styles[0x30u << 8] = 2;
    painter.styles[0x123u << 8 | 3] = 3;
    for (uint32_t scale : {5u, 15u, 25u}) {
        painter.flat.scale = scale;
        map.draw(painter, nullptr);
        painter.setPass(2, 0);
        map.drawPass(painter, nullptr, 1);
        map.drawBackground(painter, CoverageRaster{}, 0xFF00FF);
        gfx::Rect bounds;
        PointBufferList polygons;
        map.backgroundPolygons(painter, bounds, polygons);
        // Dropped after each scale so the recorded calls don't pile up over the three rounds.
        painter.calls.clear();
    }
    std::unique_ptr<ObjectHitList> hits(
        map.findObjectsNear(25, false, 800, 1600, 5000.0f, allTypes(), u"a", nullptr));
    if (hits) {
        hits->setReferencePoint({0, 0});
        // The count depends on the input, so 64 items bound the time spent on one file.
        for (uint32_t i = 0; i < hits->count() && i < 64; ++i) {
            FoundObject found;
            if (hits->item(i, found, 0xFFFF)) {
                gfx::Point points[16];
                if (hits->itemPoints(found, points, 16) > 16)
                    fuzz::fail("more points than asked for");
                // The text list belongs to the caller and is freed here.
                delete hits->itemTexts(found);
            }
        }
    }
    MapObjectRefPool::User user;
    MapObjectRef* ref = MapObjectRefPool::instance().acquire();
    if (!ref)
        return;
    for (uint32_t position : {500u, 700u, 900u, 1100u}) {
        ref->locator = position;
        // The four positions give 1, 3, 1 and 3: for 700, 700 / 100 is 7 and 7 % 4 is 3.
        ref->locatorB = position / 100 % 4;
        ref->detailMask = MapObjectRef::itemDetailMask;
        try {
            map.resolveObject(*ref);
        } catch (...) {
            // A damaged map may throw here, and without this release each such input would keep
            // one reference out of the pool.
            ref->release();
            throw;
        }
    }
    ref->release();
}

}

// The input is an own map file (cells or level trees): every pass at three scales through
// the recording painter, background mode and both background operations, the search near a
// point with its items, and the resolution of references. Damage may end in
// MapFormatException or os::EOFException, nothing else.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        std::unique_ptr<Map> map(MapFormatRegistry::openMap(new fuzz::MemoryStreamSource(data, size),
            MapLocation(u"fuzz.qm2", 0, nullptr), 0x78, 0xFFFF));
        if (map)
            exercise(*map);
    } catch (const MapFormatException&) {
    } catch (const os::EOFException&) {
    }
    return 0;
}
