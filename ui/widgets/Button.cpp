/*
 * Sizes and paints captioned buttons, with or without an icon, from the layout records of their
 * pictures. The visual state picks a background key; its record at the button's size gives the
 * area for caption and icon, while its record at natural size feeds the measuring. A new button
 * has only the size its padding needs, and the caption counts once layout calls measure. Painting
 * goes from background to caption to icon. Icon keys are held by address, so they have to outlive
 * the button.
 */
#include "ui/widgets/Button.h"

#include "gfx/Canvas.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "skin/text/TextLayout.h"

#include <algorithm>

namespace ui {

namespace {

// Reads the record at a size of 1 by 1, so the natural measures and the stretch flags come from
// the picture and not from a button's current size. The box is returned even if imageKeyBox
// reports failure.
SkinBox naturalBox(ImageCache& cache, const ImageKey& key)
{
    SkinBox box(ImageSize{1, 1});
    imageKeyBox(cache, box, key, {1, 1});
    return box;
}

// The outer size around empty content, that is, what the padding alone takes up.
ControlSize minimumOuterSize(ImageCache& cache, const ImageKey& key)
{
    SkinBox box = naturalBox(cache, key);
    SkinBox::Size s{0, 0};
    box.outerSize(s, 0);
    return {std::max(s.width, 0), std::max(s.height, 0)};
}

// Nothing is copied: the text must stay alive and unchanged while the span is in use.
TextSpan captionSpan(const os::String& text)
{
    const os::Char* begin = text.c_str();
    return {begin, begin + text.length()};
}

// Changes the height only. If padding takes half the height, a caption of 30 on a plate of 40 has
// room for 20; the height goes to 50, then 55, and closes in on 60.
void growToHoldCaption(ImageCache& cache, const ImageKey& background, int32_t textHeight, ControlSize& size)
{
    // The padding beyond a picture's corners stretches with it (a plate with a tall icon
    // area above its caption), so the room at a size is the stretched picture's: each
    // shortfall grows the height by itself until the caption fits. Bounded, since a plate
    // whose whole height is padding never makes room.
    for (int32_t step = 0; step < 64; ++step) {
        ImageKey stretched;
        ImageKey::initStretched(stretched, {size.width, size.height}, background, -1.0f, -1.0f);
        SkinBox box(ImageSize{size.width, size.height});
        // Without a record for the stretched picture the room is unknown, so the height reached so
        // far stays.
        if (!imageKeyBox(cache, box, stretched, {size.width, size.height}))
            return;
        gfx::Rect content{0, 0, size.width, size.height};
        box.applyPadding(content, 0);
        const int32_t room = content.maxY - content.minY;
        if (room >= textHeight)
            return;
        size.height += textHeight - room;
    }
}

}  // namespace

Button::Button(Control* parent, ImageCache& cache, const os::String& caption, const ImageKey& normal,
               const ImageKey* pressed, uint32_t fontIndex)
    : Button(parent, cache, caption, normal, pressed, nullptr, fontIndex)
{
}

Button::Button(Control* parent, ImageCache& cache, const os::String& caption, const ImageKey& normal,
               const ImageKey* pressed, const ImageKey* disabled, uint32_t fontIndex)
    : ImageButtonBase(parent, cache, normal, pressed, disabled)
    , m_fontIndex(fontIndex)
    , m_caption(caption)
{
    // Only a starting size; the caption is left out until layout measures it.
    setOriginAndSize(origin(), minimumOuterSize(cache, backgroundForState(visualState())));
}

// Defined here because TextLayout is only forward-declared in the header, and deleting the owned
// layout needs the full type.
Button::~Button() = default;

Button* Button::create(Control* parent, ImageCache& cache, const os::String& caption, const ImageKey& background,
                       const ImageKey* pressedBackground, const ImageKey& icon, const ImageKey* pressedIcon,
                       uint32_t fontIndex)
{
    // A stretchable icon takes the place of the background, and the background arguments are then
    // unused.
    if (naturalBox(cache, icon).stretchable != 0)
        return new Button(parent, cache, caption, icon, pressedIcon, fontIndex);
    return new IconButton(parent, cache, caption, background, pressedBackground, nullptr, &icon, pressedIcon, nullptr,
                          fontIndex);
}

Button* Button::create(Control* parent, ImageCache& cache, const os::String& caption, const ImageKey& background,
                       const ImageKey* pressedBackground, const ImageKey* disabledBackground, const ImageKey& icon,
                       const ImageKey* pressedIcon, const ImageKey* disabledIcon, uint32_t fontIndex)
{
    if (naturalBox(cache, icon).stretchable != 0)
        return new Button(parent, cache, caption, icon, pressedIcon, disabledIcon, fontIndex);
    return new IconButton(parent, cache, caption, background, pressedBackground, disabledBackground, &icon,
                          pressedIcon, disabledIcon, fontIndex);
}

// Starts from the picture's natural size and grows each side to what the caption with its padding
// needs. Without a style, a font or a caption the text counts as 0 by 0.
ControlSize Button::measure(ImageCache& cache, const ImageKey& background, const os::String& caption,
                            uint32_t fontIndex, bool wrap, int32_t availableWidth)
{
    SkinBox box = naturalBox(cache, background);
    ControlSize result{std::max(box.naturalWidth, 0), std::max(box.naturalHeight, 0)};
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    Font* font = style ? style->font(fontIndex) : nullptr;
    Size text{0, 0};
    if (font && caption.length() != 0) {
        TextPainter plain;
        // The size goes in as the limit and comes back as the measured text, so the largest values
        // leave the single line unrestricted.
        text = {INT32_MAX, INT32_MAX};
        plain.measure(captionSpan(caption), *font, text, box.alignment | TextFlags::oneLine);
        if (wrap && text.width > box.naturalWidth - box.horizontalPadding(0)) {
            TextLayout wrapping;
            // Wraps only if the single line is wider than the natural interior. With a natural
            // width of 100, padding of 20 and 160 available, a line of 150 exceeds 80 and is
            // wrapped at 140.
            text = {std::max(std::max(availableWidth, box.naturalWidth) - box.horizontalPadding(0), 0), 0};
            wrapping.measureExact(captionSpan(caption), *font, text, box.alignment);
        }
    }
    SkinBox::Size outer{text.width, text.height};
    box.outerSize(outer, 0);
    result.width = std::max(result.width, outer.width);
    result.height = std::max(result.height, outer.height);
    // A picture that cannot stretch in height gains no room from a taller button, so the growing
    // is left to stretchable ones.
    if ((box.stretchable & SkinBox::StretchY) && text.height > 0)
        growToHoldCaption(cache, background, text.height, result);
    return result;
}

// Names Control's version outright, which passes over any override in ImageButtonBase.
void Button::setBounds(gfx::Point origin, ControlSize size)
{
    Control::setBounds(origin, size);
}

void Button::layout()
{
    uint32_t bits = getAlignment();
    // Both bits have to be set; with only one, the other side still comes from the caption.
    if ((bits & Align::FillBoth) == Align::FillBoth) {
        Control::layout();
        return;
    }
    bool fillsWidth = bits & Align::FillWidth;
    // Wrapping needs a known width, so it is used only when the width is filled; otherwise the
    // button becomes as wide as its single line. The normal picture is measured in every state, so
    // a press does not change the size.
    ControlSize measured =
        measure(cache(), normalImage(), m_caption, m_fontIndex, fillsWidth, fillsWidth ? width() : 0);
    ControlSize s = size();
    if (!fillsWidth)
        s.width = measured.width;
    if (!(bits & Align::FillHeight))
        s.height = measured.height;
    setSizeDirectly(s);
}

bool Button::isChecked() const
{
    return checkedByte();
}

// Always yields a picture, falling back to the normal one. Focused shares the pressed picture;
// Checked tries its own, then the pressed, then the normal one.
const ImageKey& Button::backgroundForState(uint32_t state) const
{
    switch (state) {
    case Focused:
    case Pressed:
        return pressedImage() ? *pressedImage() : normalImage();
    case Disabled:
        return disabledImage() ? *disabledImage() : normalImage();
    case Checked:
        if (checkedImage())
            return *checkedImage();
        return pressedImage() ? *pressedImage() : normalImage();
    default:
        return normalImage();
    }
}

// The record depends on the current width and height, so a box fetched before a resize no longer
// fits the button.
void Button::getBackgroundImage(SkinBox& box) const
{
    const ImageKey& image = backgroundForState(visualState());
    ImageKey stretched;
    ImageKey::initStretched(stretched, {width(), height()}, image, -1.0f, -1.0f);
    // Set after initStretched so that the stretched key surely carries the effect of the picture
    // it was made from.
    stretched.effect = image.effect;
    box = SkinBox(ImageSize{width(), height()});
    imageKeyBox(cache(), box, stretched, {width(), height()});
}

void Button::paint(os::Canvas& canvas)
{
    SkinBox box;
    getBackgroundImage(box);
    paintBackgroundAndCaption(canvas, box, 0);
}

void Button::paintBackgroundAndCaption(os::Canvas& canvas, const SkinBox& box, int32_t captionInset)
{
    gfx::Rect rect = getRect();
    ImageKey key = backgroundForState(visualState());
    // key is a copy, so greying a disabled button leaves the stored picture key as it is.
    key.effect = isDisabled() ? ImageKey::Effect::Grey : ImageKey::Effect::None;
    drawImageKeyInRect(cache(), canvas, rect, key, 255);
    // The inset is held within the button: for a rect from 10 to 110, an inset of 30 starts the
    // caption area at 40, one of 150 at 110, which leaves no width, and a negative one at 10.
    rect.minX = std::min(rect.maxX, rect.minX + std::max(captionInset, 0));
    if (m_caption.length() != 0 && SkinStyle::current())
        drawBoxText(canvas, rect, box, m_caption, m_fontIndex, m_textLayout.get());
}

void Button::setTextLayout(TextLayout* layout)
{
    m_textLayout.reset(layout);
}

// Stores the icon pointers as given, without copying the keys; a null one means no icon in its
// states.
IconButton::IconButton(Control* parent, ImageCache& cache, const os::String& caption, const ImageKey& normal,
                       const ImageKey* pressed, const ImageKey* disabled, const ImageKey* icon,
                       const ImageKey* pressedIcon, const ImageKey* disabledIcon, uint32_t fontIndex)
    : Button(parent, cache, caption, normal, pressed, disabled, fontIndex)
    , m_icon(icon)
    , m_pressedIcon(pressedIcon)
    , m_disabledIcon(disabledIcon)
{
}

// Icons have no fallback as backgrounds do: without a pressed icon, a focused, pressed or checked
// button shows none.
const ImageKey* IconButton::iconForState(uint32_t state) const
{
    switch (state) {
    case Focused:
    case Pressed:
    case Checked:
        return m_pressedIcon;
    case Disabled:
        return m_disabledIcon;
    default:
        return m_icon;
    }
}

void IconButton::paint(os::Canvas& canvas)
{
    // Background and caption come first, so that the icon lies on top of them.
    Button::paint(canvas);
    const ImageKey* icon = iconForState(visualState());
    if (!icon)
        return;
    SkinBox box;
    getBackgroundImage(box);
    // The icon lies in the content area of the background's second state where it has one,
    // else of its only state. A picture with a marker border is placed by its own record,
    // a plain one as it is.
    uint32_t state = box.stateCount > 1 ? 1 : 0;
    if (naturalBox(cache(), *icon).stretchable != 0)
        drawBoxStateImage(cache(), canvas, getRect(), box, *icon, state, 255);
    else
        drawBoxStateBitmap(cache(), canvas, getRect(), box, *icon, state, 255);
}

// Replaces the icons only; the backgrounds are handed back to the base as they were. The keys
// passed in must outlive their use here, since their addresses are kept.
void IconButton::setImages(const ImageKey& icon, const ImageKey* pressedIcon, const ImageKey* disabledIcon)
{
    // A copy, so the base does not get a reference to the very key it may be replacing.
    ImageKey normal = normalImage();
    ImageButtonBase::setImages(normal, pressedImage(), disabledImage());
    m_icon = &icon;
    m_pressedIcon = pressedIcon;
    m_disabledIcon = disabledIcon;
}

// Clears the disabled icon and also hands the base a null disabled background, unlike the version
// with three icons.
void IconButton::setImages(const ImageKey& icon, const ImageKey* pressedIcon)
{
    ImageKey normal = normalImage();
    ImageButtonBase::setImages(normal, pressedImage(), nullptr);
    m_icon = &icon;
    m_pressedIcon = pressedIcon;
    m_disabledIcon = nullptr;
}

// Made without a parent, so the caller has to put it into the popup. The button may keep the
// addresses of the icon images, which relies on namedImage returning references that last.
Button* makePopupOkButton(ImageCache& cache, const os::String& caption)
{
    return Button::create(nullptr, cache, caption, namedImage(NamedImage::sm_popup_menu_button_left),
                          &namedImage(NamedImage::sm_popup_menu_button_left_p), namedImage(NamedImage::pm_ok_popup),
                          &namedImage(NamedImage::pm_ok_popup_p), popupButtonFont);
}

// Built like the Ok button but on the right-hand plate; neither has pictures for the disabled
// state, so a disabled one shows its normal plate greyed and, as an IconButton, no icon.
Button* makePopupCancelButton(ImageCache& cache, const os::String& caption)
{
    return Button::create(nullptr, cache, caption, namedImage(NamedImage::sm_popup_menu_button_right),
                          &namedImage(NamedImage::sm_popup_menu_button_right_p),
                          namedImage(NamedImage::pm_close_menu_popup), &namedImage(NamedImage::pm_close_menu_popup_p),
                          popupButtonFont);
}

}  // namespace ui
