/*
 * Checks the sky and haze bitmaps and the globe's rim pixel by pixel. The sky tests first make a
 * style current, because buildSkyBitmaps takes its row count from that style's logPixel. The
 * drawing tests fill a canvas with one plain colour, draw on it and then look for pixels that
 * changed or stayed. The gradients are compared with a second calculation in Python, and the
 * ring's coverage with a formula evaluated here for every pixel. The current style and its variant
 * are static state of SkinStyle, so the fixture puts them back after each test.
 */
#include "gfx/Canvas.h"
#include "map/Map.h"
#include "render/overlays/Sky.h"
#include "render/painter/FrameContext.h"
#include "render/view/MapView.h"
#include "skin/SkinStyle.h"
#include "tests/render/PeerProcess.h"
#include "tests/render/Screens.h"
#include "tests/skin/StyleSource.h"
#include "tests/support/NeutralMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace render {
namespace {

// useStyle puts the version and LogPixel lines in front of these sections, so the styles of this
// fixture differ in nothing but LogPixel.
const std::string skyStyleSections = "polygons\n1 1 -1 FFFFFF 000000 000000 000000 FFFFFF\n"
                                     "polylines\n1 1 0 0 solid 1 000000 0 none none\n"
                                     "points\n1 1 -1 -1 -1 -1 -1 -1 true true none\n";

class SkyTest : public ::testing::Test {
protected:
    // The current style and the variant outlive a test, so a night case would otherwise leak into
    // the next one. The body runs before the member source is destroyed, so the style is let go
    // while its source still exists.
    ~SkyTest() override
    {
        SkinStyle::releaseCurrent();
        SkinStyle::setVariant(true);
    }
    // Makes a style of the LogPixel current in the variant (1 day, 0 night).
    void useStyle(int32_t logPixel, uint8_t variant)
    {
        const std::string text = "Kestrun Skin Version 1.8\nLogPixel " + std::to_string(logPixel) + "\n" +
                                 skyStyleSections;
        // Day and night get the same text. Differences between the variants in the pictures
        // therefore come from the variant itself and not from the style's contents.
        source.dayStyle = text;
        source.nightStyle = text;
        SkinStyle::releaseCurrent();
        uint8_t changed = 0;
        ASSERT_TRUE(SkinStyle::select(source, variant, false, &changed));
        ASSERT_EQ(SkinStyle::current()->logPixel, logPixel);
    }

