/*
 * Keeps one selected map object visible by reserving grid cells for its icon and name at the
 * expense of other labels. select() records the object and isSelectedObject() moves the stored
 * position onto a matching copy. reserveSelected() projects that position and sets shown and
 * nameY, which decide what drawSelectedIcon() and drawSelectedName() paint, so it has to run
 * before them. Drawing the icon stores its rectangle in iconRect, from which selectedIconRect()
 * and hitSelected() answer.
 */
#include "gfx/Canvas.h"
#include "render/geometry/PlaneGeometry.h"
#include "render/labels/LabelPlacer.h"
#include "render/labels/PointIcons.h"
#include "render/painter/MapPainter.h"
#include "skin/SkinStyle.h"
#include "skin/text/Font.h"

#include <algorithm>

namespace render {

namespace {

// How near a map's copy of the selected object must lie to be taken for it.
constexpr float selectionRadiusMetres = 20.0f;

}  // namespace

void LabelPlacer::select(uint16_t type, const gfx::Point& mapPoint, uint8_t level, const gfx::Rect& rect,
                         const os::String& name)
{
    selectedName = name;
    selectedType = type;
    selectedX = mapPoint.x;
    selectedY = mapPoint.y;
    selectedLevel = level;
    // The match area is laid around the given point once and does not follow later matches, so
    // repeated matches can shift the stored position but cannot walk out of this area.
    mapRectAroundPoint(searchRect, mapPoint, selectionRadiusMetres);
    overlapped = 0;
    alsoListed = 0;
    iconRect = rect;
    shown = rect.maxX > rect.minX ? 1 : 0;
}

bool LabelPlacer::selectedIconRect(gfx::Rect& out) const
{
    if (!hasSelection() || !shown)
        return false;
    out = iconRect;
    return true;
}

// Tests against where the icon was last drawn or, before that, the rectangle given to select().
// The outputs are written only on a hit, and the point is the one the last match stored.
bool LabelPlacer::hitSelected(const gfx::Rect& rect, uint16_t& type, gfx::Point& mapPoint, uint8_t& level) const
{
    if (!hasSelection() || !shown || !gfx::Rect::intersects(iconRect, rect))
        return false;
    type = selectedType;
    mapPoint = gfx::Point{selectedX, selectedY};
    level = selectedLevel;
    return true;
}

bool LabelPlacer::isSelectedObject(uint16_t type, const gfx::Point& mapPoint, const char16_t* name)
{
    if (!hasSelection() || type != selectedType || !gfx::Rect::contains(searchRect, mapPoint))
        return false;
    // A null name counts as empty, so an unnamed object matches only a selection without a name.
    if (selectedName.compare(name ? name : u"") != 0)
        return false;
    selectedX = mapPoint.x;
    selectedY = mapPoint.y;
    return true;
}

void LabelPlacer::reserveSelected(MapPainter& framePainter, bool keepOverlap)
{
    SkinStyle* style = framePainter.style();
    if (!hasSelection() || !style)
        return;
    // Cleared first, so that each return below, up to the icon's reservation, leaves the callout
    // undrawn for this view.
    shown = 0;
    const MapView& view = framePainter.mapView();
    const gfx::Point at = view.mapToScreen(gfx::Point{selectedX, selectedY});
    selectedScreenX = at.x;
    selectedScreenY = at.y;
    const ScreenSize size{screen.maxX, screen.maxY};
    PointImages images;
    pointImagesFor(*style, selectedType, view, size.height, selectedScreenY, images);
    if (images.a < 0 && images.b < 0)
        return;
    const gfx::Point wh = pointicons::pictureSize(pointicons::pictureOf(framePainter, images.a, images.b));
    const int32_t w = wh.x, h = wh.y;
    const int32_t sx = selectedScreenX;
    // With flag 0 the picture stands on the point: for h = 32 and a screen y of 200 the centre is
    // 184 and the picture spans 168 to 200. Otherwise it is centred on the point.
    const int32_t sy = images.flag == 0 ? selectedScreenY - h / 2 : selectedScreenY;
    const int32_t sideClass = pointicons::horizontalClass(sx, w / 2, size.width);
    if (sideClass == 3 || int64_t(sy) + h / 2 < 0 || int64_t(sy) - h / 2 >= size.height)
        return;

    const gfx::Point test = pointicons::iconTestPoint(view, sx, sy, size);
    gfx::Rect range{test.x - w / 2, test.y - h / 2, test.x + w / 2, test.y + h / 2};
    toCellRange(range, int32_t(iconCellWidth), int32_t(iconCellHeight), int32_t(iconCols), int32_t(iconRows));
    const uint8_t oldOverlap = overlapped;
    overlapped = 0;
    nameOffset = 0;
    for (int32_t c = range.minX; c < range.maxX; ++c) {
        for (int32_t r = range.minY; r < range.maxY; ++r) {
            uint32_t& word = iconGrid.at(uint32_t(c), uint32_t(r));
            if (cellword::stateOf(word) == cellword::icon) {
                if (LabelRecord* record = recordAt(word))
                    record->flags &= uint16_t(~LabelRecord::placedFlag);
                overlapped = 1;
            }
            word = cellword::withState(word, cellword::reserved);
        }
    }
    // A repeated reservation finds its own cells reserved instead of icons and would reset the
    // overlap; keepOverlap preserves the earlier answer.
    if (keepOverlap)
        overlapped = oldOverlap;
    shown = 1;
    // -1 marks a callout without a name; the returns below keep the icon and leave out only the
    // name.
    nameY = -1;

    if (!framePainter.showsPoiLabel(selectedType) || sideClass > 1)
        return;
    const LabelStyle labelStyle = pointLabelStyle(*style, selectedType, view);
    Font* font = style->fontClamped(labelStyle.font);
    const char16_t* name = selectedName.c_str();
    gfx::Point anchor, textSize;
    int32_t gap = 0;
    uint32_t fits = 0;
    if (!textBesideIcon(gfx::Rect{sx - w / 2, sy - h / 2, sx + w / 2, sy + h / 2}, size, name, font, anchor, gap,
                        textSize, fits) ||
        fits == 0)
        return;
    int32_t tw = textSize.x;
    const int32_t th = textSize.y;
    if (gap != 0 && images.c >= 0) {
        // The alternate picture may be wider, so the name gets a shift of half the difference:
        // widths 24 and 40 give 20 - 12 = 8. On the right side the reserved width grows by the
        // same 8 and covers both positions of the name.
        nameOffset = int16_t(
            pointicons::pictureSize(pointicons::pictureOf(framePainter, images.c, images.b)).x / 2 - w / 2);
        tw += nameOffset;
    }
    int32_t x;
    if (fits & 1) {
        x = anchor.x + gap;
    } else {
        x = anchor.x - tw - gap;
        nameOffset = int16_t(-nameOffset);
    }
    const int32_t top = anchor.y - th;
    if (x < 0 || top < 0)
        return;
    const uint32_t c0 = uint32_t(x) / cellWidth, r0 = uint32_t(top) / cellHeight;
    if (c0 >= cols || r0 >= rows)
        return;
    // Both ends are inclusive here, unlike in the icon loops: x = 100 and tw = 50 with cells 16
    // wide cover columns 6 to 9. The clamp cuts a name that runs over the right edge.
    const uint32_t c1 = std::min<uint32_t>(uint32_t(int64_t(x) + tw) / cellWidth, cols - 1);
    const uint32_t r1 = std::min<uint32_t>(uint32_t(std::max(anchor.y, 0)) / cellHeight, rows - 1);
    for (uint32_t c = c0; c <= c1; ++c) {
        for (uint32_t r = r0; r <= r1; ++r) {
            uint32_t& word = textGrid.at(c, r);
            const uint32_t state = cellword::stateOf(word);
            // A road name or a drawn line stops the reservation; what it took stays reserved.
            if (state == cellword::roadName || state == cellword::blocked)
                return;
            // The text that held the cell has to be dropped while the word still carries its old
            // state.
            if (state != cellword::free)
                loseText(word);
            word = cellword::withState(word, cellword::reserved);
        }
    }
    nameX = x;
    nameY = anchor.y;
}

void LabelPlacer::drawSelectedIcon(MapPainter& framePainter)
{
    SkinStyle* style = framePainter.style();
    os::Canvas* canvas = framePainter.canvas();
    if (!hasSelection() || !shown || !style || !canvas)
        return;
    PointImages images;
    pointImagesFor(*style, selectedType, framePainter.mapView(), screen.maxY, selectedScreenY, images);
    const bool alternate = overlapped || alsoListed;
    const ImageRef picture = pointicons::pictureOf(framePainter, alternate ? images.c : images.a, images.b);
    const os::Canvas* source = picture.canvas();
    if (!source)
        return;
    const int32_t w = source->width(), h = source->height();
    const int32_t sy = images.flag == 0 ? selectedScreenY - h / 2 : selectedScreenY;
    const gfx::Point topLeft{selectedScreenX - w / 2, sy - h / 2};
    source->bitmap().drawTo(*canvas, topLeft, 255, true);
    // Later hit tests see the drawn picture's rectangle, also when the alternate picture differs
    // in size from the reserved one.
    iconRect = gfx::Rect{topLeft.x, topLeft.y, topLeft.x + w, topLeft.y + h};
    framePainter.iconHits.push_back(IconHit{selectedType, selectedX, selectedY, selectedLevel, iconRect});
    ++framePainter.drawnIcons;
}

void LabelPlacer::drawSelectedName(MapPainter& framePainter)
{
    SkinStyle* style = framePainter.style();
    os::Canvas* canvas = framePainter.canvas();
    if (!hasSelection() || !shown || nameY == -1 || !style || !canvas)
        return;
    const int32_t x = nameX + (overlapped ? nameOffset : 0);
    const LabelStyle labelStyle = pointLabelStyle(*style, selectedType, framePainter.mapView());
    Font* font = style->fontClamped(labelStyle.font);
    if (!font)
        return;
    font->drawTextAt(*canvas, selectedName.c_str(), os::npos, x, nameY, 0x108, labelStyle.colour,
                     labelStyle.haloColour, true);
}

}  // namespace render
