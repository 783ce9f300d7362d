// The small map panels with the built-in skin: the direction needle's points and pixels,
// the screen-point transform of flat and tilted views, the trip-counter reset, and the
// scale ruler's size and bar at both UI scales.

#include "gfx/Canvas.h"
#include "render/overlays/OverlaySources.h"
#include "render/view/MapUnits.h"
#include "render/view/MapView.h"
#include "screens/map/DirectionNeedle.h"
#include "screens/map/ScaleRuler.h"
#include "skin/SkinStyle.h"
#include "skin/text/Font.h"
#include "support/Text.h"
#include "ui/SkinFixture.h"
#include "ui/settings/ScalarSettings.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace mappanelstest {

// Joins the points without a separator, so a whole triangle compares as one string and a failure
// prints all its corners: two points give "(0,10)(0,-10)".
std::string points(const gfx::Point* p, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += "(" + std::to_string(p[i].x) + "," + std::to_string(p[i].y) + ")";
    return out;
}

class MapPanelsTest : public BuiltInSkinFixture {
protected:
    // The order matters: settings left from an earlier test go first, the folder and an empty
    // settings file must exist before Settings::initialize(), and the base fixture comes up last,
    // with the settings already there. root is used before the base SetUp, so it has to be usable
    // from construction.
    void SetUp() override
    {
        SettingsRegistry::destroy();
        Settings::destroy();
        const std::string folder = root.data("Software/Brask/Kestrun Navigator/");
        root.makeFolder(folder);
        root.writeFile(folder + "settings.001.ini", "");
        Settings::initialize();
        BuiltInSkinFixture::SetUp();
    }
    void TearDown() override
    {
        // Tests here set the shared style's scale to 2. It is put back while the skin still
        // exists, before the base fixture takes it down, and the settings outlive both.
        SkinStyle::current()->logPixel = 1;
        BuiltInSkinFixture::TearDown();
        SettingsRegistry::destroy();
        Settings::destroy();
    }
};

// Angle 0 points right and angles grow clockwise on a screen whose y runs down: at 0 the tip is
// (10,0), at 90 it is (0,10). Triangle a lists tip, tail and the side corner left of the tip, b
// the same corners negated, so the two halves share the long axis. 450 must give what 90 gives,
// and -90 turns the other way.
TEST_F(MapPanelsTest, TheNeedlesTrianglesTurnClockwiseWithTheBlueHalfLeftOfTheTip)
{
    struct Case {
        float angle;
        const char* a;
        const char* b;
    } cases[] = {
        {90.0f, "(0,10)(0,-10)(3,0)", "(0,-10)(0,10)(-3,0)"},
        {0.0f, "(10,0)(-10,0)(0,-3)", "(-10,0)(10,0)(0,3)"},
        {180.0f, "(-10,0)(10,0)(0,3)", "(10,0)(-10,0)(0,-3)"},
        {450.0f, "(0,10)(0,-10)(3,0)", "(0,-10)(0,10)(-3,0)"},
        {-90.0f, "(0,-10)(0,10)(-3,0)", "(0,10)(0,-10)(3,0)"},
    };
    for (const Case& c : cases) {
        gfx::Point a[3], b[3];
        ASSERT_TRUE(directionNeedleTriangles(3, 10, c.angle, a, b));
        EXPECT_EQ(points(a, 3), c.a) << c.angle;
        EXPECT_EQ(points(b, 3), c.b) << c.angle;
    }
    gfx::Point a[3], b[3];
    // Angles without a direction are refused through the return value, so a caller has to check it
    // before using the corners.
    EXPECT_FALSE(directionNeedleTriangles(3, 10, std::numeric_limits<float>::quiet_NaN(), a, b));
    EXPECT_FALSE(directionNeedleTriangles(3, 10, std::numeric_limits<float>::infinity(), a, b));
}

