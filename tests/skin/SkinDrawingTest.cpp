/*
 * Draws small generated pictures and text onto white canvases and checks the pixels that changed.
 * The pictures and the image cache are made once for the suite and shared by its tests, which look
 * pictures up by their number. Each drawing call gets a fresh canvas or one that should stay
 * white, so any ink found comes from the calls under test. Expected positions are computed by
 * hand, while text is compared with a second canvas drawn directly through the layout class.
 */
#include "PictureSkin.h"
#include "tests/skin/TextFixture.h"

#include "os/sys/Screen.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/TextLayoutVariants.h"

#include <gtest/gtest.h>

namespace skindrawingtest {

// The highest byte is alpha, followed by red, green and blue.
constexpr uint32_t white = 0xFFFFFFFF;
constexpr uint32_t red = 0xFFFF0000;
constexpr uint32_t blue = 0xFF0000FF;

// 1: natural 30 x 20, red, stretching horizontally only; 2: a blue 10 x 6 icon without
// stretch; 3: a plain 7 x 5 green bitmap.
class SkinDrawingTest : public ::testing::Test {
protected:
    // Runs once before the first test, since drawing and loading the pictures need not be
    // repeated. The tests must leave the shared cache and skin usable for each other.
    static void SetUpTestSuite()
    {
        os::Screen::setSize(480, 800);
        cache = new ImageCache;
        skin = new PictureSkin;
        // The outermost pixel on each side is a marker border, so 32 x 22 holds a picture of 30 x
        // 20. The two black points in the top border mark the columns that may stretch; nothing is
        // marked at the side, so the height is fixed.
        ASSERT_TRUE(skin->draw(1, "-size 32x22 xc:none -fill red -draw 'rectangle 1,1 30,20' -fill black "
                                  "-draw 'point 10,0' -draw 'point 11,0'"));
        ASSERT_TRUE(skin->draw(2, "-size 12x8 xc:none -fill blue -draw 'rectangle 1,1 10,6'"));
        ASSERT_TRUE(skin->draw(3, "-size 7x5 xc:lime"));
        ASSERT_TRUE(skin->load(*cache));
        ASSERT_TRUE(textfixture::loadTextStyle("Font0 13\n"));
    }
    // Deletes the skin before the cache it was loaded into, the reverse of the order in which they
    // were made.
    static void TearDownTestSuite()
    {
        delete skin;
        delete cache;
        SkinStyle::releaseCurrent();
    }

