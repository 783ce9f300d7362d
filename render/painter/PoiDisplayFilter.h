#pragma once

#include "os/core/Vector.h"

#include <cstdint>

// Which point types and labels the map shows at a scale level.
class PoiDisplayFilter {
public:
    virtual ~PoiDisplayFilter();
    virtual bool showsType(uint16_t type, int32_t level) const = 0;
    virtual bool showsLabel(uint16_t type, int32_t level) const = 0;
};

// One row of the POI type catalogue's display table: whether the type is shown, and the
// closed level ranges of its icon and of its label.
struct PoiDisplayEntry {
    uint16_t type = 0;
    uint8_t enabled = 1;
    int32_t iconMinLevel = 0;
    int32_t iconMaxLevel = 28;
    int32_t labelMinLevel = 0;
    int32_t labelMaxLevel = 28;
};

// What the painter reads of the POI type catalogue: its display table, sorted by type.
class PoiDisplayTable {
public:
    virtual ~PoiDisplayTable();
    virtual const os::Vector<PoiDisplayEntry>& displayEntries() const = 0;
};

// The filter over the catalogue's table: an unlisted type is shown; a listed one when its
// entry is enabled and the level lies in the entry's range.
class CataloguePoiFilter : public PoiDisplayFilter {
public:
    // The table is not owned and must outlive the filter.
    explicit CataloguePoiFilter(const PoiDisplayTable& table);
    bool showsType(uint16_t type, int32_t level) const override;
    bool showsLabel(uint16_t type, int32_t level) const override;

private:
    const PoiDisplayEntry* find(uint16_t type) const;

    const PoiDisplayTable& m_table;
};
