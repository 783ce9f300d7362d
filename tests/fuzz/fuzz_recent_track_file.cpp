/*
 * Plants the input as the saved track file, lets a recent track start up from it, then appends
 * three points and checks the ring's index. The file must be written before init, and the folders
 * object and hub must outlive the track's use of them. A message port that registers nothing and
 * drops what is posted stands behind the hub.
 */
#include "FuzzSupport.h"

#include "exchange/RecentTrack.h"
#include "gps/GpsHub.h"
#include "os/io/FileSystem.h"
#include "render/overlays/RecentTrack.h"
#include "ui/DataFolders.h"
#include "support/NullDataFolders.h"

#include <cstddef>
#include <cstdint>

namespace {

class RingFolders : public NullDataFolders {
public:
    os::Path gpsDataFolder() override { return os::Path(os::String(u"\\")); }
};

class QuietPort : public GpsHub::MessagePort {
public:
    int32_t registerHandler(os::MessageHandler*) override { return -32; }
    void unregisterHandler(int32_t& id) override { id = 0; }
    void postMessage(int32_t, uintptr_t) override {}
};

}  // namespace

// The input as "Tracks.bin": loaded (or replaced by an empty ring), points stored past the
// index it holds, saved and loaded again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QuietPort port;
    static GpsHub hub(&port);
    // The static initialiser attaches the hub once per process, so later inputs reuse it already
    // attached.
    static const bool attached = (hub.attach(), true);
    (void)attached;
    fuzz::writeDeviceFile("Tracks.bin", data, size);
    RingFolders folders;
    RecentTrack track;
    track.setFolders(&folders);
    track.setReporter([](const os::String&) {});
    track.init(true, &hub);
    const render::RecentTrackRing* ring = track.ring();
    if (!ring)
        fuzz::fail("init makes the block");
    for (int i = 0; i < 3; ++i)
        track.addPoint(float(i), -45.0f);
    // The index must stay below capacity even when the file supplied the starting value.
    if (ring->nextIndex >= render::RecentTrackRing::capacity)
        fuzz::fail("a stored point leaves the index in range");
    track.shutdown();
    return 0;
}
