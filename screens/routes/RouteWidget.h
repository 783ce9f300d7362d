#pragma once

#include "gps/GpsListener.h"
#include "nav/NavigationSession.h"
#include "ui/layout/LayoutPanel.h"

#include <cstdint>

class GpsHub;
class ImageCache;
class MapOverlaySource;
class Settings;

namespace ui {
class ImageButtonBase;
class ImagePanel;
class Label;
}

namespace routes {

class IconPanel;
class RouteStrip;

// The compact panel of the active route that heads the route menu and the route points
// list. Without a route it is one pressable "Create route" panel that reports a click
// (code 1); with a route (or the route demo) it names where the route goes and shows the
// time left, the distance, the arrival time, a stop button and the route strip. It follows
// the route and the position itself. Application thread only.
class RouteWidget : public ui::FlowPanel, private GpsListener, private NavigationObserver {
public:
    static constexpr uint32_t titleFont = 40;
    static constexpr uint32_t gaugeValueFont = 38;

    // Registers with the hub's default source when one is given, and with the route.
    RouteWidget(Control* parent, ImageCache& cache, Settings& settings, MapOverlaySource& source, GpsHub* hub);
    ~RouteWidget() override;

    // The title, and the face when the route came or went (always with force).
    void update(bool force);
    void updateTitle();

    void layout() override;
    void onClick(ui::ControlEvent& event) override;
    void onPress(ui::ControlEvent& event) override;
    void onRelease(ui::ControlEvent& event) override;

    bool hasRoute() const { return m_hasRoute; }
    ui::Label& title() const { return *m_title; }
    IconPanel& body() const { return *m_body; }
    // Null while the "Create route" face shows.
    ui::Control* infoPanel() const { return m_infoPanel; }
    RouteStrip* strip() const { return m_strip; }
    ui::ImageButtonBase* stopButton() const { return m_stopButton; }
    // The widget's own height for the current pictures and style.
    int32_t ownHeight() const;

    // The notices the widget follows.
    void positionChanged(const GpsFix& fix) override;
    void routeChanged() override;
    void jamsChanged() override;

private:
    void statusChanged(const os::String&) override {}
    void satellitesChanged(const GpsSatellite*, uint32_t) override {}
    void routeProgressed(uint32_t) override {}

    void buildCreateRouteFace();
    void buildRouteFace();
    void requestRedraw();

    ImageCache& m_cache;
    Settings& m_settings;
    MapOverlaySource& m_source;
    GpsHub* m_hub;
    ui::ImagePanel* m_header = nullptr;
    ui::Label* m_title = nullptr;
    IconPanel* m_body = nullptr;
    ui::Control* m_infoPanel = nullptr;
    RouteStrip* m_strip = nullptr;
    ui::ImageButtonBase* m_stopButton = nullptr;
    bool m_hasRoute = false;
};

}  // namespace routes
