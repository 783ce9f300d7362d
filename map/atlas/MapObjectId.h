#pragma once

#include <cassert>
#include <cstdint>

// The 32-bit id of an object of an atlas: the component map's index in the top 6 bits and
// the component map's own id in the low 26 bits. 0xFFFFFFFF is no object; indices 62
// (records of the index itself) and 63 (road nodes of the link table) are reserved.
struct MapObjectId {
    static constexpr uint32_t none = 0xFFFFFFFF;
    static constexpr uint32_t localMask = 0x3FFFFFF;
    static constexpr uint32_t indexShift = 26;
    // Component maps an id can name: indices 0..61.
    static constexpr uint32_t maxComponentMaps = 62;
    static constexpr uint32_t linkNodeMapIndex = 63;

    // The local id; the map index goes to mapIndex. Splitting none gives (63, 0x3FFFFFF).
    static uint32_t split(uint32_t id, uint32_t& mapIndex)
    {
        mapIndex = id >> indexShift;
        return id & localMask;
    }
    static uint32_t mapIndexOf(uint32_t id) { return id >> indexShift; }
    // The id of a local id of map mapIndex; none stays none. The local id is masked to
    // 26 bits so that it can never change the map index.
    static uint32_t make(uint32_t mapIndex, uint32_t localId)
    {
        if (localId == none)
            return none;
        assert(localId <= localMask && "a local id above 26 bits");
        return (localId & localMask) | mapIndex << indexShift;
    }
    static constexpr uint32_t indexRecordsMapIndex() { return 62; }
};
