#include "FuzzSupport.h"

#include "gfx/Canvas.h"
#include "gfx/lines/PatternPolyline.h"
#include "os/core/ColorGradient.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// The first byte picks a family of drawing calls on its own canvas: polygons and hairlines,
// or ellipses, frames, gradients, blur and the picture operations.

// Polygons, hairlines, convex shapes and thick polylines: the bytes become a canvas (format, size, clip) and a
// sequence of drawing calls: state changes, polygons, hairlines, solid and gradient convex shapes, thick and dashed
// polylines, with coordinates that now and then jump to the ends of
// the 32-bit range. Every call must end, write inside the bitmap only, and leave every
// pixel outside the clip as it was.

namespace polygons {

struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    int32_t int16() { return int16_t(uint16_t(byte() | byte() << 8)); }
    int32_t coordinate()
    {
        uint8_t kind = byte();
        switch (kind & 7) {
        case 0:
            return INT_MIN + byte();
        case 1:
            return INT_MAX - byte();
        case 2:
            return int16() * 1000;
        default:
            return int32_t(kind >> 3) - 8 + int32_t(byte() % 80);
        }
    }
};

constexpr uint32_t untouched = 0x5A;

}  // namespace polygons

namespace polygons {
int drawPolygonsAndHairlines(const uint8_t* data, size_t size)
{
    Bytes in{data, size};
    const os::PixelFormat format = 1 + in.byte() % 3;
    const int32_t width = 1 + in.byte() % 72, height = 1 + in.byte() % 72;
    os::Canvas canvas(format, width, height);
    if (!canvas.isValid())
        return 0;
    canvas.fill(untouched);
    const int32_t x0 = in.byte() % (width + 4) - 2, y0 = in.byte() % (height + 4) - 2;
    canvas.setClipRect(os::Rect{x0, y0, x0 + in.byte() % (width + 4), y0 + in.byte() % (height + 4)});
    const os::Rect clip = canvas.clipRect();
    std::vector<uint8_t> before(canvas.bitmap().pixels(), canvas.bitmap().pixels() + size_t(canvas.stride()) * height);

    std::vector<os::Point> points;
    for (int call = 0; call < 64 && in.more(); ++call) {
        switch (in.byte() % 17) {
        case 0:
            canvas.setMaskMode(uint32_t(int32_t(in.byte() % 7) - 1));
            break;
        case 1: {
            uint8_t flags = in.byte();
            int32_t parameter = flags & 0x80 ? in.int16() * 1000 : int32_t(in.byte() % 24) - 1;
            canvas.setSmoothing(flags & 1, (flags >> 1) & 1, parameter);
            canvas.setSoftEdges((flags >> 2) & 1);
            canvas.edgeExtension() = flags & 0x40 ? in.int16() : 0;
            break;
        }
        case 2: {
            uint8_t widths = in.byte();
            canvas.setLineWidth(widths & 3);
            canvas.setOutlineWidth(widths & 0x80 ? 1000000 : (widths >> 2) & 7);
            canvas.setPenColour(uint32_t(in.byte()) * 0x010203);
            canvas.setOutlineColour(uint32_t(in.byte()) * 0x030201);
            break;
        }
        case 3:
        case 4: {
            size_t count = in.byte() % 40;
            points.clear();
            for (size_t i = 0; i < count; ++i)
                points.push_back(os::Point{in.coordinate(), in.coordinate()});
            canvas.fillPolygon(points.data(), int32_t(points.size()), uint32_t(in.byte()) << 8 | in.byte());
            break;
        }
        case 6: {
            // The convex shape entries, in the fill mode and smoothing set so far.
            const uint8_t kind = in.byte();
            static constexpr uint32_t widths[] = {0, 1, 2, 3, 5, 16, 17, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF};
            const uint32_t width = widths[(kind >> 2) % 10];
            const uint32_t mask = kind & 0x80 ? uint32_t(in.int16()) << 16 | uint32_t(in.int16() & 0xFFFF) : in.byte();
            os::Point shape[5];
            for (os::Point& point : shape)
                point = os::Point{in.coordinate(), in.coordinate()};
            const uint32_t fill = uint32_t(in.byte()) * 0x010101, outline = uint32_t(in.byte()) * 0x030201;
            switch (kind & 3) {
            case 0:
                canvas.fillConvex5(shape, fill, mask, outline, width);
                break;
            case 1:
                canvas.fillConvex4(shape, fill, mask, outline, width);
                break;
            case 2:
                canvas.fillConvex3(shape, fill, mask, outline, width);
                break;
            default:
                canvas.fillConvex4Clockwise(shape, fill, mask, outline, width);
                break;
            }
            break;
        }
        case 7: {
            // The gradient convex shapes: corners now and then past the points, splits at
            // the ends of the scale, colours with alpha bytes.
            const uint8_t kind = in.byte();
            static constexpr uint32_t widths[] = {0, 1, 2, 3, 5, 16, 0xFFFFFFFF, 0xFFFFFFFE};
            static constexpr uint32_t splits[] = {0, 1, 32768, 65534, 65535, 70000};
            const uint32_t width = widths[(kind >> 3) % 8];
            const uint32_t split = splits[in.byte() % 6];
            const uint32_t corners[4] = {in.byte() % 9u, in.byte() % 9u, in.byte() % 9u, in.byte() % 9u};
            os::Point shape[7];
            for (os::Point& point : shape)
                point = os::Point{in.coordinate(), in.coordinate()};
            uint32_t colours[6];
            for (uint32_t& colour : colours)
                colour = uint32_t(in.byte()) * 0x01030507u;
            os::ColorGradient::TwoStop ramp;
            os::ColorGradient::setTwoStop(ramp, colours[0], colours[1], colours[2], split);
            os::ColorGradient::Paired paired;
            os::ColorGradient::setPaired(paired, colours[0], colours[1], colours[2], colours[3], colours[4], colours[5],
                                         split);
            const uint32_t mask = in.byte(), outline = uint32_t(in.byte()) * 0x030201;
            switch (kind % 5) {
            case 0:
                canvas.fillConvex4Gradient(shape, ramp, corners, mask, outline, width);
                break;
            case 1:
                canvas.fillConvex5Gradient(shape, ramp, corners, mask, outline, width);
                break;
            case 2:
                canvas.fillConvex4Gradient2D(shape, paired, corners, mask, outline, width);
                break;
            case 3:
                canvas.fillConvex5Gradient2D(shape, paired, corners, mask, outline, width);
                break;
            default:
                canvas.fillConvex7Gradient2D(shape, paired, corners, mask, outline, width);
                break;
            }
            break;
        }
        case 8: {
            // Thick-line state: caps, joins, the line pattern, a stale brush.
            const uint8_t flags = in.byte();
            canvas.setRoundCaps(flags & 1);
            canvas.setRoundJoins((flags >> 1) & 1);
            const uint32_t kinds[] = {0, 1, 2, 3, 5, 1u << 31};
            const uint32_t periods[] = {0, 6, 12, 16, 32, 33, 0xFFFFFFFF};
            canvas.setLinePattern(kinds[in.byte() % 6], uint32_t(in.byte()) * 0x010101, uint32_t(in.byte()) * 0x01010101u,
                                  periods[in.byte() % 7], (flags >> 2) & 1);
            if (flags & 8)
                canvas.buildBrush(in.int16() % 64, in.int16() % 64);
            break;
        }
        case 9: {
            // A thick polyline of any width and outline, open or closed.
            size_t count = in.byte() % 24;
            points.clear();
            for (size_t i = 0; i < count; ++i)
                points.push_back(os::Point{in.coordinate(), in.coordinate()});
            const uint8_t sizes = in.byte();
            const uint32_t widths[] = {0, 1, 2, 3, 4, 6, 9, 12, 10000, 1u << 31};
            const uint32_t outline = sizes & 0x80 ? (sizes & 0x40 ? 1u << 31 : 100u) : (sizes >> 4) & 7;
            canvas.drawPolylineOutlined(points.data(), int32_t(points.size()), uint32_t(in.byte()) * 0x010203,
                                        uint32_t(in.byte()) * 0x030201, widths[(sizes & 15) % 10], outline,
                                        (sizes >> 3) & 1);
            break;
        }
        case 10: {
            // A dashed one-pixel polyline of fill modes 1 and 2.
            size_t count = in.byte() % 16;
            points.clear();
            for (size_t i = 0; i < count; ++i)
                points.push_back(os::Point{in.coordinate(), in.coordinate()});
            const uint32_t bits = uint32_t(in.byte()) * 0x01010101u, period = in.byte() % 40;
            gfx::drawPatternPolylineMasked32(canvas, points.data(), int32_t(points.size()), 0xFFFFFF, bits, period);
            gfx::drawPatternPolylineMasked565(canvas, points.data(), int32_t(points.size()), 0xFFFFFF, bits, period);
            gfx::drawPatternPolylineMasked555(canvas, points.data(), int32_t(points.size()), 0xFFFFFF, bits, period);
            break;
        }
        case 11: {
            // Hit marking and darkening: the mask reset now and then, for this size or none.
            const uint8_t flags = in.byte();
            if (flags & 1)
                canvas.resetHitMask();
            canvas.setHitMaskMode((flags >> 1) & 1);
            size_t count = in.byte() % 12;
            points.clear();
            for (size_t i = 0; i < count; ++i)
                points.push_back(os::Point{in.coordinate(), in.coordinate()});
            canvas.markPolygon(points.data(), int32_t(points.size()));
            canvas.darkenPolyline(points.data(), int32_t(points.size()));
            if (points.size() >= 2)
                canvas.markLine(points[0], points[1]);
            if (flags & 4)
                canvas.darkenHitPixels();
            canvas.countColourBelow(uint32_t(in.byte()) * 0x010101, in.coordinate());
            canvas.containsColourBelow(uint32_t(in.byte()) * 0x010101, in.coordinate());
            break;
        }
        case 12: {
            // Pattern and styled polylines, bordered rectangles.
            size_t count = in.byte() % 12;
            points.clear();
            for (size_t i = 0; i < count; ++i)
                points.push_back(os::Point{in.coordinate(), in.coordinate()});
            static constexpr uint32_t periods[] = {0, 1, 6, 12, 32, 33, 0xFFFFFFFF};
            canvas.drawPatternPolyline(points.data(), int32_t(points.size()), 0xFFFFFF, uint32_t(in.byte()) * 0x01010101u,
                                       periods[in.byte() % 7]);
            static constexpr int32_t widths[] = {-5, 0, 1, 3, 9, 10000, INT_MIN, INT_MAX};
            canvas.drawStyledPolyline(points.data(), int32_t(points.size()), in.byte() % 5, widths[in.byte() % 8],
                                      0x123456);
            canvas.drawRectBordered(in.coordinate(), in.coordinate(), in.coordinate(), in.coordinate(), 0x445566,
                                    0x778899);
            break;
        }
        case 13: {
            // Parallelograms, their halos and the four-point fill styles.
            os::Point corners[4];
            for (int i = 0; i < 3; ++i)
                corners[i] = os::Point{in.coordinate(), in.coordinate()};
            if (in.byte() & 1)
                corners[3] = os::Point{int32_t(int64_t(corners[2].x) - corners[1].x + corners[0].x),
                                       int32_t(int64_t(corners[2].y) - corners[1].y + corners[0].y)};
            else
                corners[3] = os::Point{in.coordinate(), in.coordinate()};
            canvas.fillParallelogram(corners, 0xA0B0C0);
            canvas.drawParallelogramHalo(corners, 0x0A0B0C);
            canvas.fillQuadWithMode(corners, in.byte() % 5, 0x102030, nullptr);
            break;
        }
        case 14: {
            // Tiled fills from tiles of 0 x 0 up, and outlined polygons.
            const int32_t tw = in.byte() % 9, th = in.byte() % 9;
            os::Canvas tile(1 + in.byte() % 3, tw, th);
            if (tile.isValid())
                tile.fill(0x336699);
            size_t count = in.byte() % 12;
            points.clear();
            for (size_t i = 0; i < count; ++i)
                points.push_back(os::Point{in.coordinate(), in.coordinate()});
            canvas.fillPolygonWithMode(points.data(), int32_t(points.size()), in.byte() % 5, 0x224466, &tile.bitmap());
            if (points.size() >= 4)
                canvas.fillQuadWithMode(points.data(), 3, 0, &tile.bitmap());
            canvas.fillPolygonOutlined(points.data(), int32_t(points.size()), 0x112233, 0x332211);
            break;
        }
        case 15:
        case 16: {
            // Walls of any height and polygon halos.
            size_t count = in.byte() % 12;
            points.clear();
            for (size_t i = 0; i < count; ++i)
                points.push_back(os::Point{in.coordinate(), in.coordinate()});
            static constexpr int32_t heights[] = {0, -1, 1, 3, 40, 1000, INT_MAX, INT_MIN};
            canvas.drawExtrudedEdges(points.data(), int32_t(points.size()), heights[in.byte() % 8], 0x556677);
            canvas.drawPolygonHalo(points.data(), int32_t(points.size()), 0x998877);
            break;
        }
        default: {
            os::Point a{in.coordinate(), in.coordinate()}, b{in.coordinate(), in.coordinate()};
            canvas.drawHairline32(a, b);
            canvas.drawHairline565(a, b);
            canvas.drawHairline555(a, b);
            break;
        }
        }
    }

    const int32_t bytesPerPixel = canvas.bitmap().bytesPerPixel();
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = canvas.bitmap().pixels() + size_t(canvas.stride()) * y;
        for (int32_t x = 0; x < width; ++x) {
            if (canvas.inClip(x, y))
                continue;
            for (int32_t k = 0; k < bytesPerPixel; ++k)
                if (row[x * bytesPerPixel + k] != before[size_t(canvas.stride()) * y + x * bytesPerPixel + k])
                    fuzz::fail("pixel outside the clip written");
        }
    }
    return int(clip.minX & 0);
}

}  // namespace polygons

