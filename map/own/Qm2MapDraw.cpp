/*
 * Draws a stored map onto a painter by walking the visible cells of one level and handing their
 * records to visitors. walkCells filters the cells and reads their part sizes, a callback turns
 * the sizes into file ranges, and visitBlock steps a visitor through one range; the painter's pass
 * decides which ranges are visited. Named roads take a separate path, where a visitor kept by the
 * map cuts each road into runs and adds them to the painter as labelled lines. The entry points
 * share the map's stream and record cache, and must check for grid levels and a stream before
 * walking cells.
 */
#include "map/MapFormatException.h"
#include "map/MapMetrics.h"
#include "map/MapPainter.h"
#include "map/RenderStatistics.h"
#include "map/RoadElementVisitor.h"
#include "map/StyledPolyline.h"
#include "map/common/MapLabel.h"
#include "map/own/ObjectIterator.h"
#include "map/own/ObjectRecords.h"
#include "map/own/Qm2Map.h"
#include "map/own/RoadGeometry.h"
#include "os/core/FastMath.h"
#include "os/core/OwnedPtr.h"
#include "os/io/InputStream.h"

#include <algorithm>

namespace {

// The records of one block of a cell, each from the position the previous one ends at.
void visitBlock(RecordVisitor& visitor, uint64_t from, uint64_t to, const ObjectIterator& cell, uint64_t fileSize)
{
    // A part size that reaches past the end of the file is cut here, so no visit starts beyond the
    // last byte.
    to = std::min(to, fileSize);
    const uint32_t wx = os::highestBit(cell.extentX());
    const uint32_t wy = os::highestBit(cell.extentY());
    // The background visitors are reused for cell after cell, so a stop set in one block must be
    // cleared before the next. The loop has no step of its own: visit must return a later position
    // or set endOfBlock, or it would not end.
    visitor.endOfBlock = false;
    for (uint64_t at = from; at < to && !visitor.endOfBlock;)
        at = visitor.visit(uint32_t(at), cell.originX(), cell.originY(), wx, wy);
}

// The visible cells of a level, large enough at the view, with their sizes.
template <typename Body>
void walkCells(Qm2Map& map, MapPainter& painter, uint32_t level, Body&& body)
{
    // The stream is dereferenced unchecked; callers test map.stream() first.
    os::InputStream& in = *map.stream();
    const uint64_t fileSize = in.size();
    const bool treeForm = map.header().hasFlag(OwnMapHeader::flagSpatialTree);
    const int32_t large = 2 * int32_t(painter.settings().sizeThreshold);
    os::OwnedPtr<ObjectIterator> cells(map.createObjectIterator(level, painter.visibleRect()));
    if (!cells)
        return;
    for (; !cells->atEnd(); cells->next()) {
        const CellHeader& header = cells->header();
        const gfx::Rect rect = header.mapRect(map.levelShift(level));
        // A cell with both extents zero has no size to measure, so it needs only to be visible;
        // the size test would judge it by an extent it does not have.
        const bool point = header.extentX == 0 && header.extentY == 0;
        if (!painter.isRectVisible(rect) || !(point || painter.isRectLargeEnough(rect, large)))
            continue;
        // The part sizes follow the cell header directly and are read from the current stream
        // position, so this seek has to come before sizes.read.
        in.seek(int64_t(cells->position() + CellHeader::size), os::seekStart);
        CellSizes sizes;
        if (!sizes.read(in, header, treeForm))
            continue;
        const uint64_t data = header.dataPosition(treeForm);
        if (data >= fileSize)
            continue;
        body(*cells, sizes, data, fileSize);
    }
}

bool hasName(uint32_t nameRef)
{
    // All bits set is the reference that stands for no name.
    return nameRef != 0xFFFFFFFF;
}

// The named road elements drawn before the lines: each map keeps two, aimed at the map and
// the painter of the latest call.
class RoadLabelVisitor : public RoadElementVisitor {
public:
    bool acceptRect(const gfx::Rect& rect) override { return painter->isRectVisible(rect); }
    uint32_t visitOptions() override { return 9; }
    void visit(const RoadGeometry& geometry, const gfx::Point* points) override
    {
        // Plane points get a zero height so that both forms can share walk; the final false makes
        // it store plane points again, and the zero is dropped.
        walk(geometry, geometry.pointCount, [&](uint32_t i) { return Point3D{points[i].x, points[i].y, 0}; }, false);
    }
    void visit3D(const RoadGeometry& geometry, const Point3D* points) override
    {
        walk(geometry, geometry.pointCount, [&](uint32_t i) { return points[i]; }, true);
    }

