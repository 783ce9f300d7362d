/*
 * Checks where text lands and which pixels it leaves when a font draws on a small white canvas.
 * Expected pictures come from outside tools run over temporary files, from a simpler drawing call
 * made at a position worked out by hand, or from the recorded character positions alone. Most
 * expectations are built from the font's own measurements, so they hold whatever widths the font
 * gives. Drawing with a transparent colour is used to separate a shadow or highlight from the
 * letters that would cover it.
 */
#include "tests/skin/TextFixture.h"

#include "skin/text/BidiText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace drawingtest {

using textfixture::dejaVu;
using textfixture::u16;

// Colours hold alpha in the top byte, so this one is opaque, while 0x00000000 leaves no ink.
constexpr uint32_t black = 0xFF000000;

// Lays text out with a null canvas, so the result is the recorded positions alone. The array needs
// one entry for each character, and its indexes are those of the text in memory, not the order on
// the screen.
std::vector<CharPosition> positionsOf(Font& font, const std::u16string& text, const gfx::Rect& rect, uint32_t flags)
{
    std::vector<CharPosition> positions(text.size());
    font.drawAlignedText(nullptr, text.data(), uint32_t(text.size()), rect, flags, black, 0, false, positions.data());
    return positions;
}

// "Hello, world" and an Arabic phrase drawn at a point equal FreeType's own glyph bitmaps
// composed at the same pens with the raster library's blend.
TEST(TextDrawingTest, DrawTextAtEqualsFreeTypeGlyphsComposed)
{
    struct Case {
        const char* text;
        uint32_t size;
        uint32_t colour;
    };
    // Opaque and translucent colours are both needed: 0x80204060 has alpha 128 of 255, so about
    // half of the white shows through and a different blend would change the pixels. The Arabic
    // phrase adds joined letter forms and right-to-left order.
    const Case cases[] = {
        {"Hello, world", 13, black},
        {"Hello, world", 20, black},
        {"Hello, world", 20, 0x80204060},
        {"\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", 13, black},
        {"\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", 20, 0xC0103050},
    };
    for (const Case& c : cases) {
        Font& font = dejaVu(c.size);
        std::u16string text = u16(c.text);
        const int32_t width = 260, height = 40, x = 5, baseline = 28;
        auto canvas = textfixture::whiteCanvas(width, height);
        // With the bottom flag y is the baseline itself, so the same 28 can be handed to the peer
        // for each glyph.
        font.drawTextAt(*canvas, text.data(), uint32_t(text.size()), x, baseline, TextFlags::bottom, c.colour, 0,
                        false);
        // The pens and shaped forms the run engine uses, in its drawing order.
        std::vector<CharPosition> positions(text.size());
        // These positions count from the start of the text, so the left edge x is added when the
        // glyph list is written.
        font.charPositions(text.data(), text.data(), uint32_t(text.size()), positions.data());
        std::ostringstream glyphs;
        // Points at the final character, not past it, so the text must not be empty.
        const os::Char* last = text.data() + text.size() - 1;
        for (size_t i = 0; i < text.size(); ++i) {
            os::Char shaped = 0;
            BidiText::shapeChar(text.data(), last, text.data() + i, shaped);
            // One line for each character: the shaped code in hex, then pen and baseline in
            // decimal. An H at position 0 gives "48 5 28". The switch back to decimal matters
            // because std::hex stays in force on the stream.
            glyphs << std::hex << uint32_t(shaped) << std::dec << " " << x + positions[i].x << " " << baseline << "\n";
        }
        std::string file = textpeers::writeTemp("compose.txt", glyphs.str());
        char colour[16];
        std::snprintf(colour, sizeof colour, "%08X", c.colour);
        std::string expected = textfixture::drawingPeers("compose '" + textpeers::dejaVu + "' " +
                                                         std::to_string(c.size) + " " + std::to_string(width) + " " +
                                                         std::to_string(height) + " FFFFFFFF " + colour + " '" + file + "'");
        // The comparison is exact, so a single pixel that differs in rounding fails the case.
        EXPECT_EQ(textfixture::canvasHex(*canvas), expected) << c.text << " at " << c.size;
    }
}

