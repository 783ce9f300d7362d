/*
 * Lets the user type or paste a latitude and a longitude and hands them out as folded degrees, map
 * units or formatted text. Key presses come back as notifications through handleEvent, which
 * applies them to m_currentEdit. switchField moves that pointer and flips the keyboard's two-state
 * key together, so neither may be changed alone. Pasted, set and returned texts are written by the
 * one installed CoordinateFormat, and the dialog wraps the entry and places its keyboard ahead of
 * the dialog's own buttons.
 */
#include "ui/keyboard/CoordinateEntry.h"

#include "os/sys/Clipboard.h"
#include "os/text/TextRange.h"
#include "os/text/Translator.h"
#include "render/view/MapUnits.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/LabeledEdit.h"
#include "ui/forms/TextEdit.h"
#include "ui/keyboard/MultiLayoutKeyboard.h"
#include "ui/layout/GridLayout.h"
#include "ui/widgets/DialogBackground.h"
#include "ui/widgets/ImageButtonBase.h"
#include "ui/widgets/Label.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

constexpr uint32_t fieldFont = 43;
constexpr uint32_t clipboardReadLimit = 256;

class DecimalDegrees : public CoordinateFormat {
public:
    // Six decimals whatever the value: 51.5 becomes 51.500000. The longest result for a folded
    // angle, -180.000000, has 11 characters and fits a field.
    os::String formatLatitude(float degrees) const override { return os::String::format(u"%.6f", double(degrees)); }
    os::String formatLongitude(float degrees) const override { return os::String::format(u"%.6f", double(degrees)); }
};

const DecimalDegrees decimalDegrees;
const CoordinateFormat* installedFormat = &decimalDegrees;

}  // namespace

const CoordinateFormat& CoordinateFormat::current()
{
    return *installedFormat;
}

void CoordinateFormat::install(const CoordinateFormat* format)
{
    // Only the pointer is kept, so an installed format has to outlive its use here.
    installedFormat = format ? format : &decimalDegrees;
}

bool pasteCoordinates(os::String& latitudeText, os::String& longitudeText)
{
    const os::String clip = os::Clipboard::instance().text();
    if (clip.isEmpty())
        return false;
    const os::String text(clip.c_str(), std::min(clip.length(), clipboardReadLimit));
    float longitude = 0.0f;
    float latitude = 0.0f;
    // The parser fills the longitude first, the reverse of this function's own parameters.
    if (!os::TextRange::parseCoordinates(text.c_str(), longitude, latitude))
        return false;
    if (!std::isfinite(longitude) || !std::isfinite(latitude))
        return false;
    // The values are written as parsed; folding into range happens later, when the fields are
    // read.
    latitudeText = CoordinateFormat::current().formatLatitude(latitude);
    longitudeText = CoordinateFormat::current().formatLongitude(longitude);
    return true;
}

double CoordinateEntry::readAngle(const os::String& text)
{
    if (text.isEmpty())
        return 0.0;
    float value = 0.0f;
    if (!os::TextRange::parseAngle(text.c_str(), text.c_str() + text.length(), nullptr, value) || !std::isfinite(value))
        return 0.0;
    return value;
}

// fmod keeps the sign of its argument and leaves a value between -180 and 180, so one correction
// is enough: 100 becomes -80, -100 becomes 80 and 270 becomes 90. The ends 90 and -90 stay as they
// are.
float CoordinateEntry::foldLatitude(double degrees)
{
    float v = float(std::fmod(degrees, 180.0));
    if (v > 90.0f)
        v -= 180.0f;
    if (v < -90.0f)
        v += 180.0f;
    return v;
}

// The same scheme with a full turn: 190 becomes -170, -200 becomes 160 and 540 becomes 180.
float CoordinateEntry::foldLongitude(double degrees)
{
    float v = float(std::fmod(degrees, 360.0));
    if (v > 180.0f)
        v -= 360.0f;
    if (v < -180.0f)
        v += 360.0f;
    return v;
}

