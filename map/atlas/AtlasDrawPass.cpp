/*
 * Draws a frame of the atlas from many component maps, and finds a place and zoom level where the
 * atlas has something to show. drawPass rates each map by the distance of the view's scale from
 * the map's own range, then paints coverage into small canvases, one pixel per screen cell, to see
 * which maps add visible area. The chosen maps are sorted and drawn in three passes, with
 * backgrounds, label blocking and clips keeping the levels apart. Coverage comes from polygons in
 * the index where possible, otherwise from the opened map or its rectangle. Maps opened on the way
 * stay pinned for the frame, and stale ones are closed at the end.
 */
#include "gfx/Canvas.h"
#include "gfx/shapes/PolygonClip.h"
#include "map/MapMetrics.h"
#include "map/MapPainter.h"
#include "map/RenderStatistics.h"
#include "map/atlas/Atlas.h"
#include "map/atlas/StaleMapPredicate.h"
#include "os/core/ByteOrder.h"
#include "os/core/Exception.h"
#include "os/io/BitReader.h"
#include "os/io/IOExceptions.h"
#include "os/sys/Stopwatch.h"

#include <algorithm>
#include <memory>
#include <new>

namespace {

// Also works as the greatest value: real levels lie from -128 to one below it, so a comparison
// with it both finds unset levels and rejects those that would not fit the record's 8 bits.
constexpr int8_t noLevel = MapDrawRecord::none;

bool isEntryOverviewOrTransparent(const IndexMapEntry* entry)
{
    return entry &&
           (entry->u8(IndexMapEntry::flags) & (IndexMapEntry::flagOverviewOnly | IndexMapEntry::flagTransparent)) != 0;
}

// Fills the frame's canvas with the style's background colour, opaque like the ground
// the frame starts from.
void fillFrameBackground(MapPainter& painter)
{
    if (os::Canvas* frame = painter.canvas())
        frame->fill(frame->convertColour(0xFF000000u | painter.settings().backgroundColour));
}

std::vector<gfx::Point> rectCorners(const gfx::Rect& r)
{
    // The corners go round the rectangle in order, so the four points form a plain outline that
    // does not cross itself.
    return {{r.minX, r.minY}, {r.maxX, r.minY}, {r.maxX, r.maxY}, {r.minX, r.maxY}};
}

}  // namespace

// Unpacks the 19 coverage bytes of an index entry: four 32-bit values for the position, the
// polygon count and the base point, then three single bytes with the bit widths of the packed
// fields.
CoverageDescriptor::CoverageDescriptor(const ComponentMapState& state)
    : position(os::loadU32(state.coverage + 0))
    , polygonCount(os::loadU32(state.coverage + 4))
    , baseX(int32_t(os::loadU32(state.coverage + 8)))
    , baseY(int32_t(os::loadU32(state.coverage + 12)))
    , countBits(state.coverage[16])
    , xBits(state.coverage[17])
    , yBits(state.coverage[18])
{
    // Shifts of 32 or more (coverage bits above 31, taken unsigned) give 0.
    shift = 31u - state.coverageBits;
    // Coverage bits of 25 give a shift of 6, so one stored step is 64 map units; 31 gives 0. With
    // 32 the unsigned subtraction wraps to a huge number, which is caught here.
    if (shift >= 32)
        shift = 0;
}

// Position 0 or a count of 0 means that the index holds no polygons for the map. Fields wider than
// 32 bits would not fit the 32-bit values they are read into.
bool CoverageDescriptor::usable() const
{
    return position != 0 && polygonCount != 0 && countBits <= 32 && xBits <= 32 && yBits <= 32;
}

int32_t Atlas::coverageCellSize(const MapPainter& painter)
{
    // A scale of 0 counts as 1, so the cell is at least 32 pixels; a scale of 2 gives 64.
    const uint8_t scale = painter.settings().uiScale;
    return 32 * (scale ? scale : 1);
}

// Decodes a map's packed polygons straight from the index, without opening the map. Each polygon
// is a point count followed by that many x and y offsets from the base point. The numbers list
// keeps each polygon's place in the index, which differs from its place in the output once one is
// skipped: if polygon 0 has no points, polygon 1 becomes the first output with number 1.
bool Atlas::readCoveragePolygons(const ComponentMapState& state, std::vector<std::vector<gfx::Point>>& out,
    std::vector<uint32_t>* numbers)
{
    out.clear();
    if (numbers)
        numbers->clear();
    const CoverageDescriptor d(state);
    os::InputStream* in = indexStream();
    if (!d.usable() || !in || d.position >= in->size())
        return false;
    os::BitReader bits(*in, d.position, 0);
    const uint32_t pointBits = uint32_t(d.xBits) + d.yBits;
    for (uint32_t p = 0; p < d.polygonCount; ++p) {
        // A count field of no bits or the end of the data ends the polygons.
        if (d.countBits == 0 || bits.bitsLeft() < int64_t(d.countBits))
            break;
        const uint32_t n = bits.read(d.countBits);
        if (n == 0)
            continue;
        // Points of no bits all lie on the base point: no area.
        if (pointBits == 0)
            continue;
        // Checked before the vector is made, so a damaged count cannot ask for more points than
        // the data can hold. Three points of 10 + 9 bits need 57 bits; with fewer left, decoding
        // ends and the polygons read so far are kept.
        if (bits.bitsLeft() < int64_t(n) * pointBits)
            break;
        std::vector<gfx::Point> polygon(n);
        for (uint32_t i = 0; i < n; ++i) {
            // x must be read before y, as both come from one bit stream. The sum is unsigned, so a
            // negative base wraps and comes out right after the cast. A base of 100, an offset of
            // 5 and a shift of 6 give 105 * 64 = 6720.
            const uint32_t x = (uint32_t(d.baseX) + bits.read(d.xBits)) << d.shift;
            const uint32_t y = (uint32_t(d.baseY) + bits.read(d.yBits)) << d.shift;
            polygon[i] = {int32_t(x), int32_t(y)};
        }
        out.push_back(std::move(polygon));
        if (numbers)
            numbers->push_back(p);
    }
    return !out.empty();
}

