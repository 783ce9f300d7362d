/*
 * Carries a map frame from its view to its labels: it holds the canvas, style and view, tests what
 * is visible, decides which types are shown and passes points and labels to the label placer.
 * beginFrame stores the inputs, prepare derives the visible quad and empties the collections,
 * setPass and afterPass bracket the drawing passes, and endFrame releases the lines. That order
 * matters because stored lines refer to the frame's pools. The visibility tests read what
 * updateVisibleArea or setMeridianSplit last left behind.
 */
#include "render/painter/MapPainter.h"

#include "gfx/Canvas.h"
#include "map/RenderStatistics.h"
#include "os/sys/TickCount.h"
#include "render/geometry/PlaneGeometry.h"
#include "render/view/ProjectedGeometry.h"
#include "render/style/StyleLookups.h"

#include <algorithm>

namespace render {

namespace {

// The starting room in points; blockLabelsUnderLine enlarges the buffer when a line needs more.
constexpr uint32_t pointBufferRoom = 256;

ScreenSize screenSizeOf(const ScreenRecord& record)
{
    return ScreenSize{record.width, record.height};
}

}  // namespace

MapOrientationSource::~MapOrientationSource() = default;

MapPainter::MapPainter(const ScreenRecord& screen, MapOrientationSource* orientation, PoiDisplayFilter* filter)
    : screenArea(screen)
    , lineLevels(new LevelBuckets)
    , labelPlacer(new LabelPlacer)
    , orientationOption(orientation)
    , junctions(new JunctionTable)
    , m_poiFilter(filter)
{
    setScreenRecord(screen);
    m_visibleRect.setEmpty();
    meridianParts[0].setEmpty();
    meridianParts[1].setEmpty();
    m_pass = outsidePasses;
    // Without an orientation source, or with its value at 0, the view counts as centred;
    // setScreenArea passes this on to the view.
    centred = orientation && orientation->value() != 0 ? 0 : 1;
}

MapPainter::~MapPainter() = default;

void MapPainter::beginFrame(FrameContext& frame, os::Canvas* canvas, const MapView& newView,
                            const os::RefPtr<SkinStyle>& style, const ScreenRecord& screen)
{
    // Comes before m_frame is replaced, so lines left from a frame that was not ended are dropped
    // while their own frame is still the current one.
    releaseFrameLines();
    m_frame = &frame;
    m_pass = outsidePasses;
    m_canvas = canvas;
    m_view = newView;
    m_style = style;
    forgetLineLabelStyles();
    setScreenRecord(screen);
    chainMode = 0;
    frameStartTick = os::tickCount();
    if (m_canvas)
        m_canvas->clearMask();
    RenderStatistics::beginFrame();
}

// Derives the quad and the visible rectangle from the view, so it has to run again after the view
// or the screen size changes, as prepare and setScreenArea do.
void MapPainter::updateVisibleArea()
{
    ScreenSize size = screenSizeOf(screenArea);
    gfx::Rect area;
    // The edge tests take the inside to be on a fixed side of each edge, so the corners are
    // brought into clockwise order first.
    m_view.visibleArea(size, area, m_screenQuad);
    if (!isPolygonClockwise(m_screenQuad, 4))
        reversePointArray(m_screenQuad, 4);
    // Has to follow the reversal, because the direction of an edge tells which side it bounds.
    findUprightQuad();
    // The split keeps its union as the visible rectangle.
    if (!m_meridianSplit)
        m_visibleRect = area;
}

// Reduces a quad with only horizontal and vertical edges to plain bounds. The corners (0, 50),
// (100, 50), (100, 0), (0, 0) give x from 0 to 100 and y from 0 to 50.
void MapPainter::findUprightQuad()
{
    // Cleared first, so the early return for a slanted or zero-length edge leaves the general
    // polygon tests in use.
    m_quadUpright = false;
    UprightQuad quad;
    for (int32_t i = 0; i < 4; ++i) {
        const gfx::Point& a = m_screenQuad[i];
        const gfx::Point& b = m_screenQuad[(i + 1) % 4];
        if (a.x == b.x && a.y != b.y) {
            // An edge towards larger y has the inside at larger x and so gives a lower bound; the
            // opposite edge gives the upper one.
            if (b.y > a.y) {
                quad.holdMinX = std::max<int64_t>(quad.holdMinX, a.x);
                quad.touchMaxXAbove = std::max<int64_t>(quad.touchMaxXAbove, a.x);
            } else {
                quad.holdMaxX = std::min<int64_t>(quad.holdMaxX, a.x);
                quad.touchMinXBelow = std::min<int64_t>(quad.touchMinXBelow, a.x);
            }
        } else if (a.y == b.y && a.x != b.x) {
            // An edge towards larger x bounds y from above, and one towards smaller x bounds it
            // from below.
            if (b.x > a.x) {
                quad.holdMaxY = std::min<int64_t>(quad.holdMaxY, a.y);
                quad.touchMinYBelow = std::min<int64_t>(quad.touchMinYBelow, a.y);
            } else {
                quad.holdMinY = std::max<int64_t>(quad.holdMinY, a.y);
                quad.touchMaxYAbove = std::max<int64_t>(quad.touchMaxYAbove, a.y);
            }
        } else {
            return;
        }
    }
    m_uprightQuad = quad;
    m_quadUpright = true;
}

// With a = the edge's start and b its end, the general tests reduce to these: inside when
// (b.y - a.y)(p.x - a.x) >= (b.x - a.x)(p.y - a.y), a corner past the edge when the same
// holds strictly. Each edge bounds one side, and the edges bounding the same side fold
// into one bound.
// Inline: every object a frame draws is tested against the quad.
inline bool MapPainter::quadHolds(const gfx::Point& point) const
{
    if (!m_quadUpright)
        return isPointInConvexPolygon(m_screenQuad, 4, point);
    const UprightQuad& q = m_uprightQuad;
    // The bounds are inclusive: a point exactly on an edge is held.
    return point.x >= q.holdMinX && point.x <= q.holdMaxX && point.y >= q.holdMinY && point.y <= q.holdMaxY;
}

bool MapPainter::quadTouches(const gfx::Rect& rect) const
{
    if (!m_quadUpright)
        return convexPolygonTouchesRect(m_screenQuad, 4, rect);
    // The corners' extremes, whichever way round the rectangle is given.
    const int32_t loX = std::min(rect.minX, rect.maxX), hiX = std::max(rect.minX, rect.maxX);
    const int32_t loY = std::min(rect.minY, rect.maxY), hiY = std::max(rect.minY, rect.maxY);
    const UprightQuad& q = m_uprightQuad;
    // Strict, unlike quadHolds: a rectangle that merely shares an edge with the quad does not
    // touch it. With a left bound of 0, a rectangle ending at x = 0 is out and one ending at 1
    // passes that side.
    return hiX > q.touchMaxXAbove && loX < q.touchMinXBelow && hiY > q.touchMaxYAbove && loY < q.touchMinYBelow;
}

// Sets up the drawing state from the view, screen and style that beginFrame stored. Objects
// collected before this call are lost, since the buckets, keys, patches and deferred records are
// emptied here.
void MapPainter::prepare()
{
    // The perspective is updated before the visible area, which is computed from the view.
    m_view.updatePerspective(screenSizeOf(screenArea));
    updateVisibleArea();
    if (m_pointBuffer.empty())
        m_pointBuffer.resize(pointBufferRoom);
    if (orientationOption)
        orientationOption->reload();
    resetDeferredAreas();
    if (lineLevels)
        lineLevels->clear();
    if (junctions)
        junctions->clear();
    for (os::Vector<os::RefPtr<StyledPolyline>>& bucket : m_lineBuckets)
        bucket.resize(0);
    for (os::Vector<LineChordKey>& keys : m_lineChordKeys)
        keys.resize(0);
    m_deferredLineRecords.resize(0);
    for (os::Vector<LayerItem>& layer : m_layerPatches)
        layer.resize(0);
    if (m_style)
        m_style->resetLayers();
    forgetLineLabelStyles();
    RenderStatistics::beginFrame();
    resetLabels();
    // Hiding roads lasts until the next prepare, so a caller that wants it has to set the flag
    // after this call.
    hideRoads = 0;
    releasePendingLines();
}

// Afterwards there is no style and no frame: addPoint adds no label, objectStyleWidth returns
// false and msSinceFrameStart returns 0.
void MapPainter::endFrame()
{
    m_style.reset();
    releaseFrameLines();
    m_frame = nullptr;
}

void MapPainter::releaseFrameLines()
{
    // Nothing that refers to the frame's pools may outlive it.
    if (junctions)
        junctions->clear();
    for (os::Vector<os::RefPtr<StyledPolyline>>& bucket : m_lineBuckets)
        bucket.resize(0);
    for (os::Vector<LineChordKey>& keys : m_lineChordKeys)
        keys.resize(0);
    for (os::Vector<LayerItem>& layer : m_layerPatches)
        layer.resize(0);
    m_deferredLineRecords.resize(0);
    releasePendingLines();
    // The chain end holds a counted reference to its line, so it is replaced by an empty one to
    // let that line go.
    m_chainEnd = LineEnd();
}

// Once the split is on, the visibility tests use the two parts alone and the quad is not
// consulted.
void MapPainter::setMeridianSplit(const gfx::Rect& first, const gfx::Rect& second)
{
    m_meridianSplit = 1;
    meridianParts[0] = first;
    meridianParts[1] = second;
    // The union also covers the gap between the parts: x from 0 to 100 and from 900 to 1000 gives
    // 0 to 1000. That is why isPointVisible and isRectVisible test the parts and not this
    // rectangle.
    gfx::Rect both;
    both.minX = std::min(first.minX, second.minX);
    both.minY = std::min(first.minY, second.minY);
    both.maxX = std::max(first.maxX, second.maxX);
    both.maxY = std::max(first.maxY, second.maxY);
    m_visibleRect = both;
}

void MapPainter::setScreenRecord(const ScreenRecord& screen)
{
    screenArea = screen;
}

void MapPainter::setScreenArea(const ScreenRecord& screen)
{
    // The record and the view's size are set before updateVisibleArea, which reads both.
    setScreenRecord(screen);
    m_view.setScreenSize(screenSizeOf(screen), centred != 0);
    updateVisibleArea();
}

// Moves the detail level by at most one step per call, driven by a smoothed frame time so that a
// single slow frame has a limited effect.
void MapPainter::updateDetail(uint32_t frameMs)
{
    // Zero means that no time has been recorded yet, so the first frame time is taken whole. Later
    // a new time weighs 0.4: 50 followed by 100 gives 70.
    if (detail.smoothedMs == 0)
        detail.smoothedMs = frameMs;
    else
        detail.smoothedMs = uint32_t(0.6f * float(detail.smoothedMs) + 0.4f * float(frameMs));
    int32_t level = std::clamp(detail.level, 0, 2);
    // Each level has its own pair of limits. Above the second the level drops, below the first it
    // rises, and between them it holds, which keeps it from flipping back and forth. With limits
    // of 40 and 60, a smoothed 70 lowers the level and 50 keeps it.
    const uint32_t* limits = detail.thresholds[level];
    if (detail.smoothedMs > limits[1] && level > 0)
        detail.level = level - 1;
    else if (detail.smoothedMs < limits[0] && level + 1 < 3)
        detail.level = level + 1;
}

void MapPainter::setPoiFilter(PoiDisplayFilter* filter)
{
    // Passing the filter already in use changes nothing, so it is not released and taken again.
    if (filter == m_poiFilter.get())
        return;
    m_poiFilter.reset(filter);
}

// A type is hidden for one of three reasons: types 32 to 37 in a tilted view, road-like types
// while hideRoads is set, and the types listed below when adaptive detail has fallen to level 0.
bool MapPainter::isLineTypeHidden(uint16_t type) const
{
    if (m_view.tilt != MapPainterView::topDownTilt && type >= 32 && type <= 37)
        return true;
    if (hideRoads && isRoadLikeType(type))
        return true;
    if (!adaptiveDetailEnabled || detail.level != 0)
        return false;
    switch (type) {
    case 6: case 7: case 10: case 22: case 26: case 27: case 28: case 29:
    case 61: case 62: case 63: case 64: case 65: case 66: case 69: case 70: case 72:
        return true;
    default:
        return false;
    }
}

bool MapPainter::showsPoiType(uint16_t type) const
{
    // Without a filter all types are shown; with one, the answer depends on the view's level too.
    return !m_poiFilter || m_poiFilter->showsType(type, m_view.level);
}

bool MapPainter::showsPoiLabel(uint16_t type) const
{
    return !m_poiFilter || m_poiFilter->showsLabel(type, m_view.level);
}

uint32_t MapPainter::msSinceFrameStart() const
{
    return m_frame ? os::tickCount() - frameStartTick : 0;
}

void MapPainter::resetLabels()
{
    if (labelPlacer)
        labelPlacer->beginFrame(screenSizeOf(screenArea), m_style.get());
}

gfx::Rect MapPainter::attachLabelPlacer()
{
    if (labelPlacer)
        labelPlacer->setScreen(this);
    // The rectangle starts at the origin whatever the placer does, and is returned even without a
    // placer.
    return gfx::Rect{0, 0, screenArea.width, screenArea.height};
}

void MapPainter::drawSelectedLabel()
{
    if (!labelPlacer)
        return;
    // The selected label is reserved before it is drawn; placeLabels keeps the same order but
    // passes false and then finishes the whole frame.
    labelPlacer->reserveSelected(*this, true);
    labelPlacer->drawSelectedOnly(*this);
}

void MapPainter::placeLabels()
{
    // Emptied even when there is no placer, because findIconAt and selectObject search this list
    // and would otherwise match icons of an earlier frame.
    iconHits.resize(0);
    drawnIcons = 0;
    if (!labelPlacer)
        return;
    labelPlacer->reserveSelected(*this, false);
    labelPlacer->finishFrame(*this);
}

void MapPainter::drawPlainLabels()
{
    if (labelPlacer)
        labelPlacer->drawTextLabels(*this);
}

// Shares its work with freeLabelsUnderBitmap; the two differ only in the mode passed, which
// decides whether the marked cells are blocked or freed.
void MapPainter::blockLabelsUnderBitmap(const os::Canvas& cells, uint32_t empty, int32_t cellSize, uint32_t flag)
{
    if (labelPlacer)
        labelPlacer->markCellsFromMask(cells.bitmap(), empty, cellSize, flag != 0, LabelPlacer::blockMode);
}

void MapPainter::freeLabelsUnderBitmap(const os::Canvas& cells, uint32_t empty, int32_t cellSize, uint32_t flag)
{
    if (labelPlacer)
        labelPlacer->markCellsFromMask(cells.bitmap(), empty, cellSize, flag != 0, LabelPlacer::freeMode);
}

void MapPainter::addTextLabel(int32_t x, int32_t y, const char16_t* text, uint32_t textValue)
{
    if (labelPlacer)
        labelPlacer->addTextLabel(x, y, text, textValue);
}

uint32_t MapPainter::labelCount() const
{
    return labelPlacer ? labelPlacer->labels.size() : 0;
}

const LabelRecord* MapPainter::labelAt(uint32_t i) const
{
    // Null for an index past the end or without a placer. The pointer leads into the placer's own
    // list, so it must not be kept once that list changes.
    return labelPlacer && i < labelPlacer->labels.size() ? &labelPlacer->labels[i] : nullptr;
}

void MapPainter::clearSelectedLabel()
{
    if (labelPlacer)
        labelPlacer->clearSelection();
}

bool MapPainter::selectedLabelRect(gfx::Rect& out) const
{
    return labelPlacer && labelPlacer->selectedIconRect(out);
}

void MapPainter::selectObject(uint16_t type, const gfx::Point& mapPoint, uint8_t level, const os::String& name)
{
    if (!labelPlacer)
        return;
    gfx::Point point = mapPoint;
    // Stays empty when no drawn icon has exactly this map point; the selection is still made, only
    // without an icon rectangle.
    gfx::Rect rect{0, 0, 0, 0};
    for (const IconHit& hit : iconHits) {
        // Matches by position alone, so of several icons at the same point the first in the list
        // supplies the rectangle.
        if (hit.mapX == mapPoint.x && hit.mapY == mapPoint.y) {
            rect = hit.rect;
            point = gfx::Point{hit.mapX, hit.mapY};
            break;
        }
    }
    labelPlacer->select(type, point, level, rect, name);
}

bool MapPainter::findIconAt(const gfx::Point& p, uint16_t& type, gfx::Point& mapPoint, uint8_t& level) const
{
    // The tap is widened to a square: with a half size of 4, a tap at (100, 100) reaches from 96
    // to 104 on both axes.
    const int32_t h = tapHalfSize();
    const gfx::Rect square{p.x - h, p.y - h, p.x + h, p.y + h};
    // The first icon that meets the square wins, not the nearest one. The selected label is asked
    // only when no icon matches.
    for (const IconHit& hit : iconHits) {
        if (gfx::Rect::intersects(hit.rect, square)) {
            type = hit.type;
            mapPoint = gfx::Point{hit.mapX, hit.mapY};
            level = hit.level;
            return true;
        }
    }
    return labelPlacer && labelPlacer->hitSelected(square, type, mapPoint, level);
}

void MapPainter::blockLabelsUnderBox(const gfx::Rect& box)
{
    if (labelPlacer)
        labelPlacer->blockBox(box);
}

void MapPainter::blockLabelsUnderLine(const gfx::MapPoint* points, uint32_t n, int32_t width)
{
    // Fewer than two points make no line. The upper limit keeps 2 * n within the 32-bit signed
    // capacity passed to the projection.
    if (!points || n < 2 || !labelPlacer || n > uint32_t(INT32_MAX / 2))
        return;
    // The projection gets room for twice the points, so the starting 256 serve lines of up to 128
    // points. The buffer only grows here, and a failed resize leaves the labels unblocked.
    if (m_pointBuffer.size() < 2 * n && !m_pointBuffer.resize(2 * n))
        return;
    const int32_t screen = projectPoints3D(m_view, points, int32_t(n), m_pointBuffer.data(), int32_t(2 * n), false);
    // Fewer than two projected points leave no line to block.
    if (screen >= 2)
        labelPlacer->blockPolyline(m_pointBuffer.data(), uint32_t(screen), width);
}

int32_t MapPainter::tapHalfSize()
{
    // Reads the current skin style instead of m_style, which endFrame clears, so taps between
    // frames still get the right size. Without a style the half size is 2.
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    return 2 * int32_t(style ? style->logPixel : 1);
}

void MapPainter::afterPass()
{
    // Areas deferred during other passes stay pending until pass 2 ends, work outside the passes
    // ends or flushObjects is called.
    if (m_pass == 2 || m_pass == outsidePasses)
        flushDeferredAreas();
}

void MapPainter::flushObjects()
{
    flushDeferredAreas();
}

void MapPainter::setPass(uint32_t newPass, uint32_t counter)
{
    m_pass = newPass;
    m_passCounter = counter;
}

gfx::Point MapPainter::viewCenter() const
{
    return gfx::Point{m_view.centerX, m_view.centerY};
}

bool MapPainter::isPointVisible(const gfx::Point& point) const
{
    if (m_meridianSplit)
        return gfx::Rect::contains(meridianParts[0], point) || gfx::Rect::contains(meridianParts[1], point);
    // The rectangle alone is not enough: a turned or tilted view makes the quad smaller than its
    // bounding rectangle, so the point has to be inside both.
    return m_view.isPointVisible(m_visibleRect, point) && quadHolds(point);
}

bool MapPainter::isRectVisible(const gfx::Rect& rect) const
{
    if (m_meridianSplit)
        return gfx::Rect::intersectsInclusive(rect, meridianParts[0]) ||
               gfx::Rect::intersectsInclusive(rect, meridianParts[1]);
    // The tests run from coarse to fine: the bounding rectangle rejects, a centre inside the quad
    // accepts, and only what remains goes through the edge tests.
    if (!gfx::Rect::intersectsInclusive(m_visibleRect, rect))
        return false;
    // The centre as gfx::Rect's centerX and centerY give it, without their two calls.
    const gfx::Point centre{int32_t(uint32_t(rect.minX) + uint32_t(rect.maxX)) / 2,
                            int32_t(uint32_t(rect.minY) + uint32_t(rect.maxY)) / 2};
    if (quadHolds(centre))
        return true;
    return quadTouches(rect);
}

void MapPainter::addPoint(uint16_t type, const gfx::Point& point, const char16_t* label, const LabelResult*,
                          uint32_t nameRef, Map* map, uint32_t flag)
{
    // A type the filter hides is dropped before the counters, so the statistics cover only points
    // that pass it.
    if (!showsPoiType(type))
        return;
    ++RenderStatistics::pointObjects;
    uint32_t textValue = label && *label ? 1 : 0;
    // The filter can turn off the text alone; the point is still passed on, with a text value of
    // 0.
    if (!showsPoiLabel(type))
        textValue = 0;
    if (textValue)
        ++RenderStatistics::pointLabels;
    // Comes after the counting, so a point is counted even when there is no placer or style to
    // take it.
    if (!labelPlacer || !m_style)
        return;
    const LabelStyle labelStyle = pointLabelStyle(*m_style, type, m_view);
    labelPlacer->addPointLabel(*this, map, type, label, textValue, nameRef, point, pointTypePriority(type),
                               labelStyle, flag != 0, screenSizeOf(screenArea));
}

bool MapPainter::objectStyleWidth(uint16_t type, uint8_t roadClass, uint32_t& width) const
{
    if (!m_style)
        return false;
    int32_t pixels = lineWidthFor(*m_style, m_view, type, roadClass);
    // A width of 0 or less means there is nothing to draw; the caller's width is then left as it
    // was.
    if (pixels <= 0)
        return false;
    width = uint32_t(pixels);
    return true;
}

}  // namespace render
