/*
 * Opens a type index over a synthetic descriptor built from the input, then reads it in two ways.
 * Nearest-object cursors drain the sources for single types and for all types, and an entry cursor
 * walks one type's tree depth first, then seeks and resets. Step limits bound both, so cyclic data
 * cannot hang the run.
 */
#include "FuzzCheck.h"
#include "MemoryStreamSource.h"
#include "SyntheticSearchIndex.h"

#include "map/MapFormatException.h"
#include "map/layered/MapObjectRef.h"
#include "map/layered/NearestObjectCursor.h"
#include "map/own/TypeIndex.h"
#include "map/search/SearchIndex.h"
#include "os/io/IOExceptions.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

void drain(TypeIndexSource* source, const gfx::Point& anchor)
{
    if (!source)
        return;
    NearestObjectCursor cursor(0, 0, anchor.x, anchor.y, nullptr, nullptr, nullptr, nullptr, source, nullptr, true);
    int n = 0;
    for (MapObjectRef* ref = cursor.current(); ref && n < 20000; ref = cursor.next(), ++n) {
        // The negated comparison also catches NaN, which a plain "less than zero" test would let
        // through.
        if (!(tagDistance(*ref) >= 0))
            fuzz::fail("a reference without a distance");
    }
}

void walkEntries(TypeIndex& index, uint32_t offset, const uint8_t* path, uint32_t depth)
{
    QueryRecord record;
    TypeIndexCursor cursor(index, offset, record, nullptr);
    // Both loops share this budget: descend first, else take the next sibling, else climb until
    // one exists.
    for (int steps = 0; steps < 5000;) {
        ++steps;
        if (cursor.descend())
            continue;
        bool moved = false;
        while (!moved && steps < 5000) {
            ++steps;
            if (cursor.next()) {
                moved = true;
                if (MapQuery* query = cursor.createQuery())
                    delete query;
            } else if (!cursor.ascend()) {
                // Nothing is left to climb to, so using up the budget ends both loops.
                steps = 5000;
            }
        }
    }
    // Room for eight levels, so depth must not exceed 8; the caller passes 4.
    uint32_t seekPath[8];
    for (uint32_t i = 0; i < depth; ++i)
        seekPath[i] = path[i] % 8;
    cursor.seek(seekPath, depth);
    cursor.reset();
}

}

// Eight parameter bytes (records, types, root widths, the coordinate shift, the type table
// offset and the tree base), then the map bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Sixteen bytes cover the eight parameters and the four path bytes read from data + 8.
    if (size < 16)
        return 0;
    fuzz::MemoryStreamSource source(data + 8, size - 8);
    TypeIndexDescriptor descriptor = fuzz::syntheticDescriptor(data, source, 100);
    try {
        TypeIndex index;
        bool present = false;
        index.open(descriptor, present);
        if (!present)
            return 0;
        const uint8_t* p = fuzz::syntheticParameters;
        const gfx::Point anchor{int32_t(p[0]) << 16, int32_t(p[1]) << 16};
        drain(index.sourceForType(0, 0), anchor);
        drain(index.sourceForType(0, 1), anchor);
        drain(index.sourceForAll(), anchor);
        uint32_t offset = 0;
        if (index.treeOffset(p[2] % 16, offset))
            walkEntries(index, offset, data + 8, 4);
    } catch (const MapFormatException&) {
    } catch (const os::EOFException&) {
    }
    return 0;
}
