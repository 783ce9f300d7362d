#include "gfx/Canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace convex_shape_test {

using gfx::Point;

constexpr uint32_t background = 0x102030;
constexpr uint32_t fillColour = 0x0000C0;
constexpr uint32_t outlineColour = 0xE0E000;

enum class Entry { five, four, three, fourClockwise };

void fillConvex(os::Canvas& canvas, Entry entry, const Point* points, uint32_t mask, uint32_t width,
                uint32_t fill = fillColour, uint32_t outline = outlineColour)
{
    switch (entry) {
    case Entry::five:
        canvas.fillConvex5(points, fill, mask, outline, width);
        break;
    case Entry::four:
        canvas.fillConvex4(points, fill, mask, outline, width);
        break;
    case Entry::three:
        canvas.fillConvex3(points, fill, mask, outline, width);
        break;
    case Entry::fourClockwise:
        canvas.fillConvex4Clockwise(points, fill, mask, outline, width);
        break;
    }
}

size_t pointCount(Entry entry)
{
    return entry == Entry::five ? 5 : entry == Entry::three ? 3 : 4;
}

// A 32-bit canvas filled with the background, optionally anti-aliased.
struct Surface {
    os::Canvas canvas;

    Surface(int32_t width, int32_t height, bool smooth = false, os::PixelFormat format = os::format32)
        : canvas(format, width, height)
    {
        canvas.fill(background);
        canvas.setSmoothing(0, smooth, -1);
    }
    uint32_t at(int32_t x, int32_t y) const
    {
        const uint8_t* row = canvas.bitmap().rowBytes(y);
        if (canvas.format() == os::format32)
            return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
        return reinterpret_cast<const uint16_t*>(row)[x];
    }
    std::vector<uint32_t> pixels() const
    {
        std::vector<uint32_t> out;
        for (int32_t y = 0; y < canvas.height(); ++y)
            for (int32_t x = 0; x < canvas.width(); ++x)
                out.push_back(at(x, y));
        return out;
    }
    int32_t count(uint32_t colour) const
    {
        const uint32_t value = canvas.format() == os::format32 ? colour : canvas.convertColour(colour);
        int32_t n = 0;
        for (uint32_t pixel : pixels())
            n += pixel == value;
        return n;
    }
    std::string row(int32_t y) const
    {
        std::string out;
        for (int32_t x = 0; x < canvas.width(); ++x) {
            const uint32_t pixel = at(x, y);
            out += pixel == fillColour ? 'f' : pixel == outlineColour ? 'o' : pixel == background ? '.' : '~';
        }
        return out;
    }
};

TEST(ConvexShapeTest, SingleRowShapes)
{
    // Sides 2-8, 8-12, 12-5 and 5-2 on row 3; side 1 (8-12) is the outer one.
    const Point points[] = {{2, 3}, {8, 3}, {12, 3}, {5, 3}};
    struct Case {
        uint32_t width;
        uint32_t mask;
        const char* row;
    };
    const Case cases[] = {
        {0, 0x2, "..fffffffffff..."},          // no outline: one span, the mask plays no part
        {1, 0x2, "..ffffffooooo..."},          // the outer side's own span
        {3, 0x2, "..ffffooooooo..."},          // widened by 2, not past x 12
        {3, 0x1, "..oooooooooff..."},          // side 0 (2-8) widened to 2..10
        {0xFFFFFFFF, 0x2, "..ooooooooooo..."}, // all bits set: a band as wide as the shape
        {3, 0xF0, "..fffffffffff..."},         // bits past the sides are ignored
    };
    for (const Case& c : cases) {
        for (Entry entry : {Entry::four, Entry::fourClockwise}) {
            Surface surface(16, 5);
            fillConvex(surface.canvas, entry, points, c.mask, c.width);
            EXPECT_EQ(surface.row(3), c.row) << "width " << c.width << " mask " << c.mask;
            EXPECT_EQ(surface.count(background), 16 * 5 - 11);
        }
    }
    // Any winding is drawn on one row, also by the clockwise-only entries.
    const Point five[] = {{12, 1}, {9, 1}, {4, 1}, {1, 1}, {7, 1}};
    Surface surface(16, 3);
    surface.canvas.fillConvex5(five, fillColour, 0, outlineColour, 0);
    EXPECT_EQ(surface.row(1), ".ffffffffffff...");
}

