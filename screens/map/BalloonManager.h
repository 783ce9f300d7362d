#pragma once

#include "os/core/OwnedPtr.h"
#include "screens/map/MapBalloon.h"

class MapView;

namespace ui {
class Control;
}

// The one balloon open over a map: it owns it, shows it in the layer it is given (which
// only shows it), moves it with the map and closes it. A balloon that the manager does not
// accept is deleted at once.
class BalloonManager {
public:
    // With requireFit a balloon that cannot hang at its anchor inside the view is dropped
    // (the map screen's rule).
    explicit BalloonManager(bool requireFit)
        : m_requireFit(requireFit)
    {
    }
    virtual ~BalloonManager();
    BalloonManager(const BalloonManager&) = delete;
    BalloonManager& operator=(const BalloonManager&) = delete;

    virtual bool acceptBalloon(const MapBalloon& balloon) const { return !m_requireFit || balloon.fits(); }
    // Replaces the open balloon: the new one when accepted, shown in the layer (may be
    // null); answers it, or null when it was dropped.
    MapBalloon* setBalloon(os::OwnedPtr<MapBalloon> balloon, ui::Control* layer);
    // Deletes the open balloon (taking it out of its layer first).
    void closeBalloon();
    MapBalloon* balloon() const { return m_balloon.get(); }
    // A new frame was drawn from the view.
    void updatePosition(const MapView& view, int32_t width, int32_t height);

private:
    bool m_requireFit;
    os::OwnedPtr<MapBalloon> m_balloon;
};
