#pragma once

#include "os/core/OwnedPtr.h"
#include "screens/map/MapBalloon.h"

class Map;
class MapView;
class PlaceRecord;

namespace render {
class MapPainter;
}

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
    // The balloon of a place: a point object of the map is marked on the painter, so that
    // the balloon hangs over its symbol as drawn (unless the anchor is fixed).
    MapBalloon* showPlaceBalloon(const PlaceRecord& place, bool fixedAnchor, render::MapPainter& painter,
                                 const MapView& view, int32_t viewWidth, ui::Control* layer);
    // The place whose symbol the painter drew at the pixel, read from the map; false when
    // no symbol lies there or the map cannot say what it is.
    static bool placeAt(const gfx::Point& pixel, render::MapPainter& painter, Map* map, const MapView& view,
                        PlaceRecord& out);
    // A new frame was drawn from the view.
    void updatePosition(const MapView& view, int32_t width, int32_t height);

private:
    bool m_requireFit;
    render::MapPainter* m_painter = nullptr;
    os::OwnedPtr<MapBalloon> m_balloon;
};
