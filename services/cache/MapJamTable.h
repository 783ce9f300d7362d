#pragma once

#include "services/cache/MapJamData.h"

#include <map>

namespace cache {

// One map's jam codes held in memory (the road-events layer's store): saved whole after
// the header record as a u32 entry count and, per entry, a u32 element id and a u8 code,
// in ascending element id.
class MapJamTable : public MapJamData {
public:
    MapJamTable() = default;
    // A copy with every code (not the width table).
    explicit MapJamTable(const MapJamTable& source);

    uint8_t code(uint32_t element) const override;
    void setCode(uint32_t element, uint8_t code) override;
    void removeCode(uint32_t element) override;
    void forEach(const Visitor& visit) const override;
    void clear() override { m_codes.clear(); }
    bool isEmpty() const override { return m_codes.empty(); }
    void commit() override {}
    // Throws os::IOException when the count would not fit its field.
    void writeRecord(std::vector<uint8_t>& out) const override;
    // A count beyond the bytes left is damage (os::IOException), not an allocation.
    void readRecord(os::ByteCursor& cursor) override;

private:
    std::map<uint32_t, uint8_t> m_codes;
};

}
