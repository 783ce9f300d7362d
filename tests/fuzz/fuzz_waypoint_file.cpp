#include "FuzzSupport.h"

#include "exchange/WaypointStore.h"
#include "os/core/Exception.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/FileSystem.h"
#include "ui/DataFolders.h"
#include "support/NullDataFolders.h"

#include <cstddef>
#include <cstdint>

namespace {

class FuzzFolders : public NullDataFolders {
public:
    // The device root, where the input file is written.
    os::Path gpsDataFolder() override { return os::Path(os::String(u"\\")); }
};

}  // namespace

// Parses the input as a waypoint body in both layouts, saves what was read and reads it
// back (which must be whole), then loads it as the guarded file of the data folder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (bool old : {false, true}) {
        WaypointStore store;
        store.loadBody(data, size, old);
        os::ByteBufferOutputStream out(256);
        store.writeBody(out);
        os::Vector<uint8_t> bytes;
        out.takeBytes(bytes);
        WaypointStore again;
        if (!again.loadBody(bytes.data(), bytes.size(), false))
            fuzz::fail("a saved body does not load whole");
    }
    fuzz::writeDeviceFile("DataWpts.02.bin", data, size);
    FuzzFolders folders;
    WaypointStore store;
    store.setFolders(&folders);
    store.setReporter([](const os::String&) {});
    try {
        store.load();
    } catch (const os::IOException&) {
    }
    return 0;
}