// Sides of the points as the entry numbers them, and the mask that names the same
// geometric sides after the points are reversed: side k of points is side n - 2 - k of
// the reversed points.
uint32_t reversedMask(uint32_t mask, size_t n)
{
    uint32_t out = 0;
    for (size_t k = 0; k < n; ++k)
        if (mask >> k & 1)
            out |= 1u << ((2 * n - 2 - k) % n);
    return out;
}

TEST(ConvexShapeTest, WindingChoiceByEntry)
{
    const Point quad[] = {{3, 2}, {27, 6}, {22, 25}, {4, 18}};
    const Point quadBack[] = {quad[3], quad[2], quad[1], quad[0]};
    const Point triangle[] = {{2, 2}, {28, 9}, {10, 27}};
    const Point triangleBack[] = {triangle[2], triangle[1], triangle[0]};
    const Point pentagon[] = {{10, 2}, {26, 9}, {22, 26}, {5, 24}, {2, 10}};
    const Point pentagonBack[] = {pentagon[4], pentagon[3], pentagon[2], pentagon[1], pentagon[0]};
    for (bool smooth : {false, true}) {
        for (uint32_t width : {0u, 1u, 3u}) {
            for (uint32_t mask : {0x0u, 0x5u, 0x1Fu}) {
                // The clockwise-only entries draw nothing for counter-clockwise points.
                for (Entry entry : {Entry::five, Entry::fourClockwise}) {
                    Surface surface(32, 32, smooth);
                    fillConvex(surface.canvas, entry, entry == Entry::five ? pentagonBack : quadBack, mask, width);
                    EXPECT_EQ(surface.count(background), 32 * 32) << int(entry) << " width " << width;
                }
                // The others draw them like the same shape given clockwise.
                const std::pair<Entry, std::pair<const Point*, const Point*>> shapes[] = {
                    {Entry::four, {quad, quadBack}}, {Entry::three, {triangle, triangleBack}}};
                for (const auto& [entry, forms] : shapes) {
                    Surface forward(32, 32, smooth), backward(32, 32, smooth);
                    const uint32_t sides = mask & ((1u << pointCount(entry)) - 1);
                    fillConvex(forward.canvas, entry, forms.first, sides, width);
                    fillConvex(backward.canvas, entry, forms.second, reversedMask(sides, pointCount(entry)), width);
                    EXPECT_GT(forward.count(background), 0);
                    EXPECT_LT(forward.count(background), 32 * 32);
                    // Where two sides meet on a row, the side traced later takes the row's
                    // end and the earlier keeps a tie of fringes: the two orders may differ
                    // on the rows of the points and of their bands when fringes are drawn.
                    for (int32_t y = 0; y < 32; ++y) {
                        bool vertexRow = false;
                        for (size_t k = 0; k < pointCount(entry); ++k)
                            vertexRow = vertexRow || std::abs(forms.first[k].y - y) <= int32_t(width) + 1;
                        if (smooth && width != 0 && vertexRow)
                            continue;
                        for (int32_t x = 0; x < 32; ++x)
                            EXPECT_EQ(forward.at(x, y), backward.at(x, y))
                                << int(entry) << " width " << width << " mask " << mask << " at " << x << "," << y;
                    }
                }
            }
        }
    }
}

