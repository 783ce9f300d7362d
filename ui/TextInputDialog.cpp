#include "ui/TextInputDialog.h"

#include <algorithm>

namespace ui {

KeyLayoutControl::KeyLayoutControl(Control* parent, int32_t layoutId)
    : Control(parent, Align::FillWidth)
    , m_layoutId(layoutId)
{
}

Control* createKeyboardLayout(Control* owner, int32_t layoutId)
{
    return new KeyLayoutControl(owner, layoutId);
}

TextInputDialog::TextInputDialog(const os::String& title, const os::String& text, uint32_t maximumLength, bool flag)
    : SoftKeyDialog(title, true, true, true)
    , m_maximumLength(maximumLength)
    , m_flag(flag)
{
    setText(text);
}

TextInputDialog::TextInputDialog(const os::String& title, const os::String& text, uint32_t, uint32_t maximumLength,
                                 Control* keyboard, bool flag)
    : TextInputDialog(title, text, maximumLength, flag)
{
    m_keyboard = keyboard;
    if (m_keyboard)
        Control::addChild(client(), m_keyboard);
}

void TextInputDialog::setText(const os::String& text)
{
    const uint32_t length = m_maximumLength == 0 ? text.length() : std::min(text.length(), m_maximumLength);
    m_text = os::String(text.c_str(), length);
}

KeyboardTextInputDialog::KeyboardTextInputDialog(const os::String& title, const os::String& text,
                                                 uint32_t maximumLength, int32_t layoutId, bool flag, bool secondState)
    : TextInputDialog(title, text, maximumLength, flag)
    , m_layoutId(layoutId)
    , m_secondState(secondState)
{
}

}  // namespace ui
