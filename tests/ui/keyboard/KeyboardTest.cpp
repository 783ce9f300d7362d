// The keyboard control with a layout built in the test on the built-in skin: sizing, the
// finger over the keys, the alternatives bubble, the character filter and hardware keys.
#include "gfx/Canvas.h"
#include "tests/ui/keyboard/KeyboardFixture.h"
#include "ui/controls/SoundControl.h"

#include <gtest/gtest.h>

namespace keyboardtest {

using ui::ControlEvent;
using ui::KeyboardKey;
using ui::KeyboardLayout;
namespace KeyKind = ui::KeyKind;

// Row 0: "a" (with the alternatives "aáà"), "b", "c"; row 1: Backspace, a spacer, Enter.
KeyboardLayout* smallLayout()
{
    auto* layout = new KeyboardLayout(0, 0x0409, -1, os::String());
    // Keys are numbered in the order they are constructed here: a 0, b 1, c 2, Backspace 3, the
    // spacer 4, Enter 5. The tests address keys by these numbers, so a key inserted in the middle
    // shifts them.
    auto* a = new KeyboardKey(layout, KeyKind::character, os::String(u"a\u00e1\u00e0"), os::String(u"a"));
    a->setAlternatives(os::String(u"a\u00e1\u00e0"));
    auto* b = new KeyboardKey(layout, KeyKind::character, os::String(u"b"), os::String());
    auto* c = new KeyboardKey(layout, KeyKind::character, os::String(u"c"), os::String());
    auto* back = new KeyboardKey(layout, KeyKind::backspace, os::String(), os::String(u"<"), ui::KeyStyle::keypad);
    auto* gap = new KeyboardKey(layout, KeyKind::spacer, os::String(), os::String());
    auto* enter = new KeyboardKey(layout, KeyKind::enter, os::String(), os::String(u"E"), ui::KeyStyle::keypad);
    layout->setCellForKey(0, 0, 0, a, 1, 1);
    layout->setCellForKey(0, 0, 1, b, 1, 1);
    layout->setCellForKey(0, 0, 2, c, 1, 1);
    layout->setCellForKey(0, 1, 0, back, 1, 1);
    // The middle cell holds -1 instead of a key, so a finger there meets no key. The spacer still
    // exists as key 4 but has no place in the grid.
    layout->setCell(0, 1, 1, -1, 1, 1);
    (void)gap;
    layout->setCellForKey(0, 1, 2, enter, 1, 1);
    layout->computeExtents();
    return layout;
}

// The tests share one keyboard of 480 x 380 at the bottom of the screen and the layout behind it.
// Most of them send pointer or key events and compare what the last event reports as typed.
class KeyboardTest : public KeyboardFixture {
protected:
    void SetUp() override
    {
        KeyboardFixture::SetUp();
        top.setBounds({0, 0}, {480, 800});
        keyboard = new ui::Keyboard(&top, cache);
        layout = smallLayout();
        keyboard->setLayout(layout.get());
        keyboard->setBounds({0, 420}, {480, 380});
    }

