/*
 * Tests the size and place of the balloon that shows a key's characters, and the stretched picture
 * key built for it. The suite draws a button and a balloon picture, loads them into one shared
 * cache and sets a text style. Each test then builds hints with a bottom edge at 600 and compares
 * their rectangles with numbers that follow from the key size, the pictures' padding and the
 * bounds.
 */
#include "PictureSkin.h"
#include "tests/skin/TextFixture.h"

#include "os/sys/Screen.h"
#include "skin/box/SkinBox.h"
#include "skin/text/KeyHint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace keyhinttest {

// The keyboard's button picture leaves 2 pixels on every side of a key for the text; the
// balloon picture is 30 x 20 at its natural size, with 4 pixels of padding left and
// right and 2 above and below, stretching both ways.
class KeyHintTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        os::Screen::setSize(480, 800);
        cache = new ImageCache;
        skin = new PictureSkin;
        std::string folder = std::filesystem::path(skin->path(1)).parent_path().string();
        std::filesystem::create_directories(folder);
        // The outermost pixels carry the marks. The lines at the bottom and on the right run from
        // 3 to 16 while the content runs from 1 to 18, which gives the padding of 2 on every side.
        ASSERT_TRUE(magick("-size 20x20 xc:none -fill gray -draw 'rectangle 1,1 18,18' -fill black "
                           "-draw 'line 1,0 18,0' -draw 'line 0,1 0,18' -draw 'line 3,19 16,19' "
                           "-draw 'line 19,3 19,16' 'PNG32:" + folder + "/np_kbrd_btn.png'"));
        ASSERT_TRUE(magick("-size 32x22 xc:none -fill gray -draw 'rectangle 1,1 30,20' -fill black "
                           "-draw 'line 1,0 30,0' -draw 'line 0,1 0,20' -draw 'line 5,21 26,21' "
                           "-draw 'line 31,3 31,18' 'PNG32:" + folder + "/keyboard-hint-middle.png'"));
        // The pictures have to be on disk before the package is loaded.
        ASSERT_TRUE(skin->load(*cache));
        ASSERT_TRUE(textfixture::loadTextStyle("Font0 13\n"));
    }
    static void TearDownTestSuite()
    {
        delete skin;
        delete cache;
        SkinStyle::releaseCurrent();
    }

    static KeyHint hint(const gfx::Rect& bounds, int32_t x, const std::u16string& characters, ImageSize key = {40, 50},
                        int32_t fontSize = 20)
    {
        return KeyHint(*cache, bounds, x, 600, os::String(characters.c_str()), key, fontSize);
    }

    static ImageCache* cache;
    static PictureSkin* skin;
};

ImageCache* KeyHintTest::cache = nullptr;
PictureSkin* KeyHintTest::skin = nullptr;

const gfx::Rect screen{0, 0, 480, 800};

TEST_F(KeyHintTest, OneRowAndTwoRows)
{
    KeyHint one = hint(screen, 240, u"abcde");
    EXPECT_EQ(one.charsPerRow, -1);
    // Five keys of 40 plus 4 of padding on either side make 208, centred on x = 240. The height is
    // 50 + 2 + 2 = 54.
    EXPECT_EQ(one.rect, (gfx::Rect{240 - 104, 600 - 54, 240 + 104, 600}));
    // The touch area is the row of cells without the padding, 548 to 598, extended by one cell
    // height above and below.
    EXPECT_EQ(one.touchRect, (gfx::Rect{140, 600 - 52 - 50, 340, 598 + 50}));
    EXPECT_EQ(one.text.length(), 5u);
    EXPECT_EQ(one.fontSize, 20);
    EXPECT_EQ(one.selected, -1);
    EXPECT_EQ(one.image.kind, ImageKey::Kind::Stretched);
    EXPECT_EQ(one.image.body.stretched.width, 208);
    EXPECT_EQ(one.image.body.stretched.height, 54);
    EXPECT_EQ(one.image.body.stretched.source.id, uint32_t(NamedImage::keyboard_hint_middle));
    EXPECT_FLOAT_EQ(one.image.body.stretched.factorX, 0.5f);
    EXPECT_EQ(one.image.body.stretched.factorY, -1.0f);

    // 13 keys of 40 pixels are wider than the screen: two rows of 7 cells.
    KeyHint two = hint(screen, 240, u"abcdefghijklm");
    EXPECT_EQ(two.charsPerRow, 7);
    EXPECT_EQ(two.rect.maxX - two.rect.minX, 280 + 8);
    EXPECT_EQ(two.rect.maxY - two.rect.minY, 2 * 50 + 4);
}

TEST_F(KeyHintTest, ATallFontGrowsTheCells)
{
    Font& font = *SkinStyle::current()->makeFont(60, 1, 1, 1);
    // Room for an accent is counted both above and below the capital. The button's padding leaves
    // 50 - 4 = 46 for it, and the cell grows by whatever goes beyond that.
    const int32_t textHeight = font.capHeight() + 2 * (font.accentedCapHeight() - font.capHeight());
    ASSERT_GT(textHeight, 46);
    KeyHint tall = hint(screen, 240, u"abc", {40, 50}, 60);
    const int32_t cell = 50 + textHeight - 46;
    EXPECT_EQ(tall.rect.maxY - tall.rect.minY, cell + 4);
    EXPECT_EQ(tall.touchRect.minY, tall.rect.minY + 2 - cell);
    EXPECT_EQ(tall.touchRect.maxY, tall.rect.maxY - 2 + cell);
}

TEST_F(KeyHintTest, TheTailFollowsTheKey)
{
    struct Case {
        const char* what;
        gfx::Rect bounds;
        int32_t x;
        ImageSize key;
        std::u16string characters;
        gfx::Rect rect;
        float factor;
    };
    // The factor is the share of the extra width that lies left of the tail. A balloon of 208 has
    // 178 pixels more than its natural 30, whose half is 15, so x = 20 with the left edge at 0
    // gives 20 - 15 = 5 of 178. At the right edge 470 - 272 - 15 = 183 is limited to 178, factor
    // 1. Bounds narrower than the balloon hold its right edge at 200 and let the left one go to
    // -8. At natural width there is nothing to share, and the factor is 0.
    const Case cases[] = {
        {"left edge", screen, 20, {40, 50}, u"abcde", {0, 546, 208, 600}, 5.0f / 178.0f},
        {"right edge", screen, 470, {40, 50}, u"abcde", {272, 546, 480, 600}, 1.0f},
        {"narrower bounds", {100, 0, 200, 800}, 150, {40, 50}, u"abcde", {-8, 546, 200, 600}, 143.0f / 178.0f},
        {"natural width", screen, 240, {11, 50}, u"ab", {225, 546, 255, 600}, 0.0f},
    };
    for (const Case& c : cases) {
        KeyHint h = hint(c.bounds, c.x, c.characters, c.key);
        EXPECT_EQ(h.rect, c.rect) << c.what;
        EXPECT_FLOAT_EQ(h.image.body.stretched.factorX, c.factor) << c.what;
    }
    EXPECT_LT(hint(screen, 20, u"abcde").image.body.stretched.factorX, 0.5f);
    EXPECT_GT(hint(screen, 460, u"abcde").image.body.stretched.factorX, 0.5f);
}

}  // namespace keyhinttest
