#pragma once

#include "screens/map/MapControl.h"

#include <cstdint>

class MapButtonHost;
class Settings;

// The round buttons over the map whose state comes from the map view or the device: each
// picks its pictures and state afresh at every paint and refresh and hands its action to
// the map screen (MapButtonHost). The map screen places, shows and hides them.

// Opens the main menu: the map screen runs its command 22 for it.
class MenuMapButton : public MapButton {
public:
    static constexpr uint32_t menuCommand = 22;
    static constexpr uint32_t menuFont = 32;

    MenuMapButton(Control* parent, ImageCache& cache, Settings& settings);
    ~MenuMapButton() override;

    void activate() override {}
};

// Shown while the map has left the position: a tap follows it again.
class AutoPositionButton : public MapControl {
public:
    AutoPositionButton(Control* parent, ImageCache& cache, Settings& settings, MapButtonHost& host);
    ~AutoPositionButton() override;

    void activate() override;

private:
    MapButtonHost& m_host;
};

// Zooms one step on the press and once more on every held-touch repeat; the release adds
// nothing. While focused it shows its pressed picture.
class ZoomButton : public MapButton {
public:
    static constexpr int32_t kind = 8;

    ZoomButton(Control* parent, ImageCache& cache, Settings& settings, MapButtonHost& host, bool zoomIn);
    ~ZoomButton() override;

    bool ignoresEvents(const ui::ControlEvent& event) const override;
    void onPress(ui::ControlEvent& event) override;
    void onLongPress(ui::ControlEvent& event) override;
    void onClick(ui::ControlEvent& event) override;
    const ImageKey& normalImage() const override;
    int32_t mapControlId() const override { return kind; }
    void activate() override;

    bool zoomsIn() const { return m_zoomIn; }

private:
    MapButtonHost& m_host;
    bool m_zoomIn;
};

class ZoomInButton : public ZoomButton {
public:
    ZoomInButton(Control* parent, ImageCache& cache, Settings& settings, MapButtonHost& host)
        : ZoomButton(parent, cache, settings, host, true)
    {
    }
};

class ZoomOutButton : public ZoomButton {
public:
    ZoomOutButton(Control* parent, ImageCache& cache, Settings& settings, MapButtonHost& host)
        : ZoomButton(parent, cache, settings, host, false)
    {
    }
};

// 2D/3D: offers the view it switches to, and nothing at a level where the view can
// neither tilt nor flatten.
class ViewModeButton : public MapButton {
public:
    static constexpr int32_t kind = 9;

    ViewModeButton(Control* parent, ImageCache& cache, Settings& settings, MapButtonHost& host);
    ~ViewModeButton() override;

    bool ignoresEvents(const ui::ControlEvent& event) const override;
    const ImageKey& normalImage() const override;
    const ImageKey& pressedImage() const override;
    int32_t mapControlId() const override { return kind; }
    void activate() override;

    bool isUsable() const;

private:
    MapButtonHost& m_host;
};

// Shows the map's rotation in eight sectors of 45 degrees; opens the view menu.
class CompassButton : public MapControl {
public:
    static constexpr int32_t kind = 0;

    CompassButton(Control* parent, ImageCache& cache, Settings& settings, MapButtonHost& host);
    ~CompassButton() override;

    const ImageKey& normalImage() const override;
    const ImageKey& pressedImage() const override;
    int32_t mapControlId() const override { return kind; }
    void activate() override;

    // The sector 0..7 of a rotation in degrees (any value; halves round up).
    static uint32_t sectorOf(int32_t rotation);

private:
    MapButtonHost& m_host;
};

// State 1 while the sound is muted; opens the sound menu.
class SoundButton : public MapControl {
public:
    static constexpr int32_t kind = 1;

    SoundButton(Control* parent, ImageCache& cache, Settings& settings, MapButtonHost& host);
    ~SoundButton() override;

    const ImageKey& normalImage() const override;
    const ImageKey& pressedImage() const override;
    int32_t mapControlId() const override { return kind; }
    int32_t state() const override;
    void activate() override;

private:
    MapButtonHost& m_host;
};

// A map control with a second pair of pictures shown while it is off.
class ToggleMapControl : public MapControl {
public:
    ToggleMapControl(Control* parent, ImageCache& cache, Settings& settings, const ImageKey& onNormal,
                     const ImageKey& onPressed,
                     const ImageKey& offNormal, const ImageKey& offPressed);
    ~ToggleMapControl() override;

    const ImageKey& normalImage() const override;
    const ImageKey& pressedImage() const override;
    virtual bool isOn() const = 0;

    const ImageKey& offNormalImage() const { return m_offNormal; }
    const ImageKey& offPressedImage() const { return m_offPressed; }

private:
    ImageKey m_offNormal;
    ImageKey m_offPressed;
};

// On while a track is recorded (the RecordTrack setting); a tap toggles recording.
class TrackRecordButton : public ToggleMapControl {
public:
    static constexpr int32_t kind = 3;

    TrackRecordButton(Control* parent, ImageCache& cache, Settings& settings, MapButtonHost& host);
    ~TrackRecordButton() override;

    bool isOn() const override;
    int32_t mapControlId() const override { return kind; }
    int32_t state() const override { return isOn() ? 0 : 1; }
    void activate() override;

private:
    MapButtonHost& m_host;
};

// The weather of the current forecast period; opens the weather page.
class WeatherButton : public MapControl {
public:
    static constexpr int32_t kind = 11;

    WeatherButton(Control* parent, ImageCache& cache, Settings& settings, MapButtonHost& host);
    ~WeatherButton() override;

    const ImageKey& normalImage() const override;
    const ImageKey& pressedImage() const override;
    int32_t mapControlId() const override { return kind; }
    void activate() override;

private:
    // Looks the forecast's picture up again; false when it has none the skin knows.
    bool refreshForecast() const;

    MapButtonHost& m_host;
    mutable ImageKey m_forecastNormal;
    mutable ImageKey m_forecastPressed;
};

// Reports a road event at the reference point, or opens the one near it. In info mode
// (set by the map screen's refresh) it shows the info pictures.
class RoadEventButton : public MapButton {
public:
    static constexpr int32_t kind = 6;

    RoadEventButton(Control* parent, ImageCache& cache, Settings& settings, MapButtonHost& host);
    ~RoadEventButton() override;

    const ImageKey& normalImage() const override;
    const ImageKey& pressedImage() const override;
    int32_t mapControlId() const override { return kind; }
    void collectRects(os::Vector<gfx::Rect>&) const override {}
    void activate() override;

    bool infoMode = false;

private:
    MapButtonHost& m_host;
};
