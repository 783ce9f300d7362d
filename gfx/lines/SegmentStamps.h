#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/lines/StampIndex.h"

#include <cstdint>
#include <vector>

namespace os {
class Canvas;
}

namespace gfx {

// The pixels of one plain outlined thick segment in the marking fill mode, relative to the
// segment's start: the brush stamped at every position of the walk, and the outline pixels
// beyond the brush's two ends that no stamp covers. In that mode a stamp stores and marks
// every pixel it covers and an outline pixel is stored only where nothing is marked, so
// what a segment leaves does not depend on the order of its writes: the rows can be
// written whole. A segment is the same shape wherever it lies, so it is traced once.
struct SegmentStamp {
    // Rows and columns a held shape may span.
    static constexpr int32_t maxExtent = 64;

    // The key: the segment's extent, the normal its brush was built from, whether the brush
    // is centred on the path, the outline width.
    int32_t dx = 0;
    int32_t dy = 0;
    int32_t nx = 0;
    int32_t ny = 0;
    int32_t outlineWidth = -1;
    bool centred = true;
    // False when the shape is larger than maxExtent either way: such segments are walked.
    bool held = false;
    // The box of every pixel: its first column and row, and its size.
    int32_t minX = 0;
    int32_t minY = 0;
    int32_t columns = 0;
    int32_t rows = 0;
    // Where the rows start in the cache's row store.
    uint32_t first = 0;
};

// One row of a held shape: bit i is column minX + i.
struct SegmentStampRow {
    uint64_t brush = 0;
    uint64_t outline = 0;
    // The brush's pixels as columns runFirst to runFirst + runCount - 1 when they are one
    // run (most rows); runCount 0 otherwise.
    int32_t runFirst = 0;
    int32_t runCount = 0;
};

// The segment shapes a canvas has drawn, kept until there are too many and they are all
// let go.
class SegmentStampCache {
public:
    // The held shape of the segment from (0, 0) to (dx, dy) for the canvas's brush (built
    // from the normal nx, ny, centred or not, without smoothing; not empty) and outline
    // width, traced on a miss (the only time the brush's points are read); null for a shape
    // not held, or when memory is short.
    [[gnu::always_inline]] const SegmentStamp* find(const os::Canvas& canvas, int32_t dx, int32_t dy, int32_t nx,
                                                    int32_t ny, bool centred, int32_t outlineWidth)
    {
        if (!m_enabled || outlineWidth < 0)
            return nullptr;
        const uint32_t hash = (uint32_t(dx) * 0x9E3779B1u) ^ (uint32_t(dy) * 0x85EBCA77u) ^
                              (uint32_t(nx) * 0xC2B2AE3Du) ^ (uint32_t(ny) * 0x27D4EB2Fu) ^
                              (uint32_t(outlineWidth) * 0x165667B1u) ^ uint32_t(centred);
        const int32_t found = m_index.find(hash, [&](uint32_t i) {
            const SegmentStamp& stamp = m_stamps[i];
            return stamp.dx == dx && stamp.dy == dy && stamp.nx == nx && stamp.ny == ny &&
                   stamp.outlineWidth == outlineWidth && stamp.centred == centred;
        });
        if (found >= 0)
            return m_stamps[uint32_t(found)].held ? &m_stamps[uint32_t(found)] : nullptr;
        return traceAndFile(canvas, hash, dx, dy, nx, ny, centred, outlineWidth);
    }
    // The rows of a stamp find gave, valid until the next find.
    const SegmentStampRow* rowsOf(const SegmentStamp& stamp) const { return m_rows.data() + stamp.first; }
    // Off, every segment is walked stamp by stamp (for comparing the two).
    void setEnabled(bool enabled) { m_enabled = enabled; }

private:
    // The miss of find: the shape traced and filed where the look-up of hash ended.
    const SegmentStamp* traceAndFile(const os::Canvas& canvas, uint32_t hash, int32_t dx, int32_t dy, int32_t nx,
                                     int32_t ny, bool centred, int32_t outlineWidth);

    static constexpr uint32_t maxStamps = 8192;
    static constexpr uint32_t maxRows = 1u << 16;
    StampIndex<maxStamps> m_index;
    std::vector<SegmentStamp> m_stamps;
    std::vector<SegmentStampRow> m_rows;
    bool m_enabled = true;
};

}  // namespace gfx