// Returns how close our picture of the given text is to hb-view's picture of "Hello, world", as a
// signal-to-noise ratio where higher is closer. The reference text is fixed, so passing other
// letters measures a deliberate mismatch. Peer output that is not a number reads as 0 through
// atof, which fails the caller's lower bound.
double hbViewPsnr(Font& font, uint32_t size, const std::u16string& ours)
{
    std::string file = textpeers::writeTemp("hbview.txt", "Hello, world");
    const int32_t width = 200, height = 40;
    auto canvas = textfixture::whiteCanvas(width, height);
    // hb-view with no margin puts the baseline at the font's ascender.
    int32_t baseline = font.lineHeight() + font.descender();
    font.drawTextAt(*canvas, ours.data(), uint32_t(ours.size()), 0, baseline, TextFlags::bottom, black, 0, false);
    std::string hex = textpeers::writeTemp("hbview-ours.hex", textfixture::canvasHex(*canvas));
    return std::atof(textfixture::drawingPeers("hbview '" + textpeers::dejaVu + "' " + std::to_string(size) + " '" +
                                               file + "' '" + hex + "' " + std::to_string(width) + " " +
                                               std::to_string(height))
                         .c_str());
}

// hb-view draws unhinted outlines at fractional pens, so the pictures differ along every
// edge; a line with other letters falls well below the bar.
TEST(TextDrawingTest, LatinLinesComeCloseToHbView)
{
    for (uint32_t size : {13u, 20u}) {
        Font& font = dejaVu(size);
        double same = hbViewPsnr(font, size, u"Hello, world");
        // Three letters are swapped for similar ones and the length stays 12, so the score has to
        // fall because of letter shapes and not because of a missing or longer line.
        double other = hbViewPsnr(font, size, u"Hcllo, wqrid");
        EXPECT_GT(same, 18.0) << size;
        // The bar moves with the matching score: if that is 19, the wrong text must stay below
        // 16.5.
        EXPECT_LT(other, same - 2.5) << size;
    }
}

TEST(TextDrawingTest, JustifySpreadsSpareWidthOverSpaces)
{
    Font& font = dejaVu(13);
    // The spaces stand at indexes 2, 5 and 8, and the last letter at 10.
    std::u16string text = u"ab cd ef gh";
    int32_t w = font.measureText(text.data(), uint32_t(text.size()), true).width;
    int32_t space = font.glyph(u' ').advance;
    // 7 spare pixels over 3 spaces: 2, 2 and 3.
    auto positions = positionsOf(font, text, {0, 0, w + 7, 20}, TextFlags::justify);
    EXPECT_EQ(positions[2].advance, space + 2);
    EXPECT_EQ(positions[5].advance, space + 2);
    EXPECT_EQ(positions[8].advance, space + 3);
    // The last letter must end exactly on the right edge, which holds only if the remainder of 7 /
    // 3 is handed out as well.
    EXPECT_EQ(positions[10].x + positions[10].advance, w + 7);
    // A trailing space is dropped before spreading.
    std::u16string trailing = text + u" ";
    auto withTrailing = positionsOf(font, trailing, {0, 0, w + 7, 20}, TextFlags::justify);
    // Index 8 gets 3 extra pixels as before: the spare width is still 7 over three spaces.
    // Counting the trailing space would leave less to spread and over four spaces.
    EXPECT_EQ(withTrailing[8].advance, space + 3);
    // A line that fills less than half the rectangle, and one with a single space, are not spread.
    EXPECT_EQ(positionsOf(font, text, {0, 0, 2 * w + 10, 20}, TextFlags::justify)[2].advance, space);
    std::u16string one = u"abc def";
    // The 5 spare pixels would all go to the space at index 3 if a single space were spread.
    int32_t oneWidth = font.measureText(one.data(), 7, true).width;
    EXPECT_EQ(positionsOf(font, one, {0, 0, oneWidth + 5, 20}, TextFlags::justify)[3].advance, space);
}

