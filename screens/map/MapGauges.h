#pragma once

#include "gps/GpsListener.h"
#include "screens/map/InfoPanels.h"
#include "screens/map/MapGauge.h"
#include "skin/images/ImageNameRegistry.h"

#include <cstdint>

class GpsHub;

// A gauge of the route: its title strip and pictures are fixed (the map's, unless a
// kind is given others, as the route widget's small ones), its tap opens the route menu;
// each kind supplies its value.
class RouteGauge : public MapGauge {
public:
    struct Pictures {
        NamedImage normal;
        NamedImage pressed;
        NamedImage title;
        NamedImage titlePressed;
    };

    RouteGauge(Control* parent, ImageCache& cache, Settings& settings, MapOverlaySource& source, uint32_t valueFont,
               const Pictures& pictures, const os::Char* titleText);
    ~RouteGauge() override;

    os::String title() const override;
    const ImageKey& titleImage() const override;
    const ImageKey& titlePressedImage() const override;
    void activate() override;

private:
    Pictures m_pictures;
    const os::Char* m_titleText;
};

// The time still needed to the destination ("h:mm", days beyond 96 hours).
class TimeLeftGauge : public RouteGauge {
public:
    TimeLeftGauge(Control* parent, ImageCache& cache, Settings& settings, MapOverlaySource& source, uint32_t valueFont,
                  const Pictures* pictures = nullptr);
    ~TimeLeftGauge() override;
    void valueText(os::String& value, os::String& unit) const override;
};

// The distance still to drive, to the nearest 20 m.
class DistanceGauge : public RouteGauge {
public:
    DistanceGauge(Control* parent, ImageCache& cache, Settings& settings, MapOverlaySource& source, uint32_t valueFont,
                  const Pictures* pictures = nullptr);
    ~DistanceGauge() override;
    void valueText(os::String& value, os::String& unit) const override;
};

// The local clock time of arrival, always in 24-hour form.
class ArrivalTimeGauge : public RouteGauge {
public:
    ArrivalTimeGauge(Control* parent, ImageCache& cache, Settings& settings, MapOverlaySource& source,
                     uint32_t valueFont,
                     const Pictures* pictures = nullptr);
    ~ArrivalTimeGauge() override;
    void valueText(os::String& value, os::String& unit) const override;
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