TEST(ConvexShapeTest, EdgeStyleDispatch)
{
    const Point quad[] = {{3, 2}, {27, 6}, {22, 25}, {4, 18}};
    // The pen colour becomes the fill colour; the outline colour is converted only when an
    // outline is drawn.
    for (os::PixelFormat format : {os::format32, os::format565, os::format555}) {
        Surface surface(32, 32, false, format);
        surface.canvas.setOutlinePixel(0x1234);
        surface.canvas.fillConvex4(quad, fillColour, 0xF, outlineColour, 0);
        EXPECT_EQ(surface.canvas.penColour(), surface.canvas.convertColour(fillColour));
        EXPECT_EQ(surface.canvas.outlineColour(), 0x1234u);
        surface.canvas.fillConvex4(quad, fillColour, 0xF, outlineColour, 2);
        EXPECT_EQ(surface.canvas.outlineColour(), surface.canvas.convertColour(outlineColour));
    }

    // Without anti-aliasing widths 1 and 7 are two bodies that paint only the two colours;
    // with it one body takes both, with blended inner fringes between band and interior:
    // mixed pixels that have no background pixel around them.
    struct Case {
        bool smooth;
        uint32_t width;
    };
    const Case cases[] = {{false, 1}, {false, 7}, {true, 1}, {true, 7}};
    for (const Case& c : cases) {
        Surface surface(32, 32, c.smooth);
        surface.canvas.fillConvex4(quad, fillColour, 0xF, outlineColour, c.width);
        int32_t mixedInside = 0;
        for (int32_t y = 1; y < 31; ++y) {
            for (int32_t x = 1; x < 31; ++x) {
                bool inside = true;
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx)
                        inside = inside && surface.at(x + dx, y + dy) != background;
                const uint32_t pixel = surface.at(x, y);
                mixedInside += inside && pixel != fillColour && pixel != outlineColour;
            }
        }
        if (!c.smooth) {
            EXPECT_GT(surface.count(outlineColour), 0) << c.width;
        }
        EXPECT_EQ(mixedInside > 0, c.smooth) << c.smooth << " " << c.width;
    }
    Surface thin(32, 32), band(32, 32);
    thin.canvas.fillConvex4(quad, fillColour, 0xF, outlineColour, 1);
    band.canvas.fillConvex4(quad, fillColour, 0xF, outlineColour, 7);
    EXPECT_LT(thin.count(outlineColour) * 4, band.count(outlineColour));
}

TEST(ConvexShapeTest, ThinOutlineIsTheEdgePixels)
{
    // A diamond of steep sides: each row's outline is its first and last pixel.
    const Point diamond[] = {{15, 1}, {22, 16}, {15, 31}, {8, 16}};
    Surface plain(32, 33), outlined(32, 33);
    plain.canvas.fillConvex4(diamond, fillColour, 0, outlineColour, 0);
    outlined.canvas.fillConvex4(diamond, fillColour, 0xF, outlineColour, 1);
    for (int32_t y = 0; y < 33; ++y) {
        std::string expected = plain.row(y);
        const size_t first = expected.find('f'), last = expected.rfind('f');
        if (first != std::string::npos) {
            expected[first] = 'o';
            expected[last] = 'o';
        }
        EXPECT_EQ(outlined.row(y), expected) << "row " << y;
    }
    // Flat sides: the band of a width-1 outline is each row's run of the side, so a flat
    // shape's outline is its top and bottom rows' runs and the ends of the rows between.
    const Point flat[] = {{1, 2}, {30, 5}, {29, 9}, {2, 6}};
    Surface flatPlain(32, 12), flatOutlined(32, 12);
    flatPlain.canvas.fillConvex4(flat, fillColour, 0, outlineColour, 0);
    flatOutlined.canvas.fillConvex4(flat, fillColour, 0xF, outlineColour, 1);
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 32; ++x)
            EXPECT_EQ(flatPlain.at(x, y) == background, flatOutlined.at(x, y) == background) << x << "," << y;
    EXPECT_EQ(flatOutlined.row(2).find('f'), std::string::npos);
    EXPECT_EQ(flatOutlined.row(9).find('f'), std::string::npos);
}

// Distance from (x, y) to the segment a-b, and to the line through it.
double segmentDistance(double x, double y, const Point& a, const Point& b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    double t = length2 == 0 ? 0 : ((x - a.x) * dx + (y - a.y) * dy) / length2;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(x - (a.x + t * dx), y - (a.y + t * dy));
}