CoordinateEntry::CoordinateEntry(Control* parent, ImageCache& cache, const os::String& latitudeText,
                                 const os::String& longitudeText, bool startInLongitude)
    : Control(parent, Align::FillBoth)
{
    new DialogBackground(this, cache, false);
    auto* grid = new GridLayout(this, 0, 0, Align::FillBoth);
    os::Translator& translator = os::Translator::instance();
    // Builds one row and hands its edit back through the reference. A text longer than the field's
    // limit loses its tail.
    auto makeRow = [&](const os::Char* caption, const os::String& text, TextEdit*& edit) {
        edit = new TextEdit(nullptr, cache, os::String(), TextEdit::SingleLine, 0, false, fieldFont, false,
                            &namedImage(NamedImage::np_editbox));
        edit->setMaximumLength(maximumFieldLength);
        edit->setText(os::String(text.c_str(), std::min<uint32_t>(text.length(), maximumFieldLength)));
        return new LabeledEdit(nullptr, cache, translator.translate(caption), edit);
    };
    m_latitudeRow = makeRow(u"Latitude", latitudeText, m_latitudeEdit);
    m_longitudeRow = makeRow(u"Longitude", longitudeText, m_longitudeEdit);
    // Both captions get the width of the wider one, so the two fields line up.
    const int32_t captionWidth = std::max(m_latitudeRow->label()->width(), m_longitudeRow->label()->width());
    m_latitudeRow->setLabelWidth(captionWidth);
    m_longitudeRow->setLabelWidth(captionWidth);
    m_pasteButton = new ImageButtonBase(nullptr, cache, namedImage(NamedImage::ds_clipboard_paste),
                                        &namedImage(NamedImage::ds_clipboard_paste_p));
    // A null control reserves an empty strip. The fields at (0, 1) and (0, 2) take 2 by 1 and the
    // paste button at (2, 1) takes 1 by 2, so it lies beside both.
    GridLayout::addChild(grid, nullptr, 0, 0, 3, 1);
    GridLayout::addChild(grid, m_latitudeRow, 0, 1, 2, 1);
    GridLayout::addChild(grid, m_longitudeRow, 0, 2, 2, 1);
    GridLayout::addChild(grid, m_pasteButton, 2, 1, 1, 2);
    GridLayout::addChild(grid, nullptr, 0, 3, 3, 1);
    m_keyboard = createKind3Keyboard(nullptr, cache);
    GridLayout::addChild(grid, m_keyboard, 0, 4, 3, 1);
    m_keyboard->setShowKeyHint(false);
    // Latitude has to be current first, since switchField toggles from it. Starting in longitude
    // goes through that call so that the keyboard's two-state key changes as well.
    m_currentEdit = m_latitudeEdit;
    m_currentEdit->setCaretAlways(true);
    updateHasText();
    if (startInLongitude)
        switchField();
}

// Tests the caret's position, not the text: with the caret before the first character, backspace
// has nothing to remove even in a filled field.
void CoordinateEntry::updateHasText()
{
    m_keyboard->setHasText(m_currentEdit->selectionEnd() != 0);
}

void CoordinateEntry::switchField()
{
    m_currentEdit->setCaretAlways(false);
    m_currentEdit->setCaret(m_currentEdit->selectionEnd());
    m_currentEdit = m_currentEdit == m_latitudeEdit ? m_longitudeEdit : m_latitudeEdit;
    m_keyboard->setKind20State(!m_keyboard->kind20State());
    m_currentEdit->setCaretAlways(true);
    updateHasText();
}

float CoordinateEntry::latitude() const
{
    return foldLatitude(readAngle(m_latitudeEdit->text()));
}

float CoordinateEntry::longitude() const
{
    return foldLongitude(readAngle(m_longitudeEdit->text()));
}

