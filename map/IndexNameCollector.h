#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"

#include <cstdint>
#include <string>

namespace os {
class StreamSource;
}

// One named object a map hands to the atlas indexer: the record's position in the map
// file, its representative point and area, its type, its kind and its lower-case name.
struct IndexNameRecord {
    uint32_t id = 0;
    gfx::Point point;
    gfx::Rect area;
    uint16_t type = 0;
    uint32_t kind = 0;
    std::u16string name;
};

// What Map::exportNames fills while an atlas is indexed: the map's named objects one by
// one, or the map's own prebuilt name and type index as it is stored.
class IndexNameCollector {
public:
    virtual ~IndexNameCollector();
    // The language the collector gathers names in; 65535 for none.
    virtual uint16_t language() const { return 0xFFFF; }
    // The map's origin is the minimum corner of its rectangle; the finest level's shift
    // is the precision of its coordinates; positions count from the data base.
    virtual void addName(const IndexNameRecord& record, const gfx::Rect& mapRect, uint32_t levelShift,
        uint32_t dataBase) = 0;
    // The map's own index: its type table, type pairs, per-type trees and search index.
    virtual void addNameIndex(os::StreamSource& source, uint32_t typeTable, uint32_t typePairs, uint32_t treeBase,
        uint32_t searchIndex, uint16_t language) = 0;
    // count objects of (kind, type) that the map lists in a table of its own.
    virtual void addTypeCount(uint16_t language, uint32_t kind, uint16_t type, uint32_t count, uint32_t itemKind,
        uint32_t value) = 0;
};
