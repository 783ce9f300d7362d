/*
 * Takes the input through a read and a write of a nested atlas: the record filled by
 * readNestedAtlas is handed on to writeNestedAtlasSection, whose output is dropped. The four map
 * descriptors and their keys are static and built on the first run only.
 */
#include "FuzzAtlas.h"

#include "map/atlas/indexer/NestedAtlas.h"
#include "os/io/ByteBufferOutputStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Arbitrary bytes as a nested index file (or, behind a 24-byte container header, a nested
// container): read against the test maps' keys, then written back as a section.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::prepareAtlasFolder();
    static std::vector<MapDescriptor> maps;
    static std::vector<MapKey> keys;
    if (maps.empty()) {
        for (uint32_t k = 0; k < 4; ++k) {
            // Header bytes 12 and 13 set the four maps apart: map 2 gets 0x02 and 0x10.
            MapDescriptor map(os::String::format(u"\\map%02u.qm2", k), 0);
            map.header[12] = uint8_t(k);
            map.header[13] = 0x10;
            maps.push_back(map);
        }
        makeMapKeys(maps, keys);
    }
    // An odd first byte selects the container form, read from offset 24; that byte stays part of
    // the file.
    const bool container = size > 0 && (data[0] & 1) != 0;
    const os::String path = fuzz::writeDeviceFile(container ? "nested.qm3" : "nested.qti", data, size);
    auto record = std::make_unique<NestedAtlas>();
    readNestedAtlas(*record, path, container ? 24 : 0, keys, maps);
    for (uint16_t& index : record->newMapIndex)
        index = 1;
    std::vector<std::unique_ptr<NestedAtlas>> records;
    records.push_back(std::move(record));
    NestedSectionState state;
    state.baseFolder = os::Path(u"\\");
    if (size > 2) {
        state.characters = {uint16_t(data[1]), uint16_t(data[2])};
        state.triples = {{uint16_t(data[1]), uint16_t(data[2]), uint16_t(data[1])}};
    }
    os::ByteBufferOutputStream out(256);
    writeNestedAtlasSection(state, records, out);
    return 0;
}
