#pragma once

#include "gfx/geometry/Rect.h"

class MapView;

namespace render {

// What the map drawing asks of the screen that shows the map: its map area, its view
// records, the notice that its view changed and a redraw. The map screen implements it;
// so does any other program that shows one map frame.
class MapScreen {
public:
    virtual ~MapScreen();

    // The part of the screen the map is drawn in, in pixels.
    virtual gfx::Rect mapArea() const = 0;
    // The view the screen draws.
    virtual const MapView& view() const = 0;
    // Copies the view into the screen's view records.
    virtual void setView(const MapView& view) = 0;
    // Tells the screen that its view changed (after setView or a change in place).
    virtual void viewChanged() = 0;
    // Asks for a new frame; the screen draws it when it next paints.
    virtual void requestRedraw() = 0;
};

}  // namespace render
