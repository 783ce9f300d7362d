#include "gfx/Canvas.h"
#include "gfx/bitmap/PixelTraits.h"
#include "gfx/shapes/CoverageBand.h"
#include "gfx/shapes/LineProfile.h"

#include <gtest/gtest.h>

#include <memory>
#include <climits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

using gfx::Point;

constexpr uint32_t white = 0x00FFFFFF;
// The default profile parameter, asked for by value: -1 would take whatever profile an
// earlier drawing on this thread left in the cache.
constexpr int32_t defaultSoftness = 5;

// The value one blend of white at coverage a leaves on a black (alpha 0) pixel.
uint32_t blendedOnBlack(uint32_t a)
{
    if (a == 255)
        return white;
    uint32_t pixel = 0;
    gfx::blendPixel32(&pixel, white, a);
    return pixel;
}

// Coverage per touched pixel, read back through blendedOnBlack; -1 for a value no single
// blend gives.
std::map<std::pair<int32_t, int32_t>, int32_t> coverages(const os::Canvas& canvas)
{
    std::map<uint32_t, int32_t> byValue;
    for (uint32_t a = 1; a <= 255; ++a)
        byValue.emplace(blendedOnBlack(a), int32_t(a));
    std::map<std::pair<int32_t, int32_t>, int32_t> out;
    for (int32_t y = 0; y < canvas.height(); ++y) {
        for (int32_t x = 0; x < canvas.width(); ++x) {
            uint32_t v = canvas.row(y)[x];
            if (v == 0)
                continue;
            auto it = byValue.find(v);
            out[{x, y}] = it == byValue.end() ? -1 : it->second;
        }
    }
    return out;
}

struct HairlineCanvas {
    os::Canvas canvas;
    explicit HairlineCanvas(int32_t w = 24, int32_t h = 16, os::PixelFormat format = os::format32)
        : canvas(format, w, h)
    {
        canvas.fill(0);
        canvas.setPenColour(white);
        canvas.setOutlineColour(0x0000FF);
    }
    void smooth(bool on) { canvas.setSmoothing(on, 0, defaultSoftness); }
    void draw(Point a, Point b) { canvas.drawHairline32(a, b); }
};

TEST(HairlineTest, SmoothHorizontalLineCoverage)
{
    // Width 0: the width-1 profile, 199 on the line, 28 one pixel off; the end pixel has no band.
    HairlineCanvas thin;
    thin.smooth(true);
    thin.draw({10, 5}, {14, 5});
    std::map<std::pair<int32_t, int32_t>, int32_t> want;
    for (int32_t x = 10; x <= 13; ++x) {
        want[{x, 4}] = 28;
        want[{x, 5}] = 199;
        want[{x, 6}] = 28;
    }
    want[{14, 5}] = 199;
    EXPECT_EQ(coverages(thin.canvas), want);

    // Line width 1: the width-2 profile, stored on the line, 128 one pixel off, the end
    // pixel with its band.
    HairlineCanvas wide;
    wide.smooth(true);
    wide.canvas.setLineWidth(1);
    wide.draw({10, 5}, {14, 5});
    want.clear();
    for (int32_t x = 10; x <= 14; ++x) {
        want[{x, 4}] = 128;
        want[{x, 5}] = 255;
        want[{x, 6}] = 128;
    }
    EXPECT_EQ(coverages(wide.canvas), want);
}

TEST(HairlineTest, SmoothDiagonalKeepsItsDistance)
{
    HairlineCanvas c;
    c.smooth(true);
    c.draw({2, 2}, {8, 8});
    gfx::EdgeCoverageStepper band;
    gfx::LineProfileCache::get(band, 1, defaultSoftness);
    const int32_t side = int32_t(band.coverage(46341));
    auto got = coverages(c.canvas);
    for (int32_t i = 2; i <= 7; ++i) {
        EXPECT_EQ((got[{i, i}]), 199) << i;
        // Along the minor axis (y for this x-major line), one pixel each side.
        EXPECT_EQ((got[{i, i - 1}]), side) << i;
        EXPECT_EQ((got[{i, i + 1}]), side) << i;
    }
    EXPECT_EQ(got.size(), size_t(6 * 3 + 1));
}

