// Gauges drawn headless with the built-in skin: every background style with the header
// above and beside, big and compact, against reviewed pictures by ImageMagick
// (KESTRUN_UPDATE_GOLDEN=1 writes them anew); the styles that fall back drawn like style 0;
// where the value and its unit go; and the climb arrow.

#include "gfx/Canvas.h"
#include "gps/UnitOptions.h"
#include "screens/DataFields.h"
#include "screens/gauges/GaugeDrawing.h"
#include "skin/SkinStyle.h"
#include "skin/text/Font.h"
#include "support/Text.h"
#include "ui/GoldenPicture.h"
#include "ui/ScreenFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

namespace gaugedrawingtest {

namespace {

// Gives the same value and unit whatever the unit options are, so pictures and positions depend
// only on the drawing code. It keeps the bare pointers, so the texts must outlive it; the tests
// pass string literals.
class FixedProvider : public DataFieldProvider {
public:
    FixedProvider(const char16_t* value, const char16_t* unit)
        : m_value(value)
        , m_unit(unit)
    {
    }
    void valueText(os::String& value, os::String& unit, const UnitOptions&) override
    {
        value = os::String(m_value);
        unit = os::String(m_unit);
    }
    void titleText(os::String& caption) override { caption = os::String(m_caption); }
    const char16_t* m_caption = u"";

private:
    const char16_t* m_value;
    const char16_t* m_unit;
};

constexpr uint32_t white = 0xFFFFFFFFu;

// Compares all 32 bits of each pixel, and canvases of different sizes count as different.
bool samePixels(const os::Canvas& a, const os::Canvas& b)
{
    if (a.width() != b.width() || a.height() != b.height())
        return false;
    for (int32_t y = 0; y < a.height(); ++y)
        for (int32_t x = 0; x < a.width(); ++x)
            if (a.row(y)[x] != b.row(y)[x])
                return false;
    return true;
}

// Means something only for a canvas that was whitened first: a single pixel of another value makes
// it false.
bool untouched(const os::Canvas& canvas)
{
    for (int32_t y = 0; y < canvas.height(); ++y)
        for (int32_t x = 0; x < canvas.width(); ++x)
            if (canvas.row(y)[x] != white)
                return false;
    return true;
}

class GaugeDrawingTest : public ScreenFixture {
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        enableGaugeDrawing();
        // The pointer is also kept in the fixture, so that a test can lay out the value directly
        // without going through the field.
        provider = new FixedProvider(u"12.5", u"km");
        field = std::make_unique<DataField>(provider, nullptr, 0, u"probe", StaticText{u"Trip Odometer", nullptr},
                                            StaticText{}, false, false, false);
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp: the field, then the drawing switch, then the
        // base fixture with the skin.
        field.reset();
        disableGaugeDrawing();
        ScreenFixture::TearDown();
    }
    static void whiten(os::Canvas& canvas) { canvas.fillRect(0, 0, canvas.width(), canvas.height(), white); }
    // Takes the box by its corners and passes on its origin and size, so {10, 10, 110, 60} becomes
    // 100 by 50. The title font follows from the compact flag.
    void gauge(os::Canvas& canvas, int32_t style, bool above, int32_t compact, gfx::Rect r,
               const int32_t* margins = nullptr, int32_t minTitle = 0)
    {
        gauges::drawDataFieldGauge(cache, canvas, compact, r.minX, r.minY, units, r.maxX - r.minX, r.maxY - r.minY,
                                   field.get(), style, compact == 1 ? gauges::smallTitleFont : gauges::bigTitleFont,
                                   above, minTitle, margins);
    }
    // The canvas is written to the temporary root and compared as a file. In update mode the new
    // picture first replaces the stored one, so the comparison then holds by itself and the
    // picture has to be looked at by eye.
    void compareWithGolden(const os::Canvas& canvas, const std::string& name)
    {
        const std::string painted = goldenpicture::writeFrame(canvas, root.native(name));
        const std::string golden = std::string(KESTRUN_SOURCE_DIR "/tests/fixtures/screens/gauges/") + name;
        // Only the presence of the variable counts, not its value.
        if (std::getenv("KESTRUN_UPDATE_GOLDEN")) {
            std::filesystem::create_directories(std::filesystem::path(golden).parent_path());
            std::filesystem::copy_file(painted, golden, std::filesystem::copy_options::overwrite_existing);
        }
        // This ends only the helper, not the test calling it, so the remaining sheets are still
        // compared.
        ASSERT_TRUE(std::filesystem::exists(golden)) << golden;
        EXPECT_EQ(goldenpicture::differingPixels(painted, golden), 0) << name;
    }

