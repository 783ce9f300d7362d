#include "screens/map/MapControl.h"

#include "os/text/Translator.h"
#include "skin/images/SkinDrawing.h"
#include "ui/controls/ControlEvent.h"
#include "ui/widgets/ImageControls.h"

MapControl::MapControl(Control* parent, ImageCache& cache, const ImageKey& normal, const ImageKey& pressed)
    : Control(parent, ui::Align::Left | ui::Align::Top)
    , m_cache(cache)
    , m_normalImage(normal)
    , m_pressedImage(pressed)
{
    sizeToPicture();
}

MapControl::~MapControl() = default;

void MapControl::sizeToPicture()
{
    setOriginAndSize(origin(), ui::pictureSize(m_cache, normalImage()));
}

void MapControl::setNormalImage(const ImageKey& normal, const ImageKey& pressed)
{
    m_normalImage = normal;
    m_pressedImage = pressed;
}

bool MapControl::setHidden(bool hidden)
{
    if (!Control::setHidden(hidden))
        return false;
    if (!hidden)
        m_pressed = false;
    else if (m_pressed)
        m_keepEventsWhileHidden = true;
    return true;
}

void MapControl::setDisabled(bool disabled)
{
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
    const gfx::Rect own = getRect();
    area = gfx::Rect{own.minX - pressMargin, own.minY - pressMargin, own.maxX + pressMargin, own.maxY + pressMargin};
    return true;
}

void MapControl::onClick(ui::ControlEvent& event)
{
    if (!isDisabled())
        event.notify(clickedNotification, this);
    event.handled = 1;
}

void MapControl::onPress(ui::ControlEvent& event)
{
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

MapButton::MapButton(Control* parent, ImageCache& cache, const ImageKey& normal, const ImageKey& pressed,
                     const ImageKey& disabled, const os::String& caption, uint32_t command, uint32_t fontNumber)
    : MapControl(parent, cache, normal, pressed)
    , m_disabledImage(disabled)
    , m_caption(caption)
    , m_command(command)
    , m_fontNumber(fontNumber)
{
    MapButton::layout();
}

MapButton::~MapButton() = default;

void MapButton::layout()
{
    const uint32_t alignment = getAlignment();
    if ((alignment & ui::Align::FillBoth) == ui::Align::FillBoth) {
        Control::layout();
        return;
    }
    ui::ControlSize picture = ui::pictureSize(cache(), normalImage());
    if (alignment & ui::Align::FillWidth)
        picture.width = width();
    if (alignment & ui::Align::FillHeight)
        picture.height = height();
    setSizeDirectly(picture);
}

void MapButton::paint(os::Canvas& canvas)
{
    if (width() <= 0 || height() <= 0)
        return;
    drawImageKeyInRect(cache(), canvas, getRect(), isPressed() ? pressedImage() : normalImage(), 255);
}

const ImageKey& MapButton::normalImage() const
{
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

AlternateFaceMapButton::AlternateFaceMapButton(Control* parent, ImageCache& cache, const ImageKey& normal,
                                               const ImageKey& pressed, const os::String& caption, uint32_t command,
                                               uint32_t fontNumber, const ImageKey& secondNormal,
                                               const ImageKey& secondPressed, const os::String& secondCaption)
    : MapButton(parent, cache, normal, pressed, ImageKey(), caption, command, fontNumber)
    , m_secondNormal(secondNormal)
    , m_secondPressed(secondPressed)
    , m_secondCaption(secondCaption)
{
}

AlternateFaceMapButton::~AlternateFaceMapButton() = default;

const ImageKey& AlternateFaceMapButton::normalImage() const
{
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