TEST(HairlineTest, EdgeExtensionLengthensOneStroke)
{
    HairlineCanvas c;
    c.smooth(true);
    c.canvas.edgeExtension() = 3;
    c.draw({2, 5}, {6, 5});
    EXPECT_EQ(c.canvas.edgeExtension(), 0);
    auto got = coverages(c.canvas);
    EXPECT_EQ((got[{9, 5}]), 199);
    EXPECT_EQ(got.count({10, 5}), 0u);
    c.draw({2, 9}, {6, 9});
    got = coverages(c.canvas);
    EXPECT_EQ((got[{6, 9}]), 199);
    EXPECT_EQ(got.count({7, 9}), 0u);
}

TEST(HairlineTest, PlainOutlinedStrokes)
{
    struct Case {
        Point a, b;
        std::vector<std::string> rows;
    } cases[] = {
        {{10, 5}, {13, 5}, {"..........", "..........", "..........", "oooo......", "oooo......", "pppp......",
                            "oooo......", "oooo......", ".........."}},
        {{5, 10}, {5, 13}, {}},
        // 45 degrees is x-major: the outline lies above and below.
        {{10, 5}, {12, 7}, {"..........", "..........", "..........", "o.........", "oo........", "poo.......",
                            "opo.......", "oop.......", ".oo.......", "..o......."}},
    };
    for (const Case& c : cases) {
        HairlineCanvas h(24, 20);
        h.canvas.setOutlineWidth(2);
        h.draw(c.a, c.b);
        const uint32_t pen = h.canvas.convertColour(white), outline = h.canvas.convertColour(0x0000FF);
        int32_t pens = 0, outlines = 0;
        for (int32_t y = 0; y < 20; ++y) {
            for (int32_t x = 0; x < 24; ++x) {
                uint32_t v = h.canvas.row(y)[x];
                pens += v == pen;
                outlines += v == outline;
                if (!c.rows.empty() && size_t(y) < c.rows.size() && x >= 10 && x < 20) {
                    char want = c.rows[size_t(y)][size_t(x - 10)];
                    EXPECT_EQ(v == pen ? 'p' : v == outline ? 'o' : '.', want) << x << "," << y;
                }
            }
        }
        int32_t length = std::max(std::abs(c.b.x - c.a.x), std::abs(c.b.y - c.a.y)) + 1;
        EXPECT_EQ(pens, length);
        EXPECT_EQ(outlines, 4 * length);
        if (c.a.x == c.b.x) {
            for (int32_t y = 10; y <= 13; ++y)
                for (int32_t x : {3, 4, 6, 7})
                    EXPECT_EQ(h.canvas.row(y)[x], outline) << x << "," << y;
        }
    }
}

