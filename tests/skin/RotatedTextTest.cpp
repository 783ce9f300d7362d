/*
 * Checks text drawn along sloped lines, from the angle arithmetic up to finished pixels. An angle
 * becomes a rotation step plus a half-turn flag, a glyph supplies its turned bitmap for that step,
 * and the font walks a pen along the segment placing glyphs. The expected values come from
 * hand-worked numbers, from upright drawing on a second white canvas, or from the scores of an
 * external drawing program that reads glyph bitmaps from a temporary text file.
 */
#include "tests/skin/TextFixture.h"

#include "skin/text/RotatedText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace rotatedtest {

using textfixture::dejaVu;

// The cases fit steps of 8 degrees, rounded to the nearest with an exact half going down: 4 gives
// 0, 5 gives 1, and 172 (21.5 steps) gives 21. From 173 on the step would be 22, a half turn, so
// it wraps to 0 and flips. Negative angles land in the same half circle: -90 shares step 11 with
// 90 but is flipped, while -5 becomes 175, wraps and flips a second time, ending unflipped.
TEST(RotatedTextTest, RotationSteps)
{
    struct Case {
        int32_t angle;
        uint32_t step;
        bool flip;
    };
    const Case cases[] = {
        {90, 11, false}, {-90, 11, true}, {180, 0, true},  {-180, 0, true}, {-1, 0, false}, {-4, 0, false},
        {-5, 0, false},  {-8, 21, true},  {0, 0, false},   {4, 0, false},   {5, 1, false},  {172, 21, false},
        {173, 0, true},  {176, 0, true},  {179, 0, true},  {-45, 17, true}, {540, 0, true}, {-450, 11, true},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected flag, so a call that leaves it untouched fails.
        bool flip = !c.flip;
        EXPECT_EQ(rotationStep(c.angle, flip), c.step) << c.angle;
        EXPECT_EQ(flip, c.flip) << c.angle;
    }
}

TEST(RotatedTextTest, LineAngles)
{
    // The first argument is the vertical difference with y growing downwards, so -10 points up and
    // gives 90 degrees.
    EXPECT_EQ(lineAngle(-10, 0), 90);
    EXPECT_EQ(lineAngle(10, 0), -90);
    EXPECT_EQ(lineAngle(0, -10), 180);
    EXPECT_EQ(lineAngle(0, 10), 0);
    EXPECT_EQ(lineAngle(-10, 10), 45);
    // INT32_MIN has no positive counterpart in 32 bits, so a plain negation inside would overflow.
    EXPECT_EQ(lineAngle(INT32_MIN, 0), 90);
    LineSegment turned = rotateSegment({5, 5, 15, 5}, 1.0f, 0.0f);
    EXPECT_EQ(turned.x1, 5);
    EXPECT_EQ(turned.y1, -5);
}

