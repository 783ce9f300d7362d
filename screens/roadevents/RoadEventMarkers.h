#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "os/core/Vector.h"
#include "screens/roadevents/RoadEventSource.h"
#include "skin/images/CachedImage.h"

#include <cstdint>
#include <limits>
#include <vector>

class ImageCache;
class MapPainter;
class MapView;

namespace os {
class Canvas;
}

namespace render {
class MapPainter;
}

namespace roadevents {

// The drawn points a map screen keeps between paints: every event whose marker was drawn,
// in drawing order.
using DrawnRoadEvents = os::Vector<gfx::Point>;

// Zoom rules on the view's scale level: above level 7 markers must not crowd each other,
// above level 16 the stored events are not drawn at all.
inline constexpr int32_t declutterAboveLevel = 7;
inline constexpr int32_t hideAboveLevel = 16;
bool declutterRoadEvents(const MapView& view);
bool hideRoadEvents(const MapView& view);

// Draws the markers of road events into a frame and records the drawn points. With
// declutter a marker whose centre falls in the box (three marker sizes wide and high)
// around a marker drawn before is skipped. Types outside 1 to 4, and types without a
// picture, are neither drawn nor recorded.
class RoadEventMarkerPainter {
public:
    RoadEventMarkerPainter(os::Canvas& canvas, const MapView& view, const ::MapPainter& painter, ImageCache& cache,
                           DrawnRoadEvents& drawn, bool declutter);

    // Room for n boxes and points, so a frame draws without re-allocating.
    void reserve(uint32_t n);
    // An event the client visits: drawn when its point is visible.
    void visit(int32_t x, int32_t y, const RoadEventInfo& info);
    void drawMarker(int32_t x, int32_t y, int64_t type);
    uint32_t occupiedCount() const { return m_occupied.size(); }

private:
    bool isOccupied(const gfx::Point& s) const;
    void occupy(const gfx::Rect& box);
    uint32_t cellOf(int32_t x, int32_t y) const;

    os::Canvas& m_canvas;
    const MapView& m_view;
    const ::MapPainter& m_painter;
    DrawnRoadEvents& m_drawn;
    bool m_declutter;
    os::Vector<gfx::Rect> m_occupied;
    // The occupied boxes by the grid cells they overlap, so that a centre is tested against
    // the boxes of its own cell only. The cells are as large as the first box and cover the
    // canvas with one cell of margin around it; coordinates beyond share the edge cells.
    // Each cell heads a chain of links (box index, next link; -1 ends it).
    struct CellLink {
        uint32_t box;
        int32_t next;
    };
    int32_t m_cellWidth = 0;
    int32_t m_cellHeight = 0;
    int32_t m_columns = 0;
    int32_t m_rows = 0;
    std::vector<int32_t> m_cellHeads;
    std::vector<CellLink> m_links;
    // The marker pictures of types 1 to 4, fetched once per frame; a picture that is
    // missing is asked for once.
    ImageRef m_pictures[4];
    bool m_asked[4] = {false, false, false, false};
    ImageCache& m_cache;

    const os::Canvas* picture(int64_t type);
};

// Keeps the visited event nearest to a reference point (squared map distance with the
// reference latitude's factor); of equal ones the first visited stays.
class NearestRoadEventFinder {
public:
    explicit NearestRoadEventFinder(const gfx::Point& reference);

    void visit(int32_t x, int32_t y, const RoadEventInfo& info);
    bool found() const { return m_found; }
    const gfx::Point& point() const { return m_point; }
    const RoadEventInfo& info() const { return m_info; }

private:
    gfx::Point m_reference;
    int32_t m_latitudeFactor;
    float m_best = std::numeric_limits<float>::max();
    bool m_found = false;
    gfx::Point m_point{0, 0};
    RoadEventInfo m_info;
};

// The frame's markers: empties the points, draws the highlight marker first when both it
// and its type are given and it is visible, then, unless the view is beyond the drawing
// level and when there is a client, the client's events of the visible area.
void drawRoadEvents(DrawnRoadEvents& points, render::MapPainter& painter, ImageCache& cache, RoadEventSource* client,
                    const gfx::Point* highlight, int64_t highlightType);
// One marker centred on the point when it is visible, without declutter; nothing recorded.
void drawRoadEventMarker(render::MapPainter& painter, ImageCache& cache, const gfx::Point& point, int64_t type);

// The stored event nearest to the point within the view's touch tolerance there: the
// point and info become the event's; false (both unchanged) when there is none or no
// client.
bool findRoadEventNear(RoadEventSource* client, const MapView& view, gfx::Point& point, RoadEventInfo& info);
// Of the drawn points inside the touch tolerance around the point, the nearest (the first
// of equal ones); the client's event there becomes point and info. False without drawn
// points, a client, a drawn point near enough or an event at it; the client is not asked
// when no drawn point is near.
bool pickRoadEventAt(const DrawnRoadEvents& points, RoadEventSource* client, const MapView& view, gfx::Point& point,
                     RoadEventInfo& info);
// Whether the point is exactly one of the drawn points.
bool containsRoadEventPoint(const DrawnRoadEvents& points, const gfx::Point& point);
// The first drawn marker whose box holds the tap: half the larger of the touch tolerance
// in pixels and the marker's size, plus 1, to each side (the far edges outside).
bool hitRoadEventMarker(const DrawnRoadEvents& points, const MapView& view, ImageCache& cache, const gfx::Point& tap,
                        gfx::Point& out);

}  // namespace roadevents