const std::vector<std::vector<gfx::Point>>& Atlas::coveragePolygonsOf(const ComponentMapState& state,
    const std::vector<uint32_t>** numbers)
{
    // Decoded once per map: the index does not change while the atlas is open.
    static const std::vector<std::vector<gfx::Point>> none;
    // Shared empty lists give the references something lasting to point at when the map's index is
    // out of range.
    static const std::vector<uint32_t> noNumbers;
    if (numbers)
        *numbers = &noNumbers;
    if (state.index >= m_mapCount)
        return none;
    if (m_coveragePolygons.size() != m_mapCount) {
        // Sizing the lists makes earlier references invalid, so it is done only when the map count
        // does not match, as on first use.
        m_coveragePolygons.assign(m_mapCount, {});
        m_coveragePolygonNumbers.assign(m_mapCount, {});
        m_coverageDecoded.assign(m_mapCount, 0);
    }
    // The flag is kept apart from the polygons because an empty result is valid too; without it,
    // such a map would be read again on every call.
    if (!m_coverageDecoded[state.index]) {
        readCoveragePolygons(state, m_coveragePolygons[state.index], &m_coveragePolygonNumbers[state.index]);
        m_coverageDecoded[state.index] = 1;
    }
    if (numbers)
        *numbers = &m_coveragePolygonNumbers[state.index];
    return m_coveragePolygons[state.index];
}

void Atlas::fillCoveragePolygons(const ComponentMapState& state, MapPainter& painter, const CoverageRaster& raster,
    uint32_t colour)
{
    const std::vector<std::vector<gfx::Point>>& polygons = coveragePolygonsOf(state);
    const gfx::Rect& visible = painter.visibleRect();
    for (const std::vector<gfx::Point>& polygon : polygons) {
        gfx::Rect bounds;
        bounds.setEmpty();
        for (const gfx::Point& p : polygon)
            gfx::Rect::extend(bounds, p);
        if (!painter.isRectVisible(bounds))
            continue;
        // A polygon no larger than the view goes to the painter as it is, even if part of it lies
        // outside. A larger one is first cut to the view.
        if (bounds.width() <= visible.width() && bounds.height() <= visible.height()) {
            painter.fillAreaPolygon(raster, polygon.data(), uint32_t(polygon.size()), colour, 0);
            continue;
        }
        // The clip's own output vector, per call: it holds whatever the clip makes.
        std::vector<gfx::Point> clipped;
        const int32_t n = gfx::clipPolygonToRect(polygon.data(), int32_t(polygon.size()), visible, clipped);
        if (n > 0)
            painter.fillAreaPolygon(raster, clipped.data(), uint32_t(n), colour, 0);
    }
}

// Marks the cells a map covers for the detail selection. A map that draws as one pass paints its
// own coverage; the others count with their whole rectangle. A map that cannot be opened paints
// nothing.
void Atlas::paintCoverage(uint32_t k, MapPainter& painter, const CoverageRaster& raster, uint32_t colour,
    int32_t firstRow)
{
    Map* map = drawingMapAt(k, false, allSections);
    if (!map)
        return;
    // The slot of a map's own coverage objects.
    if (map->drawsAsOnePass()) {
        map->drawBackground(painter, raster, colour);
        return;
    }
    const ComponentMapState& s = *maps().state(k);
    // When the rectangle holds the whole view, the cells can be filled directly, without
    // projecting a polygon. Only the rows from firstRow down are filled.
    if (gfx::Rect::containsRect(s.rect, painter.visibleRect())) {
        if (raster.cells)
            raster.cells->fillRect(0, firstRow, raster.cells->width(), raster.cells->height() - firstRow, colour);
        return;
    }
    const std::vector<gfx::Point> corners = rectCorners(s.rect);
    painter.fillAreaPolygon(raster, corners.data(), 4, colour, 0);
}

// Marks a map's cells for the overview selection and the layer details. It returns true only when
// the map's rectangle holds the whole view, so that the caller need not count cells; false says
// nothing about how much was painted.
bool Atlas::paintOverviewCoverage(uint32_t k, MapPainter& painter, const CoverageRaster& raster, uint32_t colour)
{
    const ComponentMapState* s = maps().state(k);
    if (!s)
        return false;
    // Polygons in the index come first, because they spare opening the map.
    if (CoverageDescriptor(*s).usable()) {
        fillCoveragePolygons(*s, painter, raster, colour);
        return false;
    }
    Map* map = drawingMapAt(k, false, 0);
    if (!map)
        return false;
    // The slots of a map's own coverage polygons.
    if (map->hasRoadExtraBlock()) {
        map->walkRoadExtraBlock(painter, raster, colour);
        return false;
    }
    if (gfx::Rect::containsRect(s->rect, painter.visibleRect())) {
        if (raster.cells)
            raster.cells->fill(colour);
        return true;
    }
    const std::vector<gfx::Point> corners = rectCorners(s->rect);
    painter.fillAreaPolygon(raster, corners.data(), 4, colour, 0);
    return false;
}

