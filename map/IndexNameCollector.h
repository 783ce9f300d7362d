#pragma once

#include "gfx/geometry/Rect.h"
#include "os/core/String.h"

#include <cstdint>

namespace os {
class InputStream;
}

// One named object as a map hands it to the atlas indexer: eleven words, then the name.
struct IndexNameRecord {
    // Byte position of the object record in the map file.
    uint32_t position = 0;
    // The object's representative point.
    int32_t x = 0;
    int32_t y = 0;
    uint32_t reserved[4] = {};
    uint32_t type = 0;
    // 0 point, 1 line, 2 polygon, 3 parallelogram.
    uint32_t kind = 0;
    uint32_t unused[2] = {};
    // Lower case.
    os::String name;
};

// The per-map name collector of the atlas indexer that Map::exportNames fills. The indexer
// implements it; the maps only call it.
class IndexNameCollector {
public:
    virtual ~IndexNameCollector();
    // The language the collector gathers names in.
    virtual uint16_t language() const = 0;
    virtual void addName(const IndexNameRecord& record, const gfx::Rect& mapRect, uint32_t finestShift,
        uint32_t dataBase)
        = 0;
    // A map that carries its own name index hands over where its parts lie: the type table,
    // the further table, the per-type trees and the search index.
    virtual void addNameIndex(os::InputStream& stream, uint32_t typeTable, uint32_t table, uint32_t typeTrees,
        uint32_t searchIndex, uint16_t language)
        = 0;
    // Adds count to the entry for (kind, type), creating it on first use.
    virtual void addTypeCount(uint16_t language, uint32_t kind, uint32_t type, uint32_t count, uint32_t weight,
        uint32_t flags)
        = 0;
};
