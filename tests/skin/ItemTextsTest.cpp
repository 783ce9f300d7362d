/*
 * Tests how the title, detail and value of a list row are placed beside a picture or icon, both
 * when the row is measured and when it is drawn. Row bundles the texts with fonts, colours and two
 * recording painters; the layout draws through these painters, and the tests read back the
 * recorded lines or look at pixels. Measuring starts from a box of height zero and reads the
 * result from its bottom edge. Most expected values are built from the font's line height and do
 * not fix that height themselves.
 */
#include "tests/skin/TextFixture.h"

#include "skin/text/ItemTexts.h"
#include "skin/text/TextLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace itemtextstest {

using textfixture::dejaVu;

struct RecordedLine {
    int32_t x, y, right;
    uint32_t flags;
    std::u16string text;
};

// Notes the arguments of a line before passing it on, so pixels still reach the canvas and both
// kinds of check work on one drawing.
class RowLayout : public TextLayout {
public:
    void drawLineFitted(os::Canvas& canvas, int32_t x, int32_t y, int32_t right, Font& font, uint32_t colour,
                        uint32_t shadowColour, uint32_t outlineColour, const os::Char* lineBegin,
                        const os::Char* lineEnd, uint32_t flags) override
    {
        lines.push_back({x, y, right, flags, std::u16string(lineBegin, lineEnd)});
        TextLayout::drawLineFitted(canvas, x, y, right, font, colour, shadowColour, outlineColour, lineBegin, lineEnd,
                                   flags);
    }
    std::vector<RecordedLine> lines;
};

// The texts hold pointers to the painters and colours of this same object, so a copied Row would
// still point into the one it was copied from. The object has to outlive the layout calls that use
// its texts.
struct Row {
    RowLayout titlePainter;
    RowLayout detailPainter;
    uint32_t titleColour = 0xFF000000;
    uint32_t detailColour = 0xFF404040;
    uint32_t valueColour = 0xFF0000FF;
    ItemTexts texts;

    Row(const os::Char* title, const os::Char* detail, const os::Char* value)
    {
        texts.title = title;
        texts.titleFont = &dejaVu(13);
        texts.titlePainter = &titlePainter;
        texts.detail = detail;
        texts.detailFont = &dejaVu(13);
        texts.detailPainter = &detailPainter;
        texts.value = value;
        texts.valueFont = &dejaVu(13);
        texts.titleColour = &titleColour;
        texts.detailColour = &detailColour;
        texts.valueColour = &valueColour;
    }
};

int32_t rowHeight(const ItemTexts& texts, Size picture, int32_t width = 300, int32_t gap = 2)
{
    gfx::Rect box{0, 0, width, 0};
    // With the first flag true the call measures and moves the bottom edge of the box to the
    // height needed.
    layOutItemTexts(measuringCanvas(), box, 0, picture, texts, true, gap, false);
    return box.maxY - box.minY;
}

// Fixed sizes make the heights predictable: 24 for the primary icon, 16 for the secondary one. For
// type 0 the source reports that it drew nothing.
class FakeIcons : public ListIconSource {
public:
    Size primaryIconSize() override { return {20, 24}; }
    Size secondaryIconSize() override { return {16, 16}; }
    bool drawListIcon(const ListIconKey&, os::Canvas& canvas, int32_t x, int32_t y, int32_t w, int32_t h) override
    {
        canvas.fillRect({x, y, x + w, y + h}, 0xFF00FF00);
        return true;
    }
    bool drawTypeIcon(os::Canvas&, int32_t, int32_t, uint16_t type) override { return type != 0; }
    bool drawObjectIcon(os::Canvas&, int32_t, uint16_t, int32_t, int32_t, int32_t, int32_t) override { return false; }
};

