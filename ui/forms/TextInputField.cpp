/*
 * Three edits built on TextEdit that change how the text gets in or how it is drawn. Two of them
 * answer a click with a modal dialog, run through a virtual runDialog, store an accepted result
 * with setText and then send textChangedNotification if the field changed. The third keeps the
 * base's editing but paints a second text after the typed one, and goes back to the base painting
 * when the typed text leaves no room.
 */
#include "ui/forms/TextInputField.h"

#include "os/text/DateTime.h"
#include "os/text/Locale.h"
#include "skin/SkinStyle.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "skin/text/TextLayout.h"
#include "ui/Application.h"
#include "ui/forms/DateDialog.h"
#include "ui/TextInputDialog.h"
#include "ui/controls/ControlEvent.h"

#include <algorithm>

namespace ui {

namespace {

constexpr os::Char inputBullet = 0x2022;
constexpr uint32_t inputBulletCount = 7;

// With no application to run the dialog the answer is cancelled, so callers take the same path as
// for a user who backed out.
int32_t inputRunModal(Dialog& dialog)
{
    os::Application* application = os::Application::instance();
    if (!application)
        return Dialog::cancelled;
    application->runModal(&dialog);
    return dialog.dialogResult();
}

bool inputRightToLeft()
{
    os::Locale* locale = os::Locale::instance();
    return locale && locale->isRightToLeft();
}

}  // namespace

TextInputField::TextInputField(Control* parent, ImageCache& cache, const os::String& text, uint32_t mode,
                               int32_t heightOrLines, uint32_t inputKind, const os::String& title, uint32_t fontIndex,
                               const ImageKey* background)
    : TextEdit(parent, cache, text, mode, heightOrLines, false, fontIndex, false, background)
    , m_inputKind(inputKind)
    , m_title(title)
{
    if (inputKind == 1)
        setAlignment(getAlignment() | Align::FillHeight);
}

TextInputField::~TextInputField() = default;

os::String TextInputField::fileNameDisabledChars()
{
    return os::String(u"\\/?:*\"><|.");
}

// One character or twenty give the same seven bullets, so an offset in this string is no offset in
// m_text. An empty password stays empty.
os::String TextInputField::displayText() const
{
    if (m_text.length() == 0 || !m_password)
        return m_text;
    // The length of a password is not shown.
    const os::Char bullets[inputBulletCount] = {inputBullet, inputBullet, inputBullet, inputBullet,
                                                inputBullet, inputBullet, inputBullet};
    return os::String(bullets, inputBulletCount);
}

// The caller owns the dialog. Kinds without a case of their own, such as 1 and 4, take the
// default, which differs from kind 0 by the last argument.
TextInputDialog* TextInputField::createDialog() const
{
    const os::String current = text();
    const uint32_t limit = maximumLength();
    const bool selectAll = m_dialogFlag != 0;
    switch (m_inputKind) {
    case 0:
        return new KeyboardTextInputDialog(m_title, current, limit, 0, selectAll);
    case 2:
        return new LayoutKindTextInputDialog(m_title, current, limit, selectAll);
    case 3:
        return new KeyboardTextInputDialog(m_title, current, limit, 0xFFFF, selectAll);
    case 5:
        // The text keyboard without automatic capitals.
        return new TextInputDialog(m_title, current, false, limit, TextInputDialog::makeTextKeyboard, 0, selectAll);
    default:
        return new KeyboardTextInputDialog(m_title, current, limit, 0, selectAll, true);
    }
}

int32_t TextInputField::runDialog(Dialog& dialog)
{
    return inputRunModal(dialog);
}

// True means accepted with a text other than the current one; accepting the same text gives false,
// as cancelling does. No notification is sent from here, so a direct caller must send its own, as
// onClick does.
bool TextInputField::editInDialog()
{
    os::OwnedPtr<TextInputDialog> dialog(createDialog());
    dialog->setPasswordMode(isPassword());
    dialog->setHint(hint());
    if (m_disabledChars.length() != 0)
        dialog->setForbiddenCharacters(m_disabledChars);
    const bool accepted = runDialog(*dialog) == Dialog::accepted;
    if (accepted) {
        const os::String entered = dialog->text();
        if (entered == m_text)
            return false;
        setText(entered);
        return true;
    }
    // A password does not stay behind in the closed dialog.
    dialog->setText(os::String());
    return false;
}

void TextInputField::onClick(ControlEvent& event)
{
    TextEdit::onClick(event);
    if (editInDialog())
        event.notify(textChangedNotification, this);
}

DateField::DateField(Control* parent, ImageCache& cache, const os::String& title, uint32_t fontIndex,
                     const ImageKey* background, bool pickerFlag)
    : TextEdit(parent, cache, os::String(), SingleLine, 0, false, fontIndex, false, background)
    , m_title(title)
    , m_flag(pickerFlag)
{
}

// The clamp keeps the narrowing to uint8_t from wrapping, so 300 is stored as 255 and not as 44;
// it does not check the calendar. Without a locale the date is stored but the text becomes empty.
void DateField::setDate(int32_t day, int32_t month, int32_t year)
{
    m_day = uint8_t(std::clamp(day, 0, 255));
    m_month = uint8_t(std::clamp(month, 0, 255));
    m_year = year;
    os::String shown;
    os::Locale* locale = os::Locale::instance();
    if (locale)
        locale->formatDate(os::DateTime(year, month, day, 0, 0, 0, 0, true), shown, 0);
    setText(shown);
}

int32_t DateField::runDialog(Dialog& dialog)
{
    return inputRunModal(dialog);
}

void DateField::onClick(ControlEvent& event)
{
    event.handled = 1;
    DateDialog picker(m_title, m_day, m_month, m_year, m_flag != 0);
    if (runDialog(picker) != Dialog::accepted)
        return;
    // An equal date counts as unchanged only while a text is shown. With an empty text, as after
    // construction, accepting the stored date still goes on to setDate and notifies.
    if (picker.day() == m_day && picker.month() == m_month && picker.year() == m_year && text().length() != 0)
        return;
    setDate(picker.day(), picker.month(), picker.year());
    event.notify(textChangedNotification, this);
}

void SearchField::paint(os::Canvas& canvas)
{
    // Cleared first, so that both early returns below leave drewTrailingText answering false.
    m_drewTrailing = 0;
    const gfx::Rect content = contentRect();
    Font* f = font();
    if (content.maxX < content.minX || !f)
        return;
    const int64_t contentWidth = int64_t(content.maxX) - content.minX;
    TextLayout measuring;
    Size textSize{0, 0};
    const os::String shown = displayText();
    // Measured as one line: a text that wraps leaves no room for the trailing text.
    if (shown.length() != 0)
        measuring.measureRun(*f, shown.c_str(), shown.c_str() + shown.length(), textSize);
    const os::Char space = u' ';
    CharPosition spacePosition;
    f->charPositions(&space, &space, 1, &spacePosition);
    const int64_t textWidth = textSize.width;
    // The space is the gap before the trailing text. In a content width of 200, a text of 190 and
    // a space of 10 reach the limit and the base paints alone; with a text of 150 the trailing
    // text starts 160 from the left edge.
    if (textWidth + std::max(spacePosition.advance, 0) >= contentWidth) {
        TextEdit::paint(canvas);
        return;
    }
    if (background())
        drawImageKeyInRect(cache(), canvas, getRect(), *background(), 255);
    const int32_t lineHeight = f->lineHeight();
    uint32_t flags = inputRightToLeft() ? 2 : 0;
    gfx::Rect r = content;
    const int64_t contentHeight = int64_t(content.maxY) - content.minY;
    const bool centred = (box().alignment & SkinBox::AlignCentreY) != 0;
    if (centred) {
        // Centring cuts the rectangle down to the line: a content height of 50 and a line height
        // of 20 take 15 off the top and the bottom. A taller line leaves it unchanged.
        const int64_t inset = (contentHeight - lineHeight) / 2;
        if (inset > 0) {
            r.minY = int32_t(r.minY + inset);
            r.maxY = int32_t(r.maxY - inset);
        }
        flags |= 8;
    } else {
        flags |= box().alignment;
    }
    TextLayout painter;
    if (shown.length() != 0)
        drawTextDefault(painter, canvas, r, *f, textColour(), TextSpan{shown.c_str(), shown.c_str() + shown.length()},
                        flags);
    r.minX = int32_t(std::min<int64_t>(r.minX + textWidth + std::max(spacePosition.advance, 0), r.maxX));
    // The trailing text is not measured; it gets the width left after the typed text and the
    // space.
    if (m_trailing.length() != 0) {
        drawTextDefault(painter, canvas, r, *f, textColour(),
                        TextSpan{m_trailing.c_str(), m_trailing.c_str() + m_trailing.length()}, flags);
        m_drewTrailing = 1;
    }
    if (caretShown() && textWidth < contentWidth) {
        // Starts from content.minX because r.minX has already moved past the typed text and the
        // space.
        const int32_t x = int32_t(content.minX + textWidth);
        const int32_t height = centred ? int32_t(contentHeight) : lineHeight;
        drawCaret(canvas, x, content.minY, height, textColour());
    }
}

}  // namespace ui
