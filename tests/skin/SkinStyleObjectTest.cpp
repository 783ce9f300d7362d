/*
 * Exercises the parsed skin style object and the static functions that load, switch and share the
 * current style. Texts go through a reader and SkinStyle::parse with a StyleSource, which stands
 * in for the package and supplies fonts, picture sizes, screen and the day and night texts. Font
 * measures are compared with the output of a Python helper. The current style, its variant and the
 * clock are static, so the fixture resets them before and after a test. The last test builds a
 * real package and image cache instead, and resets the same state by itself.
 */
#include "PictureSkin.h"

#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "skin/style/SkinStyleReader.h"
#include "skin/text/Font.h"
#include "tests/skin/StyleSource.h"
#include "tests/skin/TextPeers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string styleFixtures = KESTRUN_SOURCE_DIR "/tests/fixtures/skin/";
// One record in each of the three sections a 1.8 text needs to be accepted. Tests put a version
// line and keyword lines in front of it, so a failure comes from those and not from a missing
// section.
const std::string plainSections = "polygons\n1 1 -1 FFFFFF 000000 000000 000000 FFFFFF\n"
                                  "polylines\n1 1 0 0 solid 1 000000 0 none none\n"
                                  "points\n1 1 -1 -1 -1 -1 -1 -1 true true none\n";

// Runs a shell command and returns what it wrote to standard output. If the pipe can't be opened
// the result is empty, so callers notice through the text they get. A non-zero exit status fails
// the running test but still returns the text.
std::string styleCommandOutput(const std::string& command)
{
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return text;
    char buffer[4096];
    size_t n;
    // fread may return less than a full buffer, so the exact count is appended; a count of 0 means
    // end of output or a read error.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return text;
}

// The built-in skin's style text as the skin tool writes it.
std::string builtInStyleText(bool night)
{
    // The command changes into the tools directory first so that Python finds make_skin there. It
    // writes to sys.stdout.buffer, which passes the bytes through without text encoding or
    // line-end conversion.
    return styleCommandOutput(std::string("cd '" KESTRUN_SOURCE_DIR "/tools' && " KESTRUN_PEER_PYTHON " -c "
                                     "\"import make_skin, sys; sys.stdout.buffer.write(make_skin.style_text(") +
                         (night ? "True" : "False") + "))\"");
}

// The time in seconds that testClock reports. Tests move it by hand, forwards or backwards,
// instead of waiting.
int64_t g_now = 0;
int64_t testClock()
{
    return g_now;
}

class SkinStyleObjectTest : public ::testing::Test {
protected:
    SkinStyleObjectTest()
    {
        // The style finds its regular and bold faces under these two names, so both must be in the
        // source before a text is parsed.
        source.files["Font.ttf"] = readFileBytes(textpeers::dejaVu);
        source.files["FontBD.ttf"] = readFileBytes(textpeers::dejaVuBold);
        SkinStyle::releaseCurrent();
        SkinStyle::setVariant(true);
        SkinStyle::setClock(testClock);
        // Far enough from 0 that a first throttled select is past its 15 seconds, since the last
        // check starts out at 0.
        g_now = 1000000;
    }
    ~SkinStyleObjectTest() override
    {
        SkinStyle::releaseCurrent();
        SkinStyle::setVariant(true);
        SkinStyle::setClock(nullptr);
    }

    // Parses a text and returns a counted holder, which is null when the text is refused. The
    // reader works on raw pointers into m_text, so the text is stored there before the reader is
    // made.
    os::RefPtr<SkinStyle> parse(const std::string& text)
    {
        m_text = text;
        SkinStyleReader reader(m_text.data(), m_text.data() + m_text.size());
        SkinStyle* style = SkinStyle::parse(reader, source);
        // The holder takes a reference of its own, so the one handed over by parse is released
        // right after. Without that release the style would never reach a count of 0.
        os::RefPtr<SkinStyle> held(style);
        if (style)
            style->release();
        return held;
    }