void CoordinateEntry::position(gfx::Point& point, os::String& text) const
{
    const float lat = latitude();
    const float lon = longitude();
    point = gfx::Point{degreesToMapUnits(lon), degreesToMapUnits(lat)};
    const CoordinateFormat& format = CoordinateFormat::current();
    text = os::String::format(u"%ls %ls", format.formatLatitude(lat), format.formatLongitude(lon));
}

void CoordinateEntry::setPosition(int32_t x, int32_t y)
{
    const CoordinateFormat& format = CoordinateFormat::current();
    m_longitudeEdit->setText(format.formatLongitude(float(mapUnitsToDegrees(x))));
    m_latitudeEdit->setText(format.formatLatitude(float(mapUnitsToDegrees(y))));
    updateHasText();
}

void CoordinateEntry::handleEvent(ControlEvent& event)
{
    Control::handleEvent(event);
    if (event.type == ControlEvent::Blink) {
        m_currentEdit->setCaretAlways(event.phase != 0);
        event.handled = 1;
    }
    const ControlNotification* n = event.handled ? event.lastNotification() : nullptr;
    if (!n)
        return;
    if (n->code == ControlNotification::clicked && n->sender == m_pasteButton) {
        os::String latitudeText;
        os::String longitudeText;
        if (pasteCoordinates(latitudeText, longitudeText)) {
            m_latitudeEdit->setText(latitudeText);
            m_longitudeEdit->setText(longitudeText);
        }
    } else if (n->code == TextEdit::tappedNotification && n->sender != m_currentEdit &&
               (n->sender == m_latitudeEdit || n->sender == m_longitudeEdit)) {
        switchField();
        event.notify(ControlNotification::focusGained, this);
    } else if (n->code == KeyNotification::code) {
        const auto* key = static_cast<const KeyNotification*>(n);
        switch (key->kind) {
        case KeyKind::character:
            // One notification inserts one character, the first of the key's text.
            if (!key->text.isEmpty())
                m_currentEdit->insertChar(key->text.c_str()[0]);
            break;
        case KeyKind::backspace:
            m_currentEdit->deleteBack();
            break;
        case KeyKind::caretLeft:
            // Widened to 64 bits before the step, so a caret at 0 yields -1 instead of wrapping
            // round to a huge position.
            m_currentEdit->setCaret(int64_t(m_currentEdit->selectionEnd()) - 1);
            break;
        case KeyKind::caretRight:
            m_currentEdit->setCaret(int64_t(m_currentEdit->selectionEnd()) + 1);
            break;
        case KeyKind::twoState:
            switchField();
            event.notify(ControlNotification::focusGained, this);
            break;
        default:
            break;
        }
    }
    // Typing, deleting, pasting and switching can all move the caret, so backspace is judged again
    // after each notification.
    updateHasText();
}

CoordinateDialog::CoordinateDialog(const os::String& title, const os::String& latitudeText,
                                   const os::String& longitudeText, bool startInLongitude)
    : SoftKeyDialog(title, !title.isEmpty(), true, true)
{
    m_entry = new CoordinateEntry(client(), cache(), latitudeText, longitudeText, startInLongitude);
}

// The keyboard takes the given position and the base class's buttons follow: for position 0 they
// start at 1. Focus is set once the keyboard is registered.
int32_t CoordinateDialog::registerButtons(int32_t position)
{
    registerFocusable(m_entry->keyboard(), position);
    const int32_t next = SoftKeyDialog::registerButtons(position + 1);
    setFocus(m_entry->keyboard());
    return next;
}

// Returns the folded value formatted anew, not the typed text: in the default format an entry of
// 100 comes back as -80.000000 and an unreadable one as 0.000000.
os::String CoordinateDialog::latitudeText() const
{
    return CoordinateFormat::current().formatLatitude(m_entry->latitude());
}

os::String CoordinateDialog::longitudeText() const
{
    return CoordinateFormat::current().formatLongitude(m_entry->longitude());
}

}  // namespace ui
