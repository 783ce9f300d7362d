/*
 * Collects a frame's named road pieces and puts their labels into placing order. addRoadNameLabel
 * clips and thins a piece, files it in roadNames and, for a name seen for the first time, leaves a
 * pending record. sortLineLabels has to run after collecting and before placeRoadNames: it turns
 * the pending records into line labels and sorts their indices by class. Road groups, which gather
 * the pieces of one name, are built only when roadGroupOf is asked for one.
 */
#include "gfx/shapes/PolylineGeometry.h"
#include "render/labels/LabelPlacer.h"
#include "skin/SkinStyle.h"
#include "skin/text/Font.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace render {

uint32_t LabelPlacer::clipRoadToScreen(const gfx::Point* in, uint32_t count, os::Vector<gfx::Point>& out) const
{
    out.resize(0);
    // A segment can add both its ends, so 2 * count is the most that can be pushed and one
    // reservation covers it. The count limit keeps that product within the signed range. If all
    // points coincide the result has a single point, so callers must refuse anything below two.
    if (count < 2 || count > uint32_t(INT32_MAX / 2) || !out.reserve(2 * count))
        return 0;
    // Most pieces of a frame lie wholly on the screen, where clipping only drops repeated
    // points.
    uint32_t onScreen = 0;
    while (onScreen < count && gfx::Rect::containsHalfOpen(screen, in[onScreen]))
        ++onScreen;
    if (onScreen == count) {
        out.push_back(in[0]);
        for (uint32_t i = 1; i < count; ++i)
            if (!(out.back() == in[i]))
                out.push_back(in[i]);
        return out.size();
    }
    // Segment by segment, so that a segment crossing the whole screen keeps its middle;
    // crossings stay on the last pixel row and column.
    const gfx::Rect inside{screen.minX, screen.minY, screen.maxX - 1, screen.maxY - 1};
    // The cut pieces go into one list: where the road leaves the screen and returns, the exit
    // point is followed directly by the re-entry point.
    for (uint32_t i = 0; i + 1 < count; ++i) {
        gfx::Point a = in[i], b = in[i + 1];
        if (!gfx::clipSegmentToRect(inside, a, b))
            continue;
        if (out.empty() || !(out.back() == a))
            out.push_back(a);
        if (!(out.back() == b))
            out.push_back(b);
    }
    return out.size();
}

RoadNameGroup* LabelPlacer::roadGroupOf(uint32_t index)
{
    // findRoadGroup passes its lookup result on unchecked; this bound is what turns an index that
    // names nothing into null.
    if (index >= roadNames.size())
        return nullptr;
    RoadNameCollection::Name& name = roadNames.name(index);
    // An index below the size means the group was built earlier. It is returned as it stands, and
    // the pieces are not copied into it again.
    if (name.group < roadGroups.size())
        return roadGroups[name.group].get();
    // Spare groups are used up before new ones are allocated. Both ways lead to the same reset
    // below, so a reused group and a new one are filled alike.
    if (spareRoadGroups.empty()) {
        if (!roadGroups.push_back(os::OwnedPtr<RoadNameGroup>(new RoadNameGroup(name.objectId, u""))))
            return nullptr;
    } else {
        if (!roadGroups.push_back(std::move(spareRoadGroups.back())))
            return nullptr;
        spareRoadGroups.resize(spareRoadGroups.size() - 1);
    }
    name.group = roadGroups.size() - 1;
    RoadNameGroup* group = roadGroups.back().get();
    group->reset(name.objectId, roadNames.text(name), name.textLength);
    group->setMap(name.map);
    for (uint32_t piece = name.firstPiece; piece != RoadNameCollection::none; piece = roadNames.nextPiece(piece))
        group->addPiece(roadNames.piecePoints(piece), roadNames.pieceSize(piece));
    return group;
}

RoadNameGroup* LabelPlacer::findRoadGroup(const Map* map, uint32_t objectId)
{
    return roadGroupOf(roadNames.firstOf(map, objectId));
}

bool LabelPlacer::addRoadPiece(const gfx::Point* piece, uint32_t count, const Map* map, uint32_t objectId,
                               const char16_t* text)
{
    bool isNew = false;
    roadNames.add(map, objectId, text, piece, count, isNew, &m_roadGroupComparisons);
    return isNew;
}