    static ImageCache* cache;
    static PictureSkin* skin;
};

ImageCache* SkinDrawingTest::cache = nullptr;
PictureSkin* SkinDrawingTest::skin = nullptr;

TEST_F(SkinDrawingTest, PicturesStretchOnlyWhereTheyCan)
{
    SkinBox box;
    EXPECT_TRUE(imageKeyBox(*cache, box, PictureSkin::keyOf(1), {1, 1}));
    EXPECT_EQ(box.naturalWidth, 30);
    EXPECT_EQ(box.naturalHeight, 20);
    EXPECT_EQ(box.stretchable, uint32_t(SkinBox::StretchX));
    struct Case {
        gfx::Rect rect;
        gfx::Rect expected;
    };
    // In the first case the 100 columns are filled, but the height stays at the natural 20, so red
    // ends at 10 + 20 = 30. The second rectangle is smaller than the picture in both directions
    // and limits what is drawn.
    const Case cases[] = {
        {{10, 10, 110, 60}, {10, 10, 110, 30}},
        {{10, 10, 20, 15}, {10, 10, 20, 15}},
    };
    for (const Case& c : cases) {
        auto canvas = textfixture::whiteCanvas(130, 70);
        drawImageKeyInRect(*cache, *canvas, c.rect, PictureSkin::keyOf(1), 255);
        for (int32_t y = 0; y < 70; ++y)
            for (int32_t x = 0; x < 130; ++x) {
                // The right and bottom edges are exclusive: column 110 must already be white.
                bool inside = gfx::Rect::containsHalfOpen(c.expected, x, y);
                ASSERT_EQ(textfixture::pixelAt(*canvas, x, y), inside ? red : white) << x << "," << y;
            }
    }
    // Empty rectangles, rectangles off the canvas and keys of other kinds draw nothing.
    auto canvas = textfixture::whiteCanvas(40, 40);
    drawImageKeyInRect(*cache, *canvas, {10, 10, 10, 30}, PictureSkin::keyOf(1), 255);
    drawImageKeyInRect(*cache, *canvas, {100, 100, 140, 140}, PictureSkin::keyOf(1), 255);
    ImageKey rounded;
    ImageKey::initRoundedBox(rounded, {20, 20}, red, white, 0, 0, 4, 15, 0, 0);
    drawImageKeyInRect(*cache, *canvas, {0, 0, 40, 40}, rounded, 255);
    // A first column of -1 means that the canvas holds no ink.
    EXPECT_EQ(textfixture::inkColumns(*canvas).first, -1);
    SkinBox other;
    // Set beforehand to show that a refused key resets the natural size and does not leave old
    // values in the box. The target size is still taken from the argument.
    other.naturalWidth = 7;
    EXPECT_FALSE(imageKeyBox(*cache, other, rounded, {3, 4}));
    EXPECT_EQ(other.naturalWidth, 0);
    EXPECT_EQ(other.targetWidth, 3);
    // A Stretched key brings its own size.
    ImageKey stretched;
    ImageKey::initStretched(stretched, {50, 40}, PictureSkin::keyOf(1), -1.0f, -1.0f);
    // The size of 1 x 1 passed in is ignored in favour of the 50 x 40 in the key.
    EXPECT_TRUE(imageKeyBox(*cache, box, stretched, {1, 1}));
    EXPECT_EQ(box.targetWidth, 50);
    EXPECT_EQ(box.targetHeight, 40);
}

TEST_F(SkinDrawingTest, AlignInRect)
{
    struct Case {
        uint32_t alignment;
        gfx::Point expected;
    };
    // 31 - 10 leaves 21 to spare: right and bottom use all of it, centring uses 21 / 2 = 10.
    const Case cases[] = {
        {5, {10, 10}},
        {SkinBox::AlignRight | SkinBox::AlignBottom, {21, 21}},
        {0, {0, 0}},
        {4, {0, 10}},
    };
    for (const Case& c : cases) {
        gfx::Point p;
        EXPECT_EQ(alignInRect(p, {0, 0, 31, 31}, {10, 10}, c.alignment), c.expected) << c.alignment;
        EXPECT_EQ(p, c.expected);
    }
    gfx::Point p;
    // Something larger than the rectangle sticks out on both sides. The spare room is 5 - 10 = -5,
    // and half of it is rounded towards zero to -2.
    EXPECT_EQ(alignInRect(p, {0, 0, 5, 5}, {10, 10}, 5), (gfx::Point{-2, -2}));
}

TEST_F(SkinDrawingTest, StateImagesAndBitmapsInTheContentArea)
{
    SkinBox box({100, 20});
    box.naturalWidth = 100;
    box.naturalHeight = 20;
    box.stretchable = SkinBox::StretchX | SkinBox::StretchY;
    box.stateMode = SkinBox::StateModeColumns;
    box.stateCount = 2;
    box.statePadStart[0] = 40;
    box.statePadEnd[0] = 5;
    // State 1 lies between the insets 40 and 5: the icon is centred in [40, 95).
    auto canvas = textfixture::whiteCanvas(120, 30);
    drawBoxStateImage(*cache, *canvas, {0, 0, 100, 20}, box, PictureSkin::keyOf(2), 1, 255);
    // The area is 55 wide, so the 10 columns of the icon start at 40 + (55 - 10) / 2 = 62 and end
    // at 71. Down, it starts at (20 - 6) / 2 = 7. Both ends of these ranges are inclusive.
    EXPECT_EQ(textfixture::inkColumns(*canvas), (std::pair<int32_t, int32_t>{62, 71}));
    EXPECT_EQ(textfixture::inkRows(*canvas), (std::pair<int32_t, int32_t>{7, 12}));
    EXPECT_EQ(textfixture::pixelAt(*canvas, 62, 7), blue);
    // State 2 of 2, and a box without content, draw nothing.
    auto untouched = textfixture::whiteCanvas(120, 30);
    // The count includes state 0, so with two states only 0 and 1 can be drawn.
    drawBoxStateImage(*cache, *untouched, {0, 0, 100, 20}, box, PictureSkin::keyOf(2), 2, 255);
    drawBoxStateBitmap(*cache, *untouched, {0, 0, 100, 20}, box, PictureSkin::keyOf(3), 2, 255);
    SkinBox none = box;
    none.stateMode = SkinBox::StateModeNone;
    drawBoxStateImage(*cache, *untouched, {0, 0, 100, 20}, none, PictureSkin::keyOf(2), 0, 255);
    EXPECT_EQ(textfixture::inkColumns(*untouched).first, -1);
    // A picture without marker border at its own size, right and bottom aligned.
    box.alignment = SkinBox::AlignRight | SkinBox::AlignBottom;
    auto bitmap = textfixture::whiteCanvas(120, 30);
    drawBoxStateBitmap(*cache, *bitmap, {0, 0, 100, 20}, box, PictureSkin::keyOf(3), 0, 255);
    // State 0 has no padding here, so the 7 x 5 bitmap ends exactly at the corner of the box: 100
    // - 7 = 93 and 20 - 5 = 15.
    EXPECT_EQ(textfixture::inkColumns(*bitmap), (std::pair<int32_t, int32_t>{93, 99}));
    EXPECT_EQ(textfixture::inkRows(*bitmap), (std::pair<int32_t, int32_t>{15, 19}));
}

TEST_F(SkinDrawingTest, BoxTextInTheContentAreaWithTheBoxColours)
{
    SkinBox box({200, 40});
    box.naturalWidth = 200;
    box.naturalHeight = 40;
    box.stretchable = SkinBox::StretchX | SkinBox::StretchY;
    box.stateMode = SkinBox::StateModeSingle;
    box.stateCount = 1;
    box.padLeft = 12;
    box.padTop = 4;
    box.alignment = SkinBox::AlignCentreY;
    // Corner and column get different colours, so mixing them up would change the pixels.
    box.colours[0].corner = 0xFF102030;
    box.colours[0].column = 0xFFFF0000;
    os::String text(u"Settings and more");
    uint32_t index = 80;
    auto drawn = textfixture::whiteCanvas(220, 50);
    drawBoxText(*drawn, {0, 0, 200, 40}, box, text, index, nullptr);
    auto expected = textfixture::whiteCanvas(220, 50);
    HyphenTextLayout layout;
    Font& font = *SkinStyle::current()->font(index);
    // Draws the same text with the padding already taken off: left edge 12, top edge 4. The box
    // version must arrive at this rectangle and these colours by itself.
    layout.draw(*expected, {12, 4, 200, 40}, font, 0xFF102030, 0, 0xFFFF0000,
                TextSpan{text.c_str(), text.c_str() + text.length()}, SkinBox::AlignCentreY);
    EXPECT_TRUE(textfixture::samePixels(*drawn, *expected));
    // Two blank canvases would also be equal, so there has to be ink.
    EXPECT_NE(textfixture::inkColumns(*drawn).first, -1);
    auto untouched = textfixture::whiteCanvas(220, 50);
    // An empty text, a box without content and a font index beyond the style each have to leave
    // the canvas white.
    drawBoxText(*untouched, {0, 0, 200, 40}, box, os::String(), index, nullptr);
    box.stateMode = SkinBox::StateModeNone;
    drawBoxText(*untouched, {0, 0, 200, 40}, box, text, index, nullptr);
    uint32_t beyond = 100000;
    box.stateMode = SkinBox::StateModeSingle;
    drawBoxText(*untouched, {0, 0, 200, 40}, box, text, beyond, nullptr);
    EXPECT_EQ(textfixture::inkColumns(*untouched).first, -1);
}

}  // namespace skindrawingtest