TEST(TextDrawingTest, AlignmentAndClippingOfAWideLine)
{
    Font& font = dejaVu(13);
    std::u16string text = u"WWWWWWWWWW";
    int32_t w = font.measureText(text.data(), uint32_t(text.size()), true).width;
    struct Case {
        uint32_t flags;
        int32_t expectedPen;
    };
    // Half as wide as the text, so the line overflows however it is aligned.
    gfx::Rect narrow{20, 0, 20 + w / 2, 20};
    // A clipped line that is too wide starts at the left edge whatever its alignment, so its
    // beginning stays visible. With noClip the pen may lie left of the rectangle: for a width of
    // 100 the rectangle spans 20 to 70, right alignment starts at 70 - 100 = -30 and centring at
    // (20 - 30) / 2 = -5.
    const Case cases[] = {
        {0, 20},
        {TextFlags::alignRight, 20},
        {TextFlags::centreX, 20},
        {TextFlags::alignRight | TextFlags::noClip, 20 + w / 2 - w},
        {TextFlags::centreX | TextFlags::noClip, (20 + 20 + w / 2 - w) / 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(positionsOf(font, text, narrow, c.flags)[0].x, c.expectedPen) << c.flags;
    // Drawn: the ink is cut at both sides of the rectangle, unless 0x100.
    auto clipped = textfixture::whiteCanvas(200, 30);
    font.drawTextInRectPlain(*clipped, text.data(), uint32_t(text.size()), narrow, 0, black);
    auto [first, last] = textfixture::inkColumns(*clipped);
    EXPECT_GE(first, narrow.minX);
    // maxX is exclusive, so the last column that may hold ink is the one before it.
    EXPECT_EQ(last, narrow.maxX - 1);
    // Clipping to the rectangle must not outlast the call, or later drawing on the same canvas
    // would be cut too.
    EXPECT_EQ(clipped->clipRect(), (gfx::Rect{0, 0, 200, 30}));
    auto whole = textfixture::whiteCanvas(200, 30);
    font.drawTextInRectPlain(*whole, text.data(), uint32_t(text.size()), narrow, TextFlags::noClip, black);
    EXPECT_GT(textfixture::inkColumns(*whole).second, narrow.maxX);
}

TEST(TextDrawingTest, ShadowWinsOverOutline)
{
    Font& font = dejaVu(20);
    std::u16string text = u"Kestrun";
    gfx::Rect rect{4, 4, 150, 30};
    auto both = textfixture::whiteCanvas(160, 40);
    // Both a shadow and an outline colour are given; equality with the shadow-only call shows that
    // the outline is dropped.
    font.drawTextInRect(*both, text.data(), uint32_t(text.size()), rect, 0, black, 0xFF808080, 0xFFFF0000);
    auto shadowed = textfixture::whiteCanvas(160, 40);
    font.drawTextInRectShadowed(*shadowed, text.data(), uint32_t(text.size()), rect, 0, black, 0xFF808080);
    EXPECT_TRUE(textfixture::samePixels(*both, *shadowed));
    // The shadow is the text moved by capHeight / 7.
    int32_t d = font.capHeight() / 7;
    // The division rounds down, so a cap height of 15 gives 2. At 0 the shadow would lie under the
    // text and the comparison below would show no shift.
    ASSERT_GT(d, 0);
    auto shadowOnly = textfixture::whiteCanvas(160, 40);
    // The transparent body leaves the shadow as the only ink, so it can be compared with plain
    // text in a moved rectangle.
    font.drawTextInRectShadowed(*shadowOnly, text.data(), uint32_t(text.size()), rect, 0, 0x00000000, 0xFF808080);
    auto moved = textfixture::whiteCanvas(160, 40);
    font.drawTextInRectPlain(*moved, text.data(), uint32_t(text.size()),
                             {rect.minX + d, rect.minY + d, rect.maxX + d, rect.maxY + d}, 0, 0xFF808080);
    EXPECT_TRUE(textfixture::samePixels(*shadowOnly, *moved));
    // The outline alone draws a halo wider than the body.
    auto outlined = textfixture::whiteCanvas(160, 40);
    // A shadow colour of 0 turns the shadow off, which lets the outline through.
    font.drawTextInRect(*outlined, text.data(), uint32_t(text.size()), rect, 0, black, 0, 0xFFFF0000);
    auto plain = textfixture::whiteCanvas(160, 40);
    font.drawTextInRect(*plain, text.data(), uint32_t(text.size()), rect, 0, black, 0, 0);
    EXPECT_LT(textfixture::inkColumns(*outlined).first, textfixture::inkColumns(*plain).first);
}

TEST(TextDrawingTest, BracketsAreMirroredInARightToLeftRun)
{
    Font& font = dejaVu(20);
    // Letters around a bracketed letter, all of one right-to-left run.
    std::u16string text = u16("\u0628\u0628 (\u0628) \u0628\u0628");
    std::vector<CharPosition> positions(text.size());
    font.charPositions(text.data(), text.data(), uint32_t(text.size()), positions.data());
    // The run is placed from its far end: the opening bracket lies right of the closing one.
    EXPECT_GT(positions[3].x, positions[5].x);
    auto canvas = textfixture::whiteCanvas(200, 40);
    const int32_t baseline = 30;
    // The run starts at x 10, so 10 is added to each recorded position below.
    font.drawRun(canvas.get(), text.data(), text.data(), uint32_t(text.size()), 10, baseline, 1, black, 0, false,
                 nullptr, 0);
    // The opening bracket is drawn with the closing bracket's glyph at its recorded place.
    for (auto [index, drawnAs] : {std::pair{3, u')'}, std::pair{5, u'('}}) {
        const CharPosition& p = positions[size_t(index)];
        auto expected = textfixture::whiteCanvas(200, 40);
        font.glyph(drawnAs).image.draw(*expected, {10 + p.x, baseline}, black, 0, false);
        // Only the columns of the bracket's own advance are compared, since the expected canvas
        // holds no neighbouring letters.
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 10 + p.x; x < 10 + p.x + p.advance; ++x)
                ASSERT_EQ(textfixture::pixelAt(*canvas, x, y), textfixture::pixelAt(*expected, x, y))
                    << index << " at " << x << "," << y;
    }
}

// Red highlight runs along the top row of the rectangle, the text itself transparent.
std::vector<std::pair<int32_t, int32_t>> highlightRuns(Font& font, const std::u16string& text, uint32_t begin,
                                                       uint32_t end)
{
    // Row 2 is the top row of the rectangle passed below. Each pair holds the first and last red
    // column, both inclusive.
    auto canvas = textfixture::whiteCanvas(300, 30);
    font.drawTextWithHighlight(*canvas, text.data(), text.data() + text.size(), text.data() + begin,
                               text.data() + end, {10, 2, 290, 28}, 0, 0x00000000, 0xFFFF0000, 0);
    std::vector<std::pair<int32_t, int32_t>> runs;
    for (int32_t x = 0; x < 300; ++x) {
        bool red = textfixture::pixelAt(*canvas, x, 2) == 0xFFFF0000;
        // A red column opens a new run unless the column before it closed the latest one. Red at
        // 10, 11, 12 and 20 gives {10, 12} and {20, 20}.
        if (red && (runs.empty() || runs.back().second != x - 1))
            runs.push_back({x, x});
        else if (red)
            runs.back().second = x;
    }
    return runs;
}

TEST(TextDrawingTest, HighlightBoxes)
{
    Font& font = dejaVu(13);
    std::u16string latin = u"Summary Market";
    int32_t w = font.measureText(latin.data(), uint32_t(latin.size()), true).width;
    auto whole = highlightRuns(font, latin, 0, uint32_t(latin.size()));
    ASSERT_EQ(whole.size(), 1u);
    // The box starts at the rectangle's left edge and covers w columns, so its last column is 10 +
    // w - 1.
    EXPECT_EQ(whole[0], (std::pair<int32_t, int32_t>{10, 10 + w - 1}));
    // From inside an Arabic run across a left-to-right number: the letters highlighted
    // and the number lie apart on the screen, with the unhighlighted first letter between.
    std::u16string arabic = u16("\u0628\u0628 123 \u0628\u0628");
    // Offsets 1 to 5 take the second letter, the space and the digits 1 and 2.
    EXPECT_EQ(highlightRuns(font, arabic, 1, 5).size(), 2u);
    // Offsets 3 to 6 take just the number, whose digits stand side by side.
    EXPECT_EQ(highlightRuns(font, arabic, 3, 6).size(), 1u);
    // Offsets at or beyond the length highlight nothing and read nothing past the text.
    EXPECT_TRUE(highlightRuns(font, latin, uint32_t(latin.size()), 40).empty());
    // The end is cut to the length, leaving "Market" as one box.
    EXPECT_EQ(highlightRuns(font, latin, 8, 400).size(), 1u);
}

TEST(TextDrawingTest, PointPlacement)
{
    Font& font = dejaVu(20);
    std::u16string plain = u"ac", descending = u"ag";
    auto topOfA = [&](const std::u16string& text, uint32_t flags, int32_t y) {
        auto canvas = textfixture::whiteCanvas(60, 80);
        font.drawTextAt(*canvas, text.data(), 1, 10, y, flags, black, 0, false);
        auto canvasWhole = textfixture::whiteCanvas(60, 80);
        font.drawTextAt(*canvasWhole, text.data(), 2, 10, y, flags, black, 0, false);
        // The first ink row of both letters together serves as the top of the a, as neither c nor
        // g rises above it.
        return textfixture::inkRows(*canvasWhole).first;
    };
    // Without a vertical flag the baseline is at y plus the ink height: a descender pushes it down.
    int32_t descent = font.glyph(u'g').image.top + font.glyph(u'g').inkHeight;
    EXPECT_EQ(topOfA(descending, 0, 10) - topOfA(plain, 0, 10), descent);
    // With flag 8 both stand on y.
    EXPECT_EQ(topOfA(descending, TextFlags::bottom, 40), topOfA(plain, TextFlags::bottom, 40));
    EXPECT_EQ(topOfA(plain, TextFlags::bottom, 40), 40 + font.glyph(u'a').image.top);
    // Flag 2 ends the text at x, flag 1 centres it.
    int32_t w = font.measureText(plain.data(), 2, true).width;
    // For a width of 23, right alignment starts at 50 - 23 = 27 and centring at 50 - 11 = 39.
    for (auto [flags, start] : {std::pair{TextFlags::alignRight, 50 - w}, std::pair{TextFlags::centreX, 50 - w / 2}}) {
        auto canvas = textfixture::whiteCanvas(100, 60);
        auto expected = textfixture::whiteCanvas(100, 60);
        font.drawTextAt(*canvas, plain.data(), 2, 50, 40, flags | TextFlags::bottom, black, 0, false);
        font.drawTextAt(*expected, plain.data(), 2, start, 40, TextFlags::bottom, black, 0, false);
        EXPECT_TRUE(textfixture::samePixels(*canvas, *expected)) << flags;
    }
}

TEST(TextDrawingTest, DirectedShadowOffsets)
{
    Font& font = dejaVu(13);
    std::u16string text = u"Ab";
    struct Case {
        int32_t angle;
        int32_t dx, dy;
    };
    // Angle 0 moves the shadow left, 90 down, 180 right and 270 up. Between these directions both
    // axes move by the full distance, so 45 gives (-3, 3) and 200 gives (3, -3), with no scaling
    // by sine or cosine. The angles -10 and 360 give the same offset as 0.
    const Case cases[] = {{0, -3, 0},  {45, -3, 3},   {90, 0, 3},  {135, 3, 3},  {180, 3, 0},
                          {200, 3, -3}, {270, 0, -3}, {300, -3, -3}, {-10, -3, 0}, {360, -3, 0}};
    for (const Case& c : cases) {
        auto canvas = textfixture::whiteCanvas(60, 50);
        font.drawTextAtWithDirectedShadow(*canvas, text.data(), 2, 20, 15, 0, 0x00000000, 0xFF404040, c.angle, 3);
        auto expected = textfixture::whiteCanvas(60, 50);
        font.drawTextAt(*expected, text.data(), 2, 20 + c.dx, 15 + c.dy, 0, 0xFF404040, 0, false);
        EXPECT_TRUE(textfixture::samePixels(*canvas, *expected)) << c.angle;
    }
}

TEST(TextDrawingTest, ShadowedAtAPointRunsLeftToRightInARightToLeftInterface)
{
    Font& rightToLeft = textfixture::dejaVuRightToLeft(13);
    Font& leftToRight = dejaVu(13);
    // Without this the test could compare two fonts of the same direction and prove nothing.
    ASSERT_EQ(rightToLeft.leftToRight(), 0);
    std::u16string text = u16("ab \u0628\u0644\u062f cd");
    auto a = textfixture::whiteCanvas(120, 30);
    auto b = textfixture::whiteCanvas(120, 30);
    // No length is passed, so the text has to end in a zero. The Latin parts on both sides of the
    // Arabic word would change places if the line were laid out right to left.
    rightToLeft.drawTextAtShadowed(*a, text.c_str(), 10, 20, black, 0xFF808080, true);
    leftToRight.drawTextAtShadowed(*b, text.c_str(), 10, 20, black, 0xFF808080, true);
    EXPECT_TRUE(textfixture::samePixels(*a, *b));
    // A right-to-left font still starts a rectangle's text at its left edge.
    std::u16string latin = u"abc";
    EXPECT_EQ(positionsOf(rightToLeft, latin, {7, 0, 200, 20}, 0)[0].x, 7);
}

TEST(TextDrawingTest, NothingToDraw)
{
    Font& font = dejaVu(13);
    auto canvas = textfixture::whiteCanvas(50, 30);
    std::u16string text = u"abc";
    // These calls share one canvas that is checked once at the end: null text, zero length, a
    // colour with zero alpha, and an empty highlight range.
    font.drawTextInRect(*canvas, nullptr, os::npos, {0, 0, 50, 30}, 0, black, 0, 0);
    font.drawTextInRect(*canvas, text.data(), 0, {0, 0, 50, 30}, 0, black, 0, 0);
    font.drawTextInRect(*canvas, text.data(), 3, {0, 0, 50, 30}, 0, 0x00FFFFFF, 0, 0);
    font.drawTextAt(*canvas, nullptr, os::npos, 0, 0, 0, black, 0, false);
    font.drawTextWithHighlight(*canvas, text.data(), text.data(), text.data(), text.data(), {0, 0, 50, 30}, 0, black,
                               black, 0);
    // A rectangle outside the canvas.
    font.drawTextInRect(*canvas, text.data(), 3, {-500, -500, -490, -490}, 0, black, 0, 0);
    // These edges are close to the int32_t limit of 2147483647, so adding two of them would
    // overflow.
    font.drawTextInRect(*canvas, text.data(), 3, {2000000000, 0, 2000000010, 10}, 0, black, 0, 0);
    // A first column of -1 means that the canvas holds no ink.
    EXPECT_EQ(textfixture::inkColumns(*canvas).first, -1);
    // Unreached positions stay -1.
    const os::Char stopped[] = {u'a', u'b', 0, u'c', u'd'};
    std::vector<CharPosition> positions(5);
    font.charPositions(stopped, stopped, 5, positions.data());
    EXPECT_EQ(positions[3].x, -1);
    EXPECT_EQ(positions[1].x, font.glyph(u'a').advance);
}

}  // namespace drawingtest
