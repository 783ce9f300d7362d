/*
 * Names map areas in two steps. First an outline is clipped to the visible map rectangle, filed in
 * the area store and given a record that holds the measured text size but no place yet. Placement
 * then merges touching pieces and tries the name centred on one piece after another until a spot
 * is free. Outlines have to be added before placement starts, because the merge runs once at its
 * beginning.
 */
#include "gfx/shapes/PolygonClip.h"
#include "render/labels/LabelPlacer.h"
#include "render/labels/PointIcons.h"
#include "render/painter/MapPainter.h"
#include "skin/SkinStyle.h"
#include "skin/text/Font.h"

#include <algorithm>
#include <vector>

namespace render {

void LabelPlacer::addAreaLabel(const MapView& view, Map* map, uint16_t type, uint32_t textValue, uint32_t objectId,
                               const gfx::Point* outline, uint32_t count, bool isParallelogram,
                               const LabelStyle& areaStyle, const ScreenSize& size, const char16_t* text)
{
    // Requiring three points also covers the parallelogram case below, which reads outline[0] to
    // outline[2]. A record's index must fit in a grid cell word, hence the room test.
    if (textValue == 0 || count <= 2 || !outline || !text || !*text || !m_style || !hasRoomForRecord())
        return;
    if (!(areaStyle.colour >> 24) && !(areaStyle.haloColour >> 24))
        return;
    gfx::Rect clip;
    view.visibleMapRect(size, clip);
    gfx::Point corners[4];
    const gfx::Point* source = outline;
    uint32_t n = count;
    if (isParallelogram) {
        corners[0] = outline[0];
        corners[1] = outline[1];
        corners[2] = outline[2];
        // The fourth corner is third minus second plus first: (0,0), (4,0), (6,3) give (2,3). The
        // 64-bit step keeps the intermediate difference from overflowing.
        corners[3] = gfx::Point{int32_t(int64_t(outline[2].x) - outline[1].x + outline[0].x),
                                int32_t(int64_t(outline[2].y) - outline[1].y + outline[0].y)};
        source = corners;
        n = 4;
    }
    std::vector<gfx::Point> clipped;
    const int32_t kept = gfx::clipPolygonToRect(source, int32_t(n), clip, clipped);
    if (kept < 3)
        return;
    const os::String name(text);
    if (!areaPieces.add(clipped.data(), uint32_t(kept), objectId, name))
        return;
    Font* font = m_style->fontClamped(areaStyle.font);
    if (!font)
        return;
    const Size measured = font->measureGlyphs(text, pointicons::textLength(text));
    LabelRecord record;
    record.kind = areaLabel;
    record.type = type;
    record.rank = lowestRank;
    record.map = map;
    record.objectId = objectId;
    record.colour = areaStyle.colour;
    record.colour2 = areaStyle.haloColour;
    record.font = font;
    record.textWidth = int16_t(std::clamp(measured.width, 0, 0x7FFF));
    // The height shares its 16 bits with the two flags, so it is capped at 0x3FFF; a height of 20
    // is stored as 0x8014.
    record.flags = uint16_t(LabelRecord::placedFlag | std::clamp(measured.height, 0, int32_t(LabelRecord::heightMask)));
    record.textX = -1;
    record.textY = -1;
    record.text = name;
    labels.push_back(record);
}

void LabelPlacer::placeAreaLabels(MapPainter& framePainter)
{
    areaPieces.mergeTouching();
    os::Canvas* canvas = framePainter.canvas();
    const MapView& view = framePainter.mapView();
    const int32_t width = screen.maxX, height = screen.maxY;
    char16_t text[256];
    for (uint32_t index = 0; index < labels.size(); ++index) {
        LabelRecord& record = labels[index];
        if (record.kind != areaLabel || !record.placed() || !record.hasObject() || !record.font ||
            isDrawnNearby(record.map, record.objectId, record.screenX, record.screenY))
            continue;
        if (!recordText(record, 2, text, 256, nullptr))
            continue;
        areaPieces.piecesOf(record.objectId, m_pieceScratch);
        const int32_t w = record.textWidth, h = record.textHeight();
        // Runs from the last piece to the first, and an empty list ends it at once. The first
        // piece that takes the name stops the loop, so a record is drawn at most once.
        for (uint32_t k = m_pieceScratch.size(); k-- > 0;) {
            AreaPiece& piece = *m_pieceScratch[k];
            if (piece.points.size() < 3)
                continue;
            const gfx::Point centre = piece.centroid();
            if (centre.x == AreaPiece::noPoint && centre.y == AreaPiece::noPoint)
                continue;
            const gfx::Point at = view.mapToScreen(centre);
            if (at.x < 0 || at.y < 0 || at.x > width || at.y > height)
                continue;
            // A 60 by 12 text centred on (100, 50) starts at (70, 44). A box that leaves the
            // screen is not shifted inwards; the next piece is tried instead.
            const int32_t x = at.x - w / 2, y = at.y - h / 2;
            if (x < 0 || y < 0 || int64_t(x) + w > width || int64_t(y) + h > height)
                continue;
            bool free = false;
            if (!tryOccupy(1, index, w, h, x, y, lowestRank, true, free) || !free)
                continue;
            if (hitsExclusion(gfx::Rect{x, y, x + w, y + h}))
                continue;
            addDrawn(record.map, record.objectId, x, y, areaLabel);
            record.textX = int16_t(std::clamp(x, -32768, 32767));
            record.textY = int16_t(std::clamp(y, -32768, 32767));
            // Without a canvas the place is still recorded and the object registered as drawn;
            // only the drawing is left out.
            if (canvas)
                record.font->drawTextAt(*canvas, text, os::npos, x, y, 0x100, record.colour, record.colour2, true);
            break;
        }
    }
}

}  // namespace render
