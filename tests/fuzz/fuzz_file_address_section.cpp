#include "support/TempFolder.h"
#include "FuzzAtlas.h"
#include "MemoryStreamSource.h"

#include "map/atlas/FakeMap.h"
#include "map/atlas/indexer/AddressIndexer.h"
#include "map/atlas/indexer/AddressMergeStages.h"
#include "map/atlas/indexer/CreateAtlasException.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/DeviceRoot.h"
#include "search/AddressIndexBuilders.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The device root all runs share: a folder for the component file and one for scratch files.
const std::string& fuzzRoot()
{
    static const std::string root = [] {
        const std::string folder = makeTempFolder("/tmp/fuzz_file_address_XXXXXX");
        std::filesystem::create_directories(folder + "/atlas");
        os::setDeviceRoot(folder);
        return folder;
    }();
    return root;
}

}

// The input: u32 section position, u32 table position, u32 table base, then the bytes of a
// component file (positions count from the start of the input). The tables are read
// directly, then the file is merged as a map with its own address section.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 12)
        return 0;
    uint32_t words[3];
    std::memcpy(words, data, 12);
    fuzz::MemoryStreamSource source(data, size);
    uint32_t positions[MultiplexedIndexTable::places];
    uint32_t trailer = 0;
    readIndexTable(source, words[1], positions, &trailer);
    MultiplexedIndexTable tables[2];
    readFileIndexTables(source, words[1], words[2], tables);

    const std::string& root = fuzzRoot();
    {
        std::ofstream file(root + "/own.qm2", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    SearchAddressIndexFactory builders;
    AddressIndexer indexer(os::Path(os::String(u"\\atlas")), 0, builders);
    FakeMapContent content;
    content.ownAddressSection = words[0] == 0 ? 1 : words[0];
    std::unique_ptr<Map> map = fuzz::fakeMap(MapLocation(os::String(u"\\own.qm2"), 0, nullptr), content);
    indexer.addMap(0, *map);
    indexer.mapsDone();
    os::ByteBufferOutputStream out(256);
    out.write("abcd", 4);
    try {
        indexer.writeSection(1, out, nullptr);
    } catch (const CreateAtlasException&) {
        // A section whose indexes cannot be read ends the build.
    }
    if (!std::filesystem::is_empty(root + "/atlas"))
        std::abort();
    return 0;
}