TEST(HairlineTest, FillModesThroughTheMasks)
{
    // A 4 x 4 area claimed in mode 1, then hairlines across it.
    auto prepared = [] {
        auto h = std::make_unique<HairlineCanvas>(16, 12);
        h->canvas.setMaskMode(1);
        h->canvas.clearMask();
        const std::vector<Point> area{{4, 2}, {7, 2}, {7, 5}, {4, 5}};
        EXPECT_TRUE(h->canvas.fillPolygon(area.data(), 4, 0xFF0000));
        return h;
    };
    const uint32_t red = 0xFF0000;
    auto isRed = [&](HairlineCanvas& h, int32_t x, int32_t y) { return h.canvas.row(y)[x] == h.canvas.convertColour(red); };

    // Mode 2 outlined: nothing of the first mask is touched, pen or outline.
    auto two = prepared();
    two->canvas.setMaskMode(2);
    two->canvas.setOutlineWidth(1);
    two->draw({0, 3}, {12, 3});
    for (int32_t x = 4; x <= 7; ++x)
        for (int32_t y = 2; y <= 4; ++y)
            EXPECT_TRUE(isRed(*two, x, y)) << x << "," << y;
    EXPECT_EQ(two->canvas.row(3)[0], two->canvas.convertColour(white));
    EXPECT_EQ(two->canvas.row(2)[0], two->canvas.convertColour(0x0000FF));

    // Mode 1 outlined: the pen claims its pixels, the outline avoids claimed ones.
    auto one = prepared();
    one->canvas.setOutlineWidth(1);
    one->draw({0, 8}, {12, 8});
    EXPECT_TRUE(one->canvas.coverageMask1().isSet(0, 8));
    EXPECT_FALSE(one->canvas.coverageMask1().isSet(0, 7));
    one->draw({2, 0}, {2, 11});
    // The later outline leaves the earlier pen; the later pen covers the earlier outline.
    EXPECT_EQ(one->canvas.row(8)[1], one->canvas.convertColour(white));
    EXPECT_EQ(one->canvas.row(8)[3], one->canvas.convertColour(white));
    EXPECT_EQ(one->canvas.row(7)[2], one->canvas.convertColour(white));
    EXPECT_EQ(one->canvas.row(7)[1], one->canvas.convertColour(0x0000FF));

    // Mode 3 smooth, right after the area: blends over the area's own pixels and frees
    // them; pixels claimed before that area stay.
    auto three = prepared();
    three->canvas.coverageMask1().set(10, 3);
    three->canvas.row(3)[10] = three->canvas.convertColour(red);
    three->canvas.setMaskMode(3);
    three->smooth(true);
    three->draw({2, 3}, {12, 3});
    EXPECT_FALSE(isRed(*three, 5, 3));
    EXPECT_FALSE(three->canvas.coverageMask1().isSet(5, 3));
    EXPECT_TRUE(isRed(*three, 10, 3));
    EXPECT_TRUE(three->canvas.coverageMask1().isSet(10, 3));
}

TEST(HairlineTest, DegenerateAndHugeInput)
{
    // A point: the plain bodies draw it, the smooth ones draw nothing.
    HairlineCanvas plain;
    plain.draw({3, 3}, {3, 3});
    EXPECT_EQ(coverages(plain.canvas).size(), 1u);
    HairlineCanvas smooth;
    smooth.smooth(true);
    smooth.draw({3, 3}, {3, 3});
    EXPECT_TRUE(coverages(smooth.canvas).empty());

    // Ends at +-2^31 and an outline width of 10^6 end quickly, inside the bitmap.
    for (bool on : {false, true}) {
        for (int32_t ow : {0, 3, 1000000}) {
            HairlineCanvas c(32, 32);
            c.smooth(on);
            c.canvas.setOutlineWidth(ow);
            c.draw({INT_MIN, INT_MIN}, {INT_MAX, INT_MAX});
            c.draw({INT_MIN, 16}, {INT_MAX, 16});
            c.draw({16, INT_MAX}, {16, INT_MIN});
            EXPECT_NE(c.canvas.row(16)[16], 0u) << on << " " << ow;
        }
    }

    // Other formats and modes draw nothing.
    HairlineCanvas mode5;
    mode5.canvas.setMaskMode(5);
    mode5.draw({1, 1}, {9, 1});
    EXPECT_TRUE(coverages(mode5.canvas).empty());
    HairlineCanvas outlined3;
    outlined3.canvas.setMaskMode(3);
    outlined3.canvas.setOutlineWidth(1);
    outlined3.draw({1, 1}, {9, 1});
    EXPECT_TRUE(coverages(outlined3.canvas).empty());
    os::Canvas sixteen(os::format565, 8, 8);
    sixteen.fill(0);
    sixteen.setPenColour(white);
    sixteen.drawHairline32({0, 0}, {7, 7});
    sixteen.drawHairline555({0, 0}, {7, 7});
    EXPECT_EQ(reinterpret_cast<const uint16_t*>(sixteen.bitmap().rowBytes(3))[3], 0);
    sixteen.drawHairline565({0, 0}, {7, 7});
    EXPECT_EQ(reinterpret_cast<const uint16_t*>(sixteen.bitmap().rowBytes(3))[3], 0xFFFF);
}

