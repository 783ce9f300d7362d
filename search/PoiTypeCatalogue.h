#pragma once

#include "map/atlas/indexer/IndexClassTable.h"
#include "os/core/Vector.h"
#include "render/painter/PoiDisplayFilter.h"

#include <cstdint>
#include <vector>

class Map;
class ObjectTypeSet;
class Settings;

// The display filter of one catalogue entry: the scale levels of its points and labels.
struct PoiFilterRecord {
    uint32_t zoomMin = 0;
    uint32_t zoomMax = 0;
    uint8_t enabled = 1;
    uint8_t showLabels = 1;
    uint32_t labelsZoomMax = 0;

    bool operator==(const PoiFilterRecord&) const = default;
};

// One row of the catalogue tree: a group (code groupCode) or a type of an entry.
struct PoiCatalogueRow {
    uint8_t depth = 0;
    // Consecutive type rows of one id form one entry.
    uint16_t categoryId = 0;
    const char16_t* name = nullptr;
    const char16_t* context = nullptr;
    // 0 point, 1 line, 2 area.
    uint32_t kind = 0;
    uint16_t code = 0;
    uint8_t notPoint = 0;
    PoiFilterRecord defaults;

    bool isGroup() const;
};

// The fixed tree of point-of-interest categories over the map's type codes: 22 groups and
// 96 entries in 535 rows, with the display filter of each entry kept in the FilterPOI_*
// settings. The painter reads it as a display table, the atlas indexer as a class table.
// Application thread only.
class PoiTypeCatalogue final : public PoiDisplayTable, public IndexClassTable {
public:
    static constexpr int32_t rowCount = 535;
    static constexpr uint32_t entryCount = 96;
    static constexpr uint16_t groupCode = 0xFFFF;
    // setFilter's mask bits.
    static constexpr uint32_t enabledBit = 1;
    static constexpr uint32_t zoomBits = 2;
    static constexpr uint32_t labelBits = 4;

    // maxLevel is the largest scale level as the program reported it at start.
    PoiTypeCatalogue(Settings& settings, uint32_t maxLevel);

    // The code index and the entries' records from the settings; run once.
    void build();

    // The row; null outside 0 .. rowCount - 1.
    static const PoiCatalogueRow* row(int32_t index);
    // The entries a row stands for: a group all entries of its subtree, the first row of
    // an entry that entry. False for other rows.
    bool entryRange(int32_t row, uint32_t& first, uint32_t& last) const;
    bool getFilter(int32_t row, PoiFilterRecord& out) const;
    // Changes the masked parts of every entry of the row and stores them.
    bool setFilter(int32_t row, const PoiFilterRecord& record, uint32_t mask);
    bool resetToDefaults(int32_t row);
    static bool defaultFilter(int32_t row, PoiFilterRecord& out);
    // Whether the map holds a type of the row's entries; false without a map.
    bool mapHasTypes(int32_t row, Map* map) const;

    // A code the catalogue does not know is visible, and so is its label.
    bool isTypeVisible(uint16_t code, int32_t level) const;
    bool isLabelVisible(uint16_t code, int32_t level) const;
    // The entry of a code; -1 when the catalogue does not know it.
    int32_t entryOfCode(uint16_t code) const;
    const PoiFilterRecord& entryFilter(uint32_t entry) const { return m_records[entry]; }
    uint32_t maxLevel() const { return m_maxLevel; }

    // The city, settlement and state point codes.
    static bool isSettlementType(uint16_t code);

    void fillIndexClassTable(uint8_t* table) const override;
    const os::Vector<PoiDisplayEntry>& displayEntries() const override { return m_display; }

private:
    struct CodeEntry {
        uint16_t code;
        uint16_t entry;
    };

    int32_t entryOfFirstRow(int32_t row) const;
    void storeRecord(uint32_t entry, const PoiFilterRecord& record);
    void refreshDisplay();

    Settings& m_settings;
    uint32_t m_maxLevel;
    std::vector<CodeEntry> m_codes;
    std::vector<uint16_t> m_firstRows;
    std::vector<PoiFilterRecord> m_records;
    os::Vector<PoiDisplayEntry> m_display;
};

// A type shown with its label whatever the catalogue says; other types as the catalogue.
class SelectedTypeFilter : public PoiDisplayFilter {
public:
    SelectedTypeFilter(const PoiTypeCatalogue& catalogue, uint16_t type);
    bool showsType(uint16_t type, int32_t level) const override;
    bool showsLabel(uint16_t type, int32_t level) const override;

protected:
    const PoiTypeCatalogue& m_catalogue;
    uint16_t m_type;
};

// The selected type and the settlements the catalogue shows; no other point.
class SettlementsAndTypeFilter final : public SelectedTypeFilter {
public:
    using SelectedTypeFilter::SelectedTypeFilter;
    bool showsType(uint16_t type, int32_t level) const override;
};

// The point types of a set and the settlements the catalogue shows; labels of the set's
// types always, others as the catalogue. The set is not owned.
class SettlementsAndSetFilter final : public PoiDisplayFilter {
public:
    SettlementsAndSetFilter(const PoiTypeCatalogue& catalogue, const ObjectTypeSet* types);
    bool showsType(uint16_t type, int32_t level) const override;
    bool showsLabel(uint16_t type, int32_t level) const override;

private:
    bool inSet(uint16_t type) const;

    const PoiTypeCatalogue& m_catalogue;
    const ObjectTypeSet* m_types;
};