    StyleSource source;
};

// Reads the sky and haze pictures (BGRA rows) with Pillow and prints every row whose
// probes miss the formulas by more than the dither amplitude, or "ok".
const char* skyProbes = R"(
import sys
from PIL import Image
args = sys.stdin.read().split()
path, width, height, night = args[0], int(args[1]), int(args[2]), args[3] == '1'
background = int(args[4])
raw = open(path, 'rb').read()
n = width * height * 4
sky = Image.frombytes('RGBA', (width, height), raw[:n], 'raw', 'BGRA')
haze = Image.frombytes('RGBA', (width, height), raw[n:2 * n], 'raw', 'BGRA')
T = (16, 24, 66) if night else (100, 150, 214)
W = (0, 0, 0) if night else (247, 247, 247)
E = ((background >> 16) & 255, (background >> 8) & 255, background & 255) if night else (255, 255, 255)
bad = []
for y in range(height):
    lin = (y << 10) // height
    t = int((y / height) ** 6 * 1024 + 0.5) if night else lin
    want = [((1024 - t) * T[i] + t * W[i]) >> 10 for i in range(3)]
    a = ((1024 - lin) * 255) >> 10 if night else ((1048576 - lin * lin) * 255) >> 20
    hz = [(((1024 - lin) * W[i] + lin * E[i]) >> 10) * a // 255 for i in range(3)]
    for x in (0, width // 2, width - 1):
        r, g, b, al = sky.getpixel((x, y))
        if al != 255 or max(abs(r - want[0]), abs(g - want[1]), abs(b - want[2])) > 4:
            bad.append('sky %d %s %s' % (y, (r, g, b, al), want))
        r, g, b, al = haze.getpixel((x, y))
        if al != a or max(abs(r - hz[0]), abs(g - hz[1]), abs(b - hz[2])) > 4:
            bad.append('haze %d %s %s %d' % (y, (r, g, b, al), hz, a))
print('\n'.join(bad[:5]) if bad else 'ok')
)";

// Writes four bytes per pixel with no padding between rows. The script cuts the file at width *
// height * 4 bytes to find where the haze begins, so both pictures have to be packed this way, sky
// first.
void writeRows(std::ofstream& out, const os::Canvas& canvas)
{
    for (int32_t y = 0; y < canvas.height(); ++y)
        out.write(reinterpret_cast<const char*>(canvas.row(y)), std::streamsize(canvas.width()) * 4);
}

// A picture has 35 rows per logPixel, so 2 gives 70. Each size is checked by day and by night, as
// the two variants use different end colours and different curves.
TEST_F(SkyTest, RowsFollowTheDayAndNightGradients)
{
    struct Case {
        int32_t logPixel;
        uint8_t variant;
        int32_t rows;
    };
    for (const Case& c : {Case{1, 1, 35}, Case{2, 1, 70}, Case{1, 0, 35}, Case{2, 0, 70}}) {
        useStyle(c.logPixel, c.variant);
        os::OwnedPtr<os::Canvas> sky, haze;
        uint32_t top = 0;
        buildSkyBitmaps(sky, haze, top, os::format32, 48);
        ASSERT_TRUE(sky && haze);
        EXPECT_EQ(sky->height(), c.rows);
        EXPECT_EQ(haze->height(), c.rows);
        // These are the script's T colours with full alpha: 0x64, 0x96, 0xD6 is (100, 150, 214)
        // for the day and 0x10, 0x18, 0x42 is (16, 24, 66) for the night.
        EXPECT_EQ(top, c.variant ? 0xFF6496D6u : 0xFF101842u);
        // The first haze row is opaque, the last almost transparent.
        EXPECT_EQ(haze->row(0)[5] >> 24, 255u);
        // By the script's formulas the largest last alpha comes with 35 rows by day: lin = 34 *
        // 1024 / 35 = 994, and (1048576 - 994 * 994) * 255 >> 20 = 14. The night gives 7 there.
        EXPECT_LT(haze->row(c.rows - 1)[5] >> 24, 20u);

        // The process id keeps test processes that run at the same time from writing the same
        // file.
        const std::string path = std::filesystem::temp_directory_path() /
                                 ("kestrun-sky-" + std::to_string(getpid()) + ".raw");
        {
            // The inner block closes the stream at its end, so the buffered rows are in the file
            // before the script opens it.
            std::ofstream out(path, std::ios::binary);
            writeRows(out, *sky);
            writeRows(out, *haze);
        }
        // The script splits its input at white space, so the path must contain none. The variant
        // is turned round because the script expects 1 for night. The style's colour 0 matters to
        // the night haze alone, which fades towards it.
        const std::string probes = runPythonPeer(skyProbes, path + " 48 " + std::to_string(c.rows) + " " +
                                                                (c.variant ? "0" : "1") + " " +
                                                                std::to_string(SkinStyle::current()->colour(0)));
        // Removed before the skip and the comparison, so neither of them leaves the file behind.
        std::filesystem::remove(path);
        // A script that finishes prints either ok or its list of misses, so empty output means
        // that it did not run.
        if (probes.empty())
            GTEST_SKIP() << "Pillow missing";
        EXPECT_EQ(probes, "ok\n") << c.logPixel << " " << int(c.variant);
    }
}

// With logPixel 1 the sky has 35 rows and ends just above row h0. For h0 = 50 it fills rows 15 to
// 49 and the rows above take the top colour. For 35 it starts at row 0, for 20 its upper 15 rows
// are cut off, and for 0 or less nothing of it is on the canvas.
TEST_F(SkyTest, SkyGoesAboveTheHorizonRowsAndTheHazeOverTheBand)
{
    useStyle(1, 1);
    os::OwnedPtr<os::Canvas> sky, haze;
    uint32_t top = 0;
    buildSkyBitmaps(sky, haze, top, os::format32, 60);
    ASSERT_TRUE(sky && haze);
    const uint32_t ground = 0xFF00FF00u;
    struct Case {
        int32_t h0, h2;
        bool topFilled, skyCopied;
    };
    for (const Case& c : {Case{50, 80, true, true}, Case{35, 60, false, true}, Case{20, 40, false, true},
                          Case{0, 30, false, false}, Case{-5, 0, false, false}}) {
        os::Canvas canvas(os::format32, 60, 100);
        canvas.fill(ground);
        MapView view;
        // drawSky is steered here by these two rows alone, so the view gets no screen size or
        // zoom.
        view.depressionRowY[0] = c.h0;
        view.depressionRowY[2] = c.h2;
        drawSky(canvas, sky.get(), haze.get(), top, view);
        // Two truth values are compared, so a false topFilled demands that row 0 differs from the
        // top colour.
        EXPECT_EQ(canvas.row(0)[10] == top, c.topFilled) << c.h0;
        if (c.skyCopied) {
            // Row 34 is the last of the 35 sky rows and must sit directly on the horizon even when
            // the upper rows are cut off. The alpha byte is masked out of the comparison.
            EXPECT_EQ(canvas.row(c.h0 - 1)[10] & 0xFFFFFF, sky->row(34)[10] & 0xFFFFFF) << c.h0;
        } else if (c.h0 > 0) {
            EXPECT_EQ(canvas.row(c.h0 - 1)[10], ground) << c.h0;
        }
        if (c.h2 > 0 && c.h0 >= 0) {
            // The haze's first row is opaque white-ish, its end lets the ground through.
            EXPECT_NE(canvas.row(c.h0)[10], ground) << c.h0;
            // The band ends before row h2: for {50, 80} row 50 must have changed while row 80 is
            // still plain ground.
            EXPECT_EQ(canvas.row(c.h2)[10], ground) << c.h0;
        }
    }
    // A logPixel of 0 gives no rows. Both pointers still hold the bitmaps built above, so this
    // also checks that buildSkyBitmaps clears old results.
    SkinStyle::current()->logPixel = 0;
    buildSkyBitmaps(sky, haze, top, os::format32, 60);
    EXPECT_FALSE(sky);
    EXPECT_FALSE(haze);
}

MapView globeView(float zoom)
{
    MapView view;
    view.setScreenSize(portrait, true);
    view.setZoom(portrait, 0, MapViewListener::none(), zoom, 0);
    return view;
}

TEST_F(SkyTest, TheGlobeRimLiesBetweenItsRadiiAndSpaceOutside)
{
    useStyle(1, 1);
    NeutralMap map{MapLocation()};
    PointPools pools;
    const FrameContext withMap(pools, &map);
    const uint32_t land = 0xFF00FF00u;
    bool sawRim = false, sawCovered = false;
    for (float zoom = 21; zoom <= 28; zoom += 1) {
        const MapView view = globeView(zoom);
        int32_t pixels = 0, units = 0;
        view.getScale(pixels, units);
        // The globe's radius is 2^30 map units, turned into pixels by the view's scale. The
        // product is taken as a double because it would overflow 32 bits from pixels = 2 on.
        const double r = double(int64_t(1) << 30) * pixels / units;
        os::Canvas canvas(os::format32, portrait.width, portrait.height);
        canvas.fill(land);
        RingMask cache;
        drawGlobeRim(withMap, cache, canvas, view);
        const gfx::Point c = view.centerPixel();
        // The distance from the centre to the farthest corner of the screen. If the radius reaches
        // that far, the globe covers the whole screen and no pixel may change.
        const double corner = std::hypot(std::max(c.x, portrait.width - c.x), std::max(c.y, portrait.height - c.y));
        if (corner <= r) {
            sawCovered = true;
            for (int32_t y = 0; y < canvas.height(); y += 7)
                for (int32_t x = 0; x < canvas.width(); x += 7)
                    ASSERT_EQ(canvas.row(y)[x], land) << zoom;
            continue;
        }
        for (int32_t y = 0; y < canvas.height(); y += 3) {
            for (int32_t x = 0; x < canvas.width(); x += 3) {
                const double d = std::hypot(x + 0.5 - c.x, y + 0.5 - c.y);
                const uint32_t p = canvas.row(y)[x];
                // The rim runs from 0.99 r to 1.05 r, and 1.5 pixels on each side allow for
                // rounding. For r = 100, land must be untouched within 97.5 pixels and space must
                // be plain beyond 106.5; in between, just the middle radius is checked.
                if (d < 0.99 * r - 1.5) {
                    ASSERT_EQ(p, land) << zoom << " " << x << "," << y;
                } else if (d > 1.05 * r + 1.5) {
                    ASSERT_EQ(p, spaceColour) << zoom << " " << x << "," << y;
                }
                // The inner part of the rim is 0.01 r wide, which is less than these 0.3 pixels
                // when r is below 30. The red of the land is 0, so untouched land cannot pass for
                // the expected 91 to 171.
                if (std::abs(d - r) < 0.3 && r > 30) {
                    sawRim = true;
                    // The middle radius is the brightest: close to the rim colour.
                    EXPECT_NEAR(double((p >> 16) & 0xFF), 0x83, 40) << zoom << " " << x << "," << y;
                }
            }
        }
    }
    // Without this the test would also pass if no sampled pixel ever came near the middle radius.
    EXPECT_TRUE(sawRim);
    (void)sawCovered;
    // A frame without a map draws no rim.
    const FrameContext withoutMap(pools, nullptr);
    os::Canvas untouched(os::format32, 40, 40);
    untouched.fill(land);
    RingMask cache;
    drawGlobeRim(withoutMap, cache, untouched, globeView(27));
    EXPECT_EQ(untouched.row(0)[0], land);
}

// The radii are inner, middle and outer, and have to rise strictly: {5, 5, 6} has no inner part
// and {9, 8, 10} is out of order. Drawing an empty mask must simply return.
TEST_F(SkyTest, RingMasksOfTinyOrHugeRadiiAreEmpty)
{
    RingMask mask;
    for (auto radii : {std::array<int32_t, 3>{0, 0, 0}, {1, 1, 1}, {5, 5, 6}, {9, 8, 10},
                       {99000000, 100000000, 105000000}}) {
        mask.build(radii[0], radii[1], radii[2]);
        EXPECT_TRUE(mask.isEmpty()) << radii[1];
        os::Canvas canvas(os::format32, 8, 8);
        mask.draw(canvas, {4, 4}, globeRimColour);
    }
    mask.build(99, 100, 105);
    EXPECT_FALSE(mask.isEmpty());
    const size_t bytes = mask.bytes.size();
    // Building again with the same radii must replace the bytes and not append to them.
    mask.build(99, 100, 105);
    EXPECT_EQ(mask.bytes.size(), bytes);
    // Space outside a circle centred off the canvas leaves nothing out of place.
    os::Canvas canvas(os::format32, 20, 20);
    canvas.fill(0xFF00FF00u);
    fillOutsideCircle(canvas, {-100, -100}, 5, spaceColour);
    EXPECT_EQ(canvas.row(10)[10], spaceColour);
    canvas.fill(0xFF00FF00u);
    // The centre is the corner between pixels 9 and 10, so column x mirrors column 19 - x. Pixel
    // (10, 10) touches the centre and stays, while (0, 0) lies about 14 pixels away and is filled.
    fillOutsideCircle(canvas, {10, 10}, 3, spaceColour);
    EXPECT_EQ(canvas.row(10)[10], 0xFF00FF00u);
    EXPECT_EQ(canvas.row(0)[0], spaceColour);
    // The runs are symmetric about the boundary left of the centre column.
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 10; ++x)
            EXPECT_EQ(canvas.row(y)[x], canvas.row(y)[19 - x]) << x << "," << y;
}

// Every pixel strictly between the inner and outer circle (by its centre offset, each side
// of the pixel boundary left of and above the centre) is drawn once with its distance's
// coverage: rising to 255 at the middle radius, falling after it; none other is touched.
// Centres inside, at the edge of and beyond the canvas.
TEST_F(SkyTest, RingPixelsAreDrawnOnceWithTheCoverageOfTheirDistance)
{
    const int32_t a = 30, b = 34, c = 40;
    const uint64_t a2 = a * a, b2 = b * b, c2 = c * c;
    // Fixed-point factors that spread each side over 0 to 255. Here b2 - a2 = 256 gives kIn =
    // 16777215, so d = 1028, halfway in, has coverage 128 * kIn >> 24 = 127, and d = b2 has 255.
    // The divisions round down, so a product stays within 32 bits and the shifted value within a
    // byte.
    const uint64_t kIn = 0xFFFFFFFFull / (b2 - a2), kOut = 0xFFFFFFFFull / (c2 - b2);
    RingMask ring;
    ring.build(a, b, c);
    ASSERT_FALSE(ring.isEmpty());
    const uint32_t background = 0xFF102030u, colour = 0xFFE0C0A0u;
    // What one drawing of a coverage byte makes of the background.
    auto once = [&](uint8_t coverage) {
        os::Canvas pixel(os::format32, 1, 1);
        pixel.fill(background);
        // The expected colour comes from the canvas's own blending, so the test does not depend on
        // how that rounds. A partly covered pixel drawn twice would take on more of the ring's
        // colour and fail.
        pixel.drawCoverageMask(gfx::Rect{0, 0, 1, 1}, &coverage, 0, colour);
        return pixel.row(0)[0];
    };
    // The first ring fits in the canvas and the others are cut by its borders. The last centre is
    // 38 rows above the canvas, so the outer radius of 40 reaches just rows 0 and 1.
    for (gfx::Point centre : {gfx::Point{50, 45}, gfx::Point{3, 88}, gfx::Point{-20, 45}, gfx::Point{60, -38}}) {
        os::Canvas canvas(os::format32, 100, 90);
        canvas.fill(background);
        ring.draw(canvas, centre, colour);
        for (int32_t y = 0; y < canvas.height(); ++y) {
            for (int32_t x = 0; x < canvas.width(); ++x) {
                // The centre is a pixel corner, so the pixels on both sides of it have offset 0:
                // with centre.x = 50 that holds for x = 49 and x = 50.
                const int64_t dx = x >= centre.x ? x - centre.x : centre.x - x - 1;
                const int64_t dy = y >= centre.y ? y - centre.y : centre.y - y - 1;
                const uint64_t d = uint64_t(dx * dx + dy * dy);
                uint32_t expected = background;
                if (d > a2 && d < c2)
                    expected = once(uint8_t(d > b2 ? ((c2 - d) * kOut) >> 24 : ((d - a2) * kIn) >> 24));
                ASSERT_EQ(canvas.row(y)[x], expected) << centre.x << "," << centre.y << " at " << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace render
