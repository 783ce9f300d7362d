#pragma once

#include <cstdint>

// The class the atlas indexer gives each object type: 0 every object is indexed, 1 none,
// 2 only the named ones; one byte per kind (0 points, 1 lines, 2 areas, 3 the area page)
// and 16-bit type, kind x 65,536 + type. The POI type catalogue of the search subsystem
// implements it.
class IndexClassTable {
public:
    static constexpr uint32_t size = 4 * 65536;
    virtual ~IndexClassTable();
    // Fills all size bytes of the table.
    virtual void fillIndexClassTable(uint8_t* table) const = 0;
};
