#include "gfx/Canvas.h"
#include "gfx/bitmap/CoverageMask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace segment_stamp_test {

using gfx::Point;

constexpr int32_t side = 160;
constexpr uint32_t background = 0xFF102030;

// Bits of a mask of the canvas's size where the position test holds.
template <typename Test>
std::vector<uint32_t> scatterOf(os::Canvas& canvas, Test test)
{
    std::vector<uint32_t> words(canvas.coverageMask1().words().size());
    for (int32_t y = 0; y < side; ++y) {
        for (int32_t x = 0; x < side; ++x) {
            const uint32_t i = uint32_t(y) * canvas.coverageMask1().width() + uint32_t(x);
            if (test(x, y))
                words[i >> 5] |= 1u << (i & 31);
        }
    }
    return words;
}

void load(gfx::CoverageMask& mask, const std::vector<uint32_t>& words)
{
    mask.noteArea(0, side - 1, 0, side - 1);
    std::copy(words.begin(), words.end(), mask.wordData());
}

// A canvas in the marking mode as a line finds it: the background, a scatter of marked
// pixels that earlier lines left, and some of those and some others claimed (the claimed
// mask is only cleared by caps and fills).
void prepare(os::Canvas& canvas, const std::vector<uint32_t>& marked, const std::vector<uint32_t>& claimed)
{
    canvas.fill(background);
    canvas.setMaskMode(1);
    canvas.setRoundCaps(0);
    load(canvas.coverageMask1(), marked);
    load(canvas.coverageMask2(), claimed);
}

bool sameDrawing(os::Canvas& a, os::Canvas& b)
{
    const os::Bitmap& bitmapA = a.bitmap();
    const os::Bitmap& bitmapB = b.bitmap();
    const int32_t rowBytes = side * bitmapA.bytesPerPixel();
    for (int32_t y = 0; y < side; ++y) {
        const uint8_t* rowA = bitmapA.pixels() + int64_t(y) * bitmapA.stride();
        if (!std::equal(rowA, rowA + rowBytes, bitmapB.pixels() + int64_t(y) * bitmapB.stride()))
            return false;
    }
    const os::Vector<Point>& brushA = a.brushOffsets();
    const os::Vector<Point>& brushB = b.brushOffsets();
    if (brushA.size() != brushB.size() || !std::equal(brushA.begin(), brushA.end(), brushB.begin()))
        return false;
    auto same = [](const gfx::CoverageMask& x, const gfx::CoverageMask& y) {
        return x.words().size() == y.words().size() &&
               std::equal(x.words().begin(), x.words().end(), y.words().begin());
    };
    return same(a.coverageMask1(), b.coverageMask1()) && same(a.coverageMask2(), b.coverageMask2());
}

struct Pair {
    os::Canvas stamped;
    os::Canvas walked;
    std::vector<uint32_t> marked, claimed;

    explicit Pair(os::PixelFormat format = os::format32)
        : stamped(format, side, side)
        , walked(format, side, side)
    {
        walked.segmentStamps().setEnabled(false);
        stamped.setMaskMode(1);
        marked = scatterOf(stamped, [](int32_t x, int32_t y) { return (x * 7 + y * 3) % 11 == 0; });
        claimed = scatterOf(stamped,
                            [](int32_t x, int32_t y) { return (x * 7 + y * 3) % 22 == 0 || (x + y) % 13 == 0; });
    }
};

// Outlined segments of the marking mode are written from shapes traced once where they lie
// inside the clip, and walked stamp by stamp elsewhere. Both must leave the same pixels,
// mask bits and brush: for widths and outline widths, directions and lengths (up to shapes
// too large to hold), well inside, across the mask's word boundaries, and with the start
// on or near each edge of the canvas; in 32-bit and 16-bit pixels.
TEST(SegmentStampTest, StampedSegmentsMatchTheWalk)
{
    const uint32_t widths[] = {3, 4, 5, 6, 8, 11, 16, 23};
    const uint32_t outlineWidths[] = {1, 2, 4};
    const int32_t lengths[] = {1, 2, 5, 11, 30, 62, 90};
    const Point starts[] = {{80, 80}, {61, 70}, {63, 71}, {64, 72}, {0, 80}, {159, 80}, {80, 0}, {80, 159}, {4, 150}};
    const int32_t directions = 12;
    for (os::PixelFormat format : {os::format32, os::format565}) {
        Pair pair(format);
        for (uint32_t width : widths) {
            for (uint32_t outlineWidth : outlineWidths) {
                for (const Point& start : starts) {
                    for (int32_t length : lengths) {
                        for (int32_t d = 0; d < directions; ++d) {
                            const double angle = 2 * M_PI * (d + 0.3) / directions;
                            const Point end{start.x + int32_t(std::lround(length * std::cos(angle))),
                                            start.y + int32_t(std::lround(length * std::sin(angle)))};
                            const Point points[2] = {start, end};
                            for (os::Canvas* canvas : {&pair.stamped, &pair.walked}) {
                                prepare(*canvas, pair.marked, pair.claimed);
                                canvas->drawPolylineOutlined(points, 2, 0xFFE0C040, 0xFF603010, width,
                                                             outlineWidth, false);
                            }
                            ASSERT_TRUE(sameDrawing(pair.stamped, pair.walked))
                                << "format " << format << " width " << width << "/" << outlineWidth << " from "
                                << start.x << "," << start.y << " to " << end.x << "," << end.y;
                        }
                    }
                }
            }
        }
    }
}

