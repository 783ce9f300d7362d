#include "tests/skin/TextFixture.h"

#include "skin/text/TextFitProbe.h"
#include "tests/support/RecordingFitProbe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace textfitprobe {

std::u16string repeated(const std::u16string& piece, size_t length)
{
    std::u16string text;
    while (text.size() < length)
        text += piece;
    text.resize(length);
    return text;
}

// A font set of its own, so that the probe sees this test's drawing only.
struct ProbedFont {
    ProbedFont()
        : set(textfixture::newFontSet())
        , font(*set->getFont(textfixture::fontSpec(16)))
    {
        set->setFitProbe(&probe);
    }
    std::unique_ptr<FontSet> set;
    Font& font;
    RecordingProbe probe;
};

// Long, right-to-left, mixed and combining texts of user data drawn into a box between two
// neighbours: nothing is drawn left or right of the box, and each text that does not fit is
// reported as cut, once; a text that fits is not reported.
TEST(TextFitProbeTest, UserTextsStayInTheirBoxAndEveryCutIsReported)
{
    struct Case {
        const char* name;
        std::u16string text;
        bool fits;
    };
    const std::vector<Case> cases = {
        {"short latin", u"Kestrel", true},
        {"2000 latin", repeated(u"Waypoint ", 2000), false},
        {"2000 arabic", repeated(u"\u0645\u0631\u062d\u0628\u0627 ", 2000), false},
        {"2000 hebrew", repeated(u"\u05e9\u05dc\u05d5\u05dd ", 2000), false},
        {"mixed scripts", repeated(u"Cafe \u0645\u0642\u0647\u0649 (12) \u05e9\u05dc\u05d5\u05dd ", 2000), false},
        {"combining marks", repeated(u"e\u0301\u0302\u0303\u0304a\u0308\u0323 ", 2000), false},
        {"only combining marks", repeated(u"\u0301\u0308\u0323", 2000), true},
        {"short arabic", u"\u0645\u0631\u062d\u0628\u0627", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbedFont probed;
        auto canvas = textfixture::whiteCanvas(300, 60);
        const gfx::Rect box{100, 10, 200, 50};
        probed.font.drawTextInRect(*canvas, reinterpret_cast<const os::Char*>(c.text.c_str()), uint32_t(c.text.size()),
                                   box, TextFlags::centreY, 0xFF000000, 0, 0);
        for (int32_t y = 0; y < 60; ++y) {
            for (int32_t x : {0, 50, 99, 200, 250, 299})
                ASSERT_EQ(textfixture::pixelAt(*canvas, x, y), 0xFFFFFFFFu) << x << "," << y;
        }
        if (c.fits) {
            EXPECT_TRUE(probed.probe.misfits.empty());
        } else {
            ASSERT_EQ(probed.probe.misfits.size(), 1u);
            EXPECT_EQ(probed.probe.misfits[0].misfit, TextFitProbe::Misfit::Cut);
            EXPECT_EQ(probed.probe.misfits[0].length, c.text.size());
            EXPECT_TRUE(probed.probe.misfits[0].box == box);
        }
    }
}

// A box lower than the capitals is reported as too tall; the one-pixel rows by which the text
// layouts place their lines, a text drawn whole past its box (0x100) and measuring are not
// boxes to fit, and nothing is told without a probe.
TEST(TextFitProbeTest, BoxesLowerThanTheCapitalsAreReportedAndLineRowsAreNot)
{
    ProbedFont probed;
    auto canvas = textfixture::whiteCanvas(300, 60);
    const os::Char* text = u"North";
    probed.font.drawTextInRect(*canvas, text, 5, {0, 0, 300, 8}, TextFlags::centreY, 0xFF000000, 0, 0);
    ASSERT_EQ(probed.probe.misfits.size(), 1u);
    EXPECT_EQ(probed.probe.misfits[0].misfit, TextFitProbe::Misfit::TooTall);
    probed.probe.misfits.clear();

    probed.font.drawTextInRect(*canvas, text, 5, {0, 20, 300, 21}, 0, 0xFF000000, 0, 0);
    probed.font.drawTextInRect(*canvas, text, 5, {0, 20, 300, 60}, 0, 0xFF000000, 0, 0);
    probed.font.drawTextInRect(*canvas, text, 5, {0, 20, 10, 60}, TextFlags::noClip, 0xFF000000, 0, 0);
    std::vector<CharPosition> positions(5);
    probed.font.drawAlignedText(nullptr, text, 5, {0, 0, 10, 4}, 0, 0xFF000000, 0, false, positions.data());
    EXPECT_TRUE(probed.probe.misfits.empty());

    probed.set->setFitProbe(nullptr);
    probed.font.drawTextInRect(*canvas, text, 5, {0, 0, 10, 4}, 0, 0xFF000000, 0, 0);
    EXPECT_TRUE(probed.probe.misfits.empty());
}

// A text whole in its box is still cut when that box reaches past the canvas's (the screen's)
// left or right edge: reported as outside; one inside, or on lines below the canvas, is not.
TEST(TextFitProbeTest, TextsWholeInABoxThatLeavesTheCanvasAreReportedOutside)
{
    struct Case {
        const char* what;
        gfx::Rect box;
        uint32_t flags;
        bool outside;
    };
    const Case cases[] = {
        {"inside", {100, 10, 200, 50}, TextFlags::centreY, false},
        {"past the right edge", {260, 10, 360, 50}, TextFlags::centreY, true},
        {"right-aligned against the right edge", {150, 10, 300, 50}, TextFlags::centreY | TextFlags::alignRight, false},
        {"past the left edge", {-30, 10, 70, 50}, TextFlags::centreY, true},
        {"below the bottom (a page's scrolled-away lines)", {100, 50, 200, 90}, TextFlags::centreY, false},
        {"drawn whole past a narrow box (no clip), off the canvas", {290, 10, 295, 50}, TextFlags::noClip, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProbedFont probed;
        auto canvas = textfixture::whiteCanvas(300, 60);
        probed.font.drawTextInRect(*canvas, u"North", 5, c.box, c.flags, 0xFF000000, 0, 0);
        EXPECT_EQ(probed.probe.count(TextFitProbe::Misfit::Outside), c.outside ? 1u : 0u);
        EXPECT_EQ(probed.probe.count(TextFitProbe::Misfit::Cut), 0u);
    }
}

}  // namespace textfitprobe