double lineDistance(double x, double y, const Point& a, const Point& b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    return std::abs((x - a.x) * dy - (y - a.y) * dx) / std::hypot(dx, dy);
}

// Random strictly convex clockwise quads inside the canvas, no corner sharper than 45
// degrees... and no side shorter than 6 px.
std::vector<Point> randomQuad(std::mt19937& random, int32_t size)
{
    std::uniform_int_distribution<int32_t> coordinate(1, size - 2);
    for (;;) {
        std::vector<Point> points;
        for (int i = 0; i < 4; ++i)
            points.push_back({coordinate(random), coordinate(random)});
        bool ok = true;
        int sign = 0;
        for (size_t k = 0; k < 4 && ok; ++k) {
            const Point& p = points[(k + 3) % 4];
            const Point& q = points[k];
            const Point& r = points[(k + 1) % 4];
            const double ax = p.x - q.x, ay = p.y - q.y, bx = r.x - q.x, by = r.y - q.y;
            const double cross = (q.x - p.x) * double(r.y - q.y) - (q.y - p.y) * double(r.x - q.x);
            const double angle = std::acos((ax * bx + ay * by) / (std::hypot(ax, ay) * std::hypot(bx, by)));
            const int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
            ok = s != 0 && (sign == 0 || s == sign) && angle > M_PI / 4 && std::hypot(bx, by) >= 6;
            sign = s;
        }
        if (!ok)
            continue;
        if (sign < 0)
            std::reverse(points.begin(), points.end());
        return points;
    }
}

TEST(ConvexShapeTest, BandsFollowTheExactGeometry)
{
    // Every outline pixel lies within 1 px of the points at most w inside an outer side's
    // line; every fill pixel but the ends of a row (where a horizontal side's band meets an
    // inner side) lies more than w - 1 px from every outer side.
    std::mt19937 random(3434);
    std::uniform_int_distribution<uint32_t> maskOf(1, 15);
    int32_t checked = 0;
    for (int shape = 0; shape < 300; ++shape) {
        const std::vector<Point> points = randomQuad(random, 64);
        const uint32_t mask = maskOf(random);
        for (uint32_t width : {2u, 3u, 5u}) {
            Surface surface(64, 64);
            surface.canvas.fillConvex4(points.data(), fillColour, mask, outlineColour, width);
            for (int32_t y = 0; y < 64; ++y) {
                for (int32_t x = 0; x < 64; ++x) {
                    const uint32_t pixel = surface.at(x, y);
                    if (pixel == background)
                        continue;
                    // The band of a side runs on past its ends along its line until it
                    // meets the neighbour, so outline pixels are measured from the lines.
                    double nearSide = 1e9, nearLine = 1e9;
                    for (size_t k = 0; k < 4; ++k) {
                        if (mask >> k & 1) {
                            nearSide = std::min(nearSide, segmentDistance(x, y, points[k], points[(k + 1) % 4]));
                            nearLine = std::min(nearLine, lineDistance(x, y, points[k], points[(k + 1) % 4]));
                        }
                    }
                    if (pixel == outlineColour) {
                        EXPECT_LE(nearLine, width + 1.0) << x << "," << y << " width " << width << " shape " << shape;
                    } else if (x > 0 && x < 63 && surface.at(x - 1, y) != background && surface.at(x + 1, y) != background) {
                        EXPECT_GT(nearSide, width - 1.0) << x << "," << y << " width " << width << " shape " << shape;
                    }
                    ++checked;
                }
            }
        }
    }
    EXPECT_GT(checked, 0);
}

