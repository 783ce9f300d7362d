#pragma once

#include "FuzzCheck.h"
#include "gfx/Canvas.h"
#include "gfx/convex/ConvexClip.h"
#include "gfx/convex/ConvexGeometry.h"
#include "gfx/convex/ShapeBodies.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzz {

// Reads the fuzz input a byte or a word at a time; past the end everything reads 0.
class ConvexInput {
public:
    ConvexInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool done() const { return m_at >= m_size; }
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint32_t word()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = value << 8 | byte();
        return value;
    }
    // Mostly small coordinates around the canvas, sometimes the edges of the 16-bit range
    // and beyond.
    int32_t coordinate()
    {
        uint8_t kind = byte();
        switch (kind % 64) {
        case 0:
            return int32_t(word());
        case 1:
            return (kind & 64) ? 32767 : -32767;
        case 2:
            return (kind & 64) ? 32768 : -32768;
        case 3:
            return int32_t(int16_t(word()));
        default:
            return int32_t(int8_t(byte())) - 8;
        }
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Convex shape bodies, without outline and outlined (thin, band, anti-aliased), on a canvas whose format, size, clip, fill mode,
// masks and anti-aliasing come from the input, shape after shape over the canvas's one
// scan table. Pixels and mask bits outside the clip never change.
inline void drawConvexBodies(const uint8_t* data, size_t size)
{
    ConvexInput in(data, size);
    const os::PixelFormat format = os::PixelFormat(in.byte() % 5); // 0 and 4 are no format
    const int32_t width = in.byte() % 80, height = in.byte() % 80;
    os::Canvas canvas(format, width, height);
    canvas.setClipRect({int32_t(int8_t(in.byte())), int32_t(int8_t(in.byte())), int32_t(in.byte()), int32_t(in.byte())});
    const uint8_t state = in.byte();
    if (state & 1)
        canvas.setMaskMode(1); // makes the masks
    const uint32_t modes[] = {0, 1, 2, 3, 4, 7, uint32_t(-1), 1};
    // A mode set without making the masks leaves them unmade.
    if (state & 2)
        canvas.setMaskMode(modes[(state >> 2) & 7]);
    canvas.setSmoothing(0, (state >> 5) & 1, -1);
    canvas.setPenColour(in.word());
    if (!canvas.isValid())
        return;

    const os::Rect clip = canvas.clipRect();
    const size_t bytes = size_t(canvas.stride()) * size_t(height);
    std::vector<uint8_t> before(canvas.bitmap().pixels(), canvas.bitmap().pixels() + bytes);
    std::vector<bool> marks;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            marks.push_back(canvas.coverageMask1().isSet(x, y));

    while (!in.done()) {
        const uint8_t head = in.byte();
        const uint32_t count = 1 + head % 64;
        std::vector<gfx::Point> points;
        for (uint32_t i = 0; i < count && !in.done(); ++i)
            points.push_back({in.coordinate(), in.coordinate()});
        if (points.size() < 2)
            break;
        static constexpr uint32_t widths[] = {0, 1, 2, 3, 4, 7, 16, 17, 0xFFFFFFFF, 0x80000000};
        const uint8_t style = in.byte();
        const uint32_t outlineWidth = style & 0x80 ? in.word() : widths[style % 10];
        canvas.setOutlinePixel(in.word());
        gfx::OutlineShape shape{points.data(), uint32_t(points.size()), in.word(), outlineWidth};
        // The clip of large shapes: every point in the box, the mask within the count.
        gfx::Point clipped[gfx::maxClippedPoints];
        uint32_t clippedMask = shape.outlineEdges;
        const os::Rect box{clip.minX - 2, clip.minY - 2, clip.maxX + 1, clip.maxY + 1};
        int32_t clippedCount = gfx::clipPolygonToRectMasked(points.data(), int32_t(points.size()), box, clipped, clippedMask);
        if (clippedCount < 0 || clippedCount > gfx::maxClippedPoints)
            fail("clip count out of range");
        for (int32_t i = 0; i < clippedCount; ++i)
            if (clipped[i].x < box.minX || clipped[i].x > box.maxX || clipped[i].y < box.minY || clipped[i].y > box.maxY)
                fail("clipped point outside the box");
        if (clippedCount < 32 && (clippedMask >> clippedCount) != 0)
            fail("clipped mask past the clipped sides");
        if (head & 32 && clippedCount >= 3) {
            gfx::OutlineShape clippedShape{clipped, uint32_t(clippedCount), clippedMask, outlineWidth};
            gfx::ScanTable clippedTable = canvas.scanTable();
            int32_t top, bottom;
            gfx::convexRowRange(clipped, size_t(clippedCount), top, bottom);
            clippedTable.cover(top, bottom);
            gfx::fillSolidShape(clippedTable, canvas, clippedShape, (head & 128) != 0);
        }
        gfx::ScanTable table = canvas.scanTable();
        int32_t minY, maxY;
        gfx::convexRowRange(points.data(), points.size(), minY, maxY);
        // The row set-up sizes the table to the shape's rows; now and then a table of the
        // wrong rows stands in for one left from another shape.
        if (head & 64) {
            const int64_t wrongRows = int64_t(minY) + int64_t(in.byte() % 40) - 20;
            if (wrongRows < INT32_MIN)
                continue;
            maxY = int32_t(wrongRows);
        }
        if (maxY < minY || int64_t(maxY) - minY > 70000)
            continue;
        table.cover(minY, maxY);
        gfx::fillSolidShape(table, canvas, shape, (head & 128) != 0);
    }

    const int32_t pixelBytes = format == os::format32 ? 4 : 2;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            if (x >= clip.minX && x < clip.maxX && y >= clip.minY && y < clip.maxY)
                continue;
            const size_t at = size_t(y) * size_t(canvas.stride()) + size_t(x) * size_t(pixelBytes);
            if (std::memcmp(canvas.bitmap().pixels() + at, before.data() + at, size_t(pixelBytes)) != 0)
                fail("a pixel outside the clip changed");
            if (canvas.coverageMask1().isSet(x, y) != marks[size_t(y) * size_t(width) + size_t(x)])
                fail("a mask bit outside the clip changed");
        }
    }
}

}  // namespace fuzz
