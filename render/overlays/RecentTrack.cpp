/*
 * Turns the recorder's ring of positions into polylines drawn with line type 288. The ring and its
 * mutex are installed through two atomics and fetched anew by each drawing. collectTrackStretches
 * unrolls the ring into oldest-first runs of points in the frame's plane pool, and drawRecentTrack
 * then hands each run to drawLine as a range of that pool. Nothing is locked or copied when the
 * style is absent or has zero width.
 */
#include "render/overlays/RecentTrack.h"

#include "gfx/Canvas.h"
#include "os/io/ByteCursor.h"
#include "os/core/ScopedLock.h"
#include "render/painter/MapPainter.h"
#include "render/painter/LineEnd.h"
#include "render/style/ObjectStyles.h"
#include "render/overlays/OverlaySources.h"

#include <algorithm>
#include <atomic>

namespace render {

namespace {

std::atomic<RecentTrackRing*> installedRing{nullptr};
std::atomic<os::Mutex*> installedLock{nullptr};

constexpr uint16_t trackLineType = 288;

// The shift rounds down rather than towards zero, so 7 becomes 3 and -3 becomes -2.
gfx::Point halved(const gfx::Point& p)
{
    return {p.x >> 1, p.y >> 1};
}

}  // namespace

bool RecentTrackRing::read(const uint8_t* data, size_t size)
{
    if (!data || size != fileSize)
        return false;
    os::ByteCursor cursor(data, size);
    uint32_t index = 0, wrap = 0;
    if (!cursor.tryU32(index) || !cursor.tryU32(wrap))
        return false;
    // The two words are stored without a range check; isReadable rejects bad ones later. The size
    // test guarantees that the point reads below have their bytes, so their results are not
    // tested.
    nextIndex = index;
    wrapped = wrap;
    for (TrackRingPoint& p : points) {
        uint32_t x = 0;
        cursor.tryU32(x);
        cursor.tryU32(p.yWord);
        p.x = int32_t(x);
    }
    return true;
}

RecentTrackRing* recentTrackRing()
{
    return installedRing.load(std::memory_order_acquire);
}

os::Mutex* recentTrackLock()
{
    return installedLock.load(std::memory_order_acquire);
}

void setRecentTrack(RecentTrackRing* ring, os::Mutex* lock)
{
    // The lock goes in before the ring: a reader that loads the ring first, as drawRecentTrack
    // does, and sees the new one also sees its lock.
    installedLock.store(lock, std::memory_order_release);
    installedRing.store(ring, std::memory_order_release);
}

void collectTrackStretches(const RecentTrackRing& ring, const gfx::Rect& visible, os::Vector<gfx::Point>& pool,
                           os::Vector<TrackStretch>& out)
{
    if (!ring.isReadable())
        return;
    // Once wrapped, the oldest point sits at nextIndex: with nextIndex 3 the walk takes slots 3 to
    // 9999, then 0 to 2. Before that it takes 0 to nextIndex - 1.
    const uint32_t start = ring.wrapped ? ring.nextIndex : 0;
    const uint32_t count = ring.wrapped ? RecentTrackRing::capacity : ring.nextIndex;
    if (count == 0)
        return;
    TrackStretch stretch{pool.size(), 0};
    auto flush = [&]() {
        // A single point makes no line, so it is dropped here; its pool entry stays behind, and
        // the next stretch starts after it.
        if (stretch.count >= 2)
            out.push_back(stretch);
        stretch = {pool.size(), 0};
    };
    auto append = [&](const gfx::Point& p) {
        if (pool.push_back(halved(p)))
            ++stretch.count;
    };
    const TrackRingPoint& first = ring.points[start];
    gfx::Point prev{first.x, first.y()};
    bool inside = false;
    for (uint32_t k = 0, slot = start; k < count; ++k, slot = slot + 1 == RecentTrackRing::capacity ? 0 : slot + 1) {
        const TrackRingPoint& raw = ring.points[slot];
        const gfx::Point p{raw.x, raw.y()};
        if (raw.startsSegment()) {
            flush();
            // Making prev equal to p stops a step from bridging the gap between two segments.
            prev = p;
        }
        const gfx::Rect span{std::min(prev.x, p.x), std::min(prev.y, p.y), std::max(prev.x, p.x),
                             std::max(prev.y, p.y)};
        // This tests the step's bounding box, so a diagonal passing just outside a corner still
        // counts as visible.
        const bool visibleStep = gfx::Rect::intersectsInclusive(visible, span);
        if (visibleStep) {
            if (!inside)
                append(prev);
            append(p);
        } else if (inside) {
            flush();
        }
        prev = p;
        inside = visibleStep;
    }
    flush();
}

void MapPainter::drawRecentTrack()
{
    RecentTrackRing* ring = recentTrackRing();
    os::Mutex* lock = recentTrackLock();
    if (!ring || !lock || !m_style || !m_canvas)
        return;
    const PolylineStyleLevel* look = objectStyle(*m_style, m_view, trackLineType, 0);
    if (!look || look->evaluated.pixelWidthA == 0)
        return;
    if (!m_view.isTilted())
        m_canvas->clearMask();
    gfx::Rect visible;
    m_view.visibleMapRectDoubled(overlayScreenSize(), visible);
    // The ring is copied into the pool under the recorder's lock and drawn after it, so a
    // drawing that calls back never runs with the lock held.
    os::Vector<TrackStretch> stretches;
    {
        os::ScopedLock held(*lock);
        collectTrackStretches(*ring, visible, pools().plane, stretches);
    }
    StyledPolyline line;
    line.objectType = trackLineType;
    // The line lives on the stack, so its count must not fall to zero while drawLine works with
    // it.
    line.ref();
    for (const TrackStretch& stretch : stretches) {
        os::RefPtr<StyledPolyline::PointRange> range(new (pools()) StyledPolyline::PointRange(pools()));
        range->planeIndex = int32_t(stretch.planeIndex);
        range->count = stretch.count;
        line.range = range;
        drawLine(line);
    }
    line.range = nullptr;
}

}  // namespace render