// Adds a map's coverage in the view to the polygon list and sets its bounds. True means that the
// bounds are empty. Polygons are appended, so one list can gather several maps.
bool Atlas::collectCoverage(uint32_t k, MapPainter& painter, gfx::Rect& bounds, PointBufferList& polygons)
{
    const ComponentMapState* s = maps().state(k);
    const gfx::Rect& visible = painter.visibleRect();
    if (!s) {
        bounds.setEmpty();
        return true;
    }
    if (CoverageDescriptor(*s).usable()) {
        bounds.setEmpty();
        const std::vector<std::vector<gfx::Point>>& read = coveragePolygonsOf(*s);
        // Cutting to an area larger than the view keeps the edges made by the cut outside the
        // view, where they cannot show as borders of the map.
        gfx::Rect grown = visible;
        grown.inflate(visible.width() / 2, visible.height() / 2);
        for (const std::vector<gfx::Point>& polygon : read) {
            gfx::Rect own;
            own.setEmpty();
            for (const gfx::Point& p : polygon)
                gfx::Rect::extend(own, p);
            if (!gfx::Rect::intersectsInclusive(own, visible))
                continue;
            std::vector<gfx::Point> clipped;
            const int32_t n = gfx::clipPolygonToRect(polygon.data(), int32_t(polygon.size()), grown, clipped);
            if (n <= 0)
                continue;
            PointBuffer buffer;
            // Running out of memory must not look like a damaged map: the handlers in this code
            // that skip a map catch format and end-of-data errors, and bad_alloc passes them.
            if (!buffer.append(clipped.data(), uint32_t(n)) || !polygons.push_back(std::move(buffer)))
                throw std::bad_alloc();
            bounds.extendByPoints(clipped.data(), n);
        }
        return bounds.isEmpty();
    }
    Map* map = drawingMapAt(k, false, 0);
    if (!map) {
        bounds.setEmpty();
        return true;
    }
    if (map->drawsAsOnePass()) {
        // Opening without sections is enough to ask what kind of map it is; its background
        // polygons are asked for only after opening it again with all sections.
        map = drawingMapAt(k, false, allSections);
        if (!map) {
            bounds.setEmpty();
            return true;
        }
        map->backgroundPolygons(painter, bounds, polygons);
    } else if (map->hasRoadExtraBlock()) {
        bounds = visible;
        map->roadGraphBounds(bounds, polygons);
    } else {
        bounds = gfx::Rect::intersection(s->rect, visible);
        if (bounds.isEmpty())
            return true;
        PointBuffer buffer;
        const std::vector<gfx::Point> corners = rectCorners(bounds);
        if (!buffer.append(corners.data(), 4) || !polygons.push_back(std::move(buffer)))
            throw std::bad_alloc();
    }
    return bounds.isEmpty();
}

// Draws one map for the painter's current pass, or only its ground when backgroundOnly is set. A
// map that cannot be opened, or that turns out damaged while drawing, is passed over and the frame
// goes on.
void Atlas::drawComponent(uint32_t k, MapPainter& painter, bool backgroundOnly, bool reduceAreas)
{
    Map* map = drawingMapAt(k, false, allSections);
    if (!map)
        return;
    const ComponentMapState& s = *maps().state(k);
    if (!backgroundOnly) {
        os::Stopwatch watch(true);
        // Overview and transparent maps are not noted as last drawn, so names, descriptions and
        // dates that follow the last drawn map come from an opaque detail map.
        if (!isEntryOverviewOrTransparent(entry(k)))
            setLastDrawnMap(k, map);
        try {
            PainterStateGuard guard(painter);
            if (reduceAreas)
                painter.setReducedAreas(1);
            runComponentPass(k, *map, painter);
        } catch (const os::FormatException&) {
            // A damaged map leaves the frame to the other maps; the guard has put the
            // painter back.
            return;
        }
        // Reached only when the drawing succeeded, and after the guard has put the painter's state
        // back.
        if (painter.pass() == 2 || painter.pass() == 3)
            painter.afterPass();
        // The slot of maps whose drawing time the statistics count.
        if (map->hasSpatialTree())
            RenderStatistics::poiRenderTime.fetch_add(watch.stop(), std::memory_order_relaxed);
        return;
    }
    // Background only: the map's area in the background colour, so that coarser maps do
    // not show through. The slot of maps that draw no background.
    if (map->skipsSecondDrawing())
        return;
    // Such a map paints its own ground, so it runs pass 2 in background mode instead of having its
    // rectangle filled. The guard undoes the pass, the mode and the meridian change.
    if (map->drawsAsOnePass()) {
        try {
            PainterStateGuard guard(painter);
            painter.clearMeridianSplit();
            painter.setPass(2, painter.passCounter());
            painter.setBackgroundMode(1);
            map->drawPass(painter, m_drawTraffic, 0);
        } catch (const os::FormatException&) {
            // As above: the other maps still draw.
        }
        return;
    }
    if (map->isRoutable() && s.overviewOnly())
        return;
    if (gfx::Rect::containsRect(s.rect, painter.visibleRect())) {
        fillFrameBackground(painter);
        return;
    }
    if (!painter.view())
        return;
    const std::vector<gfx::Point> corners = rectCorners(s.rect);
    // Projecting four corners can give more than four points, so there is room for eight. Fewer
    // than three points enclose no area and are not filled.
    m_screenPoints.resize(8);
    const uint32_t n = painter.view()->projectPoints(corners.data(), 4, m_screenPoints.data(), 8);
    if (n > 2)
        painter.fillPolygon(m_screenPoints.data(), n);
}

// Paints a map's coverage and returns false when its data is damaged. The raster must have a
// canvas, because the clean-up below writes to it.
bool Atlas::paintCoverageSafely(uint32_t k, MapPainter& painter, const CoverageRaster& raster, uint32_t colour,
    int32_t firstRow)
{
    try {
        paintCoverage(k, painter, raster, colour, firstRow);
        return true;
    } catch (const os::FormatException&) {
        // A map whose coverage cannot be read covers nothing: its cells go back to empty.
        os::Canvas& cells = *raster.cells;
        // The colour carries the map's index, so only cells painted by this map are put back.
        for (int32_t y = 0; y < cells.height(); ++y) {
            uint32_t* row = cells.row(y);
            for (int32_t x = 0; x < cells.width(); ++x) {
                if (row[x] == colour)
                    row[x] = emptyCoveragePixel;
            }
        }
        return false;
    }
}

