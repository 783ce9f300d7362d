/*
 * Puts keyboard tests on a fixed footing and turns what a keyboard answers into values that
 * compare with ==. The catalogue, the settings and the screen size are process-wide, so SetUp
 * writes them before a test and TearDown puts back the catalogue, the current language and the
 * size. A test finds a key by kind, taps the centre of its rectangle, and the event that the
 * control filled in comes back as a list of kind and UTF-8 text.
 */
#pragma once

// The built-in skin on a screen of a chosen size, an emptied layout catalogue, default
// keyboard settings, and helpers that drive a keyboard with pointer and key events.

#include "os/sys/Screen.h"
#include "tests/ui/SkinFixture.h"
#include "ui/controls/Control.h"
#include "ui/controls/ControlEvent.h"
#include "ui/keyboard/Keyboard.h"
#include "ui/keyboard/KeyboardLayoutCatalogue.h"
#include "ui/settings/Settings.h"

#include <string>
#include <utility>
#include <vector>

namespace keyboardtest {

// The kind and the text (UTF-8) of every key notification of an event.
using Typed = std::vector<std::pair<int32_t, std::string>>;

// Encodes one 16-bit unit at a time into one, two or three bytes. U+0449 takes the middle branch:
// 0x449 >> 6 is 0x11, giving 0xD1, and the low six bits are 0x09, giving 0x89.
inline std::string utf8Of(const os::String& s)
{
    std::string out;
    for (uint32_t i = 0; i < s.length(); ++i) {
        const uint32_t c = s.c_str()[i];
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The notification's code is checked before the cast, since the code is what tells that the object
// is a KeyNotification. Other notifications are skipped and the order is kept.
inline Typed typedBy(const ui::ControlEvent& event)
{
    Typed out;
    for (const os::OwnedPtr<ui::ControlNotification>& n : event.notifications)
        if (n->code == ui::KeyNotification::code) {
            const auto* k = static_cast<const ui::KeyNotification*>(n.get());
            out.push_back({k->kind, utf8Of(k->text)});
        }
    return out;
}

inline gfx::Point centreOf(const gfx::Rect& r)
{
    return {(r.minX + r.maxX) / 2, (r.minY + r.maxY) / 2};
}

class KeyboardFixture : public BuiltInSkinFixture {
protected:
    void SetUp() override
    {
        // The size is set before the base SetUp runs, so the skin is set up on a screen that is
        // already 480 by 800.
        os::Screen::setSize(480, 800);
        BuiltInSkinFixture::SetUp();
        ui::KeyboardLayoutCatalogue::instance().reset();
        ::Settings& settings = ::Settings::instance();
        settings.KbrdCurrentLang.set(0);
        settings.KbrdLangs.set(os::String(u"0409 0419"));
        settings.KbrdSearchLangs.set(os::String(u"0409 0419"));
        settings.KbrdSheetSwitch.set(os::String(u"Qwerty v3"));
        settings.KbrdSearchSheetSwitch.set(os::String(u"Qwerty v3"));
        settings.SystemLanguage.set(0x0409);
    }
    void TearDown() override
    {
        ui::KeyboardLayoutCatalogue::instance().reset();
        ::Settings::instance().KbrdCurrentLang.set(0);
        BuiltInSkinFixture::TearDown();
        os::Screen::setSize(480, 800);
    }

    static Typed send(ui::Control& control, uint32_t type, gfx::Point point = {})
    {
        ui::ControlEvent event(type, point);
        // A Move event needs its position in currentPoint as well as in the constructor's point.
        if (type == ui::ControlEvent::Move)
            event.currentPoint = point;
        event.feedbackGiven = 0;
        control.handleEvent(event);
        return typedBy(event);
    }
    static Typed typeChar(ui::Control& control, os::Char c, bool* handled = nullptr)
    {
        ui::ControlEvent event(ui::ControlEvent::Key);
        event.key = c;
        control.handleEvent(event);
        if (handled)
            *handled = event.handled != 0;
        return typedBy(event);
    }
    // A press and a release on the key.
    static Typed tap(ui::Keyboard& keyboard, uint32_t index)
    {
        // Both events use a point worked out before the press. Only the notifications of the
        // release are returned; those of the press are dropped.
        const gfx::Point p = centreOf(keyboard.keyRect(index));
        send(keyboard, ui::ControlEvent::Press, p);
        return send(keyboard, ui::ControlEvent::Release, p);
    }
    // The first key of the keyboard's layout with that kind and, when given, whose text
    // starts with that character.
    static int32_t findKey(const ui::Keyboard& keyboard, int32_t kind, const char16_t* text = nullptr)
    {
        // Without a layout, or without a match, the result is -1, so check it before casting to an
        // index. The text is tested for emptiness before its first character is read.
        ui::KeyboardLayout* layout = keyboard.currentLayout();
        for (uint32_t i = 0; layout && i < layout->keyCount(); ++i)
            if (layout->key(i)->kind() == kind && (!text || (!layout->key(i)->text().isEmpty() && layout->key(i)->text().c_str()[0] == text[0])))
                return int32_t(i);
        return -1;
    }

    // The parentless root under which the tests create their keyboards. As a member it outlives
    // TearDown and goes with the fixture object.
    ui::Control top{nullptr, 0};
};

}  // namespace keyboardtest
