/*
 * Builds a text entry from an edit field and an optional on-screen keyboard, and turns the
 * keyboard's notifications into edits of the field. After an edit the keyboard's has-text state
 * and the Ok button are brought back in line with the field. KeyboardTextInputDialog adds
 * automatic capitals: it lets the base handle a notification first, then reads the caret that this
 * left. In the base class the keyboard may be null and is tested before use.
 */
#include "ui/TextInputDialog.h"

#include "skin/images/ImageNameRegistry.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/MaskedTextEdit.h"
#include "ui/keyboard/MultiLayoutKeyboard.h"
#include "ui/layout/GridLayout.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ImagePanel.h"

#include <algorithm>
#include <climits>

namespace ui {

namespace {

constexpr uint32_t fieldFont = 43;

// Each code unit up to 0x20 counts as blank, control characters included, and so does an empty
// text. A no-break space (0xA0) counts as text.
bool isBlankOnly(const os::String& text)
{
    for (uint32_t i = 0; i < text.length(); ++i)
        if (text.c_str()[i] > 0x20)
            return false;
    return true;
}

}  // namespace

TextInputDialog::TextInputDialog(const os::String& title, const os::String& text, bool multiLine,
                                 uint32_t maximumLength, Keyboard* keyboard, bool selectAll)
    : SoftKeyDialog(title, true, true, true)
    , m_keyboard(keyboard)
    , m_maximumLength(maximumLength)
    , m_multiLine(multiLine)
{
    makeContent(text, selectAll);
}

TextInputDialog::TextInputDialog(const os::String& title, const os::String& text, bool multiLine,
                                 uint32_t maximumLength, KeyboardMaker makeKeyboard, uint16_t languageId,
                                 bool selectAll)
    : SoftKeyDialog(title, true, true, true)
    , m_maximumLength(maximumLength)
    , m_multiLine(multiLine)
{
    // The maker needs the dialog's own image cache, so it runs here, after the base is
    // constructed. The keyboard starts without a parent; makeContent puts it into the grid.
    m_keyboard = makeKeyboard(nullptr, cache(), languageId);
    makeContent(text, selectAll);
}

// Both constructors must have set m_keyboard, the maximum and the multi-line flag before this
// call, as it reads all of them.
void TextInputDialog::makeContent(const os::String& text, bool selectAll)
{
    m_grid = new GridLayout(client(), 0, 0, Align::FillBoth);
    auto* panel = new ImagePanel(nullptr, cache(), namedImage(NamedImage::np_text), true);
    m_field = new MaskedTextEdit(panel, cache(), os::String(), m_multiLine ? TextEdit::FillHeight : TextEdit::SingleLine,
                                 0, true, fieldFont, false, &namedImage(NamedImage::np_editbox));
    m_field->setAlignment(Align::FillWidth | (m_multiLine ? Align::FillHeight : 0));
    // The field takes a signed limit; a larger unsigned one becomes INT32_MAX instead of turning
    // negative.
    m_field->setMaximumLength(int32_t(std::min<uint32_t>(m_maximumLength, INT32_MAX)));
    // A text longer than the maximum is cut, as typing could not have made it.
    uint32_t length = text.length();
    if (m_maximumLength != 0 && length > m_maximumLength) {
        length = m_maximumLength;
        // The cut must not keep the first half of a surrogate pair alone. With a maximum of 5 and
        // a pair at indexes 4 and 5, index 4 holds the high half, so only 4 units are kept.
        if (text.c_str()[length - 1] >= 0xD800 && text.c_str()[length - 1] <= 0xDBFF)
            --length;
    }
    m_field->setText(os::String(text.c_str(), length));
    if (selectAll)
        m_field->setSelection(0, m_field->text().length());
    GridLayout::addChild(m_grid, panel, 0, m_multiLine ? 0 : 1);
    if (m_keyboard) {
        // A keyboard handed in may still belong to another control. Removing it there first also
        // clears it from that tree's focus chain and pressed record.
        if (m_keyboard->parent())
            Control::removeChild(m_keyboard->parent(), m_keyboard);
        GridLayout::addChild(m_grid, m_keyboard, 0, m_multiLine ? 1 : 3);
        // This has to follow setText and setSelection, because caret() reads the end of the
        // selection.
        m_keyboard->setHasText(caret() > 0);
        m_keyboard->setEnterEnabled(m_multiLine);
    }
}

TextInputDialog::~TextInputDialog() = default;

os::String TextInputDialog::text() const
{
    return m_field->text();
}

void TextInputDialog::setText(const os::String& text)
{
    m_field->setText(text);
    // No key notification accompanies a text set from code, so both states are refreshed by hand.
    updateHasText();
    updateOkButton();
}

void TextInputDialog::setPasswordMode(bool password)
{
    m_field->setPassword(password);
}

bool TextInputDialog::isPasswordMode() const
{
    return m_field->isPassword();
}

void TextInputDialog::setHint(const os::String& hint)
{
    m_field->setHint(hint);
}

const os::String& TextInputDialog::hint() const
{
    return m_field->hint();
}

void TextInputDialog::setForbiddenCharacters(const os::String& characters)
{
    m_forbidden = characters;
    applyForbiddenCharacters();
}

void TextInputDialog::setRequireText(bool require)
{
    m_requireText = require;
    updateOkButton();
}

// The end of the selection serves as the caret: with 2 to 5 selected the answer is 5.
uint32_t TextInputDialog::caret() const
{
    return m_field->selectionEnd();
}

// Looks up the key of each forbidden character on the current layout and disables it; characters
// without a key there are skipped. Only the layout in use is affected, which is why onNotify
// repeats this after a language, symbols or shift key.
void TextInputDialog::applyForbiddenCharacters()
{
    KeyboardLayout* layout = m_keyboard ? m_keyboard->currentLayout() : nullptr;
    if (!layout)
        return;
    for (uint32_t i = 0; i < m_forbidden.length(); ++i) {
        const int32_t index = layout->findKeyForChar(m_forbidden.c_str()[i]);
        if (index >= 0)
            m_keyboard->setKeyEnabled(uint32_t(index), false);
    }
}

void TextInputDialog::updateOkButton()
{
    if (!m_requireText || !rightButton())
        return;
    // Blanks alone do not satisfy a required text, so a field of two spaces keeps Ok disabled.
    rightButton()->setDisabled(isBlankOnly(m_field->text()));
}

void TextInputDialog::updateHasText()
{
    if (m_keyboard)
        m_keyboard->setHasText(caret() > 0);
}

// Gives the field the first position, the keyboard the next and the base's buttons those from
// position + 2, also when there is no keyboard. The focus is set last, since Control::setFocus
// refuses a control that is not in the chain yet.
int32_t TextInputDialog::registerButtons(int32_t position)
{
    registerFocusable(m_field, position);
    if (m_keyboard)
        registerFocusable(m_keyboard, position + 1);
    const int32_t next = SoftKeyDialog::registerButtons(position + 2);
    // The keys type into the field; the focus stays on the keyboard.
    if (m_keyboard)
        setFocus(m_keyboard);
    return next;
}

void TextInputDialog::beforeDispatch(ControlEvent& event)
{
    // With the focus on the keyboard the field is not the focused control, so its caret is
    // switched from here by the phase of the blink.
    if (event.type == ControlEvent::Blink)
        m_field->setCaretAlways(event.phase != 0);
    SoftKeyDialog::beforeDispatch(event);
}

void TextInputDialog::onNotify(Control* sender, const ControlNotification& notification)
{
    SoftKeyDialog::onNotify(sender, notification);
    if (notification.code == TextEdit::tappedNotification && sender == m_field) {
        // A tap can move the caret but does not change the text, so the Ok button needs no update.
        updateHasText();
        return;
    }
    if (notification.code != KeyNotification::code)
        return;
    const auto& key = static_cast<const KeyNotification&>(notification);
    switch (key.kind) {
    case KeyKind::character:
        if (!key.text.isEmpty())
            m_field->insertChar(key.text.c_str()[0]);
        break;
    case KeyKind::backspace:
        m_field->deleteBack();
        break;
    case KeyKind::enter:
        // In the single-line form enter types nothing; answering the dialog has a key kind of its
        // own, accept.
        if (m_multiLine)
            m_field->insertText(os::String(u"\r\n"));
        break;
    case KeyKind::caretLeft:
        // Widened before subtracting: at caret 0 the unsigned value would wrap to 4294967295,
        // while the field now gets -1.
        m_field->setCaret(int64_t(caret()) - 1);
        break;
    case KeyKind::caretRight:
        m_field->setCaret(int64_t(caret()) + 1);
        break;
    case KeyKind::accept:
        accept();
        return;
    case KeyKind::cancel:
        cancel();
        return;
    case KeyKind::tab:
        if (!m_multiLine)
            m_field->insertChar(u'\t');
        break;
    case KeyKind::nextLanguage:
    case KeyKind::symbols:
    case KeyKind::shift:
        applyForbiddenCharacters();
        break;
    default:
        break;
    }
    updateHasText();
    updateOkButton();
}

// The text keyboard of a language.

Keyboard* TextInputDialog::makeTextKeyboard(Control* owner, ImageCache& cache, uint16_t languageId)
{
    return createTextKeyboard(owner, cache, languageId);
}

namespace {

// The language is unused; the parameter is there to match KeyboardMaker.
Keyboard* makeKind2Keyboard(Control* owner, ImageCache& cache, uint16_t)
{
    return createKind2Keyboard(owner, cache);
}

}  // namespace

KeyboardTextInputDialog::KeyboardTextInputDialog(const os::String& title, const os::String& text,
                                                 uint32_t maximumLength, uint16_t languageId, bool selectAll,
                                                 bool multiLine)
    : TextInputDialog(title, text, multiLine, maximumLength, makeTextKeyboard, languageId, selectAll)
    , m_languageId(languageId)
{
    // Shift starts on even when the initial text is not empty; updateShift takes over with the
    // next key or tap on the field.
    textKeyboard()->setShift(true);
}

MultiLayoutKeyboard* KeyboardTextInputDialog::textKeyboard() const
{
    // The cast relies on makeTextKeyboard, which the constructor hands to the base, making a
    // MultiLayoutKeyboard.
    return static_cast<MultiLayoutKeyboard*>(keyboard());
}

// Chooses shift from the text before the caret. At 0 it is on; at 1 it is off, as no two-character
// sentence ending fits before it. Further on, only a full stop, exclamation mark or question mark
// followed by a space turns it on: "Hi. " with the caret at 4 does, "Hi." at 3 does not.
void KeyboardTextInputDialog::updateShift()
{
    MultiLayoutKeyboard* k = textKeyboard();
    if (!k)
        return;
    const uint32_t at = caret();
    if (at == 0) {
        k->setShift(true);
        return;
    }
    if (at == 1) {
        k->setShift(false);
        return;
    }
    const os::String before = text().substr(0, at);
    k->setShift(before.endsWith(os::String(u". ")) || before.endsWith(os::String(u"! ")) ||
                before.endsWith(os::String(u"? ")));
}

void KeyboardTextInputDialog::onNotify(Control* sender, const ControlNotification& notification)
{
    // The base has to run first, so that the typed character is in the field when updateShift
    // looks at it.
    TextInputDialog::onNotify(sender, notification);
    MultiLayoutKeyboard* k = textKeyboard();
    if (!k)
        return;
    if (notification.code == KeyNotification::code) {
        const auto& key = static_cast<const KeyNotification&>(notification);
        if (key.kind == KeyKind::character && !key.text.isEmpty() && key.text.c_str()[0] == u' ')
            k->setSymbols(false);
        // This goes by the order of KeyKind: a kind placed before nextLanguage updates shift,
        // while nextLanguage and those after it leave it alone.
        if (key.kind < KeyKind::nextLanguage)
            updateShift();
    } else if (notification.code == TextEdit::tappedNotification && sender == field()) {
        updateShift();
    }
}

LayoutKindTextInputDialog::LayoutKindTextInputDialog(const os::String& title, const os::String& text,
                                                     uint32_t maximumLength, bool selectAll)
    : TextInputDialog(title, text, false, maximumLength, makeKind2Keyboard, 0, selectAll)
{
    keyboard()->setShowKeyHint(false);
}

}  // namespace ui