TEST_F(MapPanelsTest, AFlatViewOrNoViewOnlyTranslatesAndATiltedOneLaysThePointsDown)
{
    gfx::Point p[3] = {{0, 10}, {0, -10}, {3, 0}};
    // The points are offsets from the anchor and are overwritten in place: (3,0) at anchor
    // (100,200) becomes (103,200). That is why each call below starts from a fresh array.
    transformScreenPoints(100, 200, p, 3, nullptr);
    EXPECT_EQ(points(p, 3), "(100,210)(100,190)(103,200)");
    MapView view;
    view.setScreenSize(ScreenSize{480, 800}, true);
    view.level = 10;
    // Makes sure the next call takes the flat path with a real view, not the tilted one.
    ASSERT_FALSE(view.isTilted());
    gfx::Point q[3] = {{0, 10}, {0, -10}, {3, 0}};
    transformScreenPoints(100, 200, q, 3, &view);
    EXPECT_EQ(points(q, 3), "(100,210)(100,190)(103,200)");
    view.setZoom(ScreenSize{480, 800}, metricUnits, MapViewListener::none(), 4.0f, 0);
    view.setTilt(ScreenSize{480, 800}, 40);
    ASSERT_TRUE(view.isTilted());
    gfx::Point t[3] = {{0, 10}, {0, -10}, {3, 0}};
    transformScreenPoints(100, 200, t, 3, &view);
    // Laid on the ground the needle is shorter than it is wide on the screen's y axis.
    EXPECT_LT(t[0].y - t[1].y, 20);
    // This corner has no y offset from the anchor, so the tilt has nothing to shorten and it stays
    // on row 200.
    EXPECT_EQ(t[2].y, 200);
    // Nothing to move.
    transformScreenPoints(0, 0, nullptr, 3, &view);
    transformScreenPoints(0, 0, t, 0, &view);
}

TEST_F(MapPanelsTest, TheNeedleDrawsBlueAboveAndRedBelowAtAngleZeroAndNothingForNaN)
{
    os::Canvas canvas(os::Canvas::format32, 64, 64);
    canvas.fillRect(gfx::Rect{0, 0, 64, 64}, 0xFF808080u);
    drawDirectionNeedle(canvas, 32, 32, 8, 24, 0.0f, nullptr);
    // The mask drops the top byte, so only the colour is compared. The two samples lie 4 pixels
    // above and below the centre, one in each half, and (5,5) shows that the background stays.
    EXPECT_EQ(canvas.bitmap().pixelRGB(32, 28) & 0xFFFFFFu, 0x0000FFu);
    EXPECT_EQ(canvas.bitmap().pixelRGB(32, 36) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(canvas.bitmap().pixelRGB(5, 5) & 0xFFFFFFu, 0x808080u);

    os::Canvas untouched(os::Canvas::format32, 64, 64);
    untouched.fillRect(gfx::Rect{0, 0, 64, 64}, 0xFF808080u);
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()})
        drawDirectionNeedle(untouched, 32, 32, 8, 24, bad, nullptr);
    // Every pixel is compared, since a bad angle could put ink anywhere. ASSERT stops at the first
    // difference instead of reporting up to 4096.
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x)
            ASSERT_EQ(untouched.bitmap().pixelRGB(x, y) & 0xFFFFFFu, 0x808080u) << x << "," << y;
}

TEST_F(MapPanelsTest, ResettingATripLeavesZeroTextsNotEmptyOnes)
{
    // TripCounters holds pointers to the caller's storage, so these locals must outlive the reset,
    // and its result is read from them directly.
    uint32_t value[2] = {123, 456};
    uint32_t a = 7, b = 8, c = 9;
    // Neither this 2 nor the 3 set below is 0, so the 0 expected later can come only from the
    // reset.
    EnumSetting mode(u"TripTestMode", 2);
    StringSetting ta(u"TripTestA", u"12.5"), tb(u"TripTestB", u"3"), tc(u"TripTestC", u"");
    mode.set(3);
    TripCounters trip;
    trip.value = value;
    trip.words[0] = &a;
    trip.words[1] = &b;
    trip.words[2] = &c;
    trip.enumSetting = &mode;
    trip.texts[0] = &ta;
    trip.texts[1] = &tb;
    trip.texts[2] = &tc;
    resetTripCounters(trip);
    EXPECT_EQ(value[0], 0u);
    EXPECT_EQ(value[1], 0u);
    EXPECT_EQ(a + b + c, 0u);
    EXPECT_EQ(mode.get(), 0);
    for (StringSetting* text : {&ta, &tb, &tc})
        EXPECT_EQ(utf8(text->get()), "0");
    // A record with missing parts resets what it has.
    TripCounters partial;
    uint32_t only = 5;
    // The entry before this one is unset, so the reset has to step over a gap and not stop at it.
    partial.words[1] = &only;
    resetTripCounters(partial);
    EXPECT_EQ(only, 0u);
}

