#pragma once

#include "os/core/String.h"
#include "ui/screen/SoftKeyDialog.h"

#include <cstdint>

namespace ui {

// The on-screen keyboard of a key layout, as a text-input dialog holds it. This form keeps
// the layout id it was made for (0: the layout of the current keyboard language); the keys
// and their painting are the keyboard pages' own work.
class KeyLayoutControl : public Control {
public:
    KeyLayoutControl(Control* parent, int32_t layoutId);

    int32_t layoutId() const { return m_layoutId; }

private:
    int32_t m_layoutId;
};

// The keyboard control for a layout id, a child of the owner when one is given, else the
// caller's to place (a dialog takes it).
Control* createKeyboardLayout(Control* owner, int32_t layoutId);

// The Ok/Cancel dialog that asks for a text. This form keeps the text, its hint, the
// password flag and the characters the keyboard refuses; the edit field and the keyboard
// are the text-input pages' own work. Its answer is 1 when the user accepted.
class TextInputDialog : public SoftKeyDialog {
public:
    // With a keyboard from the layouts of group 2.
    TextInputDialog(const os::String& title, const os::String& text, uint32_t maximumLength, bool flag);
    // With the given keyboard (taken; may be null).
    TextInputDialog(const os::String& title, const os::String& text, uint32_t reserved, uint32_t maximumLength,
                    Control* keyboard, bool flag);

    void setDisabledChars(const os::String& characters) { m_disabledChars = characters; }
    void setHint(const os::String& hint) { m_hint = hint; }
    void setPassword(bool password) { m_password = password; }
    // Sets the text, cut to the maximum length.
    void setText(const os::String& text);
    void text(os::String& out) const { out = m_text; }

    const os::String& disabledChars() const { return m_disabledChars; }
    const os::String& hint() const { return m_hint; }
    bool isPassword() const { return m_password != 0; }
    uint32_t maximumLength() const { return m_maximumLength; }
    Control* keyboard() const { return m_keyboard; }

private:
    os::String m_text;
    os::String m_hint;
    os::String m_disabledChars;
    uint32_t m_maximumLength;
    uint8_t m_password = 0;
    uint8_t m_flag;
    Control* m_keyboard = nullptr;
};

// The full-screen text input whose keyboard starts in a given layout (0, or -1 for the
// default); secondState builds it with the keyboard's second state. Its answer is 1 when
// the user accepted.
class KeyboardTextInputDialog : public TextInputDialog {
public:
    KeyboardTextInputDialog(const os::String& title, const os::String& text, uint32_t maximumLength,
                            int32_t layoutId, bool flag, bool secondState = false);

    int32_t layoutId() const { return m_layoutId; }
    bool isSecondState() const { return m_secondState != 0; }

private:
    int32_t m_layoutId;
    uint8_t m_secondState;
};

}  // namespace ui
