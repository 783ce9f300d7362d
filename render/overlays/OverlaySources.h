#pragma once

#include "render/view/MapView.h"
#include "skin/images/CachedImage.h"

#include <cstdint>

class Map;

namespace render {

class NavigationSession;

// The position answer of the application's position filter: the map point, the height of
// the route geometry at the matched position (0 the ground), the direction of travel in
// degrees and the flags (bit 0 valid position, bit 5 valid direction).
struct PositionAnswer {
    static constexpr uint32_t validPosition = 1u << 0;
    static constexpr uint32_t validDirection = 1u << 5;

    int32_t x = 0;
    int32_t y = 0;
    int32_t height = 0;
    float direction = 0.0f;
    uint32_t flags = 0;
};

// What the overlays read of the application above the map drawing: settings, the position
// and the GPS hub, the navigation session, the opened atlas and the skin's pictures. The
// application installs one at start-up; without one the overlays see no route, no position
// and no pictures, and the track is shown. Application thread only.
class OverlaySources {
public:
    virtual ~OverlaySources();

    // The ShowTrack setting.
    virtual bool showTrack() const { return true; }
    virtual NavigationSession* navigationSession() const { return nullptr; }
    // The application's opened atlas; null before one is open.
    virtual Map* globalMap() const { return nullptr; }
    virtual PositionAnswer currentPosition(uint32_t wantedFlags) const
    {
        (void)wantedFlags;
        return {};
    }
    // Set between the GPS hub's start and stop.
    virtual bool gpsHubRunning() const { return false; }
    // The GPS position processor's fix transition (1: the position was lost).
    virtual uint32_t fixTransition() const { return 0; }
    // A named skin picture ("arr.png", "rp_green.png", ...) from the application's image
    // cache; null when the skin has none.
    virtual ImageRef picture(const char16_t* name) const
    {
        (void)name;
        return {};
    }
    // The application's screen size; zero when unknown (the canvas's size is used).
    virtual ScreenSize screenSize() const { return {}; }
    // The distance unit of the unit options (metricUnits ...).
    virtual int32_t unitSystem() const { return metricUnits; }
};

// The installed sources (never null: a default set stands in) and the installer; the
// application keeps ownership.
OverlaySources& overlaySources();
void setOverlaySources(OverlaySources* sources);

}  // namespace render