    // Tests fill this before calling parse or select, as both read their fonts, sizes and texts
    // from it.
    StyleSource source;

private:
    std::string m_text;
};

TEST_F(SkinStyleObjectTest, FixturesAndTheBuiltInStyleLoadDayAndNight)
{
    // Pairs of day and night text. A fixture file serves as both halves of its pair, so the switch
    // between variants must load again even when the text is the same.
    std::vector<std::pair<std::string, std::string>> texts;
    for (const char* version : {"1.4", "1.5", "1.6", "1.7", "1.8"}) {
        std::string text = readFileBytes(styleFixtures + "style-" + version + ".skin");
        texts.push_back({text, text});
    }
    texts.push_back({builtInStyleText(false), builtInStyleText(true)});
    for (const auto& [day, night] : texts) {
        source.dayStyle = day;
        source.nightStyle = night;
        // With no current style, select loads even if the variant asked for is already the one
        // set, as it is in the first round.
        SkinStyle::releaseCurrent();
        // 9 is neither of the two results, so a call that leaves the flag unwritten fails the
        // check.
        uint8_t changed = 9;
        ASSERT_TRUE(SkinStyle::select(source, 1, false, &changed)) << day.substr(0, 40);
        EXPECT_EQ(changed, 1);
        os::RefPtr<SkinStyle> dayStyle = SkinStyle::current();
        ASSERT_TRUE(dayStyle);
        ASSERT_TRUE(SkinStyle::select(source, 0, false, &changed));
        EXPECT_EQ(changed, 1);
        EXPECT_EQ(SkinStyle::currentVariant(), 0);
        os::RefPtr<SkinStyle> nightStyle = SkinStyle::current();
        ASSERT_TRUE(nightStyle);
        // dayStyle is still held here, so its address can't have been reused and a different
        // pointer proves a second object.
        EXPECT_NE(nightStyle.get(), dayStyle.get());
        for (SkinStyle* style : {dayStyle.get(), nightStyle.get()}) {
            // Numbers 0 to 79 exist in any accepted text; FontN lines add further ones from 80 on.
            EXPECT_GE(style->fontCount(), 80u);
            EXPECT_GT(style->defaultFontHeight(), 0);
            EXPECT_GE(style->mapProgressBarHeight, 1);
            // The heading fonts run backwards through the font numbers: heading 0 is font 63 and
            // heading 5 is font 58.
            EXPECT_EQ(style->htmlHeadingFonts[0], style->font(63));
            EXPECT_EQ(style->htmlHeadingFonts[5], style->font(58));
        }
    }
}

// Fonts 1 (9), 4 (13), 5 (20) and 9 (17 bold) of a text without fonts against FreeType's
// figures for the same faces and sizes.
TEST_F(SkinStyleObjectTest, DefaultFontsMeasureAsFreeTypeSays)
{
    os::RefPtr<SkinStyle> style = parse("Kestrun Skin Version 1.8\n" + plainSections);
    ASSERT_TRUE(style);
    ASSERT_EQ(style->fontCount(), 80u);
    EXPECT_FALSE(style->font(0)->hasSize());
    // A font number with the face file and pixel size it should have when the text sets no fonts.
    struct Case {
        uint32_t font;
        const std::string* face;
        uint32_t size;
    };
    const Case cases[] = {{1, &textpeers::dejaVu, 9}, {4, &textpeers::dejaVu, 13}, {5, &textpeers::dejaVu, 20},
                          {9, &textpeers::dejaVuBold, 17}, {24, &textpeers::dejaVu, 21}};
    for (const Case& c : cases) {
        // The helper prints four numbers for a face and size: size, line height, descender and
        // accented capital height. The first is read only to get to the others.
        std::string line = styleCommandOutput(std::string(KESTRUN_PEER_PYTHON) + " '" KESTRUN_SOURCE_DIR
                                         "/tests/skin/peers/style_font_metrics.py' '" + *c.face + "' " +
                                         std::to_string(c.size));
        std::istringstream in(line);
        int size = 0, height = 0, descender = 0, capital = 0;
        // Stops the test if the helper printed something else, as the comparisons below would then
        // run against zeros.
        ASSERT_TRUE(in >> size >> height >> descender >> capital) << line;
        Font* font = style->font(c.font);
        EXPECT_EQ(font->pixelSize(), c.size);
        EXPECT_EQ(font->lineHeight(), height) << c.font;
        EXPECT_EQ(font->descender(), descender) << c.font;
        EXPECT_EQ(font->accentedCapHeight(), capital) << c.font;
    }
    // The two height getters are tied to fixed fonts: 4 for the default height and 39 for dialog
    // titles.
    EXPECT_EQ(style->defaultFontHeight(), style->font(4)->lineHeight());
    EXPECT_EQ(style->dialogTitleFontHeight(), style->font(39)->lineHeight());
}

