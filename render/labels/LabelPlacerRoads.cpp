#include "gfx/shapes/PolylineGeometry.h"
#include "render/labels/LabelPlacer.h"
#include "skin/SkinStyle.h"
#include "skin/text/Font.h"

#include <algorithm>

namespace render {

uint32_t LabelPlacer::clipRoadToScreen(const gfx::Point* in, uint32_t count, os::Vector<gfx::Point>& out) const
{
    out.resize(0);
    if (count == 0)
        return 0;
    auto inside = [&](const gfx::Point& p) { return gfx::Rect::containsHalfOpen(screen, p); };
    // The crossing of a segment with the screen's edges: the first that lies inside, else
    // the last one computed.
    auto crossing = [&](const gfx::Point& a, const gfx::Point& b) {
        const int32_t lines[4][4] = {{screen.minX, 0, 0, 1},
                                     {0, screen.minY, 1, 0},
                                     {screen.maxX, 0, 0, 1},
                                     {0, screen.maxY, 1, 0}};
        gfx::Point last = b;
        for (const auto& line : lines) {
            gfx::Point at = b;
            gfx::intersectSegmentWithLine(a, b, line[0], line[1], line[2], line[3], at);
            if (inside(at))
                return at;
            last = at;
        }
        return last;
    };
    gfx::Point previous = in[0];
    bool wasInside = inside(previous);
    if (wasInside)
        out.push_back(previous);
    for (uint32_t i = 1; i < count; ++i) {
        const gfx::Point p = in[i];
        if (!out.empty() && p == out.back())
            continue;
        const bool isInside = inside(p);
        if (isInside == wasInside) {
            if (isInside)
                out.push_back(p);
        } else {
            const gfx::Point at = crossing(previous, p);
            if (out.empty() || !(at == out.back()))
                out.push_back(at);
            if (isInside && !(p == at))
                out.push_back(p);
        }
        previous = p;
        wasInside = isInside;
    }
    return out.size();
}

RoadNameGroup* LabelPlacer::findRoadGroup(uint32_t objectId)
{
    for (os::OwnedPtr<RoadNameGroup>& group : roadGroups)
        if (group->objectId() == objectId)
            return group.get();
    return nullptr;
}

bool LabelPlacer::addRoadPiece(const gfx::Point* piece, uint32_t count, uint32_t objectId, const char16_t* text)
{
    const char16_t* name = text ? text : u"";
    for (os::OwnedPtr<RoadNameGroup>& group : roadGroups) {
        if (group->objectId() == objectId && group->text().compare(name) == 0) {
            group->addPiece(piece, count);
            return false;
        }
    }
    RoadNameGroup* group = new RoadNameGroup(objectId, name);
    roadGroups.push_back(os::OwnedPtr<RoadNameGroup>(group));
    group->addPiece(piece, count);
    return true;
}

bool LabelPlacer::collectRoadPiece(const gfx::Point* linePoints, uint32_t count, uint32_t objectId,
                                   const char16_t* text)
{
    os::Vector<gfx::Point> clipped;
    const uint32_t n = clipRoadToScreen(linePoints, count, clipped);
    if (n < 2)
        return false;
    const int32_t removed = gfx::simplifyPolyline(clipped.data(), int32_t(n), int32_t(cellHeight));
    return addRoadPiece(clipped.data(), n - uint32_t(std::max(removed, 0)), objectId, text);
}

void LabelPlacer::addRoadNameLabel(Map* map, uint16_t type, uint32_t lineClass, uint32_t objectId,
                                   const gfx::Point* linePoints, uint32_t count, const char16_t* text,
                                   const LabelStyle* style)
{
    if (!m_style || !text || !linePoints || lineLabels.size() >= cellword::largestIndex)
        return;
    Font* font = m_style->fontClamped(style ? style->font : 0);
    if (!font)
        return;
    if (!collectRoadPiece(linePoints, count, objectId, text))
        return;
    const Size size = font->measureText(text, os::npos, true);
    LineLabelRecord record;
    record.type = type;
    record.lineClass = uint16_t(std::min<uint32_t>(lineClass, classCount - 1));
    record.map = map;
    record.objectId = objectId;
    record.textWidth = uint16_t(std::clamp(size.width, 0, 0xFFFF));
    record.textHeight = uint16_t(std::clamp(size.height, 0, 0xFFFF));
    if (style)
        record.style = *style;
    record.glyphCount = uint16_t(copyRoadName(record.text, text));
    lineLabels.push_back(record);
}

void LabelPlacer::sortLineLabels()
{
    lineLabelCount = lineLabels.size();
    roadPaths.resize(0);
    placedRoadLabels.resize(0);
    lineLabelOrder.resize(lineLabelCount);
    for (LineClassBucket& b : buckets)
        b = LineClassBucket{};
    for (const LineLabelRecord& record : lineLabels)
        ++buckets[std::min<uint32_t>(record.lineClass, classCount - 1)].count;
    uint32_t start = 0;
    for (LineClassBucket& b : buckets) {
        b.start = b.cursor = start;
        start += b.count;
    }
    for (uint32_t i = 0; i < lineLabelCount; ++i)
        lineLabelOrder[buckets[std::min<uint32_t>(lineLabels[i].lineClass, classCount - 1)].cursor++] = i;
}

void LabelPlacer::placeRoadNames()
{
    const uint32_t first = firstPass ? 0 : 1;
    const uint32_t last = firstPass ? 1 : classCount;
    for (uint32_t b = first; b < last; ++b) {
        for (uint32_t j = buckets[b].start; j < buckets[b].start + buckets[b].count && j < lineLabelOrder.size(); ++j) {
            const uint32_t i = lineLabelOrder[j];
            if (i >= lineLabelCount)
                break;
            if (prepareRoadLabel(i))
                placeRoadLabel(i, lineLabels[i]);
        }
    }
}

}  // namespace render
