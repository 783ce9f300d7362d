/*
 * Draws the touchable pictures that lie on the map, turns finger events on them into one
 * notification, and draws the map's progress line. A press sets the pressed flag, painting picks
 * the picture by it, a release clears it, and a click passes the control along with
 * clickedNotification. The picture getters are virtual, so sizing and painting follow whatever
 * face a derived button answers with. Before a control is shown, the user's stored choice is asked
 * and can keep it hidden. The progress bar stands apart: it holds a text, a value and a shown
 * flag.
 */
#include "screens/map/MapControl.h"

#include "screens/map/MapControlKinds.h"
#include "skin/SkinStyle.h"
#include "skin/text/Font.h"

#include "gfx/Canvas.h"
#include "os/text/Translator.h"
#include "skin/images/CachedImage.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/ProgressBarDrawing.h"
#include "skin/box/SkinBox.h"
#include "skin/images/SkinDrawing.h"
#include "ui/controls/ControlEvent.h"
#include "ui/widgets/ImageControls.h"

#include <algorithm>

MapControl::MapControl(Control* parent, ImageCache& cache, Settings& settings, const ImageKey& normal,
                       const ImageKey& pressed)
    : Control(parent, ui::Align::Left | ui::Align::Top)
    , m_cache(cache)
    , m_settings(settings)
    , m_normalImage(normal)
    , m_pressedImage(pressed)
{
    // While this constructor runs, normalImage() resolves to this class's own version, so the
    // first size comes from m_normalImage even for a derived class that overrides the getter.
    sizeToPicture();
}

MapControl::~MapControl() = default;

void MapControl::sizeToPicture()
{
    setOriginAndSize(origin(), ui::pictureSize(m_cache, normalImage()));
}

// Only swaps the keys: the size stays that of the old picture until the control is sized again.
void MapControl::setNormalImage(const ImageKey& normal, const ImageKey& pressed)
{
    m_normalImage = normal;
    m_pressedImage = pressed;
}

bool MapControl::setHidden(bool hidden)
{
    // The user's choice on the map buttons page wins over what the screen asks.
    if (mapControlId() != -1 && !isMapControlEnabled(m_settings, mapControlId(), state()))
        hidden = true;
    if (!Control::setHidden(hidden))
        return false;
    // A control that comes back starts unpressed. One hidden in mid-press keeps taking events,
    // because otherwise its release would be ignored and the pressed state would stick.
    if (!hidden)
        m_pressed = false;
    else if (m_pressed)
        m_keepEventsWhileHidden = true;
    return true;
}

void MapControl::setDisabled(bool disabled)
{
    // Must run before the base call, as isDisabled() still gives the old state here. Only enabling
    // an already enabled control leaves a running press alone; the other three combinations end
    // it.
    if (disabled || isDisabled())
        m_pressed = false;
    Control::setDisabled(disabled);
}

bool MapControl::ignoresEvents(const ui::ControlEvent& event) const
{
    if (m_keepEventsWhileHidden)
        return false;
    return Control::ignoresEvents(event);
}

bool MapControl::acceptsFocus(const Control*) const
{
    return false;
}

bool MapControl::getPressArea(gfx::Rect& area) const
{
    // Grows the rectangle on all four sides: a control spanning 100 to 140 answers to 70 to 170.
    const gfx::Rect own = getRect();
    area = gfx::Rect{own.minX - pressMargin, own.minY - pressMargin, own.maxX + pressMargin, own.maxY + pressMargin};
    return true;
}

void MapControl::onClick(ui::ControlEvent& event)
{
    // A disabled control sends no notification, yet the click still counts as handled.
    if (!isDisabled())
        event.notify(clickedNotification, this);
    event.handled = 1;
}

void MapControl::onPress(ui::ControlEvent& event)
{
    // A new press on a visible control also ends the exemption that an earlier hide during a press
    // left behind.
    if (!isDisabled() && !isHidden()) {
        m_pressed = true;
        m_keepEventsWhileHidden = false;
    }
    event.handled = 1;
}

void MapControl::onRelease(ui::ControlEvent& event)
{
    m_pressed = false;
    m_keepEventsWhileHidden = false;
    event.handled = 1;
}

void MapControl::onLongPress(ui::ControlEvent& event)
{
    event.handled = 1;
}

void MapControl::onReservedEvent(ui::ControlEvent& event)
{
    event.handled = 1;
}

void MapControl::onAttached(Control* parent)
{
    Control::onAttached(parent);
    sizeToPicture();
}

void MapControl::paint(os::Canvas& canvas)
{
    ui::drawPicture(m_cache, canvas, isPressed() ? pressedImage() : normalImage(), origin());
}

void MapControl::activate() {}

MapButton::MapButton(Control* parent, ImageCache& cache, Settings& settings, const ImageKey& normal,
                     const ImageKey& pressed,
                     const ImageKey& disabled, const os::String& caption, uint32_t command, uint32_t fontNumber)
    : MapControl(parent, cache, settings, normal, pressed)
    , m_disabledImage(disabled)
    , m_caption(caption)
    , m_command(command)
    , m_fontNumber(fontNumber)
{
    // Replaces the full picture size set by the base constructor with the size of the picture's
    // body.
    MapButton::layout();
}

MapButton::~MapButton() = default;