TEST(RotatedTextTest, TextAlongASegmentStopsAtItsEnd)
{
    Font& font = dejaVu(13);
    std::u16string text = u"Main Street";
    // Room for exactly "Mai" plus one spare pixel: the fourth glyph no longer fits.
    int32_t three = font.glyph(u'M').advance + font.glyph(u'a').advance + font.glyph(u'i').advance;
    auto canvas = textfixture::whiteCanvas(200, 60);
    // A value no call here should return, so the count must really be written.
    uint32_t drawn = 99;
    gfx::Point end = font.drawTextAlongLine(*canvas, text.data(), os::npos, drawn, {10, 30}, {10 + three + 1, 30},
                                            0xFF000000, 0, false, false);
    EXPECT_EQ(drawn, 3u);
    // The returned point is the pen after the last glyph drawn, one pixel short of the segment's
    // end.
    EXPECT_EQ(end, (gfx::Point{10 + three, 30}));
    // Flat: what is drawn equals the upright glyphs at their pens.
    auto expected = textfixture::whiteCanvas(200, 60);
    font.drawRun(expected.get(), text.data(), text.data(), 3, 10, 30, 1, 0xFF000000, 0, false, nullptr, 0);
    EXPECT_TRUE(textfixture::samePixels(*canvas, *expected));
    // Without the bounds check the whole text is written.
    end = font.drawTextAlongLine(*canvas, text.data(), uint32_t(text.size()), drawn, {10, 30}, {12, 30}, 0xFF000000,
                                 0, false, true);
    // The segment is only 2 pixels long; the last argument, true here, lifts the limit.
    EXPECT_EQ(drawn, uint32_t(text.size()));
    // Straight up: the pen walks up the segment.
    end = font.drawTextAlongLine(*canvas, text.data(), 2, drawn, {100, 55}, {100, 5}, 0xFF000000, 0xFFFFFFFF, true,
                                 false);
    EXPECT_EQ(drawn, 2u);
    EXPECT_EQ(end.x, 100);
    // Going up lowers y, so the advances are subtracted from 55; one pixel is allowed for
    // rounding.
    EXPECT_NEAR(end.y, 55 - (font.glyph(u'M').advance + font.glyph(u'a').advance), 1);
    // Nothing to write.
    EXPECT_EQ(font.drawTextAlongLine(*canvas, text.data(), 4, drawn, {5, 5}, {5, 5}, 0xFF000000, 0, false, false),
              (gfx::Point{-1, -1}));
    // The count still held 2 from the call before, so 0 shows that it is reset for a segment
    // without length.
    EXPECT_EQ(drawn, 0u);
    EXPECT_EQ(font.drawTextAlongLine(*canvas, nullptr, 4, drawn, {5, 5}, {50, 5}, 0xFF000000, 0, false, false),
              (gfx::Point{-1, -1}));
    EXPECT_EQ(font.drawTextAlongLine(*canvas, text.data(), 0, drawn, {5, 5}, {50, 5}, 0xFF000000, 0, false, false),
              (gfx::Point{-1, -1}));
}

// The comparison starts at 1 because column or row 0 would mirror to 60, one past the last pixel
// of the canvas.
TEST(RotatedTextTest, HalfTurnDrawsTheGlyphUpsideDown)
{
    Font& font = dejaVu(20);
    const GlyphImage& image = font.glyph(u'L').image;
    auto turned = textfixture::whiteCanvas(60, 60);
    image.drawRotated180(*turned, {30, 30}, 0xFF000000, 0, false);
    auto upright = textfixture::whiteCanvas(60, 60);
    image.draw(*upright, {30, 30}, 0xFF000000, 0, false);
    // Turned about the pen at (30, 30): (x, y) shows what the upright glyph has at (60 - x, 60 - y).
    for (int32_t y = 1; y < 60; ++y)
        for (int32_t x = 1; x < 60; ++x)
            ASSERT_EQ(textfixture::pixelAt(*turned, x, y), textfixture::pixelAt(*upright, 60 - x, 60 - y))
                << x << "," << y;
}

// Writes a glyph bitmap as one text line: left, top, width, rows, then two hex digits per pixel.
// Two pixels 0x0f and 0xa0 in one row end the line as "2 1 0fa0". The body must hold one byte per
// pixel with no padding between rows, so a mono bitmap does not fit this format. An empty bitmap
// writes "-" to keep the fifth field present.
std::string bitmapLine(const GlyphImage& image)
{
    static const char digits[] = "0123456789abcdef";
    std::ostringstream line;
    line << image.left << " " << image.top << " " << image.bodyWidth << " " << image.bodyRows << " ";
    size_t n = size_t(image.bodyWidth) * size_t(image.bodyRows);
    if (!image.body || n == 0)
        line << "-";
    for (size_t i = 0; image.body && i < n; ++i)
        line << digits[image.body[i] >> 4] << digits[image.body[i] & 15];
    return line.str();
}

