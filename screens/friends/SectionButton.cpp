/*
 * Draws a wide button from a background, an icon, a title over a caption and a short value inside
 * the icon, and fits its height to these parts. setBounds measures through the same layoutCaption
 * that paint draws with, so the reserved height agrees with the drawn text. The state count of the
 * background's box decides whether the icon lies in the background's second state or beside the
 * caption. Setting a caption or value only stores the text, so the bounds must be set again before
 * the height follows it.
 */
#include "screens/friends/SectionButton.h"

#include "screens/friends/IconButton.h"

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

// Sums are formed in 64 bits and cut to the 32-bit range here, so extreme coordinates stop at the
// limit instead of overflowing.
int32_t sectionClamp(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Focused and checked buttons look the same as pressed ones, for the icon as well as the
// background.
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
    // Index of the set's first picture. With a value present and the pressed look, the result is
    // slot 3 + 1 = 4, the second set's pressed picture.
    const uint32_t set = m_value.isEmpty() ? 0 : 3;
    const uint32_t state = visualState();
    if (state == 0 || state == Normal)
        return m_pictures[set + SlotNormal];
    if (pressedLook(state))
        return m_pictures[set + SlotPressed];
    if (state == Disabled)
        return m_pictures[set + SlotDisabled];
    // A state that none of the cases above covers gets the first set's normal picture, even when
    // there is a value.
    return m_pictures[SlotNormal];
}

const ImageKey& SectionButton::background() const
{
    // A button without a pressed image keeps its normal background in every state.
    return pressedLook(visualState()) && pressedImage() ? *pressedImage() : normalImage();
}

void SectionButton::backgroundBox(SkinBox& box, int32_t width, int32_t height) const
{
    // Sizes below 1 are raised to 1, because the rectangle may still be empty when the texts are
    // measured.
    box = SkinBox(ImageSize{1, 1});
    imageKeyBox(cache(), box, background(), {std::max(width, 1), std::max(height, 1)});
}

int32_t SectionButton::sideIconWidth(const SkinBox& background) const
{
    // Measured on the first set's normal picture whatever the state or value, so the caption does
    // not shift when the icon changes. The qualifier is needed: without it the name would find
    // this method and not the free function.
    return friends::sideIconWidth(cache(), background, m_pictures[SlotNormal]);
}

gfx::Rect SectionButton::iconRect(const gfx::Rect& rect, const SkinBox& background, const SkinBox& icon) const
{
    gfx::Rect area = rect;
    gfx::Point at;
    if (background.stateCount > 1) {
        background.applyPadding(area, 1);
        alignInRect(at, area, {icon.naturalWidth, icon.naturalHeight}, background.alignment);
    } else {
        // At the left of the content area, in the middle of its height.
        background.applyPadding(area, 0);
        // With a content area from 10 to 50 and an icon 20 high, the top is 10 + (40 - 20) / 2 =
        // 20. An icon higher than the area gets a negative offset and sticks out equally above and
        // below.
        at = {area.minX, sectionClamp(int64_t(area.minY) + (int64_t(area.height()) - icon.naturalHeight) / 2)};
    }
    return {at.x, at.y, sectionClamp(int64_t(at.x) + icon.naturalWidth),
            sectionClamp(int64_t(at.y) + icon.naturalHeight)};
}

void SectionButton::layoutCaption(os::Canvas& canvas, gfx::Rect& rect, bool measure) const
{
    SkinBox box;
    backgroundBox(box, rect.width(), rect.height());
    gfx::Rect text = rect;
    box.applyPadding(text, 0);
    // The left edge stops at the right one, so an icon wider than the content area leaves a text
    // width of zero, not a negative one.
    text.minX = sectionClamp(std::min<int64_t>(text.maxX, int64_t(text.minX) + sideIconWidth(box)));
    ui::drawTitleDetail(canvas, text, measure, m_title, m_caption, box);
    // Drawing leaves the caller's rectangle unchanged; paint relies on this when it places the
    // icon in the same rectangle afterwards.
    if (!measure)
        return;
    rect.maxY = sectionClamp(int64_t(rect.minY) + box.verticalPadding(0) + std::max(text.height(), 0));
}

// The width is kept, but the requested height only helps to choose the background box. The final
// height is the larger of the measured text and the icon, each with the vertical paddings: text
// needing 52 and an icon of 48 with paddings of 12 give max(52, 60) = 60.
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
    // A copy, since the effect is changed for this drawing only and the button's own key must stay
    // as it is.
    ImageKey back = background();
    back.effect = isDisabled() ? ImageKey::Effect::Grey : ImageKey::Effect::None;
    drawImageKeyInRect(cache(), canvas, rect, back, 255);
    layoutCaption(canvas, rect, false);
    SkinBox box;
    backgroundBox(box, rect.width(), rect.height());
    // The icon lies in the background's second state where the picture has one; a
    // background of one state gives it the left of its content area, beside the caption.
    if (box.stateCount > 1) {
        drawBoxStateImage(cache(), canvas, rect, box, currentPicture(), 1, 255);
    } else {
        SkinBox icon(ImageSize{1, 1});
        imageKeyBox(cache(), icon, currentPicture(), {1, 1});
        const gfx::Rect at = iconRect(rect, box, icon);
        drawImageKeyInRect(cache(), canvas, at, currentPicture(), 255);
    }
    // Comes last so that the value lies on top of the icon.
    paintValue(canvas, rect, box);
}

void SectionButton::paintValue(os::Canvas& canvas, const gfx::Rect& rect, const SkinBox& background) const
{
    if (m_value.isEmpty())
        return;
    const ImageKey& picture = currentPicture();
    SkinBox icon(ImageSize{1, 1});
    imageKeyBox(cache(), icon, picture, {1, 1});
    // Only a picture with a content area of its own has room for the value.
    if (icon.stateMode == SkinBox::StateModeNone || icon.stateCount == 0)
        return;
    // Uses the picture drawn now, not the first normal one, so the value follows the icon's real
    // place; the icon's own paddings then narrow it to the content area.
    gfx::Rect valueRect = iconRect(rect, background, icon);
    icon.applyPadding(valueRect, 0);
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (!style || style->fontCount() == 0)
        return;
    Font* font = style->font(valueFont);
    if (!font)
        return;
    const SkinBoxColours& colours = background.colours[0];
    font->drawTextInRect(canvas, m_value.c_str(), m_value.length(), valueRect, background.alignment | 32,
                         colours.corner, colours.column, colours.row);
}

}  // namespace friends