TEST_F(SkinStyleObjectTest, CheckedNumbersFallBack)
{
    // The first style has the 80 numbered fonts, so its last is 79. In the second, Font0 and Font1
    // become numbers 80 and 81, which makes 82.
    os::RefPtr<SkinStyle> named = parse("Kestrun Skin Version 1.8\n" + plainSections);
    os::RefPtr<SkinStyle> own = parse("Kestrun Skin Version 1.8\nFont0 11\nFont1 12\n" + plainSections);
    ASSERT_TRUE(named && own);
    EXPECT_EQ(named->fontClamped(200), named->font(79));
    EXPECT_EQ(named->fontClamped(79), named->font(79));
    // A number with the top bit set must also end at the last font and not index outside the list.
    EXPECT_EQ(named->font(0x80000000u + 80), named->font(79));
    ASSERT_EQ(own->fontCount(), 82u);
    EXPECT_EQ(own->fontClamped(200), own->font(81));
    EXPECT_EQ(own->font(81)->pixelSize(), 12u);
    // Colour and width numbers past the table give an empty value, unlike fonts, which fall back
    // to the last one.
    EXPECT_EQ(named->colour(79), 0u);
    EXPECT_EQ(named->colour(0xFFFFFFFFu), 0u);
    EXPECT_EQ(named->colourWidthSpec(79), WidthSpec{});
    EXPECT_EQ(named->mapProgressBarHeight, 23);
    // Depth rules exist for levels 0 to 9 and the number is clamped to that range: -5 reads rule
    // 0, 10 and 1000 read rule 9.
    EXPECT_EQ(named->depthRule(-5).ownLevel, 0);
    EXPECT_EQ(named->depthRule(10).ownLevel, 9);
    EXPECT_EQ(named->depthRule(1000).ownLevel, 9);
}

TEST_F(SkinStyleObjectTest, LogPixelAndPens)
{
    for (const char* factor : {"1", "2", "3", "0"}) {
        os::RefPtr<SkinStyle> style =
            parse(std::string("Kestrun Skin Version 1.8\nLogPixel ") + factor + "\n" + plainSections);
        ASSERT_TRUE(style);
        // A factor of 0 is read as 1.
        bool one = std::string(factor) == "1" || std::string(factor) == "0";
        EXPECT_EQ(style->byLogPixel(1, 2), one ? 1 : 2) << factor;
        EXPECT_EQ(style->separatorPen.width, one ? 1u : 2u);
        EXPECT_EQ(style->separatorPen.colour, 0xFF808080u);
        EXPECT_EQ(style->framePen.colour, 0xFF000000u);
    }
    os::RefPtr<SkinStyle> style = parse("Kestrun Skin Version 1.8\n" + plainSections);
    // The change from 0 to 1 belongs to the parse. A 0 written into the field afterwards stays as
    // it is, and byLogPixel then picks its second argument.
    style->logPixel = 0;
    EXPECT_EQ(style->byLogPixel(1, 2), 2);
}