TEST(ConvexShapeTest, NarrowShapesAndShapesWithoutOuterSides)
{
    // Narrower than twice the outline width: bands meet, no interior.
    const Point sliver[] = {{4, 2}, {12, 2}, {12, 40}, {4, 40}};
    for (bool smooth : {false, true}) {
        Surface surface(20, 44, smooth);
        surface.canvas.fillConvex4(sliver, fillColour, 0xF, outlineColour, 5);
        EXPECT_EQ(surface.count(fillColour), 0) << smooth;
        EXPECT_GT(surface.count(outlineColour), 0);
    }

    // Mask 0 with an outline draws what no outline draws, in every format, mode and style.
    const Point quad[] = {{3, 2}, {27, 6}, {22, 25}, {4, 18}};
    for (os::PixelFormat format : {os::format32, os::format565, os::format555}) {
        for (bool smooth : {false, true}) {
            for (uint32_t mode : {0u, 1u, 2u}) {
                for (uint32_t width : {1u, 3u, 7u, 0xFFFFFFFFu}) {
                    Surface outlined(32, 32, smooth, format), plain(32, 32, smooth, format);
                    for (Surface* s : {&outlined, &plain}) {
                        s->canvas.setMaskMode(1);
                        s->canvas.fillRect(os::Rect{0, 0, 12, 12}, 0x808080); // marked in mode 1
                        s->canvas.setMaskMode(mode);
                    }
                    outlined.canvas.fillConvex4(quad, fillColour, 0, outlineColour, width);
                    plain.canvas.fillConvex4(quad, fillColour, 0, outlineColour, 0);
                    EXPECT_EQ(outlined.pixels(), plain.pixels()) << format << smooth << mode << width;
                }
            }
        }
    }
}

TEST(ConvexShapeTest, MarkedPixelsKeepTheirColourUnderTheBand)
{
    // Fill mode 2 paints neither band nor interior over pixels that mode 1 marked.
    const Point quad[] = {{3, 2}, {27, 6}, {22, 25}, {4, 18}};
    const Point marker[] = {{0, 0}, {14, 0}, {14, 30}, {0, 30}};
    for (bool smooth : {false, true}) {
        Surface surface(32, 32, smooth);
        surface.canvas.setMaskMode(1);
        surface.canvas.fillConvex4(marker, 0x445566, 0, 0, 0);
        const std::vector<uint32_t> before = surface.pixels();
        surface.canvas.setMaskMode(2);
        surface.canvas.fillConvex4(quad, fillColour, 0xF, outlineColour, 3);
        const std::vector<uint32_t> after = surface.pixels();
        int32_t changed = 0;
        for (int32_t y = 0; y < 32; ++y) {
            for (int32_t x = 0; x < 32; ++x) {
                const size_t i = size_t(y) * 32 + size_t(x);
                if (surface.canvas.coverageMask1().isSet(x, y)) {
                    EXPECT_EQ(after[i], before[i]) << x << "," << y;
                }
                changed += after[i] != before[i];
            }
        }
        EXPECT_GT(changed, 0);
        EXPECT_GT(surface.count(outlineColour), 0);
    }
}

