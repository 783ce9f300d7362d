#pragma once

#include "screens/map/InfoPanels.h"

#include <cstdint>

class MapView;

namespace render {
class OverlaySources;
}

// The scale ruler over the map: a bracket-shaped bar with the distance it stands for at
// the view's scale written above it, 49 by 20 pixels at UI scale 1 (a 40-pixel bar).
class ScaleRuler : public InfoPanel {
public:
    // view null: the map screen's main view. The bar's unit is the one the overlays read.
    ScaleRuler(Control* parent, ImageCache& cache, const MapView* view, render::OverlaySources& overlays);
    ~ScaleRuler() override;

    void onAttached(Control* parent) override;
    void text(os::String& value, os::String& unit) const override;
    void paintContent(os::Canvas& canvas) override;
    // Takes the view's scale level; true when it changed since the last update.
    bool update();

    int32_t shownScale() const { return m_shownScale; }

private:
    const MapView& currentView() const;

    const MapView* m_view;
    render::OverlaySources& m_overlays;
    int32_t m_shownScale = -1;
};

// The ruler's text in font 2 centred in the panel, over the bar of width barWidth: two
// ticks of 4 s joined at the bottom, 4 s above the panel's bottom, drawn in the style's
// outline colour and again thinner in its text colour.
void drawScaleRuler(const ui::Control& panel, os::Canvas& canvas, const os::String& text, int32_t barWidth);
