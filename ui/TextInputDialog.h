#pragma once

#include "os/core/String.h"
#include "os/core/Vector.h"
#include "ui/screen/SoftKeyDialog.h"

#include <cstdint>

class ImageCache;

namespace ui {

class GridLayout;
class Keyboard;
class MaskedTextEdit;
class MultiLayoutKeyboard;

// The full-screen dialog that asks for a text: one field above the on-screen keyboard,
// "Cancel" and "Ok" in the title bar. The keyboard types into the field through its key
// notifications; the focus stays on the keyboard while the field's caret blinks. Built on
// the stack, shown modally; on answer 1 the caller reads text(). The field's text never
// reaches a log, so a password stays private.
class TextInputDialog : public SoftKeyDialog {
public:
    // The keyboard becomes part of the dialog (null: none).
    TextInputDialog(const os::String& title, const os::String& text, bool multiLine, uint32_t maximumLength,
                    Keyboard* keyboard, bool selectAll);
    ~TextInputDialog() override;

    os::String text() const;
    // Replaces the field's text (the caller's answer in tests and the toolkit field).
    void setText(const os::String& text);
    void setPasswordMode(bool password);
    void setHint(const os::String& hint);
    void setForbiddenCharacters(const os::String& characters);
    void setRequireText(bool require);

    bool isPasswordMode() const;
    const os::String& hint() const;
    const os::String& forbiddenCharacters() const { return m_forbidden; }
    uint32_t maximumLength() const { return m_maximumLength; }
    bool isMultiLine() const { return m_multiLine; }
    bool requiresText() const { return m_requireText; }
    MaskedTextEdit* field() const { return m_field; }
    Keyboard* keyboard() const { return m_keyboard; }

    void onNotify(Control* sender, const ControlNotification& notification) override;
    void beforeDispatch(ControlEvent& event) override;
    int32_t registerButtons(int32_t position) override;

    // Makes the dialog's keyboard, with the dialog's image cache, as a child of the owner.
    using KeyboardMaker = Keyboard* (*)(Control* owner, ImageCache& cache, uint16_t languageId);
    TextInputDialog(const os::String& title, const os::String& text, bool multiLine, uint32_t maximumLength,
                    KeyboardMaker makeKeyboard, uint16_t languageId, bool selectAll);
    // The text keyboard of the language (createTextKeyboard).
    static Keyboard* makeTextKeyboard(Control* owner, ImageCache& cache, uint16_t languageId);

protected:

    void applyForbiddenCharacters();
    void updateOkButton();
    void updateHasText();
    uint32_t caret() const;

private:
    void makeContent(const os::String& text, bool selectAll);

    GridLayout* m_grid = nullptr;
    MaskedTextEdit* m_field = nullptr;
    Keyboard* m_keyboard = nullptr;
    uint32_t m_maximumLength;
    bool m_multiLine;
    bool m_requireText = false;
    os::String m_forbidden;
};

// The text keyboard of a language, with capitals at the start of the text and of every
// sentence; its Enter keys type a line break only in the multi-line form.
class KeyboardTextInputDialog : public TextInputDialog {
public:
    KeyboardTextInputDialog(const os::String& title, const os::String& text, uint32_t maximumLength,
                            uint16_t languageId, bool selectAll, bool multiLine = false);

    void onNotify(Control* sender, const ControlNotification& notification) override;
    uint16_t languageId() const { return m_languageId; }
    MultiLayoutKeyboard* textKeyboard() const;

private:
    void updateShift();

    uint16_t m_languageId;
};

// A single-line entry on the keyboard of the layouts of kind 2, without the key hint.
class LayoutKindTextInputDialog : public TextInputDialog {
public:
    LayoutKindTextInputDialog(const os::String& title, const os::String& text, uint32_t maximumLength,
                              bool selectAll);
};

}  // namespace ui