TEST(ConvexShapeTest, ClippedAndDirectPathsAgree)
{
    // A point on the clip's maxX column sends the shape through the clipping driver; inside
    // the clip it paints what the direct driver paints for the same shape.
    const Point quad[] = {{3, 2}, {24, 6}, {20, 25}, {4, 18}};
    for (bool smooth : {false, true}) {
        for (uint32_t width : {0u, 1u, 3u}) {
            Surface clipped(32, 32, smooth), direct(32, 32, smooth);
            clipped.canvas.setClipRect(os::Rect{0, 0, 24, 32});
            clipped.canvas.fillConvex4(quad, fillColour, 0xB, outlineColour, width);
            direct.canvas.fillConvex4(quad, fillColour, 0xB, outlineColour, width);
            for (int32_t y = 0; y < 32; ++y)
                for (int32_t x = 0; x < 32; ++x)
                    EXPECT_EQ(clipped.at(x, y), x < 24 ? direct.at(x, y) : background) << x << "," << y;
        }
    }

    // A shape larger than the bitmap is clipped to the grown clip box first; what shows is
    // the crop of the same shape drawn whole on a canvas that holds it. The sides are
    // diagonal or straight, so the clip's intersections are whole points on them.
    const std::vector<std::vector<Point>> shapes = {
        {{32, -60}, {120, 28}, {32, 116}, {-56, 28}},
        {{-40, 5}, {90, 5}, {90, 50}, {-40, 50}},
    };
    for (const std::vector<Point>& shape : shapes) {
        for (bool smooth : {false, true}) {
            for (uint32_t width : {0u, 1u, 4u}) {
                Surface small(64, 64, smooth), large(300, 300, smooth);
                std::vector<Point> moved = shape;
                for (Point& point : moved) {
                    point.x += 100;
                    point.y += 100;
                }
                small.canvas.fillConvex4(shape.data(), fillColour, 0xF, outlineColour, width);
                large.canvas.fillConvex4(moved.data(), fillColour, 0xF, outlineColour, width);
                for (int32_t y = 0; y < 64; ++y)
                    for (int32_t x = 0; x < 64; ++x)
                        ASSERT_EQ(small.at(x, y), large.at(x + 100, y + 100))
                            << x << "," << y << " width " << width << " smooth " << smooth;
            }
        }
    }

    // Sides made by the clip are inner sides: a shape over the whole canvas whose own sides
    // lie far outside shows no outline.
    const Point cover[] = {{-500, -500}, {500, -500}, {500, 500}, {-500, 500}};
    Surface surface(40, 40);
    surface.canvas.fillConvex4(cover, fillColour, 0xF, outlineColour, 3);
    EXPECT_EQ(surface.count(fillColour), 40 * 40);
}

TEST(ConvexShapeTest, BadInputStaysInsideTheClip)
{
    const std::vector<std::vector<Point>> shapes = {
        {{5, 5}, {5, 5}, {5, 5}, {5, 5}, {5, 5}},                             // one point
        {{0, 0}, {10, 10}, {20, 20}, {30, 30}, {40, 40}},                     // collinear
        {{0, 0}, {30, 30}, {30, 0}, {0, 30}, {15, 15}},                       // bow-tie
        {{15, 0}, {20, 30}, {0, 10}, {30, 10}, {10, 30}},                     // a star
        {{-1000000, -1000000}, {1000000, -999000}, {999000, 1000000}, {-1000000, 999000}, {-1000000, 0}},
        {{-30000, 3}, {30000, 5}, {29000, 20}, {-30000, 18}, {-30000, 10}},   // sides past 46,340
        {{0, -3000}, {25, 0}, {3000, 3000}, {0, 25}, {-10, 10}},              // past 2,900 at w 16
        {{INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MAX}, {0, INT_MAX}},
        {{-20, -2}, {60, -2}, {60, -1}, {-20, -1}, {-20, -2}},                // a sliver on the grown box
    };
    const uint32_t widths[] = {0, 1, 2, 3, 16, 0xFFFFFFFF, uint32_t(-1) - 1, 0x80000000};
    const uint32_t masks[] = {0x1F, 0xFFFFFFE0, 0x15};
    for (os::PixelFormat format : {os::format32, os::format565, os::format555}) {
        for (bool smooth : {false, true}) {
            for (uint32_t mode : {0u, 1u, 2u, 4u}) {
                Surface surface(40, 40, smooth, format);
                surface.canvas.setMaskMode(1);
                surface.canvas.setMaskMode(mode);
                surface.canvas.setClipRect(os::Rect{4, 6, 33, 31});
                for (const std::vector<Point>& shape : shapes)
                    for (uint32_t width : widths)
                        for (uint32_t mask : masks)
                            for (Entry entry : {Entry::five, Entry::four, Entry::three, Entry::fourClockwise})
                                fillConvex(surface.canvas, entry, shape.data(), mask, width);
                for (int32_t y = 0; y < 40; ++y)
                    for (int32_t x = 0; x < 40; ++x)
                        if (x < 4 || x >= 33 || y < 6 || y >= 31) {
                            ASSERT_EQ(surface.at(x, y), surface.canvas.convertColour(background) & 0xFFFFFF)
                                << x << "," << y;
                        }
            }
        }
    }
    // Other formats draw nothing.
    os::Canvas none(os::PixelFormat(0), 8, 8);
    const Point quad[] = {{0, 0}, {7, 0}, {7, 7}, {0, 7}};
    none.fillConvex4(quad, fillColour, 0xF, outlineColour, 2);
}