    // Neither pointer is owned. Both are null until aimedRoadLabelVisitor sets them, which must
    // happen before any road is visited.
    Qm2Map* map = nullptr;
    MapPainter* painter = nullptr;

private:
    template <typename At>
    void walk(const RoadGeometry& geometry, uint32_t count, At&& at, bool threeD)
    {
        if (!hasName(geometry.nameRef) || count < 2)
            return;
        char16_t name[64];
        uint32_t length = 64;
        if (!map->nameChars(geometry.nameRef, name, length, map->language()))
            return;
        // With labels switched off the text stays empty, but the line is still added with its name
        // reference.
        char16_t label[64] = {};
        if (!painter->settings().noLabels) {
            LabelSpan span;
            decodeMapLabel(1, geometry.type, map->labelOption(), 1, name, 64, label, 64, span, UnitSettings());
        }
        const uint8_t precision = map->header().roadGraph[480 - 320];
        // The low bits hold 31 minus the precision: 20 gives 11, and 31 or more gives 0. Without
        // the min a larger precision would wrap around instead of stopping at 0.
        const uint8_t flags = uint8_t((geometry.oneWay & 1 ? StyledPolyline::oneDirection : 0) |
            ((31 - std::min<uint32_t>(precision, 31)) & 0x3F));
        const PointBufferList* covering = painter->settings().coveringPolygons;
        auto covered = [&](const Point3D& p) {
            // Without covering polygons no point counts as covered, and the road stays one run.
            if (!covering)
                return false;
            for (uint32_t k = 0; k < covering->size(); ++k) {
                const PointBuffer& polygon = (*covering)[k];
                if (polygon.size() >= 3 && MapMetrics::pointInPolygon(polygon.data(), polygon.size(), {p.x, p.y}))
                    return true;
            }
            return false;
        };
        uint32_t start = 0;
        // The end is exclusive, and a run of fewer than two points is dropped because it has no
        // segment. Each run is tested for visibility by its own bounds, so one road can be added
        // in part.
        auto flush = [&](uint32_t end) {
            // Points start..end - 1 form one run.
            if (end < start + 2)
                return;
            // The bounds start at the run's first point; starting from a zero rectangle would
            // stretch them to the origin.
            gfx::Rect rect{at(start).x, at(start).y, at(start).x, at(start).y};
            for (uint32_t i = start + 1; i < end; ++i)
                gfx::Rect::extendFromPoint(rect, {at(i).x, at(i).y});
            if (!painter->isRectVisible(rect))
                return;
            os::RefPtr<StyledPolyline> line(new (painter->pointPools()) StyledPolyline);
            line->objectType = geometry.type;
            line->roadClass = geometry.roadClass;
            line->flags = flags;
            if (threeD) {
                Point3D* out = line->appendMapPoints(painter->pointPools(), end - start);
                if (!out)
                    return;
                for (uint32_t i = start; i < end; ++i)
                    out[i - start] = at(i);
            } else {
                gfx::Point* out = line->appendPlanePoints(painter->pointPools(), end - start);
                if (!out)
                    return;
                for (uint32_t i = start; i < end; ++i)
                    out[i - start] = {at(i).x, at(i).y};
            }
            painter->addLineObject(line, rect, LabelCodes(), label, nullptr, geometry.nameRef, map);
        };
        // A covered point ends the run before it and begins the next one, so the segment leading
        // into it is left out. With six points and only point 3 covered, flush(3) adds points 0 to
        // 2 and the last flush adds 3 to 5. If point 4 is covered too, the run holding point 3
        // alone is dropped and the last one is 4 to 5.
        for (uint32_t i = 1; i < count; ++i) {
            if (covered(at(i))) {
                flush(i);
                start = i;
            }
        }
        // The last run has no covered point to close it; for a road without any, this adds the
        // whole line.
        flush(count);
    }
};

// The visitor kept in slot, made on first use, aimed at the map and the painter.
RoadElementVisitor* aimedRoadLabelVisitor(os::OwnedPtr<RoadElementVisitor>& slot, Qm2Map& map, MapPainter& painter)
{
    if (!slot)
        slot.reset(new RoadLabelVisitor);
    // The cast holds only while nothing but a RoadLabelVisitor is ever put in the slot. The slot
    // keeps ownership of the returned pointer.
    RoadLabelVisitor& visitor = static_cast<RoadLabelVisitor&>(*slot);
    visitor.map = &map;
    visitor.painter = &painter;
    return &visitor;
}

}

