/*
 * Decides which point names, road numbers and free texts find room in a frame, and draws them. For
 * points and free texts the add methods claim space and then append a record to labels; the draw
 * methods walk labels later and pick out their own kind. Space is claimed under the index the
 * record is about to get, so claim and append belong together. For a road number only the geometry
 * and a record are filed at first; placeRoadNumbers then searches for a spot along the joined road
 * and draws at once.
 */
#include "gfx/Canvas.h"
#include "gfx/geometry/BresenhamStepper.h"
#include "gfx/shapes/PolylineGeometry.h"
#include "map/Map.h"
#include "map/RenderStatistics.h"
#include "os/sys/Stopwatch.h"
#include "render/labels/LabelPlacer.h"
#include "render/labels/PointIcons.h"
#include "render/labels/PointPictures.h"
#include "render/painter/MapPainter.h"
#include "skin/SkinStyle.h"
#include "skin/text/Font.h"

#include <algorithm>
#include <mutex>

namespace render {

using pointicons::horizontalClass;
using pointicons::iconTestPoint;
using pointicons::pictureOf;
using pointicons::pictureSize;

namespace {

// The position of a type in this table is its rank: 0x0100 has rank 0 and 0x0F00 rank 14. Moving
// or inserting an entry shifts the ranks of those behind it.
constexpr uint16_t pointTypeRanks[] = {
    0x0100, 0x0200, 0x0300, 0x0400, 0x0500, 0x0600, 0x0700, 0x0800, 0x0900, 0x0A00, 0x0B00, 0x0C00, 0x0D00, 0x0E00,
    0x0F00, 0x1000, 0x1100, 0xF005, 0x2F01, 0x4400, 0xF208, 0x2F02, 0x2F07, 0x2F0E, 0x4D00, 0x2F0B, 0x0005, 0x2F16,
    0x2F0D, 0x2F0A, 0x2F03, 0xF209, 0xF20A, 0xF001, 0xF002, 0xF003, 0xF004, 0xF006, 0xF007, 0xF00A, 0xF00B, 0xF00C,
    0x4300, 0x4700, 0x1200, 0x2F08, 0x2F17, 0x2F04, 0xF008, 0xF009, 0xF614, 0x5901, 0x0007, 0x5900, 0x5902, 0x5903,
    0x5905, 0x5904, 0x2D0B, 0x2E02, 0x2E01, 0xF701, 0x2A0D, 0x2E00, 0x0008, 0x2E05, 0x2E06, 0xF704, 0xF705, 0xF703,
    0x2E07, 0xF702, 0x2E08, 0x2E09, 0x2E04, 0x2E0B, 0xF706, 0xF70C, 0xF70B, 0xF70A, 0xF709, 0xF708, 0xF707, 0x2E03,
    0x2E0A, 0x2F0F, 0x2C01, 0x2C07, 0xF901, 0x2D02, 0x2D03, 0x2D04, 0x2D00, 0x2D01, 0xF603, 0x2C0A, 0x2F00, 0x2900,
    0x4600, 0x2B00, 0x2B01, 0x2B02, 0x2B04, 0x2B03, 0x4800, 0x2F0C, 0x2F10, 0xF604, 0x2F13, 0xF607, 0xF608, 0xF609,
    0xF60A, 0xF60B, 0x2F15, 0x2F14, 0xF602, 0xF605, 0xF606, 0x2F05, 0x640F, 0x2F12, 0x5100, 0xF610, 0x4C00, 0xF616,
    0xF615, 0xF611, 0xF612, 0x2F06, 0xF601, 0xF60C, 0xF60D, 0xF60E, 0xF60F, 0x2F11, 0x4F00, 0x4E00, 0xF613, 0x3008,
    0x3001, 0x3002, 0x4B00, 0x6408, 0x000B, 0xF801, 0xF802, 0xF202, 0x3000, 0xF501, 0x2C05, 0x6410, 0xF502, 0xF503,
    0xF504, 0xF505, 0x3007, 0x3004, 0x3003, 0x3006, 0x3005, 0x6405, 0x2C02, 0x2C03, 0x2C04, 0xF301, 0xF302, 0x2C00,
    0x2C09, 0x2C06, 0x4900, 0x640E, 0x0014, 0x0015, 0x0016, 0x0017, 0x001E, 0x001F, 0x0020, 0xF101, 0x2C0B, 0x6404,
    0xF104, 0xF105, 0xF106, 0x6403, 0x001A, 0xF102, 0xF103, 0x4A00, 0x5200, 0x5400, 0x5000, 0x6414, 0x5C00, 0x2D0A,
    0x2D08, 0x2D09, 0x2D05, 0x4000, 0x2D06, 0x5300, 0x2D07, 0x2C08, 0x0018, 0x0019, 0x4100,
};
constexpr uint32_t pointTypeCount = sizeof(pointTypeRanks) / sizeof(pointTypeRanks[0]);
static_assert(pointTypeCount == 207);

struct TypeRank {
    uint16_t type;
    uint16_t rank;
};

const TypeRank* rankTable()
{
    // Built on first use, and only once even if several threads ask together. The rank is taken
    // from the position before sorting, because the order by type that the binary search needs
    // destroys it.
    static TypeRank table[pointTypeCount];
    static std::once_flag built;
    std::call_once(built, [] {
        for (uint32_t i = 0; i < pointTypeCount; ++i)
            table[i] = TypeRank{pointTypeRanks[i], uint16_t(i)};
        std::sort(table, table + pointTypeCount, [](const TypeRank& a, const TypeRank& b) { return a.type < b.type; });
    });
    return table;
}

bool labelColourShows(uint32_t colour)
{
    // The top byte is the alpha, so a zero there hides the colour whatever the other bytes hold:
    // 0x00FF0000 does not show, 0x01FF0000 does.
    return (colour >> 24) != 0;
}

bool labelStyleShows(const LabelStyle& style)
{
    return labelColourShows(style.colour) || labelColourShows(style.haloColour);
}

int16_t labelShortClamped(int64_t value)
{
    // Records keep screen positions in 16 bits. A plain cast would wrap 40000 to -25536; the clamp
    // stops at 32767.
    return int16_t(std::clamp<int64_t>(value, -32768, 32767));
}

Font* pointLabelFont(const SkinStyle& style)
{
    return style.fontClamped(14);
}

int32_t labelLogPixel(const SkinStyle* style)
{
    return style ? style->logPixel : 1;
}

// The test of the free-spot search along a road: a road-number box fits centred there.
struct RoadNumberSpot {
    LabelPlacer* placer;
    ScreenSize screen;
};

bool roadNumberFits(void* owner, int32_t x, int32_t y, int32_t width, int32_t height, const gfx::Rect&)
{
    // The owner must be the RoadNumberSpot that placeRoadNumbers hands to the segment walk
    // together with this function.
    auto* spot = static_cast<RoadNumberSpot*>(owner);
    return spot->placer->boxFitsCentred(x, y, width, height, spot->screen);
}

constexpr uint32_t labelRoom = 256;

}  // namespace

uint16_t pointTypePriority(uint16_t type)
{
    const TypeRank* table = rankTable();
    const TypeRank* end = table + pointTypeCount;
    const TypeRank* found =
        std::lower_bound(table, end, type, [](const TypeRank& entry, uint16_t key) { return entry.type < key; });
    // The search gives the first entry not below the key, so the equality test is needed to tell a
    // listed type from its neighbour. Unlisted types get 0xFFFF, which lies above the ranks in the
    // table.
    return found != end && found->type == type ? found->rank : 0xFFFF;
}

namespace pointicons {

uint32_t textLength(const char16_t* text)
{
    uint32_t n = 0;
    while (text && text[n])
        ++n;
    return n;
}

ImageRef pictureOf(const MapPainter& painter, int32_t first, int32_t second)
{
    if (!painter.pointPictures || (first < 0 && second < 0))
        return ImageRef();
    return painter.pointPictures->picture(first, second);
}

gfx::Point iconTestPoint(const MapView& view, int32_t x, int32_t y, const ScreenSize& size)
{
    x = std::clamp(x, 0, std::max(size.width - 1, 0));
    y = std::clamp(y, 0, std::max(size.height - 1, 0));
    const int64_t h = view.depressionRowY[3];
    if (view.isTilted() && y < h) {
        // With y from 0 to below h, d is h plus twice the distance to the row, so it cannot be 0,
        // and x and that distance both shrink by h / d. For h 300 and the point 200, 0, d is 900
        // and the result is 66, 200.
        const int64_t d = 3 * h - 2 * int64_t(y);
        if (d != 0) {
            const int64_t nx = h * x / d;
            const int64_t ny = h + (int64_t(y) - h) * h / d;
            return gfx::Point{int32_t(nx), int32_t(ny)};
        }
    }
    return gfx::Point{x, y};
}

gfx::Point pictureSize(const ImageRef& picture)
{
    const os::Canvas* canvas = picture.canvas();
    return canvas ? gfx::Point{canvas->width(), canvas->height()} : gfx::Point{0, 0};
}

int32_t horizontalClass(int32_t sx, int32_t halfWidth, int32_t width)
{
    // The sums are taken in 64 bits so that extreme positions cannot overflow. With half width 16
    // and width 800, sx 816 gives 3, 790 gives 2, 783 gives 0 and 10 gives 1. The left edge is
    // tested before the right, so an icon cut on both sides counts as 1.
    if (int64_t(sx) + halfWidth < 0 || int64_t(sx) - halfWidth >= width)
        return 3;
    if (int64_t(sx) - halfWidth < 0)
        return 1;
    if (int64_t(sx) + halfWidth < width)
        return 0;
    return 2;
}

}  // namespace pointicons

// Makes two claims: without a place for the icon the label is dropped, while a text that finds no
// place only leaves the icon without its name. Once the icon is claimed, no path returns before
// the record is appended, because the claim already refers to the record's index.
void LabelPlacer::addPointLabel(MapPainter& framePainter, Map* map, uint16_t type, const char16_t* name,
                                uint32_t textValue, uint32_t objectId, const gfx::Point& mapPoint, uint16_t rank,
                                const LabelStyle& labelStyle, bool useAlternate, const ScreenSize& size)
{
    SkinStyle* style = framePainter.style();
    if (!style || !labelStyleShows(labelStyle) || !hasRoomForRecord())
        return;
    if (isSelectedObject(type, mapPoint, name)) {
        alsoListed = uint8_t(alsoListed | (useAlternate ? 1 : 0));
        return;
    }
    const MapView& view = framePainter.mapView();
    const gfx::Point at = view.mapToScreen(mapPoint);
    int32_t sx = at.x, sy = at.y;
    PointImages images;
    pointImagesFor(*style, type, view, size.height, sy, images);
    const ImageRef picture = pictureOf(framePainter, images.a, images.b);
    const gfx::Point wh = pictureSize(picture);
    const int32_t w = wh.x, h = wh.y;
    // With flag 0 the centre moves up by half the picture height, so the box tested below ends at
    // the point's row: a picture 20 high at row 100 covers 80 to 100.
    if (images.flag == 0)
        sy -= h / 2;
    const int32_t hw = w / 2;
    const int32_t sideClass = horizontalClass(sx, hw, size.width);
    if (sideClass == 3 || int64_t(sy) + h / 2 < 0 || int64_t(sy) - h / 2 >= size.height)
        return;
    Font* font = style->fontClamped(labelStyle.font);
    const bool hasText = textValue != 0 && font && font->hasSize() && name && *name;
    if (!hasText && images.a < 0 && images.b < 0)
        return;

    // The index the new record will get. Claims are made under it before the record exists, so
    // nothing else may be appended to labels in between.
    const uint32_t index = labels.size();
    const gfx::Point test = iconTestPoint(view, sx, sy, size);
    bool displaced = false;
    const bool hasIcon = images.a >= 0 || images.b >= 0;
    const gfx::Rect iconBox{sx - hw, sy - h / 2, sx + hw, sy + h / 2};
    // Asked before the icon claims its place, so that a refusal here leaves no claim behind.
    if (hasIcon && textUnderIcon(iconBox))
        return;
    if (!tryOccupyIcon(gfx::Rect{test.x - hw, test.y - h / 2, test.x + hw, test.y + h / 2}, index, rank, displaced))
        return;
    if (hasIcon)
        blockTextUnderIcon(iconBox, index);

    LabelRecord record;
    int32_t textX = 0, textY = -1, iconOffset = 0;
    gfx::Point textSize;
    if (hasText) {
        gfx::Point anchor;
        int32_t gap = 0;
        uint32_t fits = 0;
        if (textBesideIcon(gfx::Rect{sx - hw, sy - h / 2, sx + hw, sy + h / 2}, size, name, font, anchor, gap,
                           textSize, fits)) {
            // The picture shown on overlap may be wider than the ordinary one. Half the difference
            // is added to the claimed width to leave room for shifting the name: half widths of 12
            // and 8 give an offset of 4, and a text 50 wide claims 54. With gap 0 the text stands
            // below the icon and needs no shift.
            if (images.c >= 0 && gap != 0)
                iconOffset = pictureSize(pictureOf(framePainter, images.c, images.b)).x / 2 - hw;
            const int32_t tw = textSize.x + iconOffset, th = textSize.y;
            textSize.x = tw;
            bool free = false;
            bool placedText = false;
            bool tryLeft = false;
            // An icon cut by the right edge gets no text. One cut by the left edge tries the right
            // side alone, without asking the fit bits. A whole icon tries the right side and turns
            // to the left only if the right does not fit or tryOccupy returns false; a true return
            // with free unset ends the search without text.
            if (sideClass == 0 || sideClass == 1) {
                if (sideClass == 1 || (fits & 1)) {
                    const int32_t x = anchor.x + gap;
                    if (tryOccupy(textValue, index, tw, th, x, anchor.y - th, rank, true, free)) {
                        placedText = free;
                        textX = x;
                    } else {
                        tryLeft = sideClass == 0;
                    }
                } else {
                    tryLeft = true;
                }
                if (tryLeft && (fits & 2)) {
                    const int32_t x = anchor.x - tw - gap;
                    if (tryOccupy(textValue, index, tw, th, x, anchor.y - th, rank, true, free)) {
                        placedText = free;
                        textX = x;
                        iconOffset = -iconOffset;
                    }
                }
            }
            // The lower edge of the claimed box, which reaches from anchor.y - th to anchor.y. The
            // initial -1 stays as the mark for no text.
            if (placedText)
                textY = anchor.y;
        }
    }
    record.kind = pointLabel;
    record.type = type;
    record.rank = rank;
    record.map = map;
    // drawPointTexts passes over a record without text or object, while drawIcons asks for neither
    // and still draws the icon.
    record.objectId = textY >= 0 ? objectId : LabelRecord::noObject;
    record.screenX = labelShortClamped(sx);
    record.screenY = labelShortClamped(sy);
    record.mapX = mapPoint.x;
    record.mapY = mapPoint.y;
    record.colour = labelStyle.colour;
    record.colour2 = labelStyle.haloColour;
    record.font = font;
    record.textWidth = labelShortClamped(textSize.x);
    // The text height shares this field with the flags; the clamp to the mask keeps a tall text
    // from setting flag bits.
    record.flags = uint16_t(LabelRecord::placedFlag | (displaced || useAlternate ? LabelRecord::overlapFlag : 0) |
                            (std::clamp(textSize.y, 0, int32_t(LabelRecord::heightMask))));
    record.textX = labelShortClamped(std::max(textX, 0));
    record.textY = labelShortClamped(textY);
    record.iconOffset = labelShortClamped(iconOffset);
    if (name)
        record.text = os::String(name);
    labels.push_back(record);
}

bool LabelPlacer::textBesideIcon(const gfx::Rect& box, const ScreenSize& size, const char16_t* text, Font* font,
                                 gfx::Point& anchor, int32_t& gap, gfx::Point& textSize, uint32_t& fits) const
{
    const int32_t logPixel = labelLogPixel(m_style);
    anchor.x = int32_t((int64_t(box.minX) + box.maxX) / 2);
    anchor.y = -1;
    gap = (box.maxX > box.minX ? int32_t((int64_t(box.maxX) - box.minX) / 2) : 0) + logPixel;
    if (!font || !text)
        return false;
    const Size measured = font->measureGlyphs(text, pointicons::textLength(text));
    textSize = gfx::Point{measured.width, measured.height};
    const int32_t hA = font->measureGlyphs(u"A", 1).height;
    const int32_t th = textSize.y;
    // An icon cut by the top edge gets its text below it, and gap 0 lets that text start or end at
    // the icon's middle. One that reaches the bottom edge gets no text.
    if (box.minY < 0) {
        anchor.y = box.maxY + logPixel + hA;
        gap = 0;
    } else {
        if (box.maxY >= size.height)
            return false;
        const int32_t c = int32_t((int64_t(box.minY) + box.maxY) / 2);
        // Centres the height of an A on the icon: a box from 100 to 120 and an A of 12 give row
        // 116. If the part below that row would cross the lower edge, the row is counted back from
        // the edge instead.
        if (c - font->descender() + hA / 2 < size.height)
            anchor.y = c + hA / 2;
        else
            anchor.y = size.height - logPixel - th + hA;
    }
    fits = 0;
    // Value 1 means the text fits on the right, value 2 on the left. The right end may touch the
    // screen width, the left end must stay above 0: with width 800, centre 700, gap 9 and text 91
    // the text ends exactly at 800 and both are set.
    if (int64_t(anchor.x) + gap + textSize.x <= size.width)
        fits |= 1;
    if (int64_t(anchor.x) - gap - textSize.x > 0)
        fits |= 2;
    return true;
}

void LabelPlacer::addLineLabel(const MapView& view, Map* map, uint16_t type, uint32_t lineClass,
                               const LabelTextInfo& info, uint32_t objectId, uint32_t textValue,
                               const gfx::Point* linePoints, uint32_t count, const gfx::Rect& mapRect,
                               const LabelStyle* labelStyle, const char16_t* text)
{
    if (textValue == 0 || count < 2 || !linePoints || !text || !*text || !m_style)
        return;
    if (labelStyle) {
        if (!labelStyleShows(*labelStyle))
            return;
        Font* font = m_style->fontClamped(labelStyle->font);
        if (!font || !font->hasSize())
            return;
    }
    if (info.numberKind == 0)
        addRoadNameLabel(map, type, lineClass, objectId, linePoints, count, text, labelStyle);
    else
        addRoadNumberLabel(view, map, type, lineClass, info, objectId, textValue, linePoints, count, mapRect,
                           labelStyle, text);
}

void LabelPlacer::addRoadNumberLabel(const MapView& view, Map* map, uint16_t type, uint32_t, const LabelTextInfo& info,
                                     uint32_t objectId, uint32_t, const gfx::Point* linePoints, uint32_t count,
                                     const gfx::Rect& mapRect, const LabelStyle* labelStyle, const char16_t* text)
{
    if (!m_style || !hasRoomForRecord())
        return;
    Font* font = pointLabelFont(*m_style);
    if (!font)
        return;
    const uint32_t length = pointicons::textLength(text);
    int32_t totalWidth = 0, height = 0;
    // The sign is tested before the cast, since -1 as unsigned would be a huge index. A split text
    // is measured as two parts with marginX between them, because drawRoadNumberBox puts only the
    // first part in the box.
    if (info.splitIndex >= 0 && uint32_t(info.splitIndex) <= length) {
        const Size first = font->measureGlyphs(text, uint32_t(info.splitIndex));
        const Size second = font->measureGlyphs(text + info.splitIndex, length - uint32_t(info.splitIndex));
        totalWidth = first.width + int32_t(marginX) + second.width;
        height = std::max(first.height, second.height);
    } else {
        const Size whole = font->measureGlyphs(text, length);
        totalWidth = whole.width;
        height = whole.height;
    }
    // Comes before the piece is filed, so a line refused here leaves nothing in roadNames.
    if (!view.isRectLargeOnScreen(mapRect, totalWidth, totalWidth))
        return;
    // True only for the first piece of a name, so a road number gets one record; its position is
    // left open until placeRoadNumbers.
    if (!collectRoadPiece(linePoints, count, map, objectId, text))
        return;
    LabelRecord record;
    record.kind = roadNumberLabel;
    record.type = type;
    record.rank = lowestRank;
    record.map = map;
    record.objectId = objectId;
    record.colour = labelStyle ? uint32_t(labelStyle->colour) : 0u;
    record.colour2 = labelStyle ? uint32_t(labelStyle->haloColour) : 0u;
    record.font = font;
    record.textWidth = labelShortClamped(totalWidth);
    record.flags = uint16_t(LabelRecord::placedFlag | std::clamp(height, 0, int32_t(LabelRecord::heightMask)));
    record.text = os::String(text);
    record.textInfo = info;
    labels.push_back(record);
}

void LabelPlacer::addTextLabel(int32_t x, int32_t y, const char16_t* text, uint32_t textValue)
{
    if (!m_style || !text || !hasRoomForRecord())
        return;
    Font* font = pointLabelFont(*m_style);
    if (!font)
        return;
    const Size size = font->measureGlyphs(text, pointicons::textLength(text));
    // The text starts to the right of the point, past half of secondaryIconSize and logPixel, and
    // is centred on the point's row: row 100 and height 14 give 93.
    const int32_t sx = int32_t(std::clamp<int64_t>(int64_t(x) + labelLogPixel(m_style) + m_style->secondaryIconSize.width / 2,
                                                   INT32_MIN, INT32_MAX));
    const int32_t sy = int32_t(std::clamp<int64_t>(int64_t(y) - size.height / 2, INT32_MIN, INT32_MAX));
    bool free = false;
    // Both answers count: the call can return true and still report the place as not free.
    if (!tryOccupy(textValue, labels.size(), size.width, size.height, sx, sy, lowestRank, true, free) || !free)
        return;
    LabelRecord record;
    record.kind = textLabel;
    record.type = 0xFFFF;
    record.rank = lowestRank;
    record.objectId = 0;
    record.screenX = labelShortClamped(sx);
    record.screenY = labelShortClamped(sy);
    record.colour = SkinStyle::hasCurrent() ? SkinStyle::currentColour() : m_style->colour(1);
    record.font = font;
    record.textWidth = labelShortClamped(size.width);
    record.flags = uint16_t(LabelRecord::placedFlag | std::clamp(size.height, 0, int32_t(LabelRecord::heightMask)));
    record.text = os::String(text);
    labels.push_back(record);
}

void LabelPlacer::drawPointTexts(MapPainter& framePainter)
{
    os::Canvas* canvas = framePainter.canvas();
    const SkinStyle* style = framePainter.style();
    if (canvas && style) {
        const IconSize icon = style->pointIconSize;
        const int32_t logPixel = labelLogPixel(style);
        char16_t text[labelRoom];
        for (LabelRecord& record : labels) {
            if (record.kind != pointLabel || !record.placed() || !record.hasObject() || record.textY < 0 ||
                !record.font)
                continue;
            int32_t x = record.textX + (record.overlap() ? record.iconOffset : 0);
            if (!recordText(record, 0, text, labelRoom, nullptr))
                continue;
            const Size size = record.font->measureGlyphs(text, pointicons::textLength(text));
            const int32_t bx = record.screenX + icon.width / 2 + logPixel, by = record.screenY + icon.height / 2;
            if (hitsExclusion(gfx::Rect{bx, by, bx + size.width, by + size.height}))
                continue;
            record.font->drawTextAt(*canvas, text, os::npos, x, record.textY, 0x108, record.colour, record.colour2,
                                    true);
        }
    }
    // Comes after the loop so that the selected name is painted over the others, and is reached
    // even without a canvas or style.
    drawSelectedName(framePainter);
}

// Starts at the middle of the road's longest path and looks for a free spot towards its end, then
// in the segments before the middle. A number that finds none is not drawn, and its record stays
// as it was.
void LabelPlacer::placeRoadNumbers(MapPainter& framePainter)
{
    const ScreenSize size{screen.maxX, screen.maxY};
    char16_t text[labelRoom];
    os::Vector<gfx::Point> path;
    for (uint32_t index = 0; index < labels.size(); ++index) {
        LabelRecord& record = labels[index];
        if (record.kind != roadNumberLabel || !record.placed() || !record.hasObject() || !record.font ||
            isDrawnNearby(record.map, record.objectId, record.screenX, record.screenY))
            continue;
        LabelTextInfo info;
        if (!recordText(record, 1, text, labelRoom, &info))
            continue;
        RoadNameGroup* group = findRoadGroup(record.map, record.objectId);
        if (info.numberKind == 0 || !group)
            continue;
        const Size measured = record.font->measureGlyphs(text, pointicons::textLength(text));
        const int32_t tw = measured.width, th = measured.height;
        group->joinAtSimpleNodes();
        group->longestPath(path);
        if (path.size() < 2)
            continue;
        const uint32_t n = path.size();
        lengths.resize(n - 1);
        uint32_t total = 0;
        for (uint32_t i = 0; i + 1 < n; ++i) {
            // Running sums, held at UINT32_MAX so that a very long road cannot wrap and break the
            // rising order that the search for the middle relies on.
            total = uint32_t(std::min<uint64_t>(uint64_t(total) + roadSegmentLength(path[i], path[i + 1]), UINT32_MAX));
            lengths[i] = total;
        }
        const uint32_t middle = total / 2;
        uint32_t k = 0;
        // Finds the segment that holds the middle, stopping at the last one at the latest.
        // Segments of 30, 50 and 20 give sums 30, 80 and 100 and the middle 50, so k is 1 and the
        // point lies 80 - 50 = 30 back from that segment's end. The sum at k is not below the
        // middle, so the unsigned difference cannot wrap.
        while (k + 1 < n - 1 && lengths[k] < middle)
            ++k;
        const gfx::Point m = gfx::pointAlongSegment(
            gfx::Segment{path[k + 1].x, path[k + 1].y, path[k].x, path[k].y}, float(lengths[k] - middle));
        // The middle is made a point of the path unless it already is one, so that the search can
        // begin exactly there; firstForward is its index.
        uint32_t firstForward = k;
        if (!(m == path[k]) && !(m == path[k + 1])) {
            insertPoint(path, k + 1, m);
            firstForward = k + 1;
        } else if (m == path[k + 1]) {
            firstForward = k + 1;
        }
        const int32_t bw = tw + int32_t(marginX), bh = th + int32_t(marginY);
        RoadNumberSpot spot{this, size};
        int32_t cx = 0, cy = 0;
        bool found = false;
        // Only pixels on the screen can hold a box: each segment is walked clipped to it.
        auto walk = [&](uint32_t i) {
            gfx::Point a = path[i], b = path[i + 1];
            if (!gfx::clipSegmentToRect(screen, a, b))
                return false;
            return gfx::walkSegmentUntil(&spot, a.x, a.y, b.x, b.y, bw, bh, screen, roadNumberFits, cx, cy);
        };
        for (uint32_t i = firstForward; !found && i + 1 < path.size(); ++i)
            found = walk(i);
        // Decrementing in the condition lets the unsigned index reach 0 without wrapping in the
        // body: from 2 it visits 1 and then 0.
        for (uint32_t i = firstForward; !found && i-- > 0;)
            found = walk(i);
        if (!found)
            continue;
        const int32_t x = cx - tw / 2, y = cy - th / 2;
        drawRoadNumberBox(framePainter, text, info, record, x, y);
        record.textX = labelShortClamped(x);
        record.textY = labelShortClamped(y);
        occupySegment(x, y + th / 2, x + tw, y + th / 2, index, false);
        addDrawn(record.map, record.objectId, x, y, roadNumberLabel);
    }
}

void LabelPlacer::drawRoadNumberBox(MapPainter& framePainter, const char16_t* text, const LabelTextInfo& info,
                                    const LabelRecord& record, int32_t x, int32_t y)
{
    os::Canvas* canvas = framePainter.canvas();
    const SkinStyle* style = framePainter.style();
    if (!canvas || !style || !record.font)
        return;
    uint32_t textColour = 27, background = 28;
    if (info.numberKind == 2 || info.numberKind == 5)
        textColour = 29, background = 30;
    else if (info.numberKind == 3 || info.numberKind == 6)
        textColour = 31, background = 32;
    Font* boxFont = pointLabelFont(*style);
    const uint32_t length = pointicons::textLength(text);
    const uint32_t split =
        info.splitIndex >= 0 && uint32_t(info.splitIndex) <= length ? uint32_t(info.splitIndex) : length;
    const Size first = boxFont->measureGlyphs(text, split);
    const int32_t mx = int32_t(marginX), my = int32_t(marginY);
    if (hitsExclusion(gfx::Rect{x - mx, y, x + first.width + mx, y + first.height}))
        return;
    canvas->drawRectBordered(x - mx, y - my, x + first.width + mx, y + first.height + my,
                             uint32_t(style->colour(background)) | 0xFF000000u, 0xFF000000u);
    record.font->drawTextInRectPlain(*canvas, text, split, gfx::Rect{x, y, x + first.width, y + first.height}, 0x104,
                                     uint32_t(style->colour(textColour)) | 0xFF000000u);
    if (split < length) {
        const Size second = record.font->measureGlyphs(text + split, length - split);
        // One margin reaches the box edge and the second is the space after it: text at 100, 20
        // wide, with a margin of 3 gives a box up to 123 and the rest at 126.
        const int32_t left = x + first.width + 2 * mx;
        record.font->drawTextInRect(*canvas, text + split, length - split,
                                    gfx::Rect{left, y, left + second.width, y + first.height}, 0x104, record.colour,
                                    record.colour2, 0);
    }
}

void LabelPlacer::drawIconAt(MapPainter& framePainter, const LabelRecord& record)
{
    SkinStyle* style = framePainter.style();
    os::Canvas* canvas = framePainter.canvas();
    if (!style || !canvas)
        return;
    PointImages images;
    pointImagesFor(*style, record.type, framePainter.mapView(), screen.maxY, record.screenY, images);
    const ImageRef picture =
        record.overlap() ? pictureOf(framePainter, images.c, images.b) : pictureOf(framePainter, images.a, images.b);
    const os::Canvas* source = picture.canvas();
    if (!source)
        return;
    const int32_t w = source->width(), h = source->height();
    const int32_t sy = images.flag == 0 ? record.screenY - h / 2 : record.screenY;
    const gfx::Point topLeft{record.screenX - w / 2, sy - h / 2};
    source->bitmap().drawTo(*canvas, topLeft, 255, true);
    // Keeps the rectangle that was painted. An icon without a picture has returned above and
    // leaves neither a hit nor a count.
    framePainter.iconHits.push_back(IconHit{record.type, record.mapX, record.mapY,
                                            uint8_t(framePainter.mapView().scaleValue()),
                                            gfx::Rect{topLeft.x, topLeft.y, topLeft.x + w, topLeft.y + h}});
    ++framePainter.drawnIcons;
}

void LabelPlacer::drawIcons(MapPainter& framePainter)
{
    os::Stopwatch watch(true);
    const int32_t cw = int32_t(cellWidth), ch = int32_t(cellHeight);
    for (const LabelRecord& record : labels) {
        if (record.kind != pointLabel || !record.placed())
            continue;
        // The tested box reaches two cells each way less one pixel, whatever the picture's size:
        // cells 10 wide around column 100 give 81 to 119.
        if (hitsExclusion(gfx::Rect{record.screenX - 2 * cw + 1, record.screenY - 2 * ch + 1,
                                    record.screenX + 2 * cw - 1, record.screenY + 2 * ch - 1}))
            continue;
        drawIconAt(framePainter, record);
    }
    RenderStatistics::poiRenderTime += watch.stop();
}

void LabelPlacer::drawTextLabels(MapPainter& framePainter)
{
    os::Canvas* canvas = framePainter.canvas();
    if (!canvas)
        return;
    for (const LabelRecord& record : labels) {
        // addTextLabel appends a record only after its place proved free, so no further test for
        // room is made here.
        if (record.kind != textLabel || !record.font)
            continue;
        record.font->drawTextInRectPlain(
            *canvas, record.text.c_str(), os::npos,
            gfx::Rect{record.screenX, record.screenY, screen.maxX, record.screenY + record.font->lineHeight()}, 0,
            record.colour);
    }
}

}  // namespace render