TEST(SkinStyleLayerTest, LayerIndex)
{
    // Exact multiples of 512 get even indexes and the values between them odd ones, mirrored for
    // negatives. So 512 gives 2, 513 gives 3 and 1024 gives 4, while 1 to 511 share index 1.
    // INT32_MIN is -4194304 times 512, hence -8388608.
    const std::pair<int32_t, int32_t> cases[] = {{0, 0},    {1, 1},     {511, 1},   {512, 2},    {513, 3},
                                                 {-1, -1},  {-512, -2}, {-513, -3}, {2048, 8},   {-1024, -4},
                                                 {1024, 4}, {-511, -1}, {INT32_MIN, -8388608}};
    for (const auto& [value, index] : cases)
        EXPECT_EQ(SkinStyle::layerIndex(value), index) << value;
}

TEST_F(SkinStyleObjectTest, DepthRulesFollowTheScreen)
{
    // The three shares add up to 100. From level number split upwards firstLevel is 12, below it
    // 11.
    struct Case {
        ScreenKey screen;
        int32_t shares[3];
        int32_t split;
    };
    const Case cases[] = {{{480, 800, 160}, {10, 20, 70}, 6}, {{800, 480, 160}, {15, 25, 60}, 7},
                          {{0, 0, 0}, {10, 20, 70}, 6}};
    for (const Case& c : cases) {
        // Set before the parse, because the rules are checked on the style that this parse
        // produces. A screen of zeros gives the same rules as 480 by 800.
        source.screen = c.screen;
        os::RefPtr<SkinStyle> style = parse("Kestrun Skin Version 1.8\n" + plainSections);
        ASSERT_TRUE(style);
        for (int32_t n = 0; n < 10; ++n) {
            const DepthLevelRule& rule = style->depthLevels[n];
            EXPECT_EQ(rule.firstShare, c.shares[0]);
            EXPECT_EQ(rule.secondShare, c.shares[1]);
            EXPECT_EQ(rule.thirdShare, c.shares[2]);
            EXPECT_EQ(rule.firstLevel, n >= c.split ? 12 : 11) << n;
            EXPECT_EQ(rule.secondLevel, 11);
            EXPECT_EQ(rule.ownLevel, n);
        }
    }
}

TEST_F(SkinStyleObjectTest, LayerBucketsAndReset)
{
    os::RefPtr<SkinStyle> style = parse("Kestrun Skin Version 1.8\n" + plainSections);
    ASSERT_TRUE(style);
    // A bucket is the layer index plus 4. Here -1024 has index -4 and goes to bucket 0, 2048 has 8
    // and goes to 12, and 600 has 3 and goes to 7.
    EXPECT_TRUE(style->addLayerItem(-1024, LayerItem{1, 0, -1024, nullptr}));
    EXPECT_TRUE(style->addLayerItem(2048, LayerItem{2, 0, 2048, nullptr}));
    EXPECT_TRUE(style->addLayerItem(600, LayerItem{3, 0, 600, nullptr}));
    // Past the 13 layers: filed at the nearest end, never past the buckets.
    EXPECT_TRUE(style->addLayerItem(INT32_MAX, LayerItem{4, 0, 0, nullptr}));
    EXPECT_TRUE(style->addLayerItem(INT32_MIN, LayerItem{5, 0, 0, nullptr}));
    // Bucket 0 holds kinds 1 and 5, bucket 12 holds kinds 2 and 4: the clamped items join those
    // that belong at the ends.
    EXPECT_EQ(style->layerBuckets[0].size(), 2u);
    EXPECT_EQ(style->layerBuckets[12].size(), 2u);
    ASSERT_EQ(style->layerBuckets[7].size(), 1u);
    EXPECT_EQ(style->layerBuckets[7][0].kind, 3u);
    // Four different numbers show which ones the reset touches: the first becomes 1 and the third
    // 0, while 6 and 8 stay.
    style->extentRect = {5, 6, 7, 8};
    style->setOverlayHook(512, [](SkinStyle&, int32_t) {});
    style->resetLayers();
    for (const auto& bucket : style->layerBuckets)
        EXPECT_TRUE(bucket.empty());
    EXPECT_EQ(style->extentRect, (gfx::Rect{1, 6, 0, 8}));
    EXPECT_EQ(style->overlayHook, nullptr);
}