TEST(ItemTextsTest, MeasuredRowHeights)
{
    Font& font = dejaVu(13);
    const int32_t L = font.lineHeight();
    // A one-line title beside a taller picture: as high as the picture.
    Row titleOnly(u"Title", nullptr, nullptr);
    EXPECT_EQ(rowHeight(titleOnly.texts, {40, 3 * L}), 3 * L);
    EXPECT_EQ(rowHeight(titleOnly.texts, {0, 0}), L);
    // Without a detail the value goes below the title where it does not fit beside the picture.
    Row withValue(u"Title", nullptr, u"5 km");
    // One line of title and one of value, without the gap of 2 that a detail would add.
    EXPECT_EQ(rowHeight(withValue.texts, {0, 0}), 2 * L);
    // Title and value together need two lines, which fit into the picture's three.
    EXPECT_EQ(rowHeight(withValue.texts, {40, 3 * L}), 3 * L);
    // With a detail: the detail block plus the gap goes below.
    Row withDetail(u"Title", u"Detail", nullptr);
    EXPECT_EQ(rowHeight(withDetail.texts, {0, 0}), 2 * L + 2);
    // Absent and empty texts are skipped.
    Row nothing(nullptr, u"", nullptr);
    EXPECT_EQ(rowHeight(nothing.texts, {10, 12}), 12);
}

TEST(ItemTextsTest, TitleCentredOnThePictureAndValueInTheCorner)
{
    Font& font = dejaVu(13);
    const int32_t L = font.lineHeight();
    Row row(u"Title", nullptr, nullptr);
    auto canvas = textfixture::whiteCanvas(300, 60);
    gfx::Rect box{0, 0, 300, 3 * L};
    layOutItemTexts(*canvas, box, 0, {40, 3 * L}, row.texts, false, 2, false);
    ASSERT_EQ(row.titlePainter.lines.size(), 1u);
    EXPECT_EQ(row.titlePainter.lines[0].x, 40);
    // The spare height is split evenly above and below the title: (3L - L) / 2 = L.
    EXPECT_EQ(row.titlePainter.lines[0].y, L);
    Row valued(u"Title", nullptr, u"5 km");
    auto corner = textfixture::whiteCanvas(300, 60);
    gfx::Rect cornerBox{0, 0, 300, 40};
    layOutItemTexts(*corner, cornerBox, 0, {0, 0}, valued.texts, false, 2, false);
    int32_t vw = font.measureText(u"5 km", 4, true).width;
    auto [first, last] = textfixture::inkColumns(*corner, 0xFFFFFFFF);
    EXPECT_LE(last, 299);
    // Row sets no recording painter for the value, so the value is found by its colour in the last
    // vw columns and last L rows of the box. The title is black, so blue can only come from the
    // value.
    bool blueInCorner = false;
    for (int32_t x = 300 - vw; x < 300; ++x)
        for (int32_t y = 40 - L; y < 40; ++y)
            blueInCorner = blueInCorner || textfixture::pixelAt(*corner, x, y) == 0xFF0000FF;
    EXPECT_TRUE(blueInCorner);
    EXPECT_GE(first, 0);
}

TEST(ItemTextsTest, ADetailWithoutRoomBecomesOneCutLine)
{
    Font& font = dejaVu(13);
    const int32_t L = font.lineHeight();
    Row row(u"Title", u"Detail text that is long enough to wrap onto two lines here", nullptr);
    auto canvas = textfixture::whiteCanvas(300, 60);
    // Title and gap leave a height of L, room for one detail line while the text needs more.
    gfx::Rect box{0, 0, 200, 2 * L + 2};
    layOutItemTexts(*canvas, box, 0, {0, 0}, row.texts, false, 2, false);
    ASSERT_EQ(row.detailPainter.lines.size(), 1u);
    const RecordedLine& line = row.detailPainter.lines[0];
    EXPECT_EQ(line.text.substr(line.text.size() - 2), u"..");
    // Just under the first title line (the picture is lower than it).
    EXPECT_EQ(line.y, L);
    // A box too low for one detail line drops the detail.
    Row shortRow(u"Title", u"Short", nullptr);
    // Nothing is left here after the title and the gap, so the title is drawn alone.
    gfx::Rect low{0, 0, 200, L + 2};
    layOutItemTexts(*canvas, low, 0, {0, 0}, shortRow.texts, false, 2, false);
    EXPECT_TRUE(shortRow.detailPainter.lines.empty());
    ASSERT_EQ(shortRow.titlePainter.lines.size(), 1u);
}

TEST(ItemTextsTest, ValueKeepsTheLastDetailLinesShort)
{
    Font& font = dejaVu(13);
    Row row(u"Title", u"one two three four five six seven eight nine ten eleven twelve", u"12 km");
    auto canvas = textfixture::whiteCanvas(300, 200);
    gfx::Rect box{0, 0, 200, 200};
    layOutItemTexts(*canvas, box, 0, {0, 0}, row.texts, false, 2, false);
    // With fewer than two lines, the first and the last would be the same line and the checks
    // below would contradict each other.
    ASSERT_GE(row.detailPainter.lines.size(), 2u);
    int32_t vw = font.measureText(u"12 km", 5, true).width;
    // The last line stops 2 pixels before the value, while the first one may use the full width.
    EXPECT_EQ(row.detailPainter.lines.back().right, 200 - (vw + 2));
    EXPECT_EQ(row.detailPainter.lines.front().right, 200);
}