TEST_F(MapPanelsTest, TheRulerIsFortyNineByTwentyTimesTheUiScaleWithItsBarAboveTheBottom)
{
    for (uint8_t s : {uint8_t(1), uint8_t(2)}) {
        SCOPED_TRACE(int(s));
        SkinStyle::current()->logPixel = s;
        MapView view;
        view.setScreenSize(ScreenSize{480, 800}, true);
        ScaleRuler ruler(nullptr, cache, &view, render::overlaySources());
        // The size is read before setBounds, so it comes from the ruler itself at the scale set
        // above.
        ruler.onAttached(nullptr);
        EXPECT_EQ(ruler.width(), 49 * s);
        EXPECT_EQ(ruler.height(), 20 * s);
        ruler.setBounds(gfx::Point{10, 10}, ui::ControlSize{49 * s, 20 * s});
        // The bar alone (no text): its ticks at x0 and x0 + w, joined 4 s above the bottom.
        os::Canvas canvas(os::Canvas::format32, 200, 100);
        canvas.fillRect(gfx::Rect{0, 0, 200, 100}, 0xFF808080u);
        const int32_t w = 40 * s;
        drawScaleRuler(ruler, canvas, os::String(), w);
        // The bar is centred between the ruler's edges, 10 and 10 + 49 s. At s = 1 that is (69 -
        // 40) / 2 = 14, rounded down, with the bar on row 26; at s = 2 it is 19 and row 42.
        const int32_t x0 = (10 + 10 + 49 * s - w) / 2;
        const int32_t y = 10 + 20 * s - 4 * s;
        auto drawn = [&](int32_t x, int32_t yy) { return (canvas.bitmap().pixelRGB(x, yy) & 0xFFFFFFu) != 0x808080u; };
        EXPECT_TRUE(drawn(x0 + w / 2, y));
        EXPECT_TRUE(drawn(x0, y - 4 * s + 1));
        EXPECT_TRUE(drawn(x0 + w, y - 4 * s + 1));
        // Between the ticks the space above the bar stays open: the ticks rise from its ends only.
        EXPECT_FALSE(drawn(x0 + w / 2, y - 4 * s));
        // The thick outline is 3 or 4 pixels: nothing 3 pixels beyond the bar's ends.
        EXPECT_FALSE(drawn(x0 - 3, y));
        EXPECT_FALSE(drawn(x0 + w + 3, y));
        // The scale level is taken once per change.
        view.level = 12;
        // The ruler reads the level through its view pointer; update() returns true when the level
        // has changed and false when asked again without a change.
        EXPECT_TRUE(ruler.update());
        EXPECT_FALSE(ruler.update());
        view.level = 13;
        EXPECT_TRUE(ruler.update());
        EXPECT_EQ(ruler.shownScale(), 13);
    }
}