TEST_F(SkinStyleObjectTest, IconSizesComeFromThePackage)
{
    // Picture numbers in a text are looked up in this list and stored as places. The 7 after
    // "points" is at place 1, so the size registered for point picture 1 becomes the point icon
    // size.
    source.numbers.push_back(4);
    source.numbers.push_back(7);
    source.pictureSizes[{SkinSource::pointPictures, 1}] = {24, 20};
    source.pictureSizes[{SkinSource::runtimePictures, 0}] = {16, 18};
    os::RefPtr<SkinStyle> style = parse("Kestrun Skin Version 1.8\n"
                                        "polygons\n1 1 -1 FFFFFF 000000 000000 000000 FFFFFF\n"
                                        "polylines\n1 1 0 0 solid 1 000000 0 none none\n"
                                        "points 7\n1 1 -1 -1 -1 -1 -1 -1 true true none\n"
                                        "interfacepoints 4\n");
    ASSERT_TRUE(style);
    EXPECT_EQ(style->defaultPointImage, 1);
    EXPECT_EQ(style->pointIconSize.width, 24);
    EXPECT_EQ(style->pointIconSize.height, 20);
    EXPECT_EQ(style->primaryIconSize.width, 0);
    EXPECT_EQ(style->secondaryIconSize.height, 18);
}

TEST_F(SkinStyleObjectTest, SelectThrottlesChecksTo15Seconds)
{
    // The text colours mark which style is current: 010101 for day, 020202 for night.
    source.dayStyle = "Kestrun Skin Version 1.8\nTextColor 010101\n" + plainSections;
    source.nightStyle = "Kestrun Skin Version 1.8\nTextColor 020202\n" + plainSections;
    struct Step {
        int64_t now;
        uint8_t variant;
        uint8_t changed;
        Colour text;
    };
    // The first check passes (the last one counts as 1970); then 10 s later nothing
    // happens even for another variant; at 15 s the switch loads; a clock gone back
    // passes the throttle.
    const Step steps[] = {
        {1000000, 1, 1, 0xFF010101}, {1000010, 0, 0, 0xFF010101}, {1000015, 0, 1, 0xFF020202},
        {1000016, 1, 0, 0xFF020202}, {1000000, 1, 1, 0xFF010101}, {1000100, 1, 0, 0xFF010101},
    };
    // The steps depend on each other. At 1000015 only 5 seconds have passed since the call before,
    // yet the switch loads, so a throttled call doesn't restart the 15 seconds. The last step is
    // past the throttle but asks for the variant already current.
    for (const Step& step : steps) {
        g_now = step.now;
        uint8_t changed = 9;
        // A call that does nothing still returns true; only the changed flag tells it from a load.
        EXPECT_TRUE(SkinStyle::select(source, step.variant, true, &changed)) << step.now;
        EXPECT_EQ(changed, step.changed) << step.now;
        EXPECT_EQ(SkinStyle::currentColour(), step.text) << step.now;
    }
    // Without the throttle: the variant already current loads nothing, another loads.
    uint8_t changed = 9;
    EXPECT_TRUE(SkinStyle::select(source, 1, false, &changed));
    EXPECT_EQ(changed, 0);
    EXPECT_TRUE(SkinStyle::select(source, 0, false, &changed));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(SkinStyle::currentColour(), 0xFF020202u);
}

