#pragma once

#include "services/cache/JamThresholds.h"

#include "map/own/HuffmanTable.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace os {
class ByteCursor;
}

namespace cache {

// One chosen map's jam codes (road element id to one-byte code) with the header the store
// file keeps of it: the map's data date and stamp, its rectangle, index, thresholds,
// maxCode and idWidth (33 bytes). The width table of the delta-coded element ids arrives
// with the codes and is not kept on disk.
class MapJamData {
public:
    static constexpr uint32_t recordSize = 33;
    static constexpr uint32_t noMap = 0xFFFFFFFF;

    using Visitor = std::function<void(uint32_t element, uint8_t code, uint8_t level)>;

    virtual ~MapJamData();

    uint16_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    uint32_t dataStamp = 0;
    int32_t rect[4] = {0, 0, 0, 0};
    uint32_t mapIndex = noMap;
    JamThresholds thresholds;
    uint8_t maxCode = 0;
    uint8_t idWidth = 0;

    const HuffmanTable* widthTable() const { return m_widthTable.get(); }
    // The three thresholds arrive together, and so do maxCode, idWidth and the table.
    void setThresholds(uint8_t t1, uint8_t t2, uint8_t t3);
    void setCoding(uint8_t newMaxCode, uint8_t newIdWidth, os::OwnedPtr<HuffmanTable> table);

    virtual void forEach(const Visitor& visit) const = 0;
    virtual void clear() = 0;
    virtual bool isEmpty() const = 0;
    virtual void commit() = 0;
    // JamThresholds::absent when the element has no code.
    virtual uint8_t code(uint32_t element) const = 0;
    virtual void setCode(uint32_t element, uint8_t code) = 0;
    virtual void removeCode(uint32_t element) = 0;
    // The header record, then what the kind keeps after it.
    virtual void writeRecord(std::vector<uint8_t>& out) const;
    // Throws os::IOException on a short or damaged record.
    virtual void readRecord(os::ByteCursor& cursor);

protected:
    MapJamData() = default;
    // Header fields (not the width table) of another item.
    void copyHeader(const MapJamData& source);

private:
    os::OwnedPtr<HuffmanTable> m_widthTable;
};

}
