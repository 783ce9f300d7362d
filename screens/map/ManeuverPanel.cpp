/*
 * Paints the next manoeuvre on a skin plate: a junction picture or route flag above, the distance
 * to it below. Nothing about the route is stored here; each paint asks the overlay source again,
 * and itemToShow walks the guidance items to choose one. The panel's size comes from the plate
 * picture, both at construction and whenever bounds are set.
 */
#include "screens/map/ManeuverPanel.h"

#include "gfx/Canvas.h"
#include "gps/ValueFormat.h"
#include "screens/map/MapGauge.h"
#include "screens/map/MapGauges.h"
#include "screens/map/MapOverlaySource.h"
#include "skin/box/SkinBox.h"
#include "skin/images/CachedImage.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"

#include <algorithm>

namespace {

// The finish is the route point with no more than this much route after it.
constexpr float finishDistance = 0.1f;
// A route longer than this many guidance items is not walked further.
constexpr uint32_t maneuverWalkLimit = 1u << 20;

// An absent or invalid picture draws nothing, so callers can pass on a lookup's result unchecked.
void blitWhole(const ImageRef& picture, os::Canvas& canvas, gfx::Point at)
{
    if (picture && picture->canvas.isValid())
        picture->canvas.bitmap().drawTo(canvas, at, 255, true);
}

}  // namespace

ManeuverPanel::ManeuverPanel(Control* parent, ImageCache& cache, Settings& settings, MapOverlaySource& source)
    : MapControl(parent, cache, settings, namedImage(NamedImage::mb_maneuver_gauge),
                 namedImage(NamedImage::mb_maneuver_gauge_p))
    , m_source(source)
{
    const SkinBox box = overlayBox(cache, normalImage());
    setOriginAndSize(origin(), ui::ControlSize{box.naturalWidth, box.naturalHeight});
}

ManeuverPanel::~ManeuverPanel() = default;

void ManeuverPanel::setBounds(gfx::Point origin, ui::ControlSize)
{
    // The offered size is ignored and the natural size is read again, so it follows the plate
    // picture the cache gives at that time.
    const SkinBox box = overlayBox(cache(), normalImage());
    Control::setBounds(origin, ui::ControlSize{box.naturalWidth, box.naturalHeight});
}

void ManeuverPanel::activate()
{
    MapGauge::openRouteMenu(m_source);
}

bool ManeuverPanel::itemToShow(MapOverlaySource& source, ManeuverItem& item)
{
    for (uint32_t i = 0; i < maneuverWalkLimit; ++i) {
        // Cleared on every round so that no field of a skipped item is left in the next one.
        item = ManeuverItem();
        if (!source.maneuverItem(i, item))
            return false;
        // Junctions with codes 0, 0, 3 give the third item. An item without a manoeuvre, such as a
        // route point, ends the walk at once.
        if (!item.hasManeuver || item.maneuverCode != 0)
            return true;
    }
    return false;
}

void ManeuverPanel::paint(os::Canvas& canvas)
{
    const gfx::Rect rect = getRect();
    if (rect.maxX <= rect.minX || rect.maxY <= rect.minY)
        return;
    const ImageKey& plate = isPressed() || isFocused() ? pressedImage() : normalImage();
    drawImageKeyInRect(cache(), canvas, rect, plate, 255);
    if (!m_source.hasActiveRoute())
        return;
    SkinBox box;
    imageKeyBox(cache(), box, plate, ImageSize{rect.maxX - rect.minX, rect.maxY - rect.minY});
    gfx::Rect area = rect;
    // The picture takes padding set 1 when the box has more than one state, while the distance
    // text below takes set 0, so a skin can place the two separately.
    box.applyPadding(area, box.stateCount > 1 ? 1 : 0);
    ManeuverItem item;
    if (!itemToShow(m_source, item))
        return;
    const int32_t u = overlayLogPixel();
    area.minY += u;
    area.minX += 2 * u;
    area.maxX -= 2 * u;
    Font* numberFont = overlayFont(distanceFont);
    const int32_t frameWidth = area.maxX - area.minX;
    // The frame ends one number line above the plate's bottom edge: a bottom of 100, a line of 20
    // and a top of 10 leave 70 pixels.
    const int32_t frameHeight = rect.maxY - (numberFont ? numberFont->lineHeight() : 0) - area.minY;
    if (frameWidth > 0 && frameHeight > 0) {
        if (item.hasManeuver) {
            blitWhole(drawJunctionPicture(cache(), ImageSize{frameWidth, frameHeight}, item.junction), canvas,
                      gfx::Point{area.minX, area.minY});
        } else if (item.routePoint) {
            const ImageKey& flag = item.remainingDistance <= finishDistance ? namedImage(NamedImage::rp_red)
                                                                            : namedImage(NamedImage::rp_yellow);
            ImageRef picture = cache().get(flag);
            if (picture && picture->canvas.isValid()) {
                const int32_t w = picture->canvas.width();
                const int32_t h = picture->canvas.height();
                // A flag 32 wide in a frame of 80 starts 24 pixels in.
                blitWhole(picture, canvas,
                          gfx::Point{area.minX + (frameWidth - w) / 2, area.minY + (frameHeight - h) / 2});
            }
        }
    }
    const float rounded = roundedToTwentyMetres(m_source.distanceToManeuver());
    // A negative distance leaves the plate and picture without a number.
    if (rounded < 0)
        return;
    os::String number;
    os::String unit;
    formatDistanceCoarseParts(rounded, m_source.unitOptions(), number, unit);
    gfx::Rect text = rect;
    box.applyPadding(text, 0);
    drawGaugeValue(canvas, text, number, unit, numberFont, overlayFont(distanceUnitFont), box.colours[0].corner,
                   box.colours[0].row, false, false);
}