namespace ellipses {

// Reads the input as a list of drawing calls: arguments are whole 32-bit words, or one of
// the values at the edges of the ranges the drawing code must survive.
class CallReader {
public:
    CallReader(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool atEnd() const { return m_at >= m_size; }
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    int32_t value()
    {
        static constexpr int32_t edges[] = {0, 1, -1, 2, 3, 5, 16, 63, 64, 127, 255, 1000, 10000, 100000, 1000000,
                                            1 << 20, (1 << 20) + 1, INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1};
        uint8_t kind = byte();
        if (kind < 128)
            return int32_t(kind) - 40;
        if (kind < 200)
            return edges[kind % (sizeof edges / sizeof edges[0])];
        uint32_t word = 0;
        for (int i = 0; i < 4; ++i)
            word = word << 8 | byte();
        return int32_t(word);
    }
    uint32_t colour() { return uint32_t(value()) ^ (uint32_t(byte()) << 24); }
    os::Point point() { return {value(), value()}; }
    os::Rect rect() { return {value(), value(), value(), value()}; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

constexpr uint32_t sentinel = 0x5A5A5A5A;

}  // namespace ellipses

// The first byte picks the format, the next four the clip inside a 48 x 40 canvas; then
// up to 16 calls of the ellipse, dot, frame, gradient, dither, blur and picture
// operations. Besides the sanitizers' checks, pixels outside the clip must keep their
// value, except after Grey and Boost, which change the whole picture.
namespace ellipses {
int drawEllipsesAndFills(const uint8_t* data, size_t size)
{
    CallReader in(data, size);
    os::PixelFormat format = 1 + in.byte() % 3;
    os::Canvas canvas(format, 48, 40);
    canvas.bitmap().fillRectRaw(canvas.bitmap().bounds(), format == os::format32 ? sentinel : sentinel & 0x7FFF);
    canvas.setClipRect({in.byte() % 48, in.byte() % 40, in.byte() % 49, in.byte() % 41});
    os::Bitmap picture(1 + in.byte() % 3, {1 + in.byte() % 20, 1 + in.byte() % 20});
    picture.fillRectRaw(picture.bounds(), 0x80FF40C0);
    bool wholePicture = false;
    for (int call = 0; call < 16 && !in.atEnd(); ++call) {
        uint8_t op = in.byte();
        canvas.setSmoothing(op & 0x40 ? 1 : 0, op & 0x80 ? 1 : 0, -1);
        canvas.setRoundCaps(in.byte() & 1);
        switch (op & 0x3F) {
        case 0:
            canvas.drawEllipse(in.value(), in.value(), in.value(), in.value(), in.colour());
            break;
        case 1:
            canvas.fillEllipse(in.value(), in.value(), in.value(), in.value(), in.colour());
            break;
        case 2:
            canvas.fillEllipseOutlined(in.value(), in.value(), in.value(), in.value(), in.colour(), in.colour(),
                                       in.value());
            break;
        case 3: {
            int32_t x0 = in.value(), y0 = in.value(), x1 = in.value(), y1 = in.value();
            os::Point p1 = in.point(), p2 = in.point();
            canvas.fillEllipseGradient(x0, y0, x1, y1, p1, p2, in.colour(), in.colour(), uint32_t(in.value()));
            break;
        }
        case 4:
            canvas.drawDot(in.point(), in.colour(), in.colour(), uint32_t(in.value()), in.value());
            break;
        case 5:
            canvas.drawFrame(in.rect(), in.colour(), in.value());
            break;
        case 6:
            canvas.fillRectDithered(in.rect(), in.colour(), uint32_t(in.value()));
            break;
        case 7:
            canvas.fillGradientVertical(in.rect(), in.colour(), in.colour(), uint32_t(in.value()), in.value(),
                                        in.value());
            break;
        case 8:
            canvas.fillGradientHorizontal(in.rect(), in.colour(), in.colour(), uint32_t(in.value()), in.value(),
                                          in.value());
            break;
        case 9: {
            os::Rect r = in.rect();
            os::Point c = in.point(), rim = in.point();
            canvas.fillGradient(r, c, rim, in.colour(), in.colour(), uint32_t(in.value()));
            break;
        }
        case 10: {
            os::Rect r = in.rect();
            int32_t ry = in.value() % 20000, rx = in.value() % 20000;
            canvas.blurRect(r, ry, rx, in.value());
            break;
        }
        case 11:
            picture.copyScaledTo(canvas, in.value(), in.value(), in.value() % 200, in.value() % 200, in.value(),
                                 in.value(), in.value(), in.value());
            break;
        case 12: {
            os::Rect r = in.rect();
            canvas.applyAlphaMask(picture, r, in.value(), in.value());
            break;
        }
        case 13:
            canvas.fillRectAlpha(in.rect(), in.colour());
            break;
        case 14:
            canvas.darkenRect(in.rect());
            break;
        case 15:
            canvas.makeGrey();
            wholePicture = true;
            break;
        case 16:
            canvas.boostContrast();
            wholePicture = true;
            break;
        case 17: {
            int32_t x = in.value(), y = in.value();
            canvas.setFillColour(in.colour());
            canvas.setOutlineColour(in.colour());
            canvas.setOutlineWidth(in.value());
            canvas.fillCircle(x, y, in.value());
            break;
        }
        case 18: {
            int32_t x = in.value(), y = in.value();
            canvas.drawCircle(x, y, in.value());
            break;
        }
        case 19: {
            os::Rect r = in.rect();
            os::Point from = in.point();
            if (picture.format() == os::format32)
                picture.keyedCopyTo(canvas, r, from, in.colour(), in.byte());
            break;
        }
        default:
            break;
        }
    }
    if (wholePicture)
        return 0;
    const os::Rect& clip = canvas.clipRect();
    uint32_t expected = format == os::format32 ? sentinel : sentinel & 0x7FFF;
    for (int32_t y = 0; y < canvas.height(); ++y)
        for (int32_t x = 0; x < canvas.width(); ++x) {
            bool inside = x >= clip.minX && x < clip.maxX && y >= clip.minY && y < clip.maxY;
            uint32_t p = format == os::format32 ? canvas.bitmap().rowOf<uint32_t>(y)[x] : canvas.bitmap().rowOf<uint16_t>(y)[x];
            if (!inside && p != expected)
                fuzz::fail("a pixel outside the clip changed");
        }
    return 0;
}

}  // namespace ellipses

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    return data[0] & 1 ? ellipses::drawEllipsesAndFills(data + 1, size - 1)
                       : polygons::drawPolygonsAndHairlines(data + 1, size - 1);
}
