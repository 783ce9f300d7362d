/*
 * Draws road-event markers into a frame and later finds which event a tap or a map point means.
 * drawRoadEvents empties the list of drawn points and refills it through a painter object that
 * lives for one frame; the highlight goes first, then the events the source visits.
 * pickRoadEventAt, containsRoadEventPoint and hitRoadEventMarker read that list afterwards, so
 * they answer for what the last frame showed. The list holds map coordinates alone, and an event's
 * details are fetched from the source again when needed.
 */
#include "screens/roadevents/RoadEventMarkers.h"

#include "gfx/Canvas.h"
#include "map/MapPainter.h"
#include "render/geometry/GroundGeometry.h"
#include "render/geometry/PlaneGeometry.h"
#include "render/painter/MapPainter.h"
#include "render/view/MapView.h"
#include "screens/roadevents/RoadEventTypes.h"
#include "skin/images/ImageCache.h"

#include <algorithm>
#include <cstdlib>

namespace roadevents {

namespace {

// The events at a drawn point: its own within a metre.
constexpr float drawnPointRadiusMetres = 1.0f;

// The size of the type-1 marker, which stands for every marker's; 0 x 0 without one.
void markerSize(ImageCache& cache, int32_t& w, int32_t& h)
{
    // The zeros stay when the picture is missing: drawRoadEvents then reserves nothing, and
    // hitRoadEventMarker works with the touch tolerance alone.
    w = h = 0;
    const ImageRef picture = cache.get(roadEventMarkerPicture(roadAccident));
    if (const os::Canvas* canvas = picture.canvas()) {
        w = canvas->width();
        h = canvas->height();
    }
}

void drawCentred(os::Canvas& canvas, const os::Canvas& picture, const gfx::Point& s)
{
    // The halves are rounded down: a picture 33 wide at x 100 starts at 84 and ends at 116, with
    // pixel 100 in the middle.
    picture.bitmap().drawTo(canvas, {s.x - picture.width() / 2, s.y - picture.height() / 2}, 255, true);
}

int32_t saturated(int64_t v)
{
    // Box edges are computed in 64 bits; a plain cast could wrap a far-off edge round to the other
    // side.
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

bool declutterRoadEvents(const MapView& view)
{
    return view.level > declutterAboveLevel;
}

bool hideRoadEvents(const MapView& view)
{
    return view.level > hideAboveLevel;
}

// The marker painter.

RoadEventMarkerPainter::RoadEventMarkerPainter(os::Canvas& canvas, const MapView& view, const ::MapPainter& painter,
                                               ImageCache& cache, DrawnRoadEvents& drawn, bool declutter)
    : m_canvas(canvas)
    , m_view(view)
    , m_painter(painter)
    , m_drawn(drawn)
    , m_declutter(declutter)
    , m_cache(cache)
{
}

void RoadEventMarkerPainter::reserve(uint32_t n)
{
    m_occupied.reserve(m_occupied.size() + n);
    m_drawn.reserve(m_drawn.size() + n);
    // A box as large as a cell overlaps at most four.
    m_links.reserve(m_links.size() + 4 * size_t(n));
}

const os::Canvas* RoadEventMarkerPainter::picture(int64_t type)
{
    // Must precede the index: type 4 gives slot 3, the last one, while 0 would wrap to a huge
    // index.
    if (!isRoadEventType(type))
        return nullptr;
    const uint32_t index = uint32_t(type) - 1;
    // A flag of its own is needed because a missing picture looks the same as one not yet asked
    // for.
    if (!m_asked[index]) {
        m_asked[index] = true;
        m_pictures[index] = m_cache.get(roadEventMarkerPicture(type));
    }
    return m_pictures[index].canvas();
}

uint32_t RoadEventMarkerPainter::cellOf(int32_t x, int32_t y) const
{
    // Floor division, one cell of margin, then the edge cells for anything beyond.
    auto index = [](int64_t v, int64_t size, int32_t count) {
        // Plain division rounds toward zero and would put -1 and 0 in one cell. With cells 96
        // wide, -1 gives -1 and so index 0 (the margin), 0 to 95 give index 1, and 96 gives index
        // 2.
        const int64_t floor = v >= 0 ? v / size : -((-v + size - 1) / size);
        return int32_t(std::clamp<int64_t>(floor + 1, 0, count - 1));
    };
    // Cells are numbered row by row. Clamping keeps the order of coordinates, so a point inside a
    // box has its cell between those of the box's corners, even off the canvas.
    return uint32_t(index(y, m_cellHeight, m_rows)) * uint32_t(m_columns) + uint32_t(index(x, m_cellWidth, m_columns));
}

bool RoadEventMarkerPainter::isOccupied(const gfx::Point& s) const
{
    // Until the first box sets the cell sizes they are 0, and cellOf would divide by them.
    if (m_cellHeads.empty())
        return false;
    for (int32_t link = m_cellHeads[cellOf(s.x, s.y)]; link >= 0; link = m_links[size_t(link)].next) {
        const gfx::Rect& box = m_occupied[m_links[size_t(link)].box];
        // Sharing a cell proves nothing yet, so the box itself is tested; its far edges are
        // outside, as occupy assumes when it links cells.
        if (box.minX <= s.x && s.x < box.maxX && box.minY <= s.y && s.y < box.maxY)
            return true;
    }
    return false;
}

void RoadEventMarkerPainter::occupy(const gfx::Rect& box)
{
    const uint32_t index = m_occupied.size();
    m_occupied.push_back(box);
    // An empty box still counts in occupiedCount, but gets no links: maxX - 1 would lie before
    // minX.
    if (box.maxX <= box.minX || box.maxY <= box.minY)
        return;  // holds no point
    if (m_cellHeads.empty()) {
        // The first box that holds a point fixes the grid for the frame. Canvas 800 wide and box
        // 96 wide: 800 / 96 + 3 = 11 columns, nine from x 0 on and one of margin at each side.
        m_cellWidth = int32_t(std::clamp<int64_t>(int64_t(box.maxX) - box.minX, 1, 1 << 16));
        m_cellHeight = int32_t(std::clamp<int64_t>(int64_t(box.maxY) - box.minY, 1, 1 << 16));
        m_columns = std::max(m_canvas.width(), 0) / m_cellWidth + 3;
        m_rows = std::max(m_canvas.height(), 0) / m_cellHeight + 3;
        m_cellHeads.assign(size_t(m_columns) * size_t(m_rows), -1);
    }
    const uint32_t first = cellOf(box.minX, box.minY);
    // The far edges are exclusive, so the last cell is that of the last point inside.
    const uint32_t last = cellOf(box.maxX - 1, box.maxY - 1);
    const uint32_t columns = uint32_t(m_columns);
    for (uint32_t row = first / columns; row <= last / columns; ++row) {
        for (uint32_t column = first % columns; column <= last % columns; ++column) {
            const uint32_t cell = row * columns + column;
            // The new link goes in front of the cell's chain. Links refer to each other by index,
            // which stays valid when the vector grows.
            m_links.push_back(CellLink{index, m_cellHeads[cell]});
            m_cellHeads[cell] = int32_t(m_links.size() - 1);
        }
    }
}

void RoadEventMarkerPainter::visit(int32_t x, int32_t y, const RoadEventInfo& info)
{
    // drawMarker does not test visibility itself, so each caller has to do it first.
    if (m_painter.isPointVisible(gfx::Point{x, y}))
        drawMarker(x, y, info.kind);
}

void RoadEventMarkerPainter::drawMarker(int32_t x, int32_t y, int64_t type)
{
    // Looked up before the declutter test, so that a type without a picture reserves no space.
    const os::Canvas* marker = picture(type);
    if (!marker)
        return;
    const gfx::Point s = m_view.mapToScreen(gfx::Point{x, y});
    if (m_declutter) {
        if (isOccupied(s))
            return;
        // One and a half marker sizes to each side: a marker 32 wide gives 96 / 2 = 48. Markers of
        // equal size whose centres are that far apart on either axis cannot overlap.
        const int64_t halfWidth = (3 * uint32_t(marker->width())) / 2;
        const int64_t halfHeight = (3 * uint32_t(marker->height())) / 2;
        occupy(gfx::Rect{saturated(s.x - halfWidth), saturated(s.y - halfHeight), saturated(s.x + halfWidth),
                         saturated(s.y + halfHeight)});
    }
    drawCentred(m_canvas, *marker, s);
    // The map point is kept exactly as it came: containsRoadEventPoint compares it for equality,
    // and hitRoadEventMarker projects it anew with its own view.
    m_drawn.push_back(gfx::Point{x, y});
}

// The nearest event.

NearestRoadEventFinder::NearestRoadEventFinder(const gfx::Point& reference)
    : m_reference(reference)
    , m_latitudeFactor(cosMapLatitudeSquared(reference.y))
{
}

void NearestRoadEventFinder::visit(int32_t x, int32_t y, const RoadEventInfo& info)
{
    // An event of no known type has no marker to answer for.
    if (!isRoadEventType(info.kind))
        return;
    const gfx::Point at{x, y};
    const float d = squaredMapDistanceF(m_reference, at, m_latitudeFactor);
    // Written as a negation so that a distance that is not a number is rejected too.
    if (!(d < m_best))
        return;
    m_best = d;
    m_point = at;
    m_info = info;
    m_found = true;
}

// The frame's operations.

void drawRoadEvents(DrawnRoadEvents& points, render::MapPainter& painter, ImageCache& cache, RoadEventSource* client,
                    const gfx::Point* highlight, int64_t highlightType)
{
    // Emptied before the first return, so a frame without a canvas leaves no points of an earlier
    // one to be tapped.
    points.resize(0);
    os::Canvas* canvas = painter.canvas();
    if (!canvas)
        return;
    const MapView& view = painter.mapView();
    const bool declutter = declutterRoadEvents(view);
    RoadEventMarkerPainter markers(*canvas, view, painter, cache, points, declutter);
    if (declutter) {
        int32_t w = 0, h = 0;
        markerSize(cache, w, h);
        if (w > 0 && h > 0) {
            const uint64_t area = uint64_t(std::max(painter.screenWidth(), 0)) * uint64_t(std::max(painter.screenHeight(), 0));
            // One box covers nine marker areas: 800 x 480 with a 32 x 32 marker gives 384000 /
            // 9216 = 41. The figure only sizes the reservation and does not limit how many markers
            // are drawn.
            const uint64_t n = area / (9 * uint64_t(w) * uint64_t(h));
            if (n > 0)
                markers.reserve(uint32_t(std::min<uint64_t>(n, 1u << 20)));
        }
    }
    // Going first, the highlight wins its place under declutter, and the stored event at the same
    // point then falls in its box and is not drawn twice. It comes before the hiding test, so it
    // shows at any level.
    if (highlight && isRoadEventType(highlightType) && painter.isPointVisible(*highlight))
        markers.drawMarker(highlight->x, highlight->y, highlightType);
    if (hideRoadEvents(view) || !client)
        return;
    client->eventsInRect(painter.visibleRect(), [&](int32_t x, int32_t y, const RoadEventInfo& info) {
        markers.visit(x, y, info);
    });
}

void drawRoadEventMarker(render::MapPainter& painter, ImageCache& cache, const gfx::Point& point, int64_t type)
{
    os::Canvas* canvas = painter.canvas();
    if (!canvas || !isRoadEventType(type) || !painter.isPointVisible(point))
        return;
    const ImageRef picture = cache.get(roadEventMarkerPicture(type));
    if (const os::Canvas* marker = picture.canvas())
        drawCentred(*canvas, *marker, painter.mapView().mapToScreen(point));
}

bool findRoadEventNear(RoadEventSource* client, const MapView& view, gfx::Point& point, RoadEventInfo& info)
{
    if (!client)
        return false;
    gfx::Rect area;
    mapRectAroundPoint(area, point, view.touchToleranceAt(point));
    // The finder copies the reference point, so point can be overwritten below.
    NearestRoadEventFinder finder(point);
    client->eventsInRect(area, [&](int32_t x, int32_t y, const RoadEventInfo& event) { finder.visit(x, y, event); });
    if (!finder.found())
        return false;
    point = finder.point();
    info = finder.info();
    return true;
}

bool pickRoadEventAt(const DrawnRoadEvents& points, RoadEventSource* client, const MapView& view, gfx::Point& point,
                     RoadEventInfo& info)
{
    if (points.empty() || !client)
        return false;
    gfx::Rect area;
    mapRectAroundPoint(area, point, view.touchToleranceAt(point));
    // One factor, taken at the tapped latitude, serves all candidates and keeps their distances
    // comparable.
    const int32_t factor = cosMapLatitudeSquared(point.y);
    const gfx::Point* nearest = nullptr;
    float best = std::numeric_limits<float>::max();
    for (const gfx::Point& drawn : points) {
        if (!gfx::Rect::contains(area, drawn))
            continue;
        const float d = squaredMapDistanceF(point, drawn, factor);
        if (!nearest || d < best) {
            nearest = &drawn;
            best = d;
        }
    }
    if (!nearest)
        return false;
    // The drawn points carry no details, so the source is asked again close around the chosen one.
    // An event that has left the store since the frame gives false, with point and info untouched.
    gfx::Rect own;
    mapRectAroundPoint(own, *nearest, drawnPointRadiusMetres);
    NearestRoadEventFinder finder(*nearest);
    client->eventsInRect(own, [&](int32_t x, int32_t y, const RoadEventInfo& event) { finder.visit(x, y, event); });
    if (!finder.found())
        return false;
    point = finder.point();
    info = finder.info();
    return true;
}

bool containsRoadEventPoint(const DrawnRoadEvents& points, const gfx::Point& point)
{
    return std::any_of(points.begin(), points.end(), [&](const gfx::Point& p) { return p.x == point.x && p.y == point.y; });
}

bool hitRoadEventMarker(const DrawnRoadEvents& points, const MapView& view, ImageCache& cache, const gfx::Point& tap,
                        gfx::Point& out)
{
    if (points.empty())
        return false;
    int32_t w = 0, h = 0;
    markerSize(cache, w, h);
    gfx::Rect tolerance;
    // The tolerance is measured once, at the first drawn point, and its size in pixels is used for
    // every marker.
    mapRectAroundPoint(tolerance, points[0], view.touchToleranceAt(points[0]));
    const gfx::Point a = view.mapToScreen(gfx::Point{tolerance.minX, tolerance.minY});
    const gfx::Point b = view.mapToScreen(gfx::Point{tolerance.maxX, tolerance.maxY});
    // The absolute value is needed because a map axis may run against the screen axis; 64 bits
    // keep the difference from overflowing.
    const int64_t dx = std::abs(int64_t(b.x) - a.x);
    const int64_t dy = std::abs(int64_t(b.y) - a.y);
    // Tolerance 40 pixels and marker 32 wide: 40 / 2 + 1 = 21, so taps from 21 left of the centre
    // to 20 right of it hit.
    const int64_t halfWidth = std::max<int64_t>(dx, w) / 2 + 1;
    const int64_t halfHeight = std::max<int64_t>(dy, h) / 2 + 1;
    // Drawing order decides between overlapping boxes, not distance, so a highlight that was drawn
    // is tried first.
    for (const gfx::Point& p : points) {
        const gfx::Point s = view.mapToScreen(p);
        if (s.x - halfWidth <= tap.x && tap.x < s.x + halfWidth && s.y - halfHeight <= tap.y && tap.y < s.y + halfHeight) {
            out = p;
            return true;
        }
    }
    return false;
}

}  // namespace roadevents
