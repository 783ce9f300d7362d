/*
 * Draws the icon to the left of the caption on friends buttons whose background picture has one
 * state. layout() and paint() both take the inset from sideIconWidth(): layout() adds it to the
 * button's size, and paint() hands it to paintBackgroundAndCaption() and then draws the icon on
 * top. With an inset of 0 both keep to what the base class does.
 */
#include "screens/friends/IconButton.h"

#include "gfx/Canvas.h"
#include "skin/box/SkinBox.h"
#include "skin/images/SkinDrawing.h"
#include "ui/widgets/ImageControls.h"

#include <algorithm>

namespace friends {

namespace {

SkinBox pictureBox(ImageCache& cache, const ImageKey& key)
{
    SkinBox box(ImageSize{1, 1});
    imageKeyBox(cache, box, key, {1, 1});
    return box;
}

}  // namespace

int32_t sideIconWidth(ImageCache& cache, const SkinBox& background, const ImageKey& icon)
{
    if (background.stateCount > 1)
        return 0;
    const int32_t width = pictureBox(cache, icon).naturalWidth;
    // An icon 24 wide gives 24 + 8 = 32. A picture without a width gives 0, so the caption is not
    // pushed aside by a lone gap.
    return width > 0 ? width + iconGap : 0;
}

int32_t IconButton::sideIconWidth(const SkinBox& background, const ImageKey& icon) const
{
    return caption().length() == 0 ? 0 : friends::sideIconWidth(cache(), background, icon);
}

void IconButton::layout()
{
    ui::IconButton::layout();
    const ImageKey* icon = iconForState(Normal);
    const uint32_t bits = getAlignment();
    if (!icon || (bits & ui::Align::FillBoth) == ui::Align::FillBoth)
        return;
    SkinBox box;
    getBackgroundImage(box);
    const int32_t inset = sideIconWidth(box, *icon);
    if (inset == 0)
        return;
    ui::ControlSize s = size();
    // A filled direction keeps the size it has: with FillWidth alone just the height can grow, and
    // with both set layout() has already returned.
    if (!(bits & ui::Align::FillWidth))
        s.width += inset;
    if (!(bits & ui::Align::FillHeight))
        s.height = std::max(s.height, pictureBox(cache(), *icon).naturalHeight + box.verticalPadding(0));
    setSizeDirectly(s);
}

void IconButton::paint(os::Canvas& canvas)
{
    SkinBox box;
    getBackgroundImage(box);
    const ImageKey* icon = iconForState(visualState());
    const int32_t inset = icon ? sideIconWidth(box, *icon) : 0;
    if (inset == 0) {
        ui::IconButton::paint(canvas);
        return;
    }
    paintBackgroundAndCaption(canvas, box, inset);
    // At the left of the content area, in the middle of its height.
    gfx::Rect content = getRect();
    box.applyPadding(content, 0);
    const int32_t iconHeight = pictureBox(cache(), *icon).naturalHeight;
    ui::drawPicture(cache(), canvas, *icon, {content.minX, content.minY + (content.height() - iconHeight) / 2});
}

}  // namespace friends
