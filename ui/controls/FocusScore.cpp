/*
 * Rates how well a candidate box suits a focus move from the current box: nearer and better
 * aligned boxes get smaller scores, and noCandidate rules a box out. A candidate not lying in the
 * direction of travel is shifted by the wrap distance, as if the page repeated there. Horizontal
 * moves reject poorly aligned boxes, while vertical ones only add a small penalty.
 */
#include "ui/controls/FocusScore.h"

#include "os/core/FastMath.h"

#include <algorithm>
#include <cstdlib>

namespace ui {

namespace {

// 64-bit fields keep edge sums and wrap shifts of 32-bit values from overflowing.
struct Box64 {
    int64_t x, y, w, h;
};

int32_t clamp32(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, 0, INT32_MAX));
}

int64_t gapBetween(int64_t a, int64_t aLength, int64_t b, int64_t bLength)
{
    if (b + bLength <= a)
        return a - (b + bLength);
    if (a + aLength <= b)
        return b - (a + aLength);
    return 0;
}

uint32_t distance(const Box64& c, const Box64& i)
{
    int64_t gx = gapBetween(c.x, c.w, i.x, i.w);
    int64_t gy = gapBetween(c.y, c.h, i.y, i.h);
    return os::hypot(clamp32(gx), clamp32(gy));
}

// The two rectangles, each shrunk by one pixel on every side, overlap.
bool shrunkOverlap(const Box64& c, const Box64& i)
{
    return c.x + 1 < i.x + i.w - 1 && i.x + 1 < c.x + c.w - 1 && c.y + 1 < i.y + i.h - 1 && i.y + 1 < c.y + c.h - 1;
}

uint32_t horizontalScore(bool left, const Box64& c, Box64 i, int64_t wrapWidth)
{
    // Taken before the wrap shift, so it describes the real positions.
    bool overlap = shrunkOverlap(c, i);
    bool wrongSide = left ? c.x < i.x + i.w : i.x < c.x + c.w;
    if (wrongSide) {
        // A left edge within half a width of the current one counts as the same column and is not
        // wrapped. Moving left from x 0, width 100, with wrap 400, a box at 300 of width 100 moves
        // to -100 and touches the current one.
        if (c.x - c.w / 2 <= i.x && i.x <= c.x + c.w / 2)
            return FocusScore::noCandidate;
        i.x += left ? -wrapWidth : wrapWidth;
    }
    int64_t offAxis = overlap ? std::llabs((c.y + c.h / 2) - (i.y + i.h / 2))
                              : FocusScore::spanDistance(c.y, c.h, i.y, i.h);
    int64_t along = left ? std::llabs(c.x - i.x - i.w) : std::llabs(c.x + c.w - i.x);
    if (offAxis > along)
        return FocusScore::noCandidate;
    // An offset of 100 pixels adds 10 * 32 = 320 to the distance.
    uint64_t s = uint64_t(os::isqrt(uint32_t(std::min<int64_t>(offAxis, UINT32_MAX)))) * 32 + distance(c, i);
    return uint32_t(std::min<uint64_t>(s, FocusScore::noCandidate));
}

uint32_t verticalScore(bool up, const Box64& c, Box64 i, int64_t wrapHeight)
{
    // Moving down from y 100, height 40, a box at 110 wraps because the centre, 120, is past its
    // top; one at 120 does not.
    if (up ? c.y < i.y + i.h / 2 : c.y + c.h / 2 > i.y)
        i.y += up ? -wrapHeight : wrapHeight;
    uint64_t s = uint64_t(distance(c, i)) + uint64_t(FocusScore::spanDistance(c.x, c.w, i.x, i.w) / 16);
    return uint32_t(std::min<uint64_t>(s, FocusScore::noCandidate));
}

}  // namespace

int64_t FocusScore::spanDistance(int64_t a, int64_t aLength, int64_t b, int64_t bLength)
{
    // Touching spans count as apart: 0 to 100 and 100 to 150 give the centre distance, 75.
    if ((b >= a && b < a + aLength) || (a >= b && a < b + bLength))
        return 0;
    return std::llabs((a + aLength / 2) - (b + bLength / 2));
}

uint32_t FocusScore::score(uint32_t direction, const FocusBox& current, FocusBox candidate, int32_t wrapWidth,
                           int32_t wrapHeight)
{
    Box64 c{current.x, current.y, current.w, current.h};
    Box64 i{candidate.x, candidate.y, candidate.w, candidate.h};
    switch (direction) {
    case 0:
        return horizontalScore(true, c, i, wrapWidth);
    case 1:
        return horizontalScore(false, c, i, wrapWidth);
    case 2:
        return verticalScore(true, c, i, wrapHeight);
    case 3:
        return verticalScore(false, c, i, wrapHeight);
    default:
        return noCandidate;
    }
}

}  // namespace ui
