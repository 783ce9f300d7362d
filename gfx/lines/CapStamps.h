#pragma once

#include "gfx/lines/SegmentStamps.h"
#include "gfx/lines/StampIndex.h"

#include <cstdint>
#include <vector>

namespace os {
class Canvas;
}

namespace gfx {

// One pixel of a smooth cap's outline, relative to the line's end, at its coverage (1 to
// 255).
struct CapCoverage {
    int16_t dx;
    int16_t dy;
    uint32_t coverage;
};

// The pixels of one round cap of an outlined thick line, relative to the line's end: the
// rows of the cap polygon and, for a plain line, the outline pen's pixels along its three
// outer edges, for a smooth one the coverage of its outline edges' bands, pixel by pixel
// in the order the edges paint them. A cap is the same shape wherever it lies, so a shape
// is traced once and then stamped.
struct CapStamp {
    // Rows and columns a held shape may span, outline included.
    static constexpr int32_t maxExtent = 32;

    // The key: the cap's normal, which end of the line, the outline width.
    int32_t nx = 0;
    int32_t ny = 0;
    int32_t outlineWidth = -1;
    bool atStart = false;
    // Smooth caps: the canvas's line profile parameter the bands were traced with.
    bool smooth = false;
    int32_t profileParam = 0;
    // False when the polygon is not strictly convex or the shape is larger than the arrays:
    // such caps are filled and outlined one by one.
    bool held = false;
    // The box of every pixel, both ends included.
    int32_t minX = 0;
    int32_t minY = 0;
    int32_t maxX = 0;
    int32_t maxY = 0;
    // The polygon's pixels of row minY + r: low[r] to high[r], low above high for none.
    int8_t low[maxExtent] = {};
    int8_t high[maxExtent] = {};
    // The outline's pixels of row minY + r: bit i is column minX + i.
    uint32_t outline[maxExtent] = {};
    // The outline pen of the last edge with pixels, which the canvas brush is left as.
    bool hasEdge = false;
    bool lastXMajor = false;
    int32_t lastSign = 0;
    // Where the rows as the marking mode writes them start in the cache's row store.
    uint32_t first = 0;
    // A smooth cap's outline pixels in the cache's coverage store.
    uint32_t firstCoverage = 0;
    uint32_t coverageCount = 0;
};

// The cap shapes a canvas has drawn: every shape is kept (a frame's lines have a few
// hundred normals), until there are too many and they are all let go.
class CapStampCache {
public:
    // The held shape of the cap, traced on a miss; null for a cap not held (or when memory
    // is short).
    [[gnu::always_inline]] const CapStamp* find(int32_t nx, int32_t ny, bool atStart, int32_t outlineWidth)
    {
        if (!m_enabled)
            return nullptr;
        const uint32_t hash = hashOf(nx, ny, atStart, outlineWidth, false, 0);
        const int32_t found = m_index.find(hash, [&](uint32_t i) {
            const CapStamp& stamp = m_stamps[i];
            return stamp.nx == nx && stamp.ny == ny && stamp.atStart == atStart &&
                   stamp.outlineWidth == outlineWidth && !stamp.smooth;
        });
        if (found >= 0)
            return m_stamps[uint32_t(found)].held ? &m_stamps[uint32_t(found)] : nullptr;
        return traceAndFile(hash, nx, ny, atStart, outlineWidth);
    }
    // The same for the cap of a smooth line drawn on canvas with outline width 1 or 2: the
    // polygon's rows and its outline edges' bands as the canvas's line profile gives them.
    // Null for a cap not held, when the canvas has an edge extension pending (which the
    // first edge would take), or when its profile parameter is -1 (which takes whichever
    // profile of the width was used last).
    [[gnu::always_inline]] const CapStamp* findSmooth(os::Canvas& canvas, int32_t nx, int32_t ny, bool atStart,
                                                      int32_t outlineWidth)
    {
        const int32_t param = profileParamOf(canvas);
        if (!m_enabled || outlineWidth < 1 || outlineWidth > 2 || param == -1 || hasEdgeExtension(canvas))
            return nullptr;
        const uint32_t hash = hashOf(nx, ny, atStart, outlineWidth, true, param);
        const int32_t found = m_index.find(hash, [&](uint32_t i) {
            const CapStamp& stamp = m_stamps[i];
            return stamp.nx == nx && stamp.ny == ny && stamp.atStart == atStart &&
                   stamp.outlineWidth == outlineWidth && stamp.smooth && stamp.profileParam == param;
        });
        if (found >= 0)
            return m_stamps[uint32_t(found)].held ? &m_stamps[uint32_t(found)] : nullptr;
        return traceSmoothAndFile(canvas, hash, nx, ny, atStart, outlineWidth);
    }
    // The outline pixels of a held smooth stamp findSmooth gave, valid until the next find.
    const CapCoverage* coverageOf(const CapStamp& stamp) const { return m_coverage.data() + stamp.firstCoverage; }
    // The rows of a held stamp find gave, as the marking mode writes them (the polygon's
    // pixels as the brush, the outline's it leaves as the outline), valid until the next
    // find.
    const SegmentStampRow* rowsOf(const CapStamp& stamp) const { return m_rows.data() + stamp.first; }
    // Off, every cap is filled and outlined edge by edge (for comparing the two).
    void setEnabled(bool enabled) { m_enabled = enabled; }

private:
    // The miss of find: the shape traced and filed where the look-up of hash ended.
    const CapStamp* traceAndFile(uint32_t hash, int32_t nx, int32_t ny, bool atStart, int32_t outlineWidth);
    const CapStamp* traceSmoothAndFile(os::Canvas& canvas, uint32_t hash, int32_t nx, int32_t ny, bool atStart,
                                       int32_t outlineWidth);
    // Files a traced stamp with its rows and outline pixels; null when memory is short.
    const CapStamp* file(uint32_t hash, CapStamp& stamp, const std::vector<CapCoverage>& coverage);
    static bool hasEdgeExtension(os::Canvas& canvas);
    static int32_t profileParamOf(const os::Canvas& canvas);
    static uint32_t hashOf(int32_t nx, int32_t ny, bool atStart, int32_t outlineWidth, bool smooth, int32_t param)
    {
        return (uint32_t(nx) * 0x9E3779B1u) ^ (uint32_t(ny) * 0x85EBCA77u) ^ (uint32_t(outlineWidth) * 0xC2B2AE3Du) ^
               uint32_t(atStart) ^ (smooth ? (uint32_t(param) * 0x27D4EB2Fu) ^ 0x165667B1u : 0u);
    }

    static constexpr uint32_t maxStamps = 2048;
    StampIndex<maxStamps> m_index;
    std::vector<CapStamp> m_stamps;
    std::vector<SegmentStampRow> m_rows;
    std::vector<CapCoverage> m_coverage;
    bool m_enabled = true;
};

}  // namespace gfx
