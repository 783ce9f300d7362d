#pragma once

#include "render/overlays/OverlaySources.h"

class Application;

// What the map overlays read of the application before the map screen is up: the position
// from the position filter, the GPS hub's state and the position processor's state, the
// distance unit. Once the map screen exists, MapScreenSupport answers the whole interface
// and hands these four on to this object.
class AppOverlaySources : public render::OverlaySources {
public:
    explicit AppOverlaySources(Application& application);

    render::PositionAnswer currentPosition(uint32_t wantedFlags) const override;
    bool gpsHubRunning() const override;
    uint32_t fixTransition() const override;
    int32_t unitSystem() const override;

private:
    Application& m_application;
};