RoadElementVisitor* Qm2Map::roadLabelVisitor(MapPainter& painter)
{
    // Slot 0 serves the plane walk and slot 1 the 3D walk in drawPass, so aiming one leaves the
    // other untouched.
    return aimedRoadLabelVisitor(m_roadLabelVisitors[0], *this, painter);
}

RoadElementVisitor* Qm2Map::roadLabelVisitorSwapped(MapPainter& painter)
{
    return aimedRoadLabelVisitor(m_roadLabelVisitors[1], *this, painter);
}

// Sweeps the record cache when the visible rectangle has changed since the last sweep. The always
// argument overrides only the keepRecordCache setting; an unchanged rectangle still skips the
// sweep.
void Qm2Map::sweepRecordCache(MapPainter& painter, bool always)
{
    if (painter.settings().keepRecordCache && !always)
        return;
    // The flag is needed because the stored rectangle means nothing before the first sweep.
    if (m_cacheRectValid && m_cacheRect == painter.visibleRect())
        return;
    m_recordCache.sweep();
    m_cacheRect = painter.visibleRect();
    m_cacheRectValid = 1;
}

// Pass 0 draws points, pass 1 lines and any other pass areas. A nonzero extra asks for the
// background, which skips the road names and is drawn in pass 2 only.
void Qm2Map::drawPass(MapPainter& painter, OnlineDataLayer*, uint32_t extra)
{
    const uint32_t pass = painter.pass();
    const MapPainterView* view = painter.view();
    if (extra == 0 && (painter.settings().drawRoadNames || gridLevelCount() == 0)) {
        if (isRoutable() && pass == 1 && view) {
            if (!view->isCoarseLevel(view->levelIndex())) {
                walkRoadElements3D(roadLabelVisitorSwapped(painter), 0);
            } else {
                // With drawRoadNames off, this branch is reached only when the map has no grid
                // levels, so returning here skips no cell drawing.
                if (!painter.settings().drawRoadNames && view->scaleValue() < m_header.scaleLimit)
                    return;
                walkRoadElements(roadLabelVisitor(painter), 0);
            }
        }
        // A map with this flag ends here in every pass, not just the one that draws road names.
        if (m_header.hasFlag(OwnMapHeader::flagShortTableList))
            return;
    }
    if (gridLevelCount() == 0 || !painter.isRectVisible(rect()) || !stream())
        return;
    const uint32_t level = chooseGridLevel(view ? view->scaleValue() : 0, false);
    // The statistic counts levels from the opposite end: with 5 levels, level 1 is reported as 3.
    RenderStatistics::mapLevel = int32_t(gridLevelCount() - level - 1);
    RenderStatistics::mapLevelBits = levelShift(level);
    sweepRecordCache(painter, false);
    const bool background = extra != 0;
    if (background && pass != 2)
        return;
    walkCells(*this, painter, level, [&](const ObjectIterator& cell, const CellSizes& sizes, uint64_t data,
                                         uint64_t fileSize) {
        // A cell's data holds parallelograms, areas, lines and points in that order, where sizes.a
        // covers the first two. With data at 1000, q 100, a 300, l 200 and p 50, parallelograms
        // run from 1000 to 1100, areas to 1300, lines to 1500 and points to 1550.
        ++RenderStatistics::blocks;
        if (pass == 0) {
            DrawRecordVisitor points(0, level, *this, painter, nullptr, true);
            visitBlock(points, data + sizes.a + sizes.l, data + sizes.a + sizes.l + sizes.p, cell, fileSize);
        } else if (pass == 1) {
            DrawRecordVisitor lines(1, level, *this, painter, nullptr, true);
            visitBlock(lines, data + sizes.a, data + sizes.a + sizes.l, cell, fileSize);
        } else {
            // The parallelograms are part of the a bytes, so q is capped by a; otherwise they
            // would run on into the lines.
            const uint64_t q = std::min(sizes.q, sizes.a);
            DrawRecordVisitor parallelograms(3, level, *this, painter, nullptr, true, background);
            visitBlock(parallelograms, data, data + q, cell, fileSize);
            DrawRecordVisitor areas(2, level, *this, painter, nullptr, true, background);
            visitBlock(areas, data + q, data + sizes.a, cell, fileSize);
        }
    });
}