// Deep bands on long flat sides: widths near 2^31 band the whole grown clip box, and widths
// past the short-run limit band many rows per run. The pixels are pinned by their hash
// (with the picture on a mismatch).
TEST(ConvexShapeTest, DeepBandsKeepTheirPixels)
{
    struct Case {
        int shape;
        uint32_t width;
        bool smooth;
        uint64_t hash;
    };
    const Point shapes[][4] = {
        {{98, 73}, {2147483638, 2147483604}, {76, 43}, {11, -2147483588}},
        {{-40, 20}, {110, 4}, {100, 50}, {-30, 60}},
        {{48, 43}, {2147483588, 2147483574}, {26, 13}, {-39, -2147483618}},
        {{-200, -40}, {260, -50}, {250, 230}, {-190, 240}},
    };
    const Case cases[] = {
        {0, 0x7FFFFFFF, false, 0x42b93c2827f6a78f},
        {0, 0x7FFFFFFF, true, 0x42b93c2827f6a78f},
        {0, 0x80000000, false, 0x42b93c2827f6a78f},
        {0, 0x80000000, true, 0x42b93c2827f6a78f},
        {0, 0xFFFFFFFF, false, 0x42b93c2827f6a78f},
        {0, 0xFFFFFFFF, true, 0x42b93c2827f6a78f},
        {0, 70, false, 0x42b93c2827f6a78f},
        {0, 70, true, 0x42b93c2827f6a78f},
        {1, 66, false, 0x32c2fd29078c19bf},
        {1, 66, true, 0x1e5a201af7257aaf},
        {1, 100, false, 0x32c2fd29078c19bf},
        {1, 100, true, 0x1e5a201af7257aaf},
        {1, 300, false, 0x32c2fd29078c19bf},
        {1, 300, true, 0x1e5a201af7257aaf},
        {1, 0x7FFFFFFF, false, 0x32c2fd29078c19bf},
        {1, 0x7FFFFFFF, true, 0x1e5a201af7257aaf},
        {2, 0x7FFFFFFF, false, 0x291627dabe905f8f},
        {2, 0x7FFFFFFF, true, 0x109e91dacc226e4f},
        {2, 0x80000000, false, 0x291627dabe905f8f},
        {2, 0x80000000, true, 0x109e91dacc226e4f},
        {2, 0xFFFFFFFF, false, 0x8a833b8857abfa9f},
        {2, 0xFFFFFFFF, true, 0x6cc152f68697b13f},
        {2, 70, false, 0x291627dabe905f8f},
        {2, 70, true, 0x5caf04969d7b9d3f},
        {2, 3, false, 0xa2b7f1aac9601e3f},
        {3, 70, false, 0xdf35fffce92ed08f},
        {3, 70, true, 0xd75def379c784fdd},
        {3, 90, false, 0xd1bc79835cfaea8f},
        {3, 90, true, 0xfacd78dac9b3dd35},
        {3, 110, false, 0x64de6bedbed8cc4f},
        {3, 110, true, 0x56f31601b95e14e8},
    };
    for (const Case& c : cases) {
        Surface surface(69, 69, c.smooth);
        surface.canvas.setClipRect(os::Rect{2, 1, 66, 67});
        surface.canvas.fillConvex4(shapes[c.shape], fillColour, 0xed9aeded, outlineColour, c.width);
        uint64_t hash = 0xcbf29ce484222325;
        for (uint32_t pixel : surface.pixels())
            hash = (hash ^ pixel) * 0x100000001b3;
        std::string picture;
        for (int32_t y = 0; y < 69; ++y)
            picture += surface.row(y) + "\n";
        EXPECT_EQ(hash, c.hash) << "shape " << c.shape << " width " << c.width << " smooth " << c.smooth << "\n"
                                << picture;
    }
}

}  // namespace convex_shape_test
