#include "FuzzAtlas.h"

#include "map/MapFolderScan.h"
#include "os/io/IOExceptions.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// Arbitrary bytes as the folder's index beside the test maps: the currency check reads its
// header, names and file list and must answer (or throw os::IOException for a record that
// names a non-container "*.qm3" file), never read out of bounds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::prepareAtlasFolder();
    static std::unique_ptr<MapFolderScan> scan(new MapFolderScan(os::Path(u"\\")));
    fuzz::writeDeviceFile("Index.059.qti", data, size);
    uint32_t count = 0;
    try {
        scan->needsRebuild(&count);
    } catch (const os::IOException&) {
        // A whole-container record naming a file that is no container.
    }
    return 0;
}