// Step 11 turns by 88 degrees: close to FreeType's own rendering under that transform and
// to cairo's bilinear turn of the upright bitmap about the pen.
TEST(RotatedTextTest, TurnedGlyphsComeCloseToFreeTypeAndCairo)
{
    for (os::Char code : {u'W', u'g', u'A'}) {
        Font& font = dejaVu(20);
        Glyph& glyph = font.glyph(code);
        const GlyphImage& turned = glyph.rotatedImage(11);
        EXPECT_EQ(turned.angle, 88);
        // The second request must return the same object: the turned bitmap is kept, not rendered
        // again.
        EXPECT_EQ(&glyph.rotatedImage(11), &turned);
        // The turned glyph goes on the first line and the upright one on the second.
        std::string file = textpeers::writeTemp("rotated.txt", bitmapLine(turned) + "\n" + bitmapLine(glyph.image) + "\n");
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X", unsigned(code));
        std::istringstream scores(textfixture::drawingPeers("rotated '" + textpeers::dejaVu + "' 20 " + hex + " 88 '" +
                                                            file + "'"));
        // Both scores stay 0 if the program prints nothing, which fails the lower bounds below.
        double freeType = 0, cairo = 0;
        scores >> freeType >> cairo;
        EXPECT_GT(freeType, 18.0) << char(code);
        EXPECT_GT(cairo, 20.0) << char(code);
    }
}

TEST(RotatedTextTest, MonoGlyphsAreExpandedBeforeTurning)
{
    Font& font = textfixture::dejaVuMono(13);
    Glyph& glyph = font.glyph(u'K');
    ASSERT_EQ(glyph.image.mono, 1);
    const GlyphImage& turned = glyph.rotatedImage(5);
    EXPECT_EQ(turned.mono, 0);
    ASSERT_TRUE(turned.body);
    uint32_t covered = 0;
    for (int32_t i = 0; i < turned.bodyWidth * turned.bodyRows; ++i)
        covered += turned.body[size_t(i)] > 0;
    // More covered pixels than the glyph has ink rows, so the turn cannot have left just a few
    // specks.
    EXPECT_GT(covered, uint32_t(glyph.inkHeight));
    // The upright copy keeps every set bit as full coverage.
    GlyphImage copy;
    copy.copyFrom(glyph.image);
    for (int32_t y = 0; y < copy.bodyRows; ++y)
        for (int32_t x = 0; x < copy.bodyWidth; ++x) {
            // The mono source packs eight pixels to a byte, highest bit first, with rows bodyPitch
            // bytes apart. Pixel x = 10 is in byte 1 at bit 5. The copy has one byte per pixel and
            // rows bodyWidth apart.
            bool bit = (glyph.image.body[size_t(y) * size_t(glyph.image.bodyPitch) + size_t(x >> 3)] >> (7 - (x & 7))) & 1;
            ASSERT_EQ(copy.body[size_t(y) * size_t(copy.bodyWidth) + size_t(x)], bit ? 255 : 0);
        }
    auto canvas = textfixture::whiteCanvas(60, 60);
    uint32_t drawn = 0;
    font.drawTextAlongLine(*canvas, u"Kk", 2, drawn, {10, 50}, {50, 10}, 0xFF000000, 0xFFFF0000, true, false);
    EXPECT_EQ(drawn, 2u);
    // inkColumns gives -1 as its first column when nothing was drawn.
    EXPECT_NE(textfixture::inkColumns(*canvas).first, -1);
    // A space's empty bitmap stays empty when turned.
    auto blank = textfixture::whiteCanvas(30, 30);
    font.glyph(u' ').rotatedImage(7).draw(*blank, {15, 15}, 0xFF000000, 0xFF000000, true);
    EXPECT_EQ(textfixture::inkColumns(*blank).first, -1);
    // Step 40 lies far beyond the 21 reached by the angle cases, and the upright image itself
    // comes back.
    EXPECT_EQ(&font.glyph(u' ').rotatedImage(40), &font.glyph(u' ').image);
}

}  // namespace rotatedtest