    UnitOptions units{false};
    FixedProvider* provider = nullptr;
    std::unique_ptr<DataField> field;
};

}  // namespace

TEST_F(GaugeDrawingTest, EveryStyleAboveAndBesideBigAndCompactMatchesTheReviewedPictures)
{
    struct Sheet {
        const char* name;
        bool above;
        int32_t compact;
    } sheets[] = {
        {"above_big.png", true, 0}, {"above_compact.png", true, 1}, {"beside_big.png", false, 0},
        {"beside_compact.png", false, 1},
    };
    for (const Sheet& sheet : sheets) {
        os::Canvas canvas(os::format32, 480, 800);
        whiten(canvas);
        for (int32_t style = 0; style < gauges::backgroundStyleCount; ++style) {
            // Each style has a 66 pixel box in a 72 pixel row: style 0 takes 8 to 74, style 1
            // takes 80 to 146. The sheet holds eleven rows, as style 10 would end at 794 and the
            // next would start at 800, below the canvas.
            const int32_t top = 8 + style * 72;
            gauge(canvas, style, sheet.above, sheet.compact, {16, top, 464, top + 66});
        }
        compareWithGolden(canvas, sheet.name);
    }
}

TEST_F(GaugeDrawingTest, StylesWithoutTheirLayoutFallBackToStyleZeroAbove)
{
    const int32_t margins[4] = {6, 4, 2, 1};
    const gfx::Rect box{20, 30, 300, 100};
    os::Canvas reference(os::format32, 320, 120);
    whiten(reference);
    // Drawn without margins or a minimum title width, while the cases below pass both. Equal
    // pixels therefore also show that the fallback ignores them.
    gauge(reference, 0, true, 0, box);
    // Styles 2, 3 and 5 are tried only beside the body, while 11, -1 and 1000 are numbers without
    // a style, of which 11 is tried both ways.
    struct Case {
        int32_t style;
        bool above;
    } cases[] = {{3, false}, {2, false}, {5, false}, {11, true}, {11, false}, {-1, true}, {1000, false}};
    for (const Case& c : cases) {
        os::Canvas canvas(os::format32, 320, 120);
        whiten(canvas);
        gauge(canvas, c.style, c.above, 0, box, margins, 90);
        EXPECT_TRUE(samePixels(canvas, reference)) << c.style << (c.above ? " above" : " beside");
    }
    // Style 1 keeps the light pictures of style 0 beside the body, and its dark ones above it.
    os::Canvas lightBeside(os::format32, 320, 120);
    whiten(lightBeside);
    os::Canvas darkBeside(os::format32, 320, 120);
    whiten(darkBeside);
    gauge(lightBeside, 0, false, 0, box);
    gauge(darkBeside, 1, false, 0, box);
    EXPECT_TRUE(samePixels(lightBeside, darkBeside));
    os::Canvas darkAbove(os::format32, 320, 120);
    whiten(darkAbove);
    gauge(darkAbove, 1, true, 0, box);
    // Shows that style 1 does have pictures of its own, so the match beside the body is not just
    // two equal styles.
    EXPECT_FALSE(samePixels(darkAbove, reference));
}

