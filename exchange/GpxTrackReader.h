#pragma once

#include "gps/GpsFix.h"
#include "gps/TrackReader.h"

#include <cstdint>
#include <vector>

namespace os {
class InputStream;
}

// The track points of a GPX file (every trkpt of every track, in file order) with their
// position, height, time, speed and course where the file gives them.
class GpxTrackReader final : public TrackReader {
public:
    // Reads the whole file; throws os::IOException when it cannot be read and an
    // os::FormatException when it is no GPX.
    explicit GpxTrackReader(const os::Path& path);
    // The same from a stream at the file's start (not taken over).
    explicit GpxTrackReader(os::InputStream& input);

    bool readPoint(GpsFix& fix) override;
    void rewind() override { m_next = 0; }
    // The points read so far out of all, scaled.
    uint32_t progress(uint32_t scale) override;
    uint32_t pointCount() const { return uint32_t(m_points.size()); }

private:
    void readAll(os::InputStream& input);

    std::vector<GpsFix> m_points;
    size_t m_next = 0;
};

// The demo track's opener: the exchange formats' track list recognises the file by its
// first bytes; null for a missing or unreadable file or an unknown format (nothing shown).
os::OwnedPtr<TrackReader> openTrackFile(const os::Path& path);