TEST(ItemTextsTest, PicturesAndIcons)
{
    Font& font = dejaVu(13);
    const int32_t L = font.lineHeight();
    Row row(u"Title", nullptr, nullptr);
    // Without an image the centred cell is still kept free, without the gap.
    gfx::Rect box{0, 0, 300, 0};
    drawItemTextsWithCentredImage(measuringCanvas(), box, 0, nullptr, 30, 3 * L, 255, row.texts, true, 4, false);
    EXPECT_EQ(box.maxY, 3 * L);
    os::Canvas image(os::format32, 10, 2 * L);
    box = {0, 0, 300, 0};
    // The image is 2L high and the title one line, so the picture sets the height and the gap of 4
    // is added to it.
    drawItemTextsWithImage(measuringCanvas(), box, 0, &image.bitmap(), 255, row.texts, true, 4, false);
    EXPECT_EQ(box.maxY, 2 * L + 4);
    // No icons until the style provides them.
    setListIconSource(nullptr);
    box = {0, 0, 300, 0};
    drawItemTextsWithPrimaryIcon(measuringCanvas(), box, 0, {}, row.texts, true, 4, false);
    EXPECT_EQ(box.maxY, L);
    FakeIcons icons;
    // The source is the address of a local object, so it is reset at the end of the test, before
    // the object goes away.
    setListIconSource(&icons);
    // Measuring adds the gap under the icon, drawing does not.
    box = {0, 0, 300, 0};
    drawItemTextsWithPrimaryIcon(measuringCanvas(), box, 0, {}, row.texts, true, 4, false);
    EXPECT_EQ(box.maxY, 24 + 4);
    auto canvas = textfixture::whiteCanvas(300, 40);
    gfx::Rect drawBox{0, 0, 300, 24};
    drawItemTextsWithPrimaryIcon(*canvas, drawBox, 0, {}, row.texts, false, 4, false);
    // One line, although the same row was measured several times before: measuring does not reach
    // drawLineFitted.
    ASSERT_EQ(row.titlePainter.lines.size(), 1u);
    // The title starts one space width after the 20-pixel icon.
    EXPECT_EQ(row.titlePainter.lines[0].x, 20 + spaceWidth(font));
    EXPECT_EQ(textfixture::pixelAt(*canvas, 0, 0), 0xFF00FF00u);
    box = {0, 0, 300, 0};
    drawItemTextsWithTypeIcon(measuringCanvas(), box, 0, 7, row.texts, true, 3, false);
    EXPECT_EQ(box.maxY, 16 + 3);
    // A new row, because the painter of the old one already holds a line.
    Row typed(u"Title", nullptr, nullptr);
    gfx::Rect typeBox{0, 0, 300, 30};
    drawItemTextsWithTypeIcon(*canvas, typeBox, 0, 0, typed.texts, false, 3, false);
    ASSERT_EQ(typed.titlePainter.lines.size(), 1u);
    // No icon was drawn for type 0, so no room is kept for one and the title starts at the left
    // edge.
    EXPECT_EQ(typed.titlePainter.lines[0].x, 0);
    setListIconSource(nullptr);
}

TEST(ItemTextsTest, RightToLeftTitlesAlignRight)
{
    os::Locale* locale = os::Locale::instance();
    uint16_t language = locale->languageId();
    locale->setLanguage(1025);
    Row row(u"Title", nullptr, nullptr);
    auto canvas = textfixture::whiteCanvas(300, 40);
    gfx::Rect box{0, 0, 300, 30};
    layOutItemTexts(*canvas, box, 0, {0, 0}, row.texts, false, 2, false);
    // The locale is a shared instance, so the old language goes back before the assertions: a
    // failed ASSERT returns from the test at once.
    locale->setLanguage(language);
    ASSERT_EQ(row.titlePainter.lines.size(), 1u);
    EXPECT_TRUE(row.titlePainter.lines[0].flags & TextFlags::alignRight);
}

}  // namespace itemtextstest
