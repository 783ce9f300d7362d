#pragma once

#include <cstdint>

class Map;

namespace os {
class OutputStream;
class Progress;
}

// How the atlas build hands maps to the writers of optional index sections, in this order:
// addMap for every map with address data, mapsDone, then writeSection once. The base takes
// nothing.
class IndexListener {
public:
    virtual ~IndexListener();
    // One pair of a nested atlas's search section, its map index already the new one.
    virtual void onNestedRecord(uint32_t recordId, uint32_t value);
    // True when search data were taken from the map.
    virtual bool addMap(uint32_t mapIndex, Map& map);
    virtual void mapsDone();
    // Writes the search section; its position, 0 for none.
    virtual uint32_t writeSection(uint32_t fileCount, os::OutputStream& stream, os::Progress* progress);
};
