#pragma once

#include "os/core/String.h"
#include "os/core/Vector.h"

#include <cstdint>

class MultilingualName;
class Qm2Map;

namespace os {
class InputStream;
}

// One entry of an address level's geometry list: the state field, the point and the
// rectangle in index units and the index field.
struct AddressGeometry {
    uint32_t state = 0;
    int32_t x = 0;
    int32_t y = 0;
    uint32_t minX = 0;
    uint32_t minY = 0;
    uint32_t maxX = 0;
    uint32_t maxY = 0;
    uint32_t index = 0;
    uint32_t rank = 0;
    uint32_t parent = 0;
};

// Where an address record lies and its fields: a prefix (the code of level 0 or the type of
// levels 3 and 4, when the version has one), the parent index and the name reference.
struct AddressRecordLayout {
    uint64_t bitPosition = 0;
    uint32_t prefixBits = 0;
    uint32_t parentBits = 0;
    uint32_t nameBits = 0;
    uint32_t count = 0;
};

// Byte offsets in the address block of each level's table offset and entry count.
uint32_t addressTableWord(uint32_t level);
uint32_t addressCountWord(uint32_t level);
// The entry count of the level (0 without an address block); the pass-through levels 2 and
// 4 count as the level above them.
uint32_t addressLevelCount(const Qm2Map& map, uint32_t level);
// Whether the level has a table of its own.
bool addressLevelHasTable(const Qm2Map& map, uint32_t level);
// The bit width of a parent index into the level: the significant bits of its count - 1.
uint32_t addressParentBits(const Qm2Map& map, uint32_t parentLevel);
// Removes control characters.
os::String normaliseAddressName(const os::String& text);
// The name of entries without one: three blanks.
const os::String& blankAddressName();

// One address level as the address search walks it, optionally restricted to the children
// of one parent entry.
class AddressLevelTable {
public:
    AddressLevelTable(Qm2Map& map, uint32_t level, os::InputStream* stream, uint64_t extraDataOffset);
    AddressLevelTable(const AddressLevelTable&) = delete;
    AddressLevelTable& operator=(const AddressLevelTable&) = delete;
    virtual ~AddressLevelTable();

    virtual void setParent(uint32_t index) { m_parent = index; }
    // The entry count of the level (7: this table's level).
    virtual uint32_t count(uint32_t level);
    // Fills the record with the entry's names and geometry; false when it cannot be read
    // or its parent is not the one set.
    virtual bool readEntry(uint32_t index, MultilingualName& out, uint32_t flags);
    // True when the table has extra data of its own: its stream and offset.
    virtual bool entryRect(os::InputStream*& stream, uint64_t& offset);
    // The state field of the entry's geometry record, 0 without a list.
    virtual uint32_t entryValue(uint32_t index);

    uint32_t level() const { return m_level; }
    uint32_t parent() const { return m_parent; }

private:
    Qm2Map& m_map;
    os::InputStream* m_stream;
    uint64_t m_extraDataOffset;
    uint32_t m_parent = 0xFFFFFFFF;
    uint32_t m_level;
};
