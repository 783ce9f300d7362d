/*
 * Draws type icons and style samples for list rows from the current skin style. The style is
 * fetched anew for each call and held by a counted reference while in use; without one, sizes are
 * zero and drawing answers false. drawObjectIcon sends kind 0 to drawTypeIcon and kinds 1 to 3 to
 * the style sample.
 */
#include "app/AppListIcons.h"

#include "gfx/Canvas.h"
#include "render/painter/AreaStyles.h"
#include "render/style/StyleLookups.h"
#include "render/view/MapView.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/CachedImage.h"

Size AppListIcons::primaryIconSize()
{
    const os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style ? Size{style->primaryIconSize.width, style->primaryIconSize.height} : Size{};
}

Size AppListIcons::secondaryIconSize()
{
    const os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style ? Size{style->secondaryIconSize.width, style->secondaryIconSize.height} : Size{};
}

bool AppListIcons::drawListIcon(const ListIconKey&, os::Canvas&, int32_t, int32_t, int32_t, int32_t)
{
    return false;
}

bool AppListIcons::drawTypeIcon(os::Canvas& canvas, int32_t x, int32_t y, uint16_t type)
{
    const os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (!style)
        return false;
    // An index left at -1 means no picture. One of the two is enough to go on; with neither,
    // nothing is drawn.
    int32_t first = -1, second = -1;
    pointTypeImages(*style, type, first, second);
    if (first < 0 && second < 0)
        return false;
    ImageRef picture;
    m_skin.poiImage(picture, first, second, nullptr);
    const os::Canvas* source = picture.canvas();
    // The skin may yield no usable picture even for a known index, so the canvas is checked before
    // its bitmap is taken.
    if (!source || !source->isValid())
        return false;
    source->bitmap().drawTo(canvas, gfx::Point{x, y}, 255, true);
    return true;
}

bool AppListIcons::drawObjectIcon(os::Canvas& canvas, int32_t kind, uint16_t type, int32_t x, int32_t y, int32_t width,
                                  int32_t height)
{
    // Kind 0 is drawn at x, y without regard to width and height, so an empty box does not stop it
    // as it does the other kinds.
    if (kind == 0)
        return drawTypeIcon(canvas, x, y, type);
    const os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (!style || width <= 0 || height <= 0 || kind < 0 || kind > 3)
        return false;
    // The cast to unsigned is sound because the check above has left only kinds 1, 2 and 3.
    return render::drawTypeSample(*style, globalMapView(), canvas, uint32_t(kind), type, x, y, width, height);
}
