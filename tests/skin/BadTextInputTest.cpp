/*
 * Feeds the painters and font calls unterminated, empty, null, very long and control-character
 * texts, in empty, inverted and huge boxes. Passing mostly means that the calls return without
 * reading outside their text; only a few results are compared with values. The first test measures
 * and then draws with a fresh painter for each text and box, and the second calls Font and the
 * list row layout directly.
 */
#include "tests/skin/TextFixture.h"

#include "skin/text/ItemTexts.h"
#include "skin/text/LabelText.h"
#include "skin/text/TextLayoutVariants.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace badtextinput {

using textfixture::dejaVu;

// A text in a heap block of exactly its length: no terminator, so a read past the span
// is a read past the block (caught under the address sanitizer).
struct ExactText {
    // An empty text still gets a block of one unit, so its span is empty but not null; the null
    // span is tried separately.
    explicit ExactText(const std::u16string& text)
        : length(text.size())
        , units(new os::Char[text.size() ? text.size() : 1])
    {
        std::copy(text.begin(), text.end(), units.get());
    }
    TextSpan span() const { return {units.get(), units.get() + length}; }
    size_t length;
    std::unique_ptr<os::Char[]> units;
};

// Returns factories, not painters, so no layout state carries over from one text and box to the
// next. The caller owns what each factory returns.
std::vector<std::function<TextPainter*()>> everyPainter()
{
    return {
        [] { return new TextPainter; },
        [] { return new OutlinedTextPainter(0xFFFF0000); },
        [] { return new LabelTextPainter; },
        [] { return new TextLayout; },
        [] { return new HyphenTextLayout; },
        [] { return new SeparatorTextLayout(u' ', true, false); },
        [] { return new SeparatorTextLayout(u'\\', false, true); },
        [] { return new LineLimitedTextLayout(2); },
        [] { return new MatchTextLayout(os::String(u"ab"), 0xFFFFFF00, true); },
        [] {
            auto* edit = new EditTextLayout(0xFF00FF00);
            // Most of the texts are shorter than 100000 units, so the selection reaches past their
            // end; for the empty text even the 3 does.
            edit->setSelection(3, 100000);
            return edit;
        },
    };
}

TEST(BadTextInputTest, EveryPainterEndsOnOddTextsAndBoxes)
{
    Font& font = dejaVu(13);
    std::u16string words;
    while (words.size() < 100000)
        words += u"ab-cd ef.gh\tij\\kl ";
    // The runs of 3000 stay under the limit for long texts below, so they meet every box and flag
    // set. The run of W offers no separator to break at.
    const std::u16string texts[] = {
        u"",
        std::u16string(1, u'\0'),
        u"abc",
        std::u16string(3000, u'\r'),
        std::u16string(3000, u'\n'),
        std::u16string(100000, u'W'),
        std::u16string(100000, os::Char(0xAD)),
        words,
        textfixture::u16("\u0645\u0631\u062d\u0628\u0627 (123) \u0628\u0627\u0644"),
        std::u16string(u"ab") + os::Char(1),
        std::u16string(u"x") + os::Char(6) + os::Char(3) + u"y" + os::Char(2),
    };
    const gfx::Rect boxes[] = {{0, 0, 0, 0}, {10, 10, 5, 5}, {0, 0, 1, 40}, {0, 0, 60, 40}, {-100, -100, 100000, 100000}};
    auto canvas = textfixture::whiteCanvas(64, 48);
    for (const auto& make : everyPainter()) {
        for (const std::u16string& text : texts) {
            ExactText exact(text);
            // Long texts once per painter in a small box: they guard against endless or
            // quadratic loops, the short ones against the boxes and flags.
            bool longText = text.size() > 5000;
            for (const gfx::Rect& box : boxes) {
                if (longText && box != boxes[3])
                    continue;
                std::unique_ptr<TextPainter> painter(make());
                for (uint32_t flags : {0u, 0x25u, 0x2000u | 0x40u, 0x120u | 0x8u}) {
                    if (longText && flags != 0)
                        continue;
                    Size size{box.maxX - box.minX, box.maxY - box.minY};
                    painter->measure(exact.span(), font, size, flags);
                    // The inverted box goes in with a height of -5 and measure may hand that back,
                    // so the lower bound is -5 there and 0 for the other boxes.
                    EXPECT_GE(size.height, std::min(0, box.maxY - box.minY));
                    // The flag bits also choose the colours passed: 0x25 gives the green one,
                    // 0x128 the grey one, and the other two sets neither.
                    painter->draw(*canvas, box, font, 0xFF000000, flags & 8 ? 0xFF808080 : 0,
                                      flags & 1 ? 0xFF00FF00 : 0, exact.span(), flags);
                }
            }
        }
        std::unique_ptr<TextPainter> painter(make());
        Size size{100, 100};
        painter->measure(TextSpan{}, font, size, 0);
        // The null span has to replace the 100 by 100 passed in, not leave it standing.
        EXPECT_EQ(size, (Size{0, 0}));
        painter->draw(*canvas, {0, 0, 60, 40}, font, 0xFF000000, 0, 0, TextSpan{nullptr, nullptr}, 0);
    }
}

TEST(BadTextInputTest, FontEntriesOnUnterminatedTexts)
{
    Font& font = dejaVu(13);
    auto canvas = textfixture::whiteCanvas(64, 48);
    ExactText text(textfixture::u16("ab \u0628\u0627 (c)"));
    uint32_t n = uint32_t(text.length);
    font.drawTextInRect(*canvas, text.units.get(), n, {0, 0, 20, 20}, 0x40, 0xFF000000, 0, 0xFFFF0000);
    font.drawTextAt(*canvas, text.units.get(), n, 2, 2, 0, 0xFF000000, 0xFFFF0000, true);
    // The highlight starts at the end of the text and runs five units beyond it, so it covers none
    // of the 9 units.
    font.drawTextWithHighlight(*canvas, text.units.get(), text.units.get() + n, text.units.get() + n,
                               text.units.get() + n + 5, {0, 0, 64, 48}, 0, 0xFF000000, 0xFFFF0000, 0);
    uint32_t drawn = 0;
    font.drawTextAlongLine(*canvas, text.units.get(), n, drawn, {0, 40}, {60, 0}, 0xFF000000, 0, true, true);
    EXPECT_EQ(drawn, n);
    // A list row of empty and absent texts measures the picture alone.
    ItemTexts nothing;
    TextLayout title;
    nothing.titlePainter = &title;
    nothing.titleFont = &font;
    gfx::Rect box{0, 0, 0, 0};
    layOutItemTexts(measuringCanvas(), box, 0, {5, 9}, nothing, true, 1, false);
    // The title has a painter and a font but no text, so the height is the picture's 9 and no
    // blank line is added.
    EXPECT_EQ(box.maxY, 9);
}

}  // namespace badtextinput
