// The keyboard painted with the built-in skin at 480 x 800 and 800 x 480 against reviewed
// pictures (ImageMagick's compare): the alpha keyboard of 0409, a pressed key at the left
// edge with its hint, the search keyboard filtered to "a" and "b", a bubble of
// alternatives in two rows, and a disabled key pressed (no hint).
#include "gfx/Canvas.h"
#include "os/io/Path.h"
#include "tests/ui/GoldenPicture.h"
#include "tests/ui/keyboard/KeyboardFixture.h"
#include "ui/keyboard/MultiLayoutKeyboard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace keyboardtest {

using ui::ControlEvent;
using ui::MultiLayoutKeyboard;
namespace KeyKind = ui::KeyKind;

// Each test runs once per orientation, with the bool parameter choosing 800 x 480 or 480 x 800. A
// test hands check() a scene that creates the keyboard. check() places it at the bottom of the
// screen, runs the optional hook in after, paints to a canvas and compares the written picture
// with the golden one of the same name. The hook must be set before check() is called, because it
// runs between the final placement and the paint.
class KeyboardPaintingTest : public KeyboardFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        KeyboardFixture::SetUp();
        landscape = GetParam();
        width = landscape ? 800 : 480;
        height = landscape ? 480 : 800;
        os::Screen::setSize(width, height);
        if (landscape) {
            // A failed load returns from SetUp at once, and gtest then skips the test body, so no
            // landscape picture is compared with the wrong skin.
            ASSERT_EQ(package->load(os::Path(wide("\\Kestrun.qs2")), ScreenKey{800, 480, 254}, false),
                      SkinPackage::loaded);
        }
        top.setBounds({0, 0}, {width, height});
    }

    // The keyboard at the bottom of a dark screen, after the scene set it up.
    void check(const char* name, const std::function<MultiLayoutKeyboard*()>& scene)
    {
        MultiLayoutKeyboard* keyboard = scene();
        // The first call gives the keyboard the screen width so that height() is settled; the
        // second needs that height for the top edge. A height of 380 on an 800 high screen puts it
        // at 420.
        keyboard->setBounds({0, 0}, {width, height});
        keyboard->setBounds({0, height - keyboard->height()}, {width, height});
        // An empty std::function throws when called, and the plain alphabet scene sets none. A
        // failed ASSERT inside the hook leaves only the hook, so the picture is still painted and
        // compared.
        if (after)
            after(*keyboard);
        os::Canvas canvas(os::Canvas::format32, width, height);
        canvas.fillRect(gfx::Rect{0, 0, width, height}, 0xFF202020);
        keyboard->paint(canvas);
        // The scene "alpha" in landscape becomes keyboard_alpha_800x480.png, so each orientation
        // has its own golden picture.
        const std::string file = std::string("keyboard_") + name + (landscape ? "_800x480" : "_480x800") + ".png";
        const std::string painted = goldenpicture::writeFrame(canvas, root.native(file));
        const std::string golden = std::string(KESTRUN_SOURCE_DIR "/tests/fixtures/ui/") + file;
        // The variable counts as soon as it exists, even with the value 0. The new picture
        // replaces the golden one before the comparison, so such a run proves nothing about the
        // pixels.
        if (std::getenv("KESTRUN_UPDATE_GOLDEN"))
            std::filesystem::copy_file(painted, golden, std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(std::filesystem::exists(golden)) << golden;
        EXPECT_EQ(goldenpicture::differingPixels(painted, golden), 0) << file;
        delete keyboard;
    }

    bool landscape = false;
    int32_t width = 0;
    int32_t height = 0;
    std::function<void(MultiLayoutKeyboard&)> after;
};

TEST_P(KeyboardPaintingTest, AlphaKeyboard0409)
{
    check("alpha", [&] { return ui::createTextKeyboard(&top, cache, 0x0409); });
}

TEST_P(KeyboardPaintingTest, PressedKeyAtTheLeftEdgeWithItsHint)
{
    after = [&](MultiLayoutKeyboard& k) {
        const int32_t q = findKey(k, KeyKind::character, u"q");
        ASSERT_GE(q, 0);
        send(k, ControlEvent::Press, centreOf(k.keyRect(uint32_t(q))));
        // Starts with a different value from the one expected, so the check below shows that
        // keyHintRect() really wrote the left-edge image.
        NamedImage image = NamedImage::keyboard_hint_middle;
        const gfx::Rect hint = k.keyHintRect(&image);
        EXPECT_EQ(image, NamedImage::keyboard_hint_left);
        EXPECT_EQ(hint.minX, k.keyRect(uint32_t(q)).minX);
        EXPECT_EQ(hint.maxY, k.keyRect(uint32_t(q)).minY);
    };
    check("pressed_left", [&] { return ui::createTextKeyboard(&top, cache, 0x0409); });
}

TEST_P(KeyboardPaintingTest, SearchKeyboardFilteredToAAndB)
{
    after = [&](MultiLayoutKeyboard& k) {
        os::Vector<os::Char> filter;
        filter.push_back(u'b');
        filter.push_back(u'a');
        k.setAllowedCharacters(&filter);
    };
    check("search_ab", [&] { return ui::createSearchKeyboard(&top, cache, 0x0409, false, false); });
}

TEST_P(KeyboardPaintingTest, AlternativesBubbleInTwoRows)
{
    after = [&](MultiLayoutKeyboard& k) {
        // No text is asked for: whichever character key is found gets the new text, caption and
        // alternatives.
        const int32_t e = findKey(k, KeyKind::character);
        ASSERT_GE(e, 0);
        ui::KeyboardKey* key = k.key(uint32_t(e));
        const os::String many(u"e\u00e9\u00e8\u00ea\u00eb\u0113\u0115\u0117\u0119\u011b\u0259\u025b\u1ebd");
        key->setText(many);
        key->setAlternatives(many);
        key->setCaption(os::String(u"e"));
        const gfx::Point p = centreOf(k.keyRect(uint32_t(e)));
        send(k, ControlEvent::Press, p);
        send(k, ControlEvent::LongPress, p);
        ASSERT_NE(k.popup(), nullptr);
        // Thirteen alternatives in seven columns fill a row of seven and a row of six. Cell 8 is
        // therefore the second cell of the lower row. No release follows, so the bubble is still
        // open when check() paints.
        EXPECT_EQ(k.popup()->columns(), 7);
        send(k, ControlEvent::Move, centreOf(k.popup()->cellRect(8)));
        EXPECT_EQ(k.popup()->selected(), 8);
    };
    check("bubble_two_rows", [&] { return ui::createTextKeyboard(&top, cache, 0x0409); });
}

TEST_P(KeyboardPaintingTest, DisabledPressedKeyShowsNoHint)
{
    after = [&](MultiLayoutKeyboard& k) {
        os::Vector<os::Char> filter;
        filter.push_back(u'w');
        k.setAllowedCharacters(&filter);
        const int32_t q = findKey(k, KeyKind::character, u"q");
        send(k, ControlEvent::Press, centreOf(k.keyRect(uint32_t(q))));
        // The disabled key still becomes the pressed key; only its hint is held back.
        EXPECT_EQ(k.pressedKey(), q);
        EXPECT_EQ(k.keyHintRect(), gfx::Rect{});
    };
    check("disabled_pressed", [&] { return ui::createSearchKeyboard(&top, cache, 0x0409, false, false); });
}

// Bool() yields false and true, so the five tests make ten runs, told apart by the suffix Portrait
// or Landscape.
INSTANTIATE_TEST_SUITE_P(Orientations, KeyboardPaintingTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Landscape" : "Portrait";
                         });

}  // namespace keyboardtest