void MapButton::layout()
{
    // With both fill bits the base class does the sizing. With one, the filled axis keeps its
    // current extent and the other follows the picture: a 48 by 40 body with FillWidth in a 320
    // wide button gives 320 by 40.
    const uint32_t alignment = getAlignment();
    if ((alignment & ui::Align::FillBoth) == ui::Align::FillBoth) {
        Control::layout();
        return;
    }
    // The picture is drawn through its stretch markers, so its natural size is the body
    // within the marker border.
    SkinBox box;
    imageKeyBox(cache(), box, normalImage(), ImageSize{1, 1});
    ui::ControlSize picture{std::max(box.naturalWidth, 0), std::max(box.naturalHeight, 0)};
    if (alignment & ui::Align::FillWidth)
        picture.width = width();
    if (alignment & ui::Align::FillHeight)
        picture.height = height();
    setSizeDirectly(picture);
}

void MapButton::onAttached(Control* parent)
{
    // The order matters: the base sizes the control to the whole picture, and layout then corrects
    // that to the body or the filled extent.
    MapControl::onAttached(parent);
    layout();
}

void MapButton::paint(os::Canvas& canvas)
{
    if (width() <= 0 || height() <= 0)
        return;
    const ImageKey& picture = isPressed() ? pressedImage() : normalImage();
    drawImageKeyInRect(cache(), canvas, getRect(), picture, 255);
    drawCaption(canvas, picture, caption());
}

void MapButton::drawCaption(os::Canvas& canvas, const ImageKey& picture, const os::String& text)
{
    if (text.isEmpty())
        return;
    const gfx::Rect rect = getRect();
    SkinBox box;
    imageKeyBox(cache(), box, picture, ImageSize{rect.maxX - rect.minX, rect.maxY - rect.minY});
    // A picture without content markers has no room for a caption.
    if (box.stateMode == SkinBox::StateModeNone)
        return;
    gfx::Rect area = rect;
    box.applyPadding(area, 0);
    // The reference held here keeps the style alive while its font draws. A font number past the
    // style's list, or padding that leaves no area, drops the caption but not the picture.
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (!style || m_fontNumber >= style->fontCount() || area.maxX <= area.minX || area.maxY <= area.minY)
        return;
    if (Font* font = style->font(m_fontNumber))
        font->drawTextInRect(canvas, text.c_str(), text.length(), area, box.alignment | captionTextFlag,
                             box.colours[0].corner, box.colours[0].row, box.colours[0].column);
}

const ImageKey& MapButton::normalImage() const
{
    // A disabled button without a disabled picture falls back to its ordinary one. pressedImage
    // follows the same rule, so a disabled button looks the same pressed or not.
    return isDisabled() && m_disabledImage.kind != ImageKey::Kind::None ? m_disabledImage : MapControl::normalImage();
}

const ImageKey& MapButton::pressedImage() const
{
    return isDisabled() && m_disabledImage.kind != ImageKey::Kind::None ? m_disabledImage : MapControl::pressedImage();
}

os::String MapButton::caption() const
{
    return m_caption.isEmpty() ? m_caption : os::Translator::instance().translate(m_caption.c_str());
}

AlternateFaceMapButton::AlternateFaceMapButton(Control* parent, ImageCache& cache, Settings& settings,
                                               const ImageKey& normal,
                                               const ImageKey& pressed, const os::String& caption, uint32_t command,
                                               uint32_t fontNumber, const ImageKey& secondNormal,
                                               const ImageKey& secondPressed, const os::String& secondCaption)
    : MapButton(parent, cache, settings, normal, pressed, ImageKey(), caption, command, fontNumber)
    , m_secondNormal(secondNormal)
    , m_secondPressed(secondPressed)
    , m_secondCaption(secondCaption)
{
}

AlternateFaceMapButton::~AlternateFaceMapButton() = default;

const ImageKey& AlternateFaceMapButton::normalImage() const
{
    // The second face does not consult the disabled picture. Flipping standardFace changes what
    // the next paint shows, but does not itself run layout.
    return standardFace ? MapButton::normalImage() : m_secondNormal;
}

const ImageKey& AlternateFaceMapButton::pressedImage() const
{
    return standardFace ? MapButton::pressedImage() : m_secondPressed;
}

os::String AlternateFaceMapButton::caption() const
{
    if (standardFace)
        return MapButton::caption();
    return os::Translator::instance().translate(m_secondCaption.c_str());
}

MapProgressBar::MapProgressBar(Control* parent, ImageCache& cache)
    : Control(parent, ui::Align::FillWidth)
    , m_cache(cache)
{
    setOriginAndSize(origin(), ui::ControlSize{0, ui::progressBarHeight(cache)});
    Control::setHidden(true);
}

MapProgressBar::~MapProgressBar() = default;

void MapProgressBar::reset(const os::String& caption)
{
    // After a reset the value is already 0 and shown, so setValue(0) answers false.
    m_text = caption;
    m_value = 0;
    m_shown = true;
}

bool MapProgressBar::setValue(int32_t value)
{
    value = std::clamp(value, 0, 100);
    // A hidden bar counts as changed even at the same value. A first setValue(120) stores 100 and
    // answers true; a following setValue(100) answers false.
    const bool changed = value != m_value || !m_shown;
    m_value = value;
    m_shown = true;
    return changed;
}

void MapProgressBar::setText(const os::String& text)
{
    m_text = text;
}

void MapProgressBar::hide()
{
    // Only the flag changes, here as in reset and setValue. The control's own hidden state, set in
    // the constructor, has to be switched by whoever reads isShownFlag().
    m_shown = false;
}

void MapProgressBar::layout()
{
    setSizeDirectly(ui::ControlSize{width(), ui::progressBarHeight(m_cache)});
}

void MapProgressBar::paint(os::Canvas& canvas)
{
    if (width() > 0 && height() > 0)
        ui::drawProgressBar(m_cache, canvas, getRect(), m_text, m_value / 100.0);
}