void Atlas::runComponentPass(uint32_t, Map& map, MapPainter& painter)
{
    // The traffic layer was stored by drawPass at the start of the frame, so that it need not be
    // handed through every drawing call.
    map.drawPass(painter, m_drawTraffic, 0);
}

// Called between two detail levels, before the next level's backgrounds are painted over the same
// screen.
void Atlas::endDetailLevelGroup(MapPainter& painter)
{
    painter.drawMap();
    painter.flushObjects();
}

void Atlas::drawPass(MapPainter& painter, OnlineDataLayer* traffic, uint32_t)
{
    // drawComponent adds each counted map's time to this, so it has to start at zero for every
    // frame.
    RenderStatistics::poiRenderTime.store(0, std::memory_order_relaxed);
    const MapPainterView* view = painter.view();
    // The steps below index the map states and the draw records with the same number, so both
    // counts have to agree.
    if (!view || m_mapCount == 0 || maps().count() != m_mapCount)
        return;
    m_drawTraffic = traffic;
    os::Stopwatch selection(true);

    // 1. Preparation: the viewport grown by a cell on every side. The guard puts the
    // viewport and the meridian split back however the selection ends.
    PainterStateGuard restore(painter);
    painter.clearMeridianSplit();
    const int32_t w = painter.screenWidth();
    const int32_t h = painter.screenHeight();
    const uint32_t word = painter.screenWord();
    const int32_t cell = coverageCellSize(painter);
    painter.setScreenArea(w + 2 * cell, h + 2 * cell, word);
    // Kept for the end of the frame, when the viewport is back to its real size but stale maps are
    // still judged by the enlarged one.
    const gfx::Rect enlarged = painter.visibleRect();
    // Drops the drawing pins of the frame before. Maps opened from here on are pinned again by
    // drawingMapAt and stay open until the next call.
    unpinAll(ComponentMapState::pinDrawing);
    const int32_t scale = int32_t(view->scaleValue());
    const bool overviewAllowed = scale >= 25 && !view->isCoarseLevel(view->levelIndex());
    const int32_t half = view->pixelsToMapUnits(cell) / 2;
    int32_t minDetail = noLevel;
    int32_t maxDetail = noLevel;
    int32_t minOverview = noLevel;
    int32_t maxOverview = noLevel;
    int32_t bestOverview = -1;
    uint32_t overviewCount = 0;

    // 2. Classification.
    m_drawRecords.resize(m_mapCount);
    for (uint32_t k = 0; k < m_mapCount; ++k) {
        MapDrawRecord& r = m_drawRecords[k];
        const ComponentMapState& s = *maps().state(k);
        // Reset before the first continue, so a map that is passed over does not keep its levels
        // from the last frame.
        r.detailLevel = r.overviewLevel = noLevel;
        r.drawDetail = 0;
        // An overview-only map takes part only when overviews are allowed and it has a routing
        // map.
        if (s.overviewOnly() && !(overviewAllowed && s.routingMap()))
            continue;
        if (!painter.isRectVisible(s.rect))
            continue;
        if (s.rect.width() < half && s.rect.height() < half)
            continue;
        if (s.routingMap() && overviewAllowed) {
            // The continue leaves the map out of the detail selection as well as the overview one.
            if (s.coverageBits < 25)
                continue;
            // The overview level is the distance from the map's scale range: with a range of 28 to
            // 30, scale 26 gives -2, scale 28 gives 0 and scale 31 gives 1. Inside the range, at
            // 29, it stays unset.
            int32_t d = noLevel;
            if (scale <= s.scaleMin)
                d = scale - s.scaleMin;
            else if (scale > s.scaleMax)
                d = scale - s.scaleMax;
            if (d != noLevel && d >= -128 && d < noLevel) {
                // The count can fall short of the real number of overview maps, but the later test
                // for fewer than two is exact. After the first map the minimum and maximum are
                // equal, so a second one is always at most the minimum or above the maximum.
                const bool counted = minOverview == noLevel || minOverview >= d || maxOverview == noLevel ||
                                     maxOverview < d;
                if (minOverview == noLevel || minOverview > d) {
                    bestOverview = int32_t(k);
                    minOverview = d;
                }
                if (maxOverview == noLevel || maxOverview < d)
                    maxOverview = d;
                if (counted)
                    ++overviewCount;
                r.overviewLevel = int8_t(d);
            }
        }
        // The detail level is 0 inside the map's scale range and grows as the view zooms in past
        // it: a range ending at 24 gives 3 at scale 27. A map whose range starts above the view's
        // scale gets no detail level.
        if (!s.overviewOnly()) {
            int32_t level = noLevel;
            if (s.scaleMin <= scale && scale <= s.scaleMax)
                level = 0;
            else if (scale > s.scaleMax)
                level = scale - s.scaleMax;
            if (level < noLevel) {
                minDetail = minDetail == noLevel ? level : std::min(minDetail, level);
                maxDetail = maxDetail == noLevel ? level : std::max(maxDetail, level);
                r.detailLevel = int8_t(level);
                r.drawDetail = 1;
            }
        }
        r.rect = s.rect;
        r.transparent = s.transparent() ? 1 : 0;
    }

    // 3. Detail selection on canvas 0 (canvas 2 for transparent maps).
    m_detailDrawList.clear();
    m_overviewDrawList.clear();
    // One pixel stands for one cell of the enlarged viewport, and a part cell at the far edge is
    // dropped. A width of 1920 with cells of 64 gives (1920 + 128) / 64 = 32; a height of 1080
    // gives 18.
    const int32_t cw = (w + 2 * cell) / cell;
    const int32_t ch = (h + 2 * cell) / cell;
    if (cw <= 0 || ch <= 0)
        return;
    if (cw != m_coverageWidth || ch != m_coverageHeight || !m_coverageCanvases[0]) {
        for (auto& canvas : m_coverageCanvases)
            canvas.reset(new os::Canvas(os::format32, cw, ch));
        m_coverageWidth = cw;
        m_coverageHeight = ch;
    }
    os::Canvas& detail = *m_coverageCanvases[0];
    os::Canvas& overview = *m_coverageCanvases[1];
    os::Canvas& transparentCells = *m_coverageCanvases[2];
    if (!detail.isValid() || !overview.isValid() || !transparentCells.isValid())
        return;
    detail.fill(emptyCoveragePixel);
    transparentCells.fill(emptyCoveragePixel);
    // Rows above the horizon do not count as area to cover. With the horizon at pixel 200 and
    // cells of 64, counting starts at row 3.
    int32_t firstRow = view->horizonRow() / cell;
    if (firstRow < 1)
        firstRow = 0;
    const int32_t rows = firstRow < ch ? ch - firstRow : 0;
    const uint32_t cellsBelow = uint32_t(rows) * uint32_t(cw);
    // Holds the cells as they were after the levels before the current one. While it is empty, the
    // simpler test for the first covering level applies.
    std::unique_ptr<uint32_t[]> snapshot;

    if (minDetail != noLevel) {
        // Levels run upwards from the closest scale match, so a map further from its range is
        // taken only for area the better ones left open.
        for (int32_t level = minDetail; level <= maxDetail; ++level) {
            for (uint32_t k = 0; k < m_mapCount; ++k) {
                MapDrawRecord& r = m_drawRecords[k];
                if (!r.drawDetail || r.detailLevel != level)
                    continue;
                Map* map = drawingMapAt(k, false, 0);
                if (!map)
                    continue;
                r.dataStamp = map->dataStamp();
                // Maps with the same data stamp count as the same data, and only the first one
                // accepted is drawn. Maps already turned down are not compared.
                const bool twice = std::any_of(m_detailDrawList.begin(), m_detailDrawList.end(),
                    [&](uint32_t j) { return m_drawRecords[j].dataStamp == r.dataStamp; });
                if (twice)
                    continue;
                const uint32_t pixel = coveragePixel(k, r);
                os::Canvas& target = r.transparent ? transparentCells : detail;
                if (!paintCoverageSafely(k, painter, CoverageRaster{&target, cell}, pixel, firstRow))
                    continue;

                bool accepted = false;
                if (r.transparent || !snapshot) {
                    // On the first covering level, and for transparent maps, a single cell below
                    // the horizon is enough.
                    accepted = target.containsColour(pixel, firstRow);
                } else {
                    // On later levels a map must earn its place. It is accepted at once when it
                    // holds the whole border of the raster, otherwise only when it fills more
                    // empty cells than it takes from earlier levels.
                    uint32_t total = 0;
                    uint32_t fresh = 0;
                    auto border = [&](int32_t x, int32_t y) {
                        const size_t at = size_t(y) * size_t(cw) + size_t(x);
                        if (detail.row(y)[x] == pixel) {
                            ++total;
                            fresh += snapshot[at] == emptyCoveragePixel;
                        }
                    };
                    // firstRow is inside the canvas here: with no rows below the horizon
                    // cellsBelow is 0, and then no snapshot is ever made.
                    for (int32_t x = 0; x < cw; ++x) {
                        border(x, firstRow);
                        border(x, ch - 1);
                    }
                    for (int32_t y = firstRow; y < ch; ++y) {
                        border(0, y);
                        border(cw - 1, y);
                    }
                    // Each corner is visited by both loops and counts twice, so a full border of
                    // 32 columns and 18 rows gives 2 * (18 + 32) = 100.
                    if (total == 2 * (uint32_t(rows) + uint32_t(cw))) {
                        accepted = true;
                    } else {
                        uint32_t covered = total - fresh;
                        for (int32_t y = firstRow + 1; y <= ch - 2; ++y) {
                            const uint32_t* row = detail.row(y);
                            for (int32_t x = 1; x <= cw - 2; ++x) {
                                if (row[x] != pixel)
                                    continue;
                                if (snapshot[size_t(y) * size_t(cw) + size_t(x)] == emptyCoveragePixel)
                                    ++fresh;
                                else
                                    ++covered;
                            }
                        }
                        // With 40 new cells against 30 already covered the map is accepted; a tie
                        // turns it down.
                        accepted = fresh > covered;
                        if (!accepted) {
                            // A map that was turned down must not hide the others, so its cells
                            // get their values from the snapshot back.
                            for (int32_t y = 0; y < ch; ++y) {
                                uint32_t* row = detail.row(y);
                                for (int32_t x = 0; x < cw; ++x) {
                                    if (row[x] == pixel)
                                        row[x] = snapshot[size_t(y) * size_t(cw) + size_t(x)];
                                }
                            }
                        }
                    }
                }
                if (accepted) {
                    // The first accepted map fixes the lowest level really in use, which later
                    // decides about the frame background and the level groups.
                    if (m_detailDrawList.empty())
                        minDetail = level;
                    m_detailDrawList.push_back(k);
                }
            }
            const uint32_t empty = detail.rowOperation(emptyCoveragePixel, firstRow);
            // With at most two empty cells left, maps of higher levels would add nothing worth
            // drawing.
            if (empty < 3)
                break;
            // The next level is judged against this copy. None is needed after the last level or
            // while no cell is covered.
            if (level != maxDetail && empty < cellsBelow) {
                if (!snapshot) {
                    snapshot.reset(new (std::nothrow) uint32_t[size_t(cw) * size_t(ch)]);
                    if (snapshot)
                        std::fill_n(snapshot.get(), size_t(cw) * size_t(ch), emptyCoveragePixel);
                }
                // If memory for the copy was short, the next level is simply judged like the
                // first.
                if (snapshot) {
                    for (int32_t y = 0; y < ch; ++y)
                        std::copy_n(detail.row(y), cw, snapshot.get() + size_t(y) * size_t(cw));
                }
            }
        }
    }
    snapshot.reset();
    for (uint32_t k = 0; k < m_mapCount; ++k) {
        MapDrawRecord& r = m_drawRecords[k];
        // Maps that were not accepted lose their detail mark, so they are not drawn in detail but
        // may still be chosen as overviews below.
        if (r.drawDetail && std::find(m_detailDrawList.begin(), m_detailDrawList.end(), k) == m_detailDrawList.end()) {
            r.detailLevel = noLevel;
            r.drawDetail = 0;
        }
    }

    // 4. Overview selection on canvas 1.
    if (overviewAllowed && minOverview != noLevel && minOverview <= maxDetail) {
        // Overviews above the highest detail level are left out. Without any detail level
        // maxDetail is still noLevel, the greatest value, and nothing is cut off.
        maxOverview = std::min(maxOverview, maxDetail);
        overview.fill(emptyCoveragePixel);
        const CoverageRaster overviewRaster{&overview, cell};
        if (overviewCount < 2) {
            if (bestOverview >= 0) {
                const uint32_t k = uint32_t(bestOverview);
                const uint32_t pixel = coveragePixel(k, m_drawRecords[k]);
                const bool full = paintOverviewCoverage(k, painter, overviewRaster, pixel);
                // A single overview map is dropped when fewer than three of its cells lie below
                // the horizon. If it fills the whole view, the count is skipped.
                if (!full && overview.rowOperation(pixel, firstRow) < 3)
                    m_drawRecords[k].overviewLevel = noLevel;
                else
                    m_overviewDrawList.push_back(k);
            }
        } else {
            // Painting from the highest level down leaves the lowest one on top, so the cells a
            // map still holds afterwards are those where no later-painted map covers it.
            for (int32_t level = maxOverview; level >= minOverview; --level) {
                for (uint32_t k = 0; k < m_mapCount; ++k) {
                    if (m_drawRecords[k].overviewLevel == level)
                        paintOverviewCoverage(k, painter, overviewRaster, coveragePixel(k, m_drawRecords[k]));
                }
            }
            for (uint32_t k = 0; k < m_mapCount; ++k) {
                const MapDrawRecord& r = m_drawRecords[k];
                if (r.overviewLevel == minOverview && overview.containsColour(coveragePixel(k, r), firstRow))
                    m_overviewDrawList.push_back(k);
            }
            uint32_t covered = 0;
            // minOverview may change inside the loop, so the starting level is kept apart. Maps of
            // that level are already in the list and only add their cells to the total.
            const int32_t lowest = minOverview;
            // The walk stops once at most two cells are left over: with 576 cells below the
            // horizon, it ends when 574 are covered.
            for (int32_t level = lowest; level <= maxOverview && covered + 2 < cellsBelow; ++level) {
                for (uint32_t k = 0; k < m_mapCount; ++k) {
                    const MapDrawRecord& r = m_drawRecords[k];
                    if (r.overviewLevel != level)
                        continue;
                    const uint32_t c = overview.rowOperation(coveragePixel(k, r), firstRow);
                    if (c == 0)
                        continue;
                    if (level != lowest) {
                        // Nothing of the lowest level was visible, so the lowest overview level in
                        // use moves up to this one.
                        if (m_overviewDrawList.empty())
                            minOverview = level;
                        m_overviewDrawList.push_back(k);
                    }
                    covered += c;
                }
            }
        }
        // Overview maps that were not chosen lose their level. Maps drawn in detail keep theirs.
        for (uint32_t k = 0; k < m_mapCount; ++k) {
            MapDrawRecord& r = m_drawRecords[k];
            if (r.overviewLevel != noLevel && !r.drawDetail &&
                std::find(m_overviewDrawList.begin(), m_overviewDrawList.end(), k) == m_overviewDrawList.end())
                r.overviewLevel = noLevel;
        }
    }

    // 5. End of the selection.
    if (m_overviewDrawList.empty())
        minOverview = noLevel;
    RenderStatistics::mapCoverTime.store(selection.stop(), std::memory_order_relaxed);
    // Cleared for the new frame; drawComponent sets it again, and the last opaque detail map drawn
    // stays noted.
    setLastDrawnMap(0xFFFFFFFF, nullptr);
    // The selection worked on the enlarged viewport, and drawing needs the real one. The guard
    // lives until the end of the function, so it is told to restore now.
    restore.restore();
    // With a single level, or none, one fill of the frame is enough. With several levels, each
    // group paints the ground under its own maps in the drawing loop.
    if (maxDetail == minDetail)
        fillFrameBackground(painter);
    // From here each map's drawing restores what it changes; the guard covers a failure
    // that ends the frame early.
    PainterStateGuard drawing(painter);

    // 6. One list in drawing order. A map drawn in detail is not drawn again as overview.
    for (uint32_t k : m_overviewDrawList) {
        if (!m_drawRecords[k].drawDetail)
            m_detailDrawList.push_back(k);
    }
    // The sort is stable, so maps that compare equal keep the order in which they were selected.
    std::stable_sort(m_detailDrawList.begin(), m_detailDrawList.end(), DrawOrderComparator{&m_drawRecords});

    // 7. Drawing.
    const size_t count = m_detailDrawList.size();
    auto opaqueDetail = [&](size_t i) {
        const MapDrawRecord& r = m_drawRecords[m_detailDrawList[i]];
        return r.drawDetail && !r.transparent;
    };
    bool havePrevious = false;
    int32_t previousLevel = noLevel;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t k = m_detailDrawList[i];
        const MapDrawRecord& r = m_drawRecords[k];
        const int32_t level = r.level();
        bool unblock = false;
        // Level groups matter only when opaque detail maps of different levels may share the
        // frame.
        if (opaqueDetail(i) && minDetail < maxDetail) {
            const bool groupStart = !havePrevious || level != previousLevel;
            if (havePrevious && level != previousLevel)
                endDetailLevelGroup(painter);
            if (groupStart) {
                // The whole group's ground is painted before any of its content, because otherwise
                // a map's ground could wipe out what a neighbour of the same level has just drawn.
                for (size_t m = i; m < count; ++m) {
                    if (!opaqueDetail(m))
                        continue;
                    if (m_drawRecords[m_detailDrawList[m]].level() != level)
                        break;
                    drawComponent(m_detailDrawList[m], painter, true, false);
                }
                bool finerLater = false;
                for (size_t m = i + 1; m < count && !finerLater; ++m)
                    finerLater = opaqueDetail(m) && m_drawRecords[m_detailDrawList[m]].level() != level;
                if (!painter.settings().partialRedraw && finerLater) {
                    // From here the detail canvas holds the cover of the detail maps still to be
                    // drawn, and no longer the result of the selection. The search for maps above
                    // an overview map reads this newer content too.
                    detail.fill(emptyCoveragePixel);
                    {
                        PainterStateGuard enlargedView(painter);
                        // The canvas was laid out for the enlarged viewport, so its cells match
                        // only while that viewport is set.
                        painter.setScreenArea(w + 2 * cell, h + 2 * cell, word);
                        for (size_t m = i + 1; m < count; ++m) {
                            const uint32_t j = m_detailDrawList[m];
                            if (m_drawRecords[j].drawDetail)
                                paintCoverageSafely(j, painter, CoverageRaster{&detail, cell},
                                    coveragePixel(j, m_drawRecords[j]), firstRow);
                        }
                    }
                    // Keeps this map's labels out of the cells that later maps will cover. The
                    // same bitmap lifts the block after the map's passes, so it must not change in
                    // between.
                    painter.blockLabelsUnderBitmap(detail, emptyCoveragePixel, cell, 1);
                    unblock = true;
                }
            }
            havePrevious = true;
            previousLevel = level;
        }
        // The passes run 2, 1, 0. Pass 0 is left out for a partial redraw at the lowest quality.
        // Overview maps are drawn in pass 1 only.
        for (int32_t p = 2; p >= 0; --p) {
            if (p == 0 && painter.settings().qualityLevel == 0 && painter.settings().partialRedraw)
                break;
            painter.setPass(uint32_t(p), painter.passCounter());
            painter.setBackgroundMode(0);
            if (p == 1 && minOverview != noLevel) {
                if (r.drawDetail) {
                    // Areas are reduced where an overview level is at or below this map's level;
                    // at scale 25 it must be strictly below. With both levels at 0, scale 26
                    // reduces them and scale 25 does not.
                    const bool reduce = scale == 25 ? minOverview < level : minOverview <= level;
                    drawComponent(k, painter, false, reduce);
                    continue;
                }
                // The maps that lie above this overview map somewhere on the screen.
                std::vector<uint32_t> above;
                std::vector<uint8_t> seen(m_mapCount, 0);
                for (int32_t y = firstRow; y < ch; ++y) {
                    const uint32_t* detailRow = detail.row(y);
                    const uint32_t* overviewRow = overview.row(y);
                    for (int32_t x = 0; x < cw; ++x) {
                        // A cell holds the map index in its upper 16 bits, the overview level in
                        // the second byte and the detail level in the lowest, both signed:
                        // 0x0007FE01 is map 7, overview level -2, detail level 1. The detail
                        // canvas is asked first. 0xFFFF stands for no map above.
                        uint32_t number = 0xFFFF;
                        if (int8_t(detailRow[x] & 0xFF) < level)
                            number = detailRow[x] >> 16;
                        else if (int8_t((overviewRow[x] >> 8) & 0xFF) < level)
                            number = overviewRow[x] >> 16;
                        // Each map is noted once, however many cells it holds, because its
                        // coverage is collected as a whole afterwards.
                        if (number < m_mapCount && !seen[number]) {
                            seen[number] = 1;
                            above.push_back(number);
                        }
                    }
                }
                // Nothing lies above, so the overview map needs no clip.
                if (above.empty()) {
                    drawComponent(k, painter, false, false);
                    continue;
                }
                PointBufferList clips;
                for (uint32_t j : above) {
                    gfx::Rect bounds;
                    collectCoverage(j, painter, bounds, clips);
                }
                if (!clips.empty()) {
                    // The guard removes the clip before the list it points to goes away.
                    PainterStateGuard clipped(painter);
                    painter.setClipPolygons(&clips);
                    drawComponent(k, painter, false, false);
                }
            } else if (r.drawDetail) {
                drawComponent(k, painter, false, false);
            }
        }
        if (unblock)
            painter.freeLabelsUnderBitmap(detail, emptyCoveragePixel, cell, 1);
    }

    // The frame ended normally and each map has put back its own changes, so the guard must no
    // longer restore anything.
    drawing.dismiss();

    // 8. Maps unused for a while and away from the drawn area are closed.
    closeStaleMaps(StaleMapPredicate(enlarged));
    // Counted after the closing, so the statistics show the maps that are still in use.
    countBusyMaps();
    RenderStatistics::mapsInCache.store(busyMapCount.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

// Gives the level, and if need be the point, at which the atlas shows something. If data is
// already in view, the current level is returned and the point stays; otherwise a map around the
// view is used, and failing that the map that is easiest to reach from the atlas's centre. The
// result is always true; level stays 0xFFFFFFFF when there is no view or the map counts differ.
bool Atlas::isVisibleIn(MapPainter& painter, gfx::Point& point, uint32_t& level)
{
    painter.beginFrame();
    const MapPainterView* view = painter.view();
    const gfx::Rect visible = painter.visibleRect();
    level = 0xFFFFFFFF;
    if (!view || maps().count() != m_mapCount) {
        closeStaleMaps(StaleMapPredicate(visible));
        countBusyMaps();
        return true;
    }
    const int32_t half = view->pixelsToMapUnits(coverageCellSize(painter)) / 2;
    const int32_t scale = int32_t(view->scaleValue());
    int32_t best = -1;
    bool bestContains = false;
    bool done = false;
    // Overview-only maps count here only if they have a routing map.
    auto listed = [](const ComponentMapState& s) { return !s.overviewOnly() || s.routingMap(); };

    // 2. A map with coverage in view: the view already shows data.
    for (uint32_t k = 0; k < m_mapCount && !done; ++k) {
        const ComponentMapState& s = *maps().state(k);
        if (!listed(s) || !gfx::Rect::intersectsInclusive(s.rect, visible))
            continue;
        // The rectangle alone is not enough: the map must be in scale, not too small, and give at
        // least one coverage polygon in the view.
        if (s.scaleMin <= scale && (s.rect.width() >= half || s.rect.height() >= half)) {
            PointBufferList polygons;
            gfx::Rect bounds;
            collectCoverage(k, painter, bounds, polygons);
            for (const PointBuffer& polygon : polygons) {
                if (!polygon.empty()) {
                    level = view->levelIndex();
                    done = true;
                    break;
                }
            }
            if (done)
                break;
        }
        const bool contains = gfx::Rect::contains(s.rect, point);
        // The lowest starting scale wins. Among equals a later map replaces an earlier one until
        // one contains the point, which then stays.
        if (best < 0 || s.scaleMin < maps().state(uint32_t(best))->scaleMin ||
            (s.scaleMin == maps().state(uint32_t(best))->scaleMin && !bestContains)) {
            best = int32_t(k);
            bestContains = contains;
        }
    }
    if (!done && best >= 0) {
        // 3. The finest map around the view.
        const ComponentMapState& s = *maps().state(uint32_t(best));
        // Zooms to where the map's scale range starts. The point moves to the map's centre only if
        // it lay outside the map.
        level = view->levelForScale(s.scaleMin);
        if (!bestContains)
            point = {s.rect.centerX(), s.rect.centerY()};
    } else if (!done) {
        // 4. The nearest map to the atlas's centre at the least zoom step.
        const gfx::Rect all = rect();
        point = {all.centerX(), all.centerY()};
        const uint32_t level0 = view->levelToFit(all, point);
        const int32_t s0 = int32_t(view->scaleOfLevel(level0));
        // East-west distances shrink with latitude. The squared cosine is divided by 2 to the
        // power 30, so a cosine of 1 is stored as 32768; at 16384, half of that, squared x
        // distances count a quarter.
        const int64_t cosine = MapMetrics::cosLatitude(point.y);
        const int64_t cosineSquared = cosine * cosine;
        int32_t bestD = 0x7FFFFFFF;
        float bestDistance = 0;
        int32_t nearest = -1;
        for (uint32_t k = 0; k < m_mapCount; ++k) {
            const ComponentMapState& s = *maps().state(k);
            if (!listed(s))
                continue;
            // The scale steps needed beyond the level that fits the whole atlas. A map already in
            // range there needs 0, never less.
            const int32_t d = std::max(0, int32_t(s.scaleMin) - s0);
            if (d > bestD)
                continue;
            // Measured to the closest point of the rectangle, so a map that contains the centre
            // has distance 0.
            const gfx::Point near = gfx::Rect::clampPoint(s.rect, point);
            const double dx = double(near.x) - point.x;
            const double dy = double(near.y) - point.y;
            const float distance = float(dx * dx * double(cosineSquared) / double(1 << 30) + dy * dy);
            // Fewer scale steps win whatever the distance, and distance decides between maps with
            // equal steps. Maps needing more steps were passed over above.
            if (nearest < 0 || distance < bestDistance || d < bestD) {
                nearest = int32_t(k);
                bestDistance = distance;
                bestD = d;
            }
        }
        if (nearest >= 0) {
            level = view->levelForScale(uint32_t(s0 + bestD));
            const ComponentMapState& s = *maps().state(uint32_t(nearest));
            point = {s.rect.centerX(), s.rect.centerY()};
        } else {
            level = level0;
        }
    }
    closeStaleMaps(StaleMapPredicate(visible));
    countBusyMaps();
    RenderStatistics::mapsInCache.store(busyMapCount.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return true;
}

// Opens a map for drawing and pins it until the pins are dropped at the start of the next
// drawPass. Damaged or cut-off data gives null, so callers must check for it; other errors pass
// through.
Map* Atlas::drawingMapAt(uint32_t k, bool routingOnly, uint32_t sectionMask)
{
    try {
        return mapAt(k, ComponentMapState::pinDrawing, true, routingOnly, nullptr, sectionMask);
    } catch (const os::FormatException&) {
        return nullptr;
    } catch (const os::EOFException&) {
        return nullptr;
    }
}