TEST_F(MapPanelsTest, TheRulersDistanceStandsAboveItsBarAndNeverCrossesIt)
{
    for (uint8_t s : {uint8_t(1), uint8_t(2)}) {
        SCOPED_TRACE(int(s));
        SkinStyle::current()->logPixel = s;
        MapView view;
        view.setScreenSize(ScreenSize{480, 800}, true);
        ScaleRuler ruler(nullptr, cache, &view, render::overlaySources());
        ruler.onAttached(nullptr);
        ruler.setBounds(gfx::Point{60, 40}, ui::ControlSize{49 * s, 20 * s});
        // The bar is 4 s above the bottom and the ticks rise another 4 s: row 52 at s = 1, row 64
        // at s = 2.
        const int32_t tickTop = 40 + 20 * s - 8 * s;
        for (const char16_t* distance : {u"500 m", u"20 km", u"1200 km", u"50 ft"}) {
            SCOPED_TRACE(int(distance[0]));
            // Two canvases differ only in the text, so the pixels that differ are the text's ink.
            os::Canvas with(os::Canvas::format32, 300, 120), without(os::Canvas::format32, 300, 120);
            for (os::Canvas* c : {&with, &without})
                c->fillRect(gfx::Rect{0, 0, 300, 120}, 0xFF808080u);
            drawScaleRuler(ruler, with, os::String(distance), 40 * s);
            drawScaleRuler(ruler, without, os::String(), 40 * s);
            int32_t lowest = -1, inked = 0;
            for (int32_t y = 0; y < 120; ++y)
                for (int32_t x = 0; x < 300; ++x)
                    if (with.bitmap().pixelRGB(x, y) != without.bitmap().pixelRGB(x, y)) {
                        lowest = std::max(lowest, y);
                        ++inked;
                    }
            // Without ink lowest stays -1 and the next check would pass on nothing.
            EXPECT_GT(inked, 0);
            // The text's ink (its outline included) ends above the ticks' tops.
            EXPECT_LT(lowest, tickTop);
        }
    }
    SkinStyle::current()->logPixel = 1;
}

TEST_F(MapPanelsTest, ADistanceWiderThanTheRulerIsDrawnWholeCentredOverIt)
{
    MapView view;
    view.setScreenSize(ScreenSize{480, 800}, true);
    ScaleRuler ruler(nullptr, cache, &view, render::overlaySources());
    ruler.onAttached(nullptr);
    // The ruler spans columns 100 to 149 of a 300 pixel canvas, which leaves room on both sides
    // for text wider than its 49 pixels.
    ruler.setBounds(gfx::Point{100, 50}, ui::ControlSize{49, 20});
    Font* font = SkinStyle::current()->font(2);
    ASSERT_NE(font, nullptr);
    // The columns the text's ink takes, the bar left out (drawn again without the text).
    auto inkColumns = [&](const os::String& text, int32_t& left, int32_t& right) {
        os::Canvas with(os::Canvas::format32, 300, 100), without(os::Canvas::format32, 300, 100);
        for (os::Canvas* c : {&with, &without})
            c->fillRect(gfx::Rect{0, 0, 300, 100}, 0xFF808080u);
        drawScaleRuler(ruler, with, text, 40);
        drawScaleRuler(ruler, without, os::String(), 40);
        // With no ink left stays beyond right, which the ASSERT_GE after the call catches.
        left = 300;
        right = -1;
        for (int32_t y = 0; y < 100; ++y)
            for (int32_t x = 0; x < 300; ++x)
                if (with.bitmap().pixelRGB(x, y) != without.bitmap().pixelRGB(x, y)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
    };
    for (const char16_t* text : {u"120 m", u"12000 km", u"5 m"}) {
        SCOPED_TRACE(utf8(os::String(text)));
        const os::String shown(text);
        const int32_t width = font->measureText(shown.c_str(), shown.length(), true).width;
        int32_t left = 0, right = 0;
        inkColumns(shown, left, right);
        ASSERT_GE(right, left);
        // Every column of the text, outline included, and centred on the ruler's centre.
        EXPECT_GE(right - left + 1, width - 2);
        // The ruler's centre is (100 + 149) / 2 = 124. Ink from 90 to 159 has its centre at 125
        // and passes; text starting at the ruler's left edge and running far past its right one
        // would not.
        EXPECT_LE(std::abs((left + right + 1) / 2 - (100 + 149) / 2), 3);
    }
}

} // namespace mappanelstest
