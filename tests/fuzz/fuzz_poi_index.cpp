/*
 * Builds a type index over the input and checks its three ways of reading: the plain listing by
 * type, the ring search around an anchor and the free cursor. The first eight bytes shape the
 * descriptor and the rest act as the map. An index that can't be opened or isn't present ends the
 * run early. The listing runs outside the try block, so an exception from it counts as a failure,
 * while the ring search and the cursor may end in the two damage exceptions.
 */
#include "FuzzCheck.h"
#include "MemoryStreamSource.h"
#include "SyntheticSearchIndex.h"

#include "map/MapFormatException.h"
#include "map/layered/MapObjectRef.h"
#include "map/layered/ObjectTypeSet.h"
#include "map/own/TypeIndex.h"
#include "os/io/IOExceptions.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Every node query comes out nearest first, and the rings never shrink.
void checkRings(TypeIndexSource* source, const gfx::Point& anchor)
{
    // The caller passes on the source without a test, and a null one leaves nothing to check.
    if (!source)
        return;
    source->start(anchor.x, anchor.y);
    os::Vector<MapQuery*> ring;
    float reached = 0;
    // The cap of 200 rings ends the search on an index that isn't exhausted by then.
    for (int rings = 0; rings < 200 && !source->isExhausted(); ++rings) {
        const float radius = source->expand(500.0f, ring);
        if (radius < reached)
            fuzz::fail("a ring ended before the last one");
        reached = radius;
        for (MapQuery* query : ring) {
            float last = 0;
            for (MapObjectRef* ref = query->current(); ref; query->next(), ref = query->current()) {
                // Written as a negated comparison so that a NaN distance fails as well. As last
                // starts at 0, a negative first distance fails too.
                if (!(tagDistance(*ref) >= last))
                    fuzz::fail("a node query out of distance order");
                last = tagDistance(*ref);
            }
        }
    }
}

// Random moves of the cursor, opening the nodes it stands on with a type filter.
void walkCursor(TypeIndex& index, uint32_t offset, const uint8_t* moves, size_t count)
{
    ObjectTypeSet types;
    types.add(0, 1);
    // The record holds only a pointer to the filter, so the filter is declared first and outlives
    // both the record and the cursor.
    QueryRecord record;
    record.types = &types;
    TypeIndexCursor cursor(index, offset, record, nullptr);
    for (size_t i = 0; i < count; ++i) {
        // The remainder picks the move: a byte of 8 gives 3 and opens a query, and a byte of 9
        // gives 4 and resets the cursor. Moves are not checked for sense, so ascending right at
        // the start is possible.
        switch (moves[i] % 5) {
        case 0:
            cursor.descend();
            break;
        case 1:
            cursor.next();
            break;
        case 2:
            cursor.ascend();
            break;
        case 3:
            if (MapQuery* query = cursor.createQuery()) {
                for (MapObjectRef* ref = query->current(); ref; query->next(), ref = query->current()) {
                    // The filter above admits type 1 alone, so another value here means it was not
                    // applied.
                    if (ref->locatorD != 1)
                        fuzz::fail("a node query kept a type its filter refuses");
                }
                // createQuery hands the query over to the caller.
                delete query;
            }
            break;
        default:
            cursor.reset();
        }
    }
}

}

// Eight parameter bytes (records, types, root widths, the coordinate shift, the header
// offset and the trees base), then the map bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Leaves at least eight map bytes after the eight parameter bytes, and keeps size - 8 below
    // from wrapping.
    if (size < 16)
        return 0;
    fuzz::MemoryStreamSource source(data + 8, size - 8);
    TypeIndexDescriptor descriptor = fuzz::syntheticDescriptor(data, source, 0);
    const uint8_t* p = fuzz::syntheticParameters;
    TypeIndex index;
    bool present = false;
    try {
        index.open(descriptor, present);
    } catch (const os::EOFException&) {
        return 0;
    }
    if (!present)
        return 0;
    // Low byte first: 0x10 and 0x02 give 0x0210, or 528 records, so listed numbers must stay below
    // 8448.
    const uint32_t records = uint32_t(p[0]) | uint32_t(p[1]) << 8;
    // The listing reads damaged trees as far as they go, without exceptions.
    for (uint32_t type = 0; type < 4; ++type) {
        std::vector<uint32_t> listed;
        index.listType(0, type, listed);
        for (uint32_t number : listed) {
            if (number >= records * 16)
                fuzz::fail("a listed object past the records");
        }
    }
    try {
        // The anchor's x runs from 0 to 66846720 and its y from 0 down to -33423360.
        const gfx::Point anchor{int32_t(p[0]) << 18, -(int32_t(p[1]) << 17)};
        checkRings(index.sourceForType(0, 1), anchor);
        checkRings(index.sourceForAll(), anchor);
        uint32_t offset = 0;
        if (index.treeOffset(p[2] % 16, offset))
            walkCursor(index, offset, data + 8, std::min<size_t>(size - 8, 256));
    } catch (const MapFormatException&) {
    } catch (const os::EOFException&) {
    }
    return 0;
}
