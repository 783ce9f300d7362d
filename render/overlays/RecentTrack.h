#pragma once

#include "gfx/geometry/Rect.h"
#include "os/core/Vector.h"

#include <cstddef>
#include <cstdint>

namespace os {
class Mutex;
}

namespace render {

// One point of the recent-track ring: x, and y in the low 31 bits (sign-extended from bit
// 30) with bit 31 set on the first point of a new segment; both in doubled map units.
struct TrackRingPoint {
    static constexpr uint32_t segmentStart = 0x80000000u;

    int32_t x = 0;
    uint32_t yWord = 0;

    int32_t y() const { return int32_t(yWord << 1) >> 1; }
    bool startsSegment() const { return (yWord & segmentStart) != 0; }
};

// The track recorder's ring of the last 10,000 positions, as "Tracks.bin" stores it
// (little-endian: nextIndex, wrapped, then the points).
struct RecentTrackRing {
    static constexpr uint32_t capacity = 10000;
    static constexpr size_t fileSize = 8 + size_t(capacity) * 8;

    uint32_t nextIndex = 0;
    uint32_t wrapped = 0;
    TrackRingPoint points[capacity];

    // A ring whose index or wrap word is out of range holds nothing.
    bool isReadable() const { return nextIndex < capacity && wrapped <= 1; }
    // The ring from the bytes of "Tracks.bin"; false, the ring unchanged, unless there are
    // exactly fileSize bytes.
    bool read(const uint8_t* data, size_t size);
};

// The recorder's ring and the mutex that guards it, installed by the track recorder when
// it creates the ring; null before.
RecentTrackRing* recentTrackRing();
os::Mutex* recentTrackLock();
void setRecentTrack(RecentTrackRing* ring, os::Mutex* lock);

// A visible stretch of the track: a run of the frame's plane pool.
struct TrackStretch {
    uint32_t planeIndex = 0;
    uint32_t count = 0;
};

// Appends the ring's visible stretches to the plane pool, halved to map units, in ring
// order (oldest first): cut at segment marks and where the track leaves the visible
// rectangle (doubled units); a segment that crosses the border belongs to the visible side.
// The caller holds the ring's lock.
void collectTrackStretches(const RecentTrackRing& ring, const gfx::Rect& visibleDoubled, os::Vector<gfx::Point>& pool,
                           os::Vector<TrackStretch>& out);

}  // namespace render
