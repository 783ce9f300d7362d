#pragma once

#include "gfx/geometry/Point.h"
#include "map/PlaceRecord.h"
#include "map/route/RoadPosition.h"
#include "os/core/String.h"
#include "services/cache/RoadEventStore.h"

#include <cstdint>
#include <functional>
#include <vector>

class ImageCache;
class Map;
class MapPainterView;
class MapView;
class ObjectHitList;
class WaypointStore;
struct Waypoint;

namespace os {
class Canvas;
}

// The cursor the user puts on the map by tapping it: a point with its touch tolerance, the
// name it gets and the objects found there (map objects nearest first, or the point itself
// as one entry of kind 5). The map screen owns one.
class Settings;

class MapMarker {
public:
    // The place kinds the marker makes.
    static constexpr uint32_t addressPointKind = 2;
    static constexpr uint32_t waypointKind = 4;
    static constexpr uint32_t pointKind = 5;
    // The map is asked within 100 m first and, with fewer than ten distinct named objects
    // there, within 500 m.
    static constexpr float nearRadius = 100.0f;
    static constexpr float farRadius = 500.0f;
    static constexpr uint32_t enoughNamedObjects = 10;
    // The parts of a found object the marker reads: every part its entries are made from,
    // without the map's file name (0x40) and the labelled points after the record (0x400),
    // which no entry keeps; each hit would otherwise name its map file afresh.
    static constexpr uint32_t objectParts = 0x67FF & ~0x440u;

    // What the marker needs of the screen: the settings it reads, the map, the view, how to
    // tell a failing map.
    struct Context {
        explicit Context(Settings& settings) : settings(settings) {}

        Settings& settings;
        Map* map = nullptr;
        const MapView* view = nullptr;
        // The view as the maps read it (the painter's), for the nearest road; null for
        // none (the point is then never snapped).
        const MapPainterView* painterView = nullptr;
        // Bumped by the screen whenever the map set changes: a failing map is told once
        // per map set.
        uint32_t mapGeneration = 0;
        // Tells the user that the map failed (the screen's damaged-map message).
        std::function<void()> reportMapFailure;
        // The user's waypoints, picked when ShowWaypoints is on; null for none.
        const WaypointStore* waypoints = nullptr;
        // The pick radius of a waypoint in pixels (half its icon's larger side).
        int32_t waypointPickPixels = 16;
        // The road event nearest to a point within the metres, with its point; false when
        // none lies there (asked only while EnableEvents is on).
        std::function<bool(const gfx::Point&, float, gfx::Point&, cache::RoadEventInfo&)> findRoadEvent;
    };

    MapMarker() = default;

    // Takes the point, forgets what was picked; a given record becomes the first entry,
    // marked as the tapped object.
    void setPoint(const gfx::Point& point, const PlaceRecord* record);
    void setTolerance(float metres, const Context& context);
    void setHidden(bool hidden);
    bool isHidden() const { return m_hidden; }
    // The marker's picture centred on the point's screen position moved by (dx, dy), when
    // the point lies in the view.
    void drawIcon(ImageCache& cache, os::Canvas& canvas, const MapView& view, int32_t dx, int32_t dy) const;
    void clearPicked();
    bool isPicked() const { return m_picked; }
    bool isSnapped() const { return m_snapped; }
    float tolerance() const { return m_tolerance; }
    const gfx::Point& point() const { return m_point; }

    // Looks the objects at the point up.
    void pickObjects(const Context& context);
    // The hits near the point (100 m, else 500 m), ordered by distance; null without a map
    // or when the map failed (told once per map set). The caller owns the list.
    ObjectHitList* findObjectsNear(const Context& context);
    uint32_t queriesMade() const { return m_queries; }

    // The marker as a route point: named, and snapped to the nearest road at fine levels.
    const route::RoadPosition& routePoint(const Context& context);
    // The name of the point: the tapped object's name, else the name of the road it was
    // snapped to when that lies within namingMetres (or the tolerance), else its
    // coordinates.
    os::String pointName(const Context& context) const;
    // Moves the route point onto the nearest named road of the map at the levels fine
    // enough for it (isTooCoarseForRoadSnap), keeping the road's name; else it stays on
    // the ground.
    void snapToRoad(const Context& context);
    const os::String& roadName() const { return m_roadName; }
    static constexpr float namingMetres = 50.0f;

    // The road event at the point (looked for with the tolerance).
    void findRoadEvent(const Context& context);
    bool hasRoadEvent() const { return m_roadEvent; }
    const cache::RoadEventInfo& roadEvent() const { return m_event; }
    const gfx::Point& roadEventPoint() const { return m_eventPoint; }
    // The waypoint of the first entry; null when the list is empty or it is no waypoint.
    const Waypoint* firstWaypoint() const;
    // The entry exists, holds a waypoint and that waypoint is not hidden.
    bool isWaypointEntry(uint32_t index) const;
    // Entries that hold the waypoint hold none from here on: it is about to be destroyed.
    void forgetWaypoint(const Waypoint* waypoint);

    uint32_t itemCount() const { return uint32_t(m_objects.size()); }
    const PlaceRecord& item(uint32_t index) const { return m_objects[index]; }
    const std::vector<PlaceRecord>& objects() const { return m_objects; }
    // The title and the subtitle of an entry (the subtitle empty when the title repeats it).
    void itemTexts(uint32_t index, os::String& title, os::String& subtitle) const;

private:
    void addNearbyWaypoints(const Context& context);
    void completeAddresses();
    // Stable by distance, nearest first.
    void sortByDistance();
    void ensurePointEntry(const Context& context);

    gfx::Point m_point;
    route::RoadPosition m_routePoint;
    bool m_hidden = true;
    bool m_snapped = false;
    bool m_picked = false;
    float m_tolerance = 0;
    std::vector<PlaceRecord> m_objects;
    uint32_t m_queries = 0;
    // The map set in which a query failed, so that its message shows once.
    bool m_failureTold = false;
    os::String m_roadName;
    float m_roadMetres = 0;
    bool m_roadEvent = false;
    cache::RoadEventInfo m_event;
    gfx::Point m_eventPoint;
    uint32_t m_failedGeneration = 0;
};

// Entries nearer the marker's point sort first.
struct PlaceRecordDistanceOrder {
    bool operator()(const PlaceRecord& a, const PlaceRecord& b) const { return a.distanceSquared < b.distanceSquared; }
};

// The marker picture centred on the map point's screen position in the view moved by
// (dx, dy); nothing when the point lies outside the canvas.
void drawMarkerIcon(ImageCache& cache, os::Canvas& canvas, const MapView& view, const gfx::Point& point, int32_t dx,
                    int32_t dy);
