#include "FuzzCheck.h"
#include "MemoryStreamSource.h"

#include "map/MapFormatException.h"
#include "map/layered/MapObjectRef.h"
#include "map/layered/NearestObjectCursor.h"
#include "map/own/TypeIndex.h"
#include "map/search/SearchIndex.h"
#include "os/io/IOExceptions.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// A search index made from a few parameter bytes: record r has grid point (r * 37 mod
// 4096, r * 91 mod 4096) and type r mod types.
class SyntheticSearchIndex : public SearchIndex {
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

uint8_t parameters[8];

SearchIndex* openSynthetic(os::StreamSource&, uint64_t, uint32_t)
{
    const uint32_t records = uint32_t(parameters[0]) | uint32_t(parameters[1]) << 8;
    return new SyntheticSearchIndex(records, parameters[2] % 16, parameters[3] % 33, parameters[4] % 33);
}

void drain(TypeIndexSource* source, const gfx::Point& anchor)
{
    if (!source)
        return;
    NearestObjectCursor cursor(0, 0, anchor.x, anchor.y, nullptr, nullptr, nullptr, nullptr, source, nullptr, true);
    int n = 0;
    for (MapObjectRef* ref = cursor.current(); ref && n < 20000; ref = cursor.next(), ++n) {
        if (!(tagDistance(*ref) >= 0))
            fuzz::fail("a reference without a distance");
    }
}

void walkEntries(TypeIndex& index, uint32_t offset, const uint8_t* path, uint32_t depth)
{
    QueryRecord record;
    TypeIndexCursor cursor(index, offset, record, nullptr);
    for (int steps = 0; steps < 5000;) {
        ++steps;
        if (cursor.descend())
            continue;
        bool moved = false;
        while (!moved && steps < 5000) {
            ++steps;
            if (cursor.next()) {
                moved = true;
                if (MapQuery* query = cursor.createQuery())
                    delete query;
            } else if (!cursor.ascend()) {
                steps = 5000;
            }
        }
    }
    uint32_t seekPath[8];
    for (uint32_t i = 0; i < depth; ++i)
        seekPath[i] = path[i] % 8;
    cursor.seek(seekPath, depth);
    cursor.reset();
}

}

// Eight parameter bytes (records, types, root widths, the coordinate shift, the type table
// offset and the tree base), then the map bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 16)
        return 0;
    std::memcpy(parameters, data, 8);
    SearchIndex::setOpener(openSynthetic);
    fuzz::MemoryStreamSource source(data + 8, size - 8);
    TypeIndexDescriptor descriptor;
    descriptor.source = &source;
    descriptor.typeTableOffset = parameters[6] % 64 + 1;
    descriptor.treeBase = parameters[7] % 128 + 1;
    descriptor.searchIndexOffset = 1;
    descriptor.dataBase = 100;
    descriptor.minX = -(1 << 28);
    descriptor.minY = -(1 << 27);
    descriptor.maxX = 1 << 28;
    descriptor.maxY = 1 << 27;
    descriptor.level = parameters[5];
    try {
        TypeIndex index;
        bool present = false;
        index.open(descriptor, present);
        if (!present)
            return 0;
        const gfx::Point anchor{int32_t(parameters[0]) << 16, int32_t(parameters[1]) << 16};
        drain(index.sourceForType(0, 0), anchor);
        drain(index.sourceForType(0, 1), anchor);
        drain(index.sourceForAll(), anchor);
        uint32_t offset = 0;
        if (index.treeOffset(parameters[2] % 16, offset))
            walkEntries(index, offset, data + 8, 4);
    } catch (const MapFormatException&) {
    } catch (const os::EOFException&) {
    }
    return 0;
}
