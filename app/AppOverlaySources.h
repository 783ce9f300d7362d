#pragma once

#include "render/overlays/OverlaySources.h"

class Application;

// What the map overlays read of the application: the ShowTrack setting, the open map, the
// skin's pictures, the screen size, the navigation session, the position from the position
// filter, the GPS hub's and the position processor's state and the distance unit. The
// application installs one at its construction and keeps it to its end, so the overlays
// read the same sources however far the start-up got; what does not exist yet answers
// empty.
class AppOverlaySources : public render::OverlaySources {
public:
    explicit AppOverlaySources(Application& application);

    bool showTrack() const override;
    Map* globalMap() const override;
    ImageRef picture(const char16_t* name) const override;
    ScreenSize screenSize() const override;
    // The application's navigation session as the overlays read it; null before it exists.
    render::NavigationSession* navigationSession() const override;
    render::PositionAnswer currentPosition(uint32_t wantedFlags) const override;
    bool gpsHubRunning() const override;
    uint32_t fixTransition() const override;
    int32_t unitSystem() const override;

private:
    Application& m_application;
};
