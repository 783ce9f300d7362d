#include "screens/friends/SectionButton.h"

#include "gfx/Canvas.h"
#include "skin/SkinStyle.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "skin/text/TextPainter.h"
#include "ui/lists/RowDrawing.h"

#include <algorithm>

namespace friends {

namespace {

int32_t sectionClamp(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

bool pressedLook(uint32_t state)
{
    return state == ui::ImageButtonBase::Focused || state == ui::ImageButtonBase::Pressed ||
           state == ui::ImageButtonBase::Checked;
}

}  // namespace

SectionButton::SectionButton(ui::Control* parent, ImageCache& cache, const os::String& title,
                             const ImageKey& normal, const ImageKey& pressed, const ImageKey& disabled)
    : SectionButton(parent, cache, title, normal, pressed, disabled, normal, pressed, disabled)
{
}

SectionButton::SectionButton(ui::Control* parent, ImageCache& cache, const os::String& title,
                             const ImageKey& normal1, const ImageKey& pressed1, const ImageKey& disabled1,
                             const ImageKey& normal2, const ImageKey& pressed2, const ImageKey& disabled2)
    : ImageButtonBase(parent, cache, namedImage(NamedImage::sm_dialog_button),
                      &namedImage(NamedImage::sm_dialog_button_p))
    , m_title(title)
    , m_pictures{normal1, pressed1, disabled1, normal2, pressed2, disabled2}
{
}

SectionButton::~SectionButton() = default;

const ImageKey& SectionButton::currentPicture() const
{
    const uint32_t set = m_value.isEmpty() ? 0 : 3;
    const uint32_t state = visualState();
    if (state == 0 || state == Normal)
        return m_pictures[set + SlotNormal];
    if (pressedLook(state))
        return m_pictures[set + SlotPressed];
    if (state == Disabled)
        return m_pictures[set + SlotDisabled];
    return m_pictures[SlotNormal];
}

const ImageKey& SectionButton::background() const
{
    return pressedLook(visualState()) && pressedImage() ? *pressedImage() : normalImage();
}

void SectionButton::backgroundBox(SkinBox& box, int32_t width, int32_t height) const
{
    box = SkinBox(ImageSize{1, 1});
    imageKeyBox(cache(), box, background(), {std::max(width, 1), std::max(height, 1)});
}

void SectionButton::layoutCaption(os::Canvas& canvas, gfx::Rect& rect, bool measure) const
{
    SkinBox box;
    backgroundBox(box, rect.width(), rect.height());
    gfx::Rect text = rect;
    box.applyPadding(text, 0);
    ui::drawTitleDetail(canvas, text, measure, m_title, m_caption, box);
    if (!measure)
        return;
    rect.maxY = sectionClamp(int64_t(rect.minY) + box.verticalPadding(0) + std::max(text.height(), 0));
}

void SectionButton::setBounds(gfx::Point origin, ui::ControlSize size)
{
    SkinBox icon(ImageSize{1, 1});
    imageKeyBox(cache(), icon, m_pictures[SlotNormal], {1, 1});
    const int32_t iconHeight = icon.naturalHeight;

    gfx::Rect measured{origin.x, origin.y, sectionClamp(int64_t(origin.x) + size.width),
                       sectionClamp(int64_t(origin.y) + size.height)};
    layoutCaption(measuringCanvas(), measured, true);
    SkinBox box;
    backgroundBox(box, size.width, size.height);

    const int64_t textHeight = int64_t(measured.maxY) - measured.minY;
    const int64_t iconOuter = int64_t(iconHeight) + box.verticalPadding(0);
    ui::ControlSize final{std::max(size.width, 0), sectionClamp(std::max(textHeight, iconOuter))};
    Control::setBounds(origin, final);
}

void SectionButton::paint(os::Canvas& canvas)
{
    gfx::Rect rect = getRect();
    ImageKey back = background();
    back.effect = isDisabled() ? ImageKey::Effect::Grey : ImageKey::Effect::None;
    drawImageKeyInRect(cache(), canvas, rect, back, 255);
    layoutCaption(canvas, rect, false);
    SkinBox box;
    backgroundBox(box, rect.width(), rect.height());
    // The icon lies in the background's second state where the picture has one, else in
    // its only state, as on the other icon buttons.
    const uint32_t state = box.stateCount > 1 ? 1 : 0;
    drawBoxStateImage(cache(), canvas, rect, box, currentPicture(), state, 255);
    paintValue(canvas, rect, box);
}

void SectionButton::paintValue(os::Canvas& canvas, const gfx::Rect& rect, const SkinBox& background) const
{
    if (m_value.isEmpty())
        return;
    gfx::Rect area = rect;
    background.applyPadding(area, background.stateCount > 1 ? 1 : 0);
    const ImageKey& picture = currentPicture();
    SkinBox icon(ImageSize{1, 1});
    imageKeyBox(cache(), icon, picture, {1, 1});
    // Only a picture with a content area of its own has room for the value.
    if (icon.stateMode == SkinBox::StateModeNone || icon.stateCount == 0)
        return;
    gfx::Point at;
    alignInRect(at, area, {icon.naturalWidth, icon.naturalHeight}, background.alignment);
    gfx::Rect valueRect{at.x, at.y, sectionClamp(int64_t(at.x) + icon.naturalWidth),
                        sectionClamp(int64_t(at.y) + icon.naturalHeight)};
    icon.applyPadding(valueRect, 0);
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (!style || style->fontCount() == 0)
        return;
    Font* font = style->font(valueFont);
    if (!font)
        return;
    const SkinBoxColours& colours = background.colours[0];
    font->drawTextInRect(canvas, m_value.c_str(), m_value.length(), valueRect, background.textAlignFlags() + 32,
                         colours.corner, colours.column, colours.row);
}

}  // namespace friends