namespace {

// The type-75 polygons of a level's cells: the parallelogram part first (a record of
// another type jumps to the areas), then the areas up to the first record of another type.
void walkBackgroundCells(Qm2Map& map, MapPainter& painter, uint32_t level, BackgroundVisitor& parallelograms,
    BackgroundVisitor& areas)
{
    // The same two visitors serve all cells, so what they gather adds up over the whole level.
    walkCells(map, painter, level, [&](const ObjectIterator& cell, const CellSizes& sizes, uint64_t data,
                                       uint64_t fileSize) {
        const uint64_t q = std::min(sizes.q, sizes.a);
        visitBlock(parallelograms, data, data + q, cell, fileSize);
        visitBlock(areas, data + q, data + sizes.a, cell, fileSize);
    });
}

}

bool Qm2Map::drawBackground(MapPainter& painter, const CoverageRaster& raster, uint32_t colour)
{
    if (gridLevelCount() == 0 || !painter.isRectVisible(rect()) || !stream())
        return false;
    const uint32_t level = chooseGridLevel(painter.view() ? painter.view()->scaleValue() : 0, false);
    BackgroundFiller parallelograms(level, *this, painter, raster, colour, 1);
    // The family has to match the part of the cell data the visitor is given, and is set before
    // the walk begins.
    parallelograms.setCellFamily(familyParallelogram);
    BackgroundFiller areas(level, *this, painter, raster, colour, 0);
    areas.setCellFamily(familyArea);
    walkBackgroundCells(*this, painter, level, parallelograms, areas);
    return parallelograms.filled;
}

void Qm2Map::backgroundPolygons(MapPainter& painter, gfx::Rect& bounds, PointBufferList& polygons)
{
    // Emptied before the early return, so a map with nothing to show leaves empty bounds. The
    // polygon list is not cleared here.
    bounds.setEmpty();
    // Passing true sweeps even when the settings ask to keep the cache, provided the visible
    // rectangle has changed.
    sweepRecordCache(painter, true);
    if (gridLevelCount() == 0 || !painter.isRectVisible(rect()) || !stream())
        return;
    const uint32_t level = chooseGridLevel(painter.view() ? painter.view()->scaleValue() : 0, false);
    BackgroundCollector parallelograms(level, *this, painter, bounds, polygons);
    parallelograms.setCellFamily(familyParallelogram);
    BackgroundCollector areas(level, *this, painter, bounds, polygons);
    areas.setCellFamily(familyArea);
    walkBackgroundCells(*this, painter, level, parallelograms, areas);
}

// Writes the label text of a named object and returns the decoder's result, or 0 without a buffer
// or a name. The buffer must have room for 64 characters, the size passed to the decoder.
int32_t Qm2Map::objectLabel(uint32_t viewLevel, uint32_t objectKind, uint16_t type, uint32_t nameId,
    char16_t* label, LabelResult&, LabelContext*)
{
    if (!label)
        return 0;
    // Ended first, so a failed name lookup leaves an empty string and not old text.
    label[0] = 0;
    char16_t name[64];
    uint32_t length = 64;
    if (!nameCharsAt(nameId, name, length, language()))
        return 0;
    LabelSpan span;
    // Kinds above 2 are treated as 2. View levels up to 11 pass 1 to the decoder, and 12 and above
    // pass 0.
    return int32_t(decodeMapLabel(std::min<uint32_t>(objectKind, 2), type, m_labelOption, viewLevel <= 11 ? 1 : 0,
        name, 64, label, 64, span, UnitSettings()));
}
