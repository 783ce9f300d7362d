#pragma once

#include "os/core/OwnedPtr.h"
#include "os/io/Path.h"

#include <cstdint>
#include <functional>

struct GpsFix;

// A recorded track read point by point, as the demo track plays it. The exchange formats
// implement it; the GPS sources only read through it.
class TrackReader {
public:
    virtual ~TrackReader() = default;
    // The next point's fields go into fix and gain their validity bits; false at the end.
    virtual bool readPoint(GpsFix& fix) = 0;
    virtual void rewind() = 0;
    // How far the reading has come, 0 .. scale.
    virtual uint32_t progress(uint32_t scale) = 0;
};

// Opens a track file in whichever exchange format its first bytes show; null when the file
// is missing or in no known format. The application hands the exchange formats' opener to
// the sources that read tracks.
using TrackReaderOpener = std::function<os::OwnedPtr<TrackReader>(const os::Path& path)>;
