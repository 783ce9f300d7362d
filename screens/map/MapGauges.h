#pragma once

#include "gps/GpsListener.h"
#include "screens/map/InfoPanels.h"
#include "screens/map/MapGauge.h"

#include <cstdint>

class GpsHub;

// The time still needed to the destination ("h:mm", days beyond 96 hours).
class TimeLeftGauge : public MapGauge {
public:
    TimeLeftGauge(Control* parent, ImageCache& cache, MapOverlaySource& source, uint32_t valueFont);
    ~TimeLeftGauge() override;

    os::String title() const override;
    const ImageKey& titleImage() const override;
    const ImageKey& titlePressedImage() const override;
    void valueText(os::String& value, os::String& unit) const override;
    void activate() override;
};

// The distance still to drive, to the nearest 20 m.
class DistanceGauge : public MapGauge {
public:
    DistanceGauge(Control* parent, ImageCache& cache, MapOverlaySource& source, uint32_t valueFont);
    ~DistanceGauge() override;

    os::String title() const override;
    const ImageKey& titleImage() const override;
    const ImageKey& titlePressedImage() const override;
    void valueText(os::String& value, os::String& unit) const override;
    void activate() override;
};

// The local clock time of arrival, always in 24-hour form.
class ArrivalTimeGauge : public MapGauge {
public:
    ArrivalTimeGauge(Control* parent, ImageCache& cache, MapOverlaySource& source, uint32_t valueFont);
    ~ArrivalTimeGauge() override;

    os::String title() const override;
    const ImageKey& titleImage() const override;
    const ImageKey& titlePressedImage() const override;
    void valueText(os::String& value, os::String& unit) const override;
    void activate() override;
};

// The current speed, from the hub's positions; it asks for a repaint only when the number
// shown changes.
class SpeedGauge : public IconPanel, public GpsListener {
public:
    static constexpr uint32_t speedValueFont = 34;
    static constexpr uint32_t speedUnitFont = 35;

    // Subscribes to the hub's default source when one is given.
    SpeedGauge(Control* parent, ImageCache& cache, MapOverlaySource& source, GpsHub* hub);
    ~SpeedGauge() override;

    void text(os::String& value, os::String& unit) const override;
    void paintContent(os::Canvas& canvas) override;

    void statusChanged(const os::String& text) override;
    void positionChanged(const GpsFix& fix) override;
    void satellitesChanged(const GpsSatellite* satellites, uint32_t count) override;

    float speed() const { return m_speed; }

private:
    MapOverlaySource& m_source;
    GpsHub* m_hub;
    float m_speed = 0;
};

// Metres rounded to the nearest 20 in single precision, as the route plates show them.
float roundedToTwentyMetres(uint32_t metres);
