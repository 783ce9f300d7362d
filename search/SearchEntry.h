#pragma once

#include <cstdint>

// One indexed object as a search section stores it, and the fixed fields of a name record.
struct SearchEntry {
    uint32_t objectId = 0;
    uint32_t x = 0;
    uint32_t y = 0;
    // 0 when the section stores no rectangles.
    uint32_t x1 = 0;
    uint32_t y1 = 0;
    uint32_t x2 = 0;
    uint32_t y2 = 0;
    // The low 24 bits of the type table value, and its top 8 bits.
    uint32_t type = 0;
    uint32_t typeClass = 0;
    // The component map (the name record's extra value); the section's default map index
    // when the entries carry none.
    uint16_t mapIndex = 0;
    // 65535 when the section has no language table.
    uint16_t language = 65535;
    // 1 when the section stores no flag bit.
    uint8_t flag = 1;
};

// An entry with its number as a result list keeps it.
struct NumberedSearchEntry : SearchEntry {
    uint32_t entryNumber = 0;
};

// The test every entry read through SearchIndexReader::readEntries must pass.
class EntryFilter {
public:
    virtual ~EntryFilter();
    virtual bool accept(uint32_t typeClass, uint32_t type, uint16_t language, uint16_t mapIndex) = 0;
};

// Accepts every entry.
class AllEntries : public EntryFilter {
public:
    bool accept(uint32_t, uint32_t, uint16_t, uint16_t) override { return true; }
};