uint32_t LabelPlacer::collectNewRoadName(const gfx::Point* linePoints, uint32_t count, const Map* map,
                                         uint32_t objectId, const char16_t* text)
{
    bool isNew = false;
    uint32_t name = RoadNameCollection::none;
    if (isWholeTwoPointPiece(linePoints, count)) {
        name = roadNames.add(map, objectId, text, linePoints, 2, isNew, &m_roadGroupComparisons);
    } else {
        os::Vector<gfx::Point>& clipped = roadPieceScratch;
        const uint32_t n = clipRoadToScreen(linePoints, count, clipped);
        if (n < 2)
            return RoadNameCollection::none;
        // Thins the points in place and returns how many went; with 12 points and 5 removed, the
        // first 7 are filed. A negative result counts as none removed.
        const int32_t removed = gfx::simplifyPolyline(clipped.data(), int32_t(n), 10);
        name = roadNames.add(map, objectId, text, clipped.data(), n - uint32_t(std::max(removed, 0)), isNew,
                             &m_roadGroupComparisons);
    }
    // The piece is handed to roadNames in either case, but only the first one of a name yields an
    // index, which is how callers get one label per name.
    return isNew ? name : RoadNameCollection::none;
}

bool LabelPlacer::collectRoadPiece(const gfx::Point* linePoints, uint32_t count, const Map* map, uint32_t objectId,
                                   const char16_t* text)
{
    return collectNewRoadName(linePoints, count, map, objectId, text) != RoadNameCollection::none;
}

void LabelPlacer::addRoadNameLabel(Map* map, uint16_t type, uint32_t lineClass, uint32_t objectId,
                                   const gfx::Point* linePoints, uint32_t count, const char16_t* text,
                                   const LabelStyle* style)
{
    // Pending names turn into line labels later, so both lists count against the largest index.
    if (!m_style || !text || !linePoints || lineLabels.size() + pendingRoadNames.size() >= cellword::largestIndex)
        return;
    Font* font = m_style->fontClamped(style ? style->font : 0);
    if (!font)
        return;
    roadNames.prefetchObject(map, objectId);
    uint32_t name = RoadNameCollection::none;
    // collectNewRoadName's common case without its call: a town frame files about 10,000
    // whole two-point pieces.
    if (isWholeTwoPointPiece(linePoints, count)) {
        bool isNew = false;
        name = roadNames.add(map, objectId, text, linePoints, 2, isNew, &m_roadGroupComparisons);
        if (!isNew)
            return;
    } else {
        name = collectNewRoadName(linePoints, count, map, objectId, text);
    }
    if (name == RoadNameCollection::none)
        return;
    // Filled in place: a town frame collects thousands of names.
    if (!pendingRoadNames.appendSlot())
        return;
    PendingRoadName& pending = pendingRoadNames.back();
    pending.map = map;
    pending.name = name;
    pending.type = type;
    pending.lineClass = uint16_t(std::min<uint32_t>(lineClass, classCount - 1));
    // Measured only after repeated pieces have returned, so the cost falls once on a new name and
    // not on its further pieces.
    const Size size = font->measureLine(text);
    pending.textWidth = uint16_t(std::clamp(size.width, 0, 0xFFFF));
    pending.textHeight = uint16_t(std::clamp(size.height, 0, 0xFFFF));
    if (style)
        pending.style = *style;
}

void LabelPlacer::makePendingLineLabels()
{
    for (const PendingRoadName& pending : pendingRoadNames) {
        const RoadNameCollection::Name& name = roadNames.name(pending.name);
        // The test the placement would make first, and with the same answer: a record it
        // refuses leaves no trace.
        if (roadNameTooShort(name.firstOfObject, pending.textWidth))
            continue;
        // Filled in place: the record is large, most of it the copy of the name.
        if (!lineLabels.appendSlot())
            break;
        LineLabelRecord& record = lineLabels.back();
        record.type = pending.type;
        record.lineClass = pending.lineClass;
        record.map = pending.map;
        record.objectId = name.objectId;
        record.textWidth = pending.textWidth;
        record.textHeight = pending.textHeight;
        record.style = pending.style;
        record.textName = pending.name;
        record.roadName = name.firstOfObject;
    }
    pendingRoadNames.resize(0);
}

void LabelPlacer::sortLineLabels()
{
    // Has to come before the count is taken, or the pending names would be missing from the order.
    makePendingLineLabels();
    lineLabelCount = lineLabels.size();
    usedRoadPaths = 0;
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
    // A counting sort that keeps the collecting order within a class. Classes 1, 0, 1, 0 give
    // counts 2 and 2, starts 0 and 2, and the order 1, 3, 0, 2. The class must be clamped as in
    // the counting loop, or a cursor would run into the next bucket.
    for (uint32_t i = 0; i < lineLabelCount; ++i)
        lineLabelOrder[buckets[std::min<uint32_t>(lineLabels[i].lineClass, classCount - 1)].cursor++] = i;
}

void LabelPlacer::placeRoadNames()
{
    // The first pass takes bucket 0 alone and the other pass the remaining ones, so the two share
    // no bucket.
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