TEST(HairlineTest, BandCutToTheClipVisitsTheSamePixelsInside)
{
    // The band walked only inside the clip against the whole band with the pixels outside
    // dropped: the same pixels, coverages and order, over profile widths up to the widest,
    // slopes and directions of both axes, distances and clips around and through the band.
    using Visit = std::tuple<int32_t, int32_t, uint32_t>;
    const gfx::Rect clips[] = {{0, 0, 40, 30}, {12, 9, 13, 10}, {15, 0, 40, 30}, {0, 0, 15, 12},
                               {-50, 14, 50, 15}, {13, -50, 14, 50}, {30, 25, 40, 30}, {-5, -5, 0, 0}};
    const Point directions[] = {{7, 0}, {-7, 0}, {0, 9}, {0, -9}, {7, 3}, {-7, 3}, {3, -7}, {-3, -7}, {5, 5}};
    const Point centres[] = {{12, 9}, {0, 0}, {39, 29}, {-3, 10}, {12, 40}};
    int64_t inside = 0;
    for (uint32_t width : {1u, 2u, 7u, 40u, gfx::LineProfileCache::maxWidth}) {
        for (const Point& d : directions) {
            int32_t x = 0, y = 0;
            gfx::BresenhamStepper stepper;
            stepper.init(d.x, d.y, &x, &y);
            gfx::EdgeCoverageStepper band;
            gfx::LineProfileCache::get(band, width, defaultSoftness);
            ASSERT_NE(band.profile, nullptr);
            gfx::startCoverageWalk(band, stepper, &x);
            for (int32_t distance : {0, 30000, -65536 * 3, 65536 * 5}) {
                for (const Point& c : centres) {
                    for (const gfx::Rect& clip : clips) {
                        std::vector<Visit> all, cut;
                        auto record = [&](std::vector<Visit>& out) {
                            return [&clip, &out](int32_t px, int32_t py, uint32_t coverage) {
                                if (gfx::Rect::containsHalfOpen(clip, px, py))
                                    out.emplace_back(px, py, coverage);
                            };
                        };
                        auto whole = record(all);
                        auto clipped = record(cut);
                        gfx::plotCoverageBand(band, c.x, c.y, distance, whole);
                        gfx::plotCoverageBandInClip(clip, band, c.x, c.y, distance, clipped);
                        ASSERT_EQ(cut, all) << width << " " << d.x << "," << d.y << " " << distance << " at "
                                            << c.x << "," << c.y << " clip " << clip.minX << "," << clip.minY;
                        inside += int64_t(all.size());
                    }
                }
            }
        }
    }
    EXPECT_GT(inside, 0);
}

TEST(HairlineTest, WidestSmoothOutlineDrawsOnlyInsideTheClip)
{
    // An outline width of 2^31 takes the widest profile; its band covers the whole clip and
    // nothing outside it, in every mode.
    for (uint32_t mode : {0u, 1u, 2u}) {
        HairlineCanvas c(40, 30);
        c.smooth(true);
        c.canvas.setMaskMode(mode);
        c.canvas.setClipRect({5, 5, 35, 25});
        c.canvas.setOutlineColour(white);
        c.canvas.setOutlineWidth(INT32_MAX);
        c.draw({-1000000, 3}, {1000000, 20});
        const auto got = coverages(c.canvas);
        EXPECT_EQ(got.size(), size_t(30 * 20)) << mode;
        for (const auto& [p, a] : got)
            EXPECT_TRUE(p.first >= 5 && p.first < 35 && p.second >= 5 && p.second < 25) << mode;
    }
}

}  // namespace