    ui::Keyboard* keyboard = nullptr;
    // Keeps a reference of the test's own, through which a test can change the keys of the layout
    // the keyboard is showing.
    os::RefPtr<KeyboardLayout> layout;
};

TEST_F(KeyboardTest, WithoutHeightRulesTheKeyboardTakes475PerMilleOfTheScreen)
{
    // 475 per mille of 800 is 380, and of 480 it is 228. SetUp already passed 380 as the height,
    // so the second half is the stronger check: there 480 is passed and 228 comes out.
    EXPECT_EQ(keyboard->height(), 380);
    os::Screen::setSize(800, 480);
    keyboard->setBounds({0, 0}, {800, 480});
    EXPECT_EQ(keyboard->height(), 228);
    EXPECT_EQ(keyboard->width(), 800);
}

// The scripted pointer events of one case: each step presses, moves, holds or releases
// on a key (by index), on a cell of the open bubble, or in the spacer's gap.
struct Step {
    uint32_t type;
    // The target is chosen in the order cell, gap, key: a cell of 0 or more wins over the other
    // two, and gap wins over key. The value -1 stands for unset.
    int32_t key = -1;
    int32_t cell = -1;
    bool gap = false;
};

struct PointerCase {
    const char* name;
    const os::Char* filter;  // null: no filter
    std::vector<Step> steps;
    Typed typed;             // by the last step
};

TEST_F(KeyboardTest, PointerCases)
{
    const uint32_t P = ControlEvent::Press, M = ControlEvent::Move, H = ControlEvent::LongPress,
                   R = ControlEvent::Release;
    // In the expected lists 1 goes with character keys and 3 with Backspace. Key 0 has the text
    // "aáà", so releasing on it types all three characters, while cell 1 of its bubble types only
    // the "á". With the filter "a" just one alternative is left, no bubble opens, and the hold
    // ends like a tap.
    const std::vector<PointerCase> cases = {
        {"tap", nullptr, {{P, 1}, {R, 1}}, {{1, "b"}}},
        {"disabled key", u"ac", {{P, 1}, {R, 1}}, {}},
        {"slide off into the gap", nullptr, {{P, 0}, {M, -1, -1, true}, {R, -1, -1, true}}, {}},
        {"slide onto the neighbour", nullptr, {{P, 0}, {M, 1}, {R, 1}}, {{1, "b"}}},
        {"hold, choose the second alternative", nullptr, {{P, 0}, {H, 0}, {M, -1, 1}, {R, -1, 1}},
         {{1, "\xc3\xa1"}}},
        {"hold, release on the key", nullptr, {{P, 0}, {H, 0}, {R, 0}}, {{1, "a\xc3\xa1\xc3\xa0"}}},
        {"hold, release outside", nullptr, {{P, 0}, {H, 0}, {R, -1, -1, true}}, {}},
        {"hold with a filter of one alternative opens nothing", u"a", {{P, 0}, {H, 0}, {R, 0}},
         {{1, "a\xc3\xa1\xc3\xa0"}}},
        {"backspace with text", nullptr, {{P, 3}, {R, 3}}, {{3, ""}}},
    };
    // The spacer has no cell of its own, so the point is taken between the right edge of Backspace
    // and the left edge of Enter, halfway down their row.
    const gfx::Point gapPoint = centreOf(gfx::Rect{keyboard->keyRect(3).maxX, keyboard->keyRect(3).minY,
                                                   keyboard->keyRect(5).minX, keyboard->keyRect(3).maxY});
    for (const PointerCase& c : cases) {
        SCOPED_TRACE(c.name);
        os::Vector<os::Char> filter;
        for (const os::Char* p = c.filter; p && *p; ++p)
            filter.push_back(*p);
        // Null and an empty filter are different things: null lifts the filter, an empty one lets
        // no character through. It is set for every case, so the filter of the case before never
        // carries over.
        keyboard->setAllowedCharacters(c.filter ? &filter : nullptr);
        Typed typed;
        for (const Step& s : c.steps) {
            // The index is unsigned, so -1 would turn into a huge number. The clamp to 0 gives a
            // harmless point, which the cell below replaces.
            gfx::Point p = s.gap ? gapPoint : centreOf(keyboard->keyRect(uint32_t(std::max(s.key, 0))));
            if (s.cell >= 0) {
                ASSERT_NE(keyboard->popup(), nullptr);
                p = centreOf(keyboard->popup()->cellRect(s.cell));
            }
            // Each step overwrites the result, so only what the last event typed is compared.
            typed = send(*keyboard, s.type, p);
        }
        EXPECT_EQ(typed, c.typed);
        // All cases run on the same keyboard. A key left pressed or a bubble left open would spoil
        // the next case, so both are checked after each one.
        EXPECT_EQ(keyboard->pressedKey(), -1);
        EXPECT_EQ(keyboard->popup(), nullptr);
    }
}

TEST_F(KeyboardTest, FilterStates)
{
    struct Case {
        const char* name;
        std::vector<os::Char> filter;
        // Needed beside the vector because an empty vector alone could mean either no filter or a
        // filter that allows nothing.
        bool none;
        bool canType;
        bool aEnabled;
        bool bEnabled;
    };
    // A NUL enables nothing by itself, and beside "b" it does no harm. The "à" is one of the
    // characters of key 0, so it enables that key and leaves "b" off.
    const std::vector<Case> cases = {
        {"no filter", {}, true, true, true, true},
        {"one NUL", {0}, false, false, false, false},
        {"empty", {}, false, false, false, false},
        {"an alternative enables its key", {u'\u00e0'}, false, true, true, false},
        {"two characters", {u'b', 0}, false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        os::Vector<os::Char> filter;
        for (os::Char ch : c.filter)
            filter.push_back(ch);
        keyboard->setAllowedCharacters(c.none ? nullptr : &filter);
        EXPECT_EQ(keyboard->canTypeAnything(), c.canType);
        EXPECT_EQ(keyboard->isKeyEnabled(0), c.aEnabled);
        EXPECT_EQ(keyboard->isKeyEnabled(1), c.bEnabled);
        // The function keys do not follow the filter; the spacer is never enabled.
        EXPECT_TRUE(keyboard->isKeyEnabled(3));
        EXPECT_FALSE(keyboard->isKeyEnabled(4));
    }
}

TEST_F(KeyboardTest, ControlCharactersAreRefusedWithAndWithoutFilter)
{
    os::Vector<os::Char> filter;
    // The filter names 9, 13 and 27 itself, so their refusal below shows that control characters
    // stay out even when a filter lists them. The "a" shows that the same filter does let
    // characters through.
    for (os::Char c : {os::Char(9), os::Char(13), os::Char(27), os::Char(u'a')})
        filter.push_back(c);
    for (bool filtered : {false, true}) {
        keyboard->setAllowedCharacters(filtered ? &filter : nullptr);
        for (os::Char c : {os::Char(13), os::Char(9), os::Char(27)})
            EXPECT_FALSE(keyboard->acceptsCharacter(c)) << int(c) << " filtered " << filtered;
        EXPECT_TRUE(keyboard->acceptsCharacter(u'a'));
    }
    keyboard->setAllowedCharacters(nullptr);
    EXPECT_FALSE(keyboard->acceptsCharacter(1));
}

TEST_F(KeyboardTest, HardwareCharacters)
{
    bool handled = false;
    EXPECT_EQ(typeChar(*keyboard, u'b', &handled), (Typed{{1, "b"}}));
    EXPECT_TRUE(handled);
    // A character of the key's text types the whole text, as the key would.
    EXPECT_EQ(typeChar(*keyboard, u'\u00e1'), (Typed{{1, "a\xc3\xa1\xc3\xa0"}}));
    // No key types "z": swallowed without a notification.
    handled = false;
    EXPECT_EQ(typeChar(*keyboard, u'z', &handled), Typed{});
    EXPECT_TRUE(handled);
    os::Vector<os::Char> filter;
    filter.push_back(u'c');
    keyboard->setAllowedCharacters(&filter);
    // The filter governs hardware characters as well as taps: "b" has a key but is refused, while
    // "c" is typed.
    EXPECT_EQ(typeChar(*keyboard, u'b'), Typed{});
    EXPECT_EQ(typeChar(*keyboard, u'c'), (Typed{{1, "c"}}));
}

TEST_F(KeyboardTest, BackspaceFollowsHasTextOnScreenAndFromTheHardwareKey)
{
    ui::ControlEvent key(ControlEvent::CommandKey);
    // Command 8 has the same result as a tap on the Backspace key, and it is also silenced once
    // the keyboard is told there is no text.
    key.command = 8;
    keyboard->handleEvent(key);
    EXPECT_EQ(typedBy(key), (Typed{{3, ""}}));
    keyboard->setHasText(false);
    EXPECT_FALSE(keyboard->isKeyEnabled(3));
    EXPECT_EQ(tap(*keyboard, 3), Typed{});
    ui::ControlEvent again(ControlEvent::CommandKey);
    again.command = 8;
    keyboard->handleEvent(again);
    EXPECT_EQ(typedBy(again), Typed{});
    keyboard->setEnterEnabled(false);
    EXPECT_FALSE(keyboard->isKeyEnabled(5));
    EXPECT_EQ(tap(*keyboard, 5), Typed{});
}

class CountingFeedback : public ui::PressFeedback {
public:
    void onControlPressed() override { ++count; }
    int count = 0;
};

TEST_F(KeyboardTest, ThePressHookRunsOncePerTypedKey)
{
    CountingFeedback feedback;
    ui::SoundControl::install(&feedback);
    tap(*keyboard, 2);
    ui::ControlEvent activate(ControlEvent::Activate);
    activate.feedbackGiven = 0;
    send(*keyboard, ControlEvent::Press, centreOf(keyboard->keyRect(2)));
    keyboard->handleEvent(activate);
    EXPECT_EQ(typedBy(activate), (Typed{{1, "c"}}));
    // The installed object is a local of this test, so it has to be withdrawn before it goes out
    // of scope.
    ui::SoundControl::withdraw(&feedback);
    // One call comes from the tap and one from the press followed by Activate. Each key counts
    // once although it took two events.
    EXPECT_EQ(feedback.count, 2);
}

TEST_F(KeyboardTest, AlternativesWiderThanTheScreenWrapIntoTwoRows)
{
    os::String many;
    for (os::Char c = u'a'; c <= u'k'; ++c)
        many.append(c);
    // The key is changed after the layout was given to the keyboard; the next long press already
    // opens the new alternatives.
    layout->key(0)->setText(many);
    layout->key(0)->setAlternatives(many);
    const gfx::Point key = centreOf(keyboard->keyRect(0));
    send(*keyboard, ControlEvent::Press, key);
    send(*keyboard, ControlEvent::LongPress, key);
    const ui::KeyAlternativesPopup* popup = keyboard->popup();
    ASSERT_NE(popup, nullptr);
    // The letters a to k are eleven, split into six and five. Cell 6 starts the second row under
    // cell 0, cell 10 is "k", and cell 11 is the blank place after it.
    EXPECT_EQ(popup->columns(), 6);
    const gfx::Rect first = popup->cellRect(0);
    const gfx::Rect seventh = popup->cellRect(6);
    EXPECT_EQ(seventh.minX, first.minX);
    EXPECT_GT(seventh.minY, first.minY);
    // The twelfth cell lies past the eleventh character and selects nothing.
    send(*keyboard, ControlEvent::Move, centreOf(popup->cellRect(11)));
    EXPECT_EQ(popup->selected(), -1);
    send(*keyboard, ControlEvent::Move, centreOf(popup->cellRect(10)));
    EXPECT_EQ(popup->selected(), 10);
    // The cell is read before the release is sent. The release closes the bubble, so popup must
    // not be used after this line.
    EXPECT_EQ(send(*keyboard, ControlEvent::Release, centreOf(popup->cellRect(10))), (Typed{{1, "k"}}));
}

TEST_F(KeyboardTest, TinyAndEmptyScreensLayOutAndPaintWithoutKeys)
{
    // 475 per mille of a side of 1 is less than half a pixel, and a side of 0 leaves nothing at
    // all. Layout, painting and touches have to get through both.
    for (int32_t side : {1, 0}) {
        SCOPED_TRACE(side);
        os::Screen::setSize(side, side);
        keyboard->setBounds({0, 0}, {side, side});
        keyboard->layout();
        // The canvas stays at least 1 x 1 even when the screen is 0 x 0.
        os::Canvas canvas(os::Canvas::format32, std::max(side, 1), std::max(side, 1));
        keyboard->paint(canvas);
        send(*keyboard, ControlEvent::Press, {0, 0});
        send(*keyboard, ControlEvent::LongPress, {0, 0});
        send(*keyboard, ControlEvent::Release, {0, 0});
        EXPECT_EQ(layout->currentSheet(), 0);
    }
}

TEST_F(KeyboardTest, WithoutLayoutKeysAndTouchesAreIgnored)
{
    keyboard->setLayout(nullptr);
    EXPECT_EQ(tap(*keyboard, 0), Typed{});
    // Starts as true, so the check shows that the keyboard leaves the character unhandled. With a
    // layout, even a character without a key counts as handled.
    bool handled = true;
    typeChar(*keyboard, u'a', &handled);
    EXPECT_FALSE(handled);
    os::Canvas canvas(os::Canvas::format32, 480, 800);
    keyboard->paint(canvas);
}

}  // namespace keyboardtest