// More shapes than the cache holds, drawn over each other: the cache lets them go and
// traces again, and the drawing stays the walk's. Then polylines with round joins and caps,
// with the brush centred and on one side of the path.
TEST(SegmentStampTest, ManyShapesAndPolylinesMatchTheWalk)
{
    Pair pair;
    for (os::Canvas* canvas : {&pair.stamped, &pair.walked}) {
        prepare(*canvas, pair.marked, pair.claimed);
        for (int32_t dy = -50; dy <= 50; ++dy) {
            for (int32_t dx = -50; dx <= 50; ++dx) {
                const Point start{80 - dx / 2, 80 - dy / 2};
                const Point points[2] = {start, {start.x + dx, start.y + dy}};
                canvas->drawPolylineOutlined(points, 2, 0xFF000000u | uint32_t(dx * 977 + dy * 131), 0xFF603010,
                                             uint32_t(5 + (dx + dy + 100) % 3), 1, false);
            }
        }
    }
    ASSERT_TRUE(sameDrawing(pair.stamped, pair.walked));
    const Point polyline[] = {{10, 20}, {60, 25}, {70, 70}, {20, 140}, {150, 120}, {140, 10}};
    for (uint8_t oneSided : {uint8_t(0), uint8_t(1)}) {
        for (uint32_t width : {5u, 9u, 14u}) {
            for (os::Canvas* canvas : {&pair.stamped, &pair.walked}) {
                prepare(*canvas, pair.marked, pair.claimed);
                canvas->setRoundCaps(1);
                canvas->setRoundJoins(1);
                canvas->setLinePattern(oneSided ? 2 : 0, 0xFF20A020, 0xF0F0F0F0u, 32, oneSided);
                canvas->drawPolylineOutlined(polyline, 6, 0xFFE0C040, 0xFF603010, width, 2, false);
                canvas->setLinePattern(0, 0, 0, 0, 0);
            }
            ASSERT_TRUE(sameDrawing(pair.stamped, pair.walked))
                << "width " << width << " one-sided " << int(oneSided);
        }
    }
}

// Segments that the clip cuts are written from their shapes cut to it, and segments
// without an outline of modes 1 and 2 from shapes too: over random ends (many of them
// off the clip or the canvas), widths, outline widths, fill modes, caps and clips, both
// must leave what the walk leaves.
TEST(SegmentStampTest, CutAndUnoutlinedSegmentsMatchTheWalk)
{
    std::mt19937 random(20261220);
    auto between = [&](int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(random);
    };
    for (os::PixelFormat format : {os::format32, os::format565}) {
        Pair pair(format);
        for (int32_t round = 0; round < 3000; ++round) {
            const uint32_t mode = between(1, 2);
            const uint32_t width = uint32_t(between(2, 14));
            const uint32_t outlineWidth = between(0, 2) == 0 ? uint32_t(between(1, 3)) : 0;
            const uint8_t caps = uint8_t(between(0, 1));
            const int32_t minX = between(-10, 120), minY = between(-10, 120);
            const gfx::Rect clip{minX, minY, minX + between(1, 90), minY + between(1, 90)};
            const Point start{between(-20, side + 20), between(-20, side + 20)};
            const Point end{start.x + between(-40, 40), start.y + between(-40, 40)};
            const Point points[2] = {start, end};
            for (os::Canvas* canvas : {&pair.stamped, &pair.walked}) {
                prepare(*canvas, pair.marked, pair.claimed);
                canvas->setMaskMode(mode);
                canvas->setRoundCaps(caps);
                canvas->setClipRect(clip);
                canvas->drawPolylineOutlined(points, 2, 0xFFE0C040, 0xFF603010, width, outlineWidth, false);
                canvas->setClipRect(gfx::Rect{0, 0, side, side});
            }
            ASSERT_TRUE(sameDrawing(pair.stamped, pair.walked))
                << "format " << format << " mode " << mode << " width " << width << "/" << outlineWidth
                << " caps " << int(caps) << " clip " << clip.minX << "," << clip.minY << "-" << clip.maxX << ","
                << clip.maxY << " from " << start.x << "," << start.y << " to " << end.x << "," << end.y;
        }
    }
}

}  // namespace segment_stamp_test
