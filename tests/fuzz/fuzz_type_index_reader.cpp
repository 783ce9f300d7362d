#include "MemoryStreamSource.h"

#include "map/atlas/AtlasIndexHeader.h"
#include "map/atlas/MapTypeIndexReader.h"
#include "map/atlas/indexer/CreateAtlasException.h"
#include "map/atlas/indexer/MapTypeIndexBuilder.h"
#include "os/io/ByteBufferOutputStream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

struct AnyKindTwo {
    bool contains(uint32_t kind, uint16_t type) const { return kind == 2 || type == 0x2A00; }
};

}  // namespace

// The input: u32 type table position, u8 map count, u16 map index, u16 type, u32 group
// table position, then the bytes the positions point into (positions count from the
// start of the input). Every lookup of the reader runs over them, the builder takes them
// over as a nested atlas's type index, and as a map's own type index (the type table
// position as its positions, the group table position as its pairs, the map index as the
// base of its per-type tables).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 13)
        return 0;
    uint32_t typeTable = 0;
    uint32_t groupTable = 0;
    uint16_t mapIndex = 0;
    uint16_t type = 0;
    std::memcpy(&typeTable, data, 4);
    std::memcpy(&mapIndex, data + 5, 2);
    std::memcpy(&type, data + 7, 2);
    std::memcpy(&groupTable, data + 9, 4);
    fuzz::MemoryStreamSource source(data, size);
    MapTypeIndexReader reader(&source, typeTable, data[4]);
    reader.groupCount();
    for (uint32_t kind = 0; kind < 4; ++kind) {
        MapTypeIndexReader::TypeEntry entry;
        if (reader.findType(kind, type, entry)) {
            MapTypeIndexReader::MapEntry item;
            reader.findMap(entry.tablePosition, mapIndex, item);
        }
        reader.count(MapTypeIndexReader::anyMap, kind, type);
        reader.count(mapIndex, kind, type);
    }
    MapTypeIndexReader::MapEntry item;
    reader.findMap(groupTable, mapIndex, item);
    reader.anyTypeIn(mapIndex, AnyKindTwo{});
    reader.anyTypeIn(MapTypeIndexReader::anyMap, AnyKindTwo{});

    AtlasIndexHeader nested;
    std::memcpy(nested.bytes + AtlasIndexHeader::typeTable, &typeTable, 4);
    nested.bytes[AtlasIndexHeader::mapCount] = data[4];
    os::ByteBufferOutputStream out(256);
    MapTypeIndexBuilder builder(nullptr, nullptr);
    builder.beginMap(0);
    builder.importNested(source.clone(), nested, {3, 1, 4, 1, 5, 9, 2, 6});
    builder.endNested(out);
    try {
        builder.finish(out, 10);
    } catch (const CreateAtlasException&) {
        // More items in a group than its count field holds: the build ends.
    }

    MapTypeIndexBuilder own(nullptr, nullptr);
    own.beginMap(1);
    own.importMapTypeIndex(source, typeTable, groupTable, mapIndex, 0, 1);
    own.endMap(out, 1);
    try {
        own.finish(out, 2);
    } catch (const CreateAtlasException&) {
    }
    return 0;
}
