#pragma once

#include "map/own/TypeIndex.h"
#include "map/search/SearchIndex.h"
#include "support/SearchIndexDouble.h"
#include "os/core/Vector.h"

#include <atomic>
#include <cstdint>

namespace fuzz {

// A search index made from a few parameter bytes: record r has grid point (r * 37 mod
// 4096, r * 91 mod 4096) and type r mod types.
class SyntheticSearchIndex : public SearchIndexDouble {
public:
    SyntheticSearchIndex(uint32_t records, uint32_t types, uint8_t rootX, uint8_t rootY)
        : m_records(records)
        , m_types(types ? types : 1)
        , m_rootX(rootX)
        , m_rootY(rootY)
    {
    }
    uint32_t formatVersion() const override { return 1; }
    uint32_t recordCount() const override { return m_records; }
    uint32_t typeCount() const override { return m_types; }
    uint8_t rootXBits() const override { return m_rootX; }
    uint8_t rootYBits() const override { return m_rootY; }
    bool readEntry(uint32_t record, SearchIndexEntry& entry) override
    {
        if (record >= m_records)
            return false;
        entry.objectId = record * 16;
        entry.x = (record * 37) % 4096;
        entry.y = (record * 91) % 4096;
        entry.typeClass = 0;
        entry.type = record % m_types;
        entry.language = uint16_t(record % 5);
        return true;
    }
    int32_t typeIndex(uint8_t typeClass, uint32_t type) override
    {
        return typeClass == 0 && type < m_types ? int32_t(type) : -1;
    }
    float matchShare(const CharPattern&, float) override { return 0; }
    float typeShare(const ObjectTypeSet&, float, uint32_t) override { return 0; }
    void query(const CharPattern&, SearchIndexFilter&, os::Vector<SearchIndexResult>&, QueryCollector*,
        const std::atomic<uint8_t>*, uint32_t, uint32_t) override
    {
    }
    bool findIds(const CharPattern&, const std::atomic<uint8_t>*, os::Vector<uint32_t>&, uint32_t) override
    {
        return false;
    }

private:
    uint32_t m_records;
    uint32_t m_types;
    uint8_t m_rootX;
    uint8_t m_rootY;
};

// The eight parameter bytes a type-index input starts with: record count (two bytes),
// types, root widths, the coordinate shift, the header offset and the trees base.
inline uint8_t syntheticParameters[8];

inline SearchIndex* openSyntheticIndex(os::StreamSource&, uint64_t, uint32_t)
{
    const uint8_t* p = syntheticParameters;
    return new SyntheticSearchIndex(uint32_t(p[0]) | uint32_t(p[1]) << 8, p[2] % 16, p[3] % 33, p[4] % 33);
}

// Takes the parameters from the input, installs the synthetic index and describes the map
// bytes that follow the parameters.
inline TypeIndexDescriptor syntheticDescriptor(const uint8_t* data, os::StreamSource& source, uint32_t dataBase)
{
    for (uint32_t i = 0; i < 8; ++i)
        syntheticParameters[i] = data[i];
    SearchIndex::setOpener(openSyntheticIndex);
    TypeIndexDescriptor descriptor;
    descriptor.source = &source;
    descriptor.typeTableOffset = syntheticParameters[6] % 64 + 1;
    descriptor.treeBase = syntheticParameters[7] % 128 + 1;
    descriptor.searchIndexOffset = 1;
    descriptor.dataBase = dataBase;
    descriptor.minX = -(1 << 28);
    descriptor.minY = -(1 << 27);
    descriptor.maxX = 1 << 28;
    descriptor.maxY = 1 << 27;
    descriptor.level = syntheticParameters[5];
    return descriptor;
}

}