TEST_F(GaugeDrawingTest, NothingIsDrawnWithoutAFieldARoomOrTheSwitch)
{
    os::Canvas canvas(os::format32, 200, 100);
    whiten(canvas);
    const gfx::Rect clip = canvas.clipRect();
    // Calls the drawing function directly, because the helper always passes the fixture's field.
    gauges::drawDataFieldGauge(cache, canvas, 0, 10, 10, units, 100, 50, nullptr, 0, 51, true, 0, nullptr);
    // An empty box: the width is 10 - 10 = 0.
    gauge(canvas, 0, true, 0, {10, 10, 10, 60});
    // The height is -40 - 10 = -50, which must not be drawn as a box turned upside down.
    gauge(canvas, 0, false, 0, {10, 10, 110, -40});
    // A 5 by 5 box at the very end of the number range, where adding more than 5 to its origin
    // would overflow.
    gauge(canvas, 0, true, 0, {INT32_MAX - 5, INT32_MAX - 5, INT32_MAX, INT32_MAX});
    EXPECT_TRUE(untouched(canvas));
    disableGaugeDrawing();
    gauge(canvas, 0, true, 0, {10, 10, 110, 60});
    EXPECT_TRUE(untouched(canvas));
    EXPECT_EQ(canvas.clipRect(), clip);
    enableGaugeDrawing();
    // The same box as with the switch off, so it was the switch and not the box that kept the
    // canvas white.
    gauge(canvas, 0, true, 0, {10, 10, 110, 60});
    EXPECT_FALSE(untouched(canvas));
    EXPECT_EQ(canvas.clipRect(), clip) << "the clip comes back";
}

TEST_F(GaugeDrawingTest, AStyleWithoutFontsDrawsThePicturesAndNoText)
{
    os::Canvas withText(os::format32, 320, 120);
    whiten(withText);
    gauge(withText, 0, true, 0, {20, 30, 300, 100});
    // A skin without the gauge fonts: the style is gone, pictures still come from the cache.
    SkinStyle::releaseCurrent();
    os::Canvas withoutText(os::format32, 320, 120);
    whiten(withoutText);
    gauge(withoutText, 0, true, 0, {20, 30, 300, 100});
    // The two checks belong together: the canvas differs from the one with text, yet it is not
    // blank, so the pictures were still drawn.
    EXPECT_FALSE(samePixels(withText, withoutText));
    EXPECT_FALSE(untouched(withoutText));
    // Its result is not looked at; the call just has to return when there is no current style.
    gauges::drawClimbArrow(withoutText, 0, 0, 100, 40, -1.0f);
}

