#pragma once

#include "gps/GpsListener.h"
#include "screens/map/MapControl.h"
#include "skin/images/ImageNameRegistry.h"

#include <cstdint>

class GpsHub;
class MapButtonHost;
class Settings;

namespace servicebuttons {
// The centre of a control in whole pixels: where a button's hint and balloon point.
gfx::Point centreOf(const ui::Control& control);
}  // namespace servicebuttons

// The map buttons that show the state of a service at a glance (GPS, traffic jams,
// updates, messages, friends): each works its state out from the service at every paint
// and refresh, picks its picture from it, may draw a number in the picture and hands its
// tap to the map screen. Counts from the services are shown only within 0..2^31-1; a
// negative count reads as none.

// The GPS: off, no connection, unstable or stable, with the satellites in use.
class SatellitesButton : public MapButton, public GpsListener {
public:
    static constexpr int32_t kind = 2;
    static constexpr uint32_t font = 28;

    // Subscribes to the hub's default source; a null hub counts as GPS off.
    SatellitesButton(Control* parent, ImageCache& cache, Settings& settings, MapButtonHost& host, GpsHub* hub);
    ~SatellitesButton() override;

    int32_t mapControlId() const override { return kind; }
    int32_t state() const override;
    const ImageKey& normalImage() const override;
    const ImageKey& pressedImage() const override;
    os::String caption() const override;
    void activate() override;

    void statusChanged(const os::String&) override {}
    void positionChanged(const GpsFix& fix) override;
    void satellitesChanged(const GpsSatellite*, uint32_t) override {}

    bool goodFix() const { return m_goodFix; }
    bool noFix() const { return m_noFix; }
    bool satellitesKnown() const { return m_satellitesKnown; }
    uint32_t satellitesUsed() const { return m_satellitesUsed; }

private:
    bool running() const;
    NamedImage picture(bool pressed) const;

    MapButtonHost& m_host;
    GpsHub* m_hub;
    bool m_goodFix = false;
    bool m_noFix = false;
    bool m_satellitesKnown = false;
    uint32_t m_satellitesUsed = 0;
};

// The traffic-jams layer of a kind: turned off, no data, outdated, loading or up to date,
// with the traffic level.
class JamsButton : public MapButton {
public:
    static constexpr int32_t kind = 5;
    static constexpr uint32_t font = 29;
    static constexpr uint32_t trafficLayer = 1;

    JamsButton(Control* parent, ImageCache& cache, Settings& settings, MapButtonHost& host, uint32_t layerKind);
    ~JamsButton() override;

    int32_t mapControlId() const override { return layerKind == trafficLayer ? kind : -1; }
    int32_t state() const override;
    const ImageKey& normalImage() const override;
    const ImageKey& pressedImage() const override;
    os::String caption() const override;
    void activate() override;

    // The layer's status text and detail at the button: the title alone in a hint, or
    // both in a balloon panel.
    void showInfo(const os::String& title, const os::String& detail);
    // The traffic level shown, 0 for none.
    int32_t trafficLevel() const;

    const uint32_t layerKind;

private:
    NamedImage picture(bool pressed) const;

    MapButtonHost& m_host;
};

// Downloads and updates: nothing, loading, paused, ready to install, load errors, update
// available.
class UpdateButton : public MapControl {
public:
    static constexpr int32_t kind = 10;

    UpdateButton(Control* parent, ImageCache& cache, Settings& settings, MapButtonHost& host);
    ~UpdateButton() override;

    int32_t mapControlId() const override { return kind; }
    int32_t state() const override;
    const ImageKey& normalImage() const override;
    const ImageKey& pressedImage() const override;
    void activate() override;
    void showHint(const os::String& text);

private:
    NamedImage picture(bool pressed) const;

    MapButtonHost& m_host;
};

// Unread talks, with their count; a tap opens the list of talks.
class MessagesButton : public MapButton {
public:
    static constexpr int32_t kind = 4;
    static constexpr uint32_t font = 2;

    MessagesButton(Control* parent, ImageCache& cache, Settings& settings, MapButtonHost& host);
    ~MessagesButton() override;

    int32_t mapControlId() const override { return kind; }
    int32_t state() const override;
    const ImageKey& normalImage() const override;
    const ImageKey& pressedImage() const override;
    os::String caption() const override;
    void activate() override;

private:
    MapButtonHost& m_host;
};

// The friends service: off, on, friendship news pending, unavailable.
class FriendsButton : public MapButton {
public:
    static constexpr int32_t kind = 7;
    static constexpr uint32_t font = 2;

    FriendsButton(Control* parent, ImageCache& cache, Settings& settings, MapButtonHost& host);
    ~FriendsButton() override;

    int32_t mapControlId() const override { return kind; }
    int32_t state() const override;
    const ImageKey& normalImage() const override;
    const ImageKey& pressedImage() const override;
    os::String caption() const override;
    void activate() override;

private:
    NamedImage picture(bool pressed) const;

    MapButtonHost& m_host;
};