TEST_F(SkinStyleObjectTest, AFailedSelectKeepsTheOldStyle)
{
    source.dayStyle = "Kestrun Skin Version 1.8\nTextColor 010101\n" + plainSections;
    // A polygons section without records makes this text unacceptable.
    source.nightStyle = "Kestrun Skin Version 1.8\npolygons\n";
    ASSERT_TRUE(SkinStyle::select(source, 1, false));
    // A plain address without a reference, good for comparing only.
    SkinStyle* before = SkinStyle::current().get();
    uint8_t changed = 9;
    EXPECT_FALSE(SkinStyle::select(source, 0, false, &changed));
    // The variant moves to 0 and is reported as changed although the load failed, so variant and
    // current style disagree from here until a load succeeds.
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(SkinStyle::currentVariant(), 0);
    EXPECT_EQ(SkinStyle::current().get(), before);
    EXPECT_EQ(SkinStyle::currentColour(), 0xFF010101u);
    // With no current style the variant that is already set still loads.
    SkinStyle::releaseCurrent();
    EXPECT_FALSE(SkinStyle::hasCurrent());
    EXPECT_FALSE(SkinStyle::current());
    SkinStyle::setCurrentVariant(1);
    EXPECT_TRUE(SkinStyle::select(source, 1, false, &changed));
    EXPECT_EQ(changed, 1);
}

TEST_F(SkinStyleObjectTest, AReferenceOutlivesTheSwitch)
{
    source.dayStyle = "Kestrun Skin Version 1.8\nTextColor 010101\nFont 15 true\n" + plainSections;
    source.nightStyle = "Kestrun Skin Version 1.8\nTextColor 020202\nFont 21\n" + plainSections;
    ASSERT_TRUE(SkinStyle::select(source, 1, false));
    os::RefPtr<SkinStyle> held = SkinStyle::current();
    // One reference is held here and one by the static current style. The switch drops the latter,
    // which leaves 1.
    EXPECT_EQ(held->useCount(), 2u);
    ASSERT_TRUE(SkinStyle::select(source, 0, false));
    EXPECT_EQ(held->useCount(), 1u);
    // The old style must stay fully usable after the switch, including its colours and its loaded
    // fonts. The Font keyword sets font number 4.
    EXPECT_EQ(held->colour(1), 0xFF010101u);
    EXPECT_EQ(held->font(4)->pixelSize(), 15u);
    std::u16string word = u"Kestrun";
    EXPECT_GT(held->font(4)->measureGlyphs(word.data(), 7).width, 0);
    EXPECT_EQ(SkinStyle::currentColour(), 0xFF020202u);
    EXPECT_EQ(SkinStyle::current()->font(4)->pixelSize(), 21u);
    // The last holder lets go: the old style is destroyed here (the sanitizer run checks).
    held.reset();
    // The current style's own reference plus the temporary one that current() returns.
    EXPECT_EQ(SkinStyle::current()->useCount(), 2u);
}

// A real package: the style measures the run-time picture 0 (waypoint picture 1) through
// the image cache, and takes the screen of the layout for its depth rules.
TEST(SkinStylePackageTest, MeasuresThePackagePictures)
{
    // This test has no fixture, so it clears the static state itself before loading.
    SkinStyle::releaseCurrent();
    SkinStyle::setVariant(true);
    PictureSkin skin;
    ASSERT_TRUE(skin.draw(1, "-size 7x9 xc:red"));
    ImageCache cache;
    ASSERT_TRUE(skin.load(cache));
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    ASSERT_TRUE(style);
    EXPECT_EQ(style->secondaryIconSize.width, 7);
    EXPECT_EQ(style->secondaryIconSize.height, 9);
    EXPECT_EQ(style->depthLevels[6].firstLevel, 12);
    EXPECT_EQ(style->depthLevels[0].thirdShare, 70);
    // Starting at -1 shows that a failed lookup still writes the width as 0.
    int32_t width = -1, height = -1;
    EXPECT_FALSE(skin.package().pictureSize(SkinSource::pointPictures, -1, width, height));
    EXPECT_EQ(width, 0);
    // The style is let go before the package drops its image cache. The cache is declared after
    // the skin and so destroyed before it, which is why the package must forget it first.
    style.reset();
    SkinStyle::releaseCurrent();
    skin.package().forgetImageCache();
}

}  // namespace