TEST_F(GaugeDrawingTest, TheValueAndItsUnitShareABaselineOrStack)
{
    // Holds the style for the whole test, as the font pointers below are taken from it.
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    ASSERT_TRUE(style);
    const int32_t scale = style->pixelScale();
    Font* bigValue = style->font(53);
    Font* bigUnit = style->font(55);
    // The expected positions are worked out from the fonts' own measurements, so they follow the
    // skin's fonts and scale instead of fixed pixel numbers.
    const auto inkWidth = [](Font* font, const char16_t* text) {
        return font->measureGlyphs(text, uint32_t(std::char_traits<char16_t>::length(text))).width;
    };

    // A row that fits: one baseline, the unit after the value and a gap of 4 x scale.
    gauges::FieldValueLayout row = gauges::layOutFieldValue(*provider, 0, 10, 20, 300, 60, units);
    EXPECT_FALSE(row.stacked);
    EXPECT_EQ(row.unitBaseline, row.valueBaseline);
    EXPECT_EQ(row.unitX, row.valueX + inkWidth(bigValue, u"12.5") + 4 * scale);
    EXPECT_EQ(row.valueFont, bigValue);
    EXPECT_EQ(row.unitFont, bigUnit);
    // The compact form takes fonts 52 and 54 and halves the gap to 2 x scale.
    gauges::FieldValueLayout compact = gauges::layOutFieldValue(*provider, 1, 10, 20, 300, 60, units);
    EXPECT_EQ(compact.unitX, compact.valueX + inkWidth(style->font(52), u"12.5") + 2 * scale);
    EXPECT_EQ(compact.unitFont, style->font(54));

    // Too wide for a row but the stack fits: both centred, the unit below.
    FixedProvider wide(u"123456", u"km/h");
    const int32_t valueWidth = inkWidth(bigValue, u"123456");
    // Eight pixels more than the value leave no room for the gap and "km/h" beside it, while a
    // height of 200 has room for two lines. Centring then puts the value at 10 + 8 / 2 = 14.
    const int32_t width = valueWidth + 8;
    gauges::FieldValueLayout stack = gauges::layOutFieldValue(wide, 0, 10, 20, width, 200, units);
    EXPECT_TRUE(stack.stacked);
    EXPECT_EQ(stack.valueX, 10 + (width - valueWidth) / 2);
    // y grows downwards, so the larger baseline is the lower one.
    EXPECT_GT(stack.unitBaseline, stack.valueBaseline);
    EXPECT_EQ(stack.unitX, 10 + (width - inkWidth(bigUnit, u"km/h")) / 2);

    // No unit: no gap, the value alone centred; no value: "-".
    FixedProvider alone(u"42", u"");
    gauges::FieldValueLayout single = gauges::layOutFieldValue(alone, 0, 0, 0, 200, 60, units);
    // Without a unit the row is centred on the value alone; a gap counted in would push it to the
    // left.
    EXPECT_FALSE(single.drawUnit);
    EXPECT_EQ(single.valueX, (200 - inkWidth(bigValue, u"42")) / 2);
    FixedProvider empty(u"", u"km");
    // The dash stands in for the value even though the unit is there.
    EXPECT_EQ(utf8(gauges::layOutFieldValue(empty, 0, 0, 0, 200, 60, units).value), "-");
    // A body lower than the big unit font takes the small one.
    EXPECT_EQ(gauges::layOutFieldValue(*provider, 0, 0, 0, 200, bigUnit->lineHeight() - 1, units).unitFont,
              style->font(54));
}

TEST_F(GaugeDrawingTest, TheClimbArrowGrowsWithTheRate)
{
    // The size depends on the amount of the rate and not on its sign, and stops at 100 from 1.0
    // on. The huge and infinite rates have to be capped before they become whole numbers, since
    // converting a float outside the integer range is undefined, and not-a-number has to give 0.
    struct Case {
        float rate;
        int32_t percent;
    } cases[] = {{0.0f, 0}, {0.1f, 50}, {-0.1f, 50}, {-1.0f, 100}, {5.0f, 100}, {1e30f, 100},
                 {std::numeric_limits<float>::infinity(), 100}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases)
        EXPECT_EQ(gauges::climbArrowPercent(c.rate), c.percent) << c.rate;

    os::Canvas canvas(os::format32, 480, 200);
    whiten(canvas);
    const float rates[] = {0.0f, 0.1f, -1.0f};
    // The boxes start at x 10, 160 and 310 and are 140 wide and 120 high, so the squares at their
    // right ends cover 30 to 150, 180 to 300 and 330 to 450.
    for (int i = 0; i < 3; ++i)
        gauges::drawClimbArrow(canvas, 10 + i * 150, 20, 140, 120, rates[i]);
    // Green rising, blue falling, each inside the square at the right end.
    bool green = false;
    bool blue = false;
    for (int32_t y = 0; y < canvas.height(); ++y) {
        for (int32_t x = 0; x < canvas.width(); ++x) {
            // The top byte is masked off, so only the colour is compared.
            const uint32_t p = canvas.row(y)[x] & 0xFFFFFF;
            // Green is looked for across the first two squares and blue in the third, where the
            // falling rate is drawn.
            green = green || (p == 0x008000 && x >= 30 && x < 310);
            blue = blue || (p == 0x0000FF && x >= 330 && x < 460);
        }
    }
    EXPECT_TRUE(green);
    EXPECT_TRUE(blue);
    compareWithGolden(canvas, "climb_arrows.png");
}

}  // namespace gaugedrawingtest
