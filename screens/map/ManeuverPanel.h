#pragma once

#include "screens/map/MapControl.h"

class MapOverlaySource;
struct ManeuverItem;

// The next manoeuvre over the map: a plate with the junction picture of the next turn (or
// the flag of the next route point) and the distance still to drive to it. Its size is the
// plate picture's minimum size, whatever its parent offers; a tap opens the route menu.
class ManeuverPanel : public MapControl {
public:
    static constexpr uint32_t distanceFont = 36;
    static constexpr uint32_t distanceUnitFont = 37;

    ManeuverPanel(Control* parent, ImageCache& cache, Settings& settings, MapOverlaySource& source);
    ~ManeuverPanel() override;

    void setBounds(gfx::Point origin, ui::ControlSize size) override;
    void paint(os::Canvas& canvas) override;
    void activate() override;

    // The item the panel shows: the first one that is not a straight-on junction; false
    // when every item is one (or there is none).
    static bool itemToShow(MapOverlaySource& source, ManeuverItem& item);

private:
    MapOverlaySource& m_source;
};
