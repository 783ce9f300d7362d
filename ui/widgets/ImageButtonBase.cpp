/*
 * Press and release set a pressed flag, visualState combines it with the disabled, checked and
 * focus states into one state, and keyForState turns that state into the picture key that paint
 * draws. The size comes from the normal picture, whatever size a caller asks for. The blank button
 * reuses this path, ignores changes of its pictures and paints a bitmap over the middle.
 */
#include "ui/widgets/ImageButtonBase.h"

#include "gfx/Canvas.h"
#include "os/sys/ApplicationLink.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/controls/ControlEvent.h"
#include "ui/widgets/ImageControls.h"

namespace ui {

ImageButtonBase::ImageButtonBase(Control* parent, ImageCache& cache, const ImageKey& normal, const ImageKey* pressed)
    : ImageButtonBase(parent, cache, normal, pressed, nullptr)
{
}

ImageButtonBase::ImageButtonBase(Control* parent, ImageCache& cache, const ImageKey& normal, const ImageKey* pressed,
                                 const ImageKey* disabled)
    : Control(parent, 0)
    , m_cache(cache)
    , m_pressedImage(pressed)
    , m_disabledImage(disabled)
    , m_normalImage(normal)
{
    setOriginAndSize(origin(), pictureSize(cache, m_normalImage));
}

// The size asked for is ignored, and the picture is measured anew on each call.
void ImageButtonBase::setBounds(gfx::Point origin, ControlSize)
{
    Control::setBounds(origin, pictureSize(m_cache, m_normalImage));
}

bool ImageButtonBase::setHidden(bool hidden)
{
    bool changed = Control::setHidden(hidden);
    // A button hidden while held down may miss its release, so it must not come back looking
    // pressed.
    if (changed && !hidden)
        m_pressed = 0;
    return changed;
}

void ImageButtonBase::setDisabled(bool disabled)
{
    // This comparison has to come before the base call, which takes over the new value; a repeated
    // call with the same value leaves a press alone.
    if (disabled != isDisabled())
        m_pressed = 0;
    Control::setDisabled(disabled);
}

bool ImageButtonBase::acceptsFocus(const Control*) const
{
    return false;
}

void ImageButtonBase::onClick(ControlEvent& event)
{
    event.notify(ControlNotification::clicked, this);
    event.handled = 1;
}

void ImageButtonBase::onTap(ControlEvent&) {}

void ImageButtonBase::onPress(ControlEvent& event)
{
    m_pressed = 1;
    event.handled = 1;
}

void ImageButtonBase::onRelease(ControlEvent& event)
{
    m_pressed = 0;
    event.handled = 1;
}

void ImageButtonBase::onReservedEvent(ControlEvent& event)
{
    event.handled = 1;
}

// The flag alone is not enough: without a checked picture the button counts as unchecked.
bool ImageButtonBase::isChecked() const
{
    return m_checked && m_checkedImage;
}

void ImageButtonBase::setImages(const ImageKey& normal, const ImageKey* pressed, const ImageKey* disabled)
{
    m_normalImage = normal;
    m_pressedImage = pressed;
    m_disabledImage = disabled;
    // With the checked picture gone, isChecked() gives false until setCheckedImage supplies
    // another, even if the checked flag stays set.
    m_checkedImage = nullptr;
    m_pressed = 0;
}

void ImageButtonBase::setImages(const ImageKey& normal, const ImageKey* pressed)
{
    ImageButtonBase::setImages(normal, pressed, nullptr);
}

uint32_t ImageButtonBase::visualState() const
{
    // The order of the tests is the priority: disabled wins over checked, checked over pressed,
    // and pressed over focused. A checked button that is held down therefore keeps its checked
    // look.
    if (m_pressed && !isDisabled() && !isChecked())
        return Pressed;
    if (isDisabled())
        return Disabled;
    if (isChecked())
        return Checked;
    if (isFocused() && isHighlighted())
        return Focused;
    return Normal;
}

ImageKey ImageButtonBase::keyForState(uint32_t state) const
{
    ImageKey key = m_normalImage;
    // Only the fallback effect may apply to the normal picture, so an effect in the stored key is
    // dropped from the copy. A state's own picture is returned with its effect unchanged.
    key.effect = ImageKey::Effect::None;
    const ImageKey* own = nullptr;
    ImageKey::Effect fallback = ImageKey::Effect::None;
    switch (state) {
    // Focused and pressed share one picture and one fallback, so they look the same.
    case Focused:
    case Pressed:
        own = m_pressedImage;
        fallback = ImageKey::Effect::Boost;
        break;
    case Disabled:
        own = m_disabledImage;
        fallback = ImageKey::Effect::Grey;
        break;
    case Checked:
        own = m_checkedImage;
        fallback = ImageKey::Effect::Boost;
        break;
    default:
        return key;
    }
    if (own)
        return *own;
    key.effect = fallback;
    return key;
}

void ImageButtonBase::paint(os::Canvas& canvas)
{
    // Cleared in the stored key as well, so normalImage() shows no effect after a paint.
    m_normalImage.effect = ImageKey::Effect::None;
    drawPicture(m_cache, canvas, keyForState(visualState()), origin());
}

BlankButton::BlankButton(Control* parent, ImageCache& cache)
    : ImageButtonBase(parent, cache, namedImage(NamedImage::sm_blank), &namedImage(NamedImage::sm_blank_p))
{
}

BlankButton::~BlankButton() = default;

void BlankButton::setBitmap(const os::Bitmap& bitmap)
{
    // An invalid bitmap removes the present one and leaves the plain button.
    m_bitmap.reset(bitmap.isValid() ? new os::Canvas(bitmap) : nullptr);
    os::requestRedraw(false);
}

void BlankButton::paint(os::Canvas& canvas)
{
    ImageButtonBase::paint(canvas);
    if (!m_bitmap || !m_bitmap->isValid())
        return;
    // A bitmap larger than the button sticks out evenly on both sides: 60 pixels on a button 40
    // wide start 10 pixels left of it.
    int64_t x = origin().x + (int64_t(width()) - m_bitmap->width()) / 2;
    int64_t y = origin().y + (int64_t(height()) - m_bitmap->height()) / 2;
    m_bitmap->bitmap().drawTo(canvas, {int32_t(x), int32_t(y)}, 255, true);
}

// Both overloads need an empty override, because the two-argument base version calls the
// three-argument one by its qualified name and would get past an override of that one alone.
void BlankButton::setImages(const ImageKey&, const ImageKey*, const ImageKey*) {}
void BlankButton::setImages(const ImageKey&, const ImageKey*) {}

}  // namespace ui
