/*
 * Shows an on/off state by swapping the pair of pictures that the underlying button draws. The
 * constructor looks up four picture keys for the style, and m_on decides which two of them
 * applyState() hands to the button. A press notes whether it landed on the mark, and the moves
 * after it use that note to keep the finger or to let a drag go. A click flips the state through
 * setChecked() and then notifies.
 */
#include "ui/forms/CheckBox.h"

#include "skin/images/ImageNameRegistry.h"
#include "ui/controls/ControlEvent.h"

namespace ui {

namespace {

struct CheckBoxPictures {
    NamedImage off, offPressed, on, onPressed;
};

constexpr CheckBoxPictures checkBoxStyles[] = {
    {NamedImage::ds_checkbox_off, NamedImage::ds_checkbox_off_p, NamedImage::ds_checkbox_on,
     NamedImage::ds_checkbox_on_p},
    {NamedImage::ds_checkbox_classic_off, NamedImage::ds_checkbox_classic_off_p, NamedImage::ds_checkbox_classic_on,
     NamedImage::ds_checkbox_classic_on_p},
};

// The member pointer picks one of the style's four pictures. The constructor keeps the addresses
// of the keys returned here, so they must outlive the check box.
const ImageKey& checkBoxPicture(uint32_t style, NamedImage CheckBoxPictures::*which)
{
    // The table has two rows, so style 2 and above get the "none" key instead of reading past the
    // end.
    if (style >= sizeof checkBoxStyles / sizeof checkBoxStyles[0])
        return namedImage(NamedImage::none);
    return namedImage(checkBoxStyles[style].*which);
}

}  // namespace

CheckBox::CheckBox(Control* parent, ImageCache& cache, const os::String& caption, uint32_t style,
                   uint32_t fontIndex)
    : Button(parent, cache, caption, checkBoxPicture(style, &CheckBoxPictures::off),
             &checkBoxPicture(style, &CheckBoxPictures::offPressed), fontIndex)
    , m_off(&checkBoxPicture(style, &CheckBoxPictures::off))
    , m_offPressed(&checkBoxPicture(style, &CheckBoxPictures::offPressed))
    , m_onImage(&checkBoxPicture(style, &CheckBoxPictures::on))
    , m_onPressed(&checkBoxPicture(style, &CheckBoxPictures::onPressed))
{
    setAlignment(Align::FillWidth);
}

CheckBox::~CheckBox() = default;

void CheckBox::setChecked(bool checked)
{
    // Clicks come through this virtual too, so an override sees the user's toggles as well as the
    // program's.
    m_on = checked;
    applyState();
}

void CheckBox::applyState()
{
    setImages(m_on ? *m_onImage : *m_off, m_on ? m_onPressed : m_offPressed);
}

bool CheckBox::markOnRight() const
{
    SkinBox box;
    getBackgroundImage(box);
    return box.left(0) <= box.right(0);
}

void CheckBox::onPress(ControlEvent& event)
{
    SkinBox box;
    getBackgroundImage(box);
    const gfx::Rect r = getRect();
    // The side with the larger padding holds the mark, and a tie counts as right. With paddings 10
    // and 40 and a right edge at 300, a press counts as on the mark when x is above 260. The sums
    // are done in 64 bits so that extreme coordinates cannot wrap.
    const bool onMark = box.left(0) <= box.right(0) ? int64_t(event.point.x) > int64_t(r.maxX) - box.right(0)
                                                    : int64_t(event.point.x) < int64_t(r.minX) + box.left(0);
    // A style without pictures has no row to press.
    if (box.left(0) == 0 && box.right(0) == 0)
        return;
    m_pressOnMark = onMark;
    setPressedLook(true);
    event.handled = 1;
}

void CheckBox::onMove(ControlEvent& event)
{
    // A press that began on the mark keeps its moves even when the finger slides off it.
    if (m_pressOnMark && isPressed()) {
        event.handled = 1;
        return;
    }
    // A drag from the caption scrolls what lies behind; the row no longer looks pressed.
    if (event.currentPoint.x != event.point.x || event.currentPoint.y != event.point.y)
        setPressedLook(false);
}

void CheckBox::onRelease(ControlEvent& event)
{
    Button::onRelease(event);
}

void CheckBox::onClick(ControlEvent& event)
{
    setChecked(!m_on);
    // Sent after the change, so a listener that asks checked() gets the new state.
    event.notify(toggledNotification, this);
    event.handled = 1;
}

}  // namespace ui
