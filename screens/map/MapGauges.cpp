#include "screens/map/MapGauges.h"

#include "gps/GpsFix.h"
#include "gps/GpsHub.h"
#include "gps/ValueFormat.h"
#include "os/text/Translator.h"
#include "screens/map/MapOverlaySource.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"

#include <cmath>

namespace {

constexpr uint32_t routeGaugeUnitFont = 26;
constexpr uint32_t everyEvent = 0xFFFFFFFFu;

os::String translatedTitle(const os::Char* text)
{
    return os::Translator::instance().translate(text);
}

}  // namespace

float roundedToTwentyMetres(uint32_t metres)
{
    return std::floor(float(metres) / 20.0f + 0.5f) * 20.0f;
}

TimeLeftGauge::TimeLeftGauge(Control* parent, ImageCache& cache, MapOverlaySource& source, uint32_t valueFont)
    : MapGauge(parent, cache, source, namedImage(NamedImage::mb_time_left_gauge),
               namedImage(NamedImage::mb_time_left_gauge_p), valueFont, routeGaugeUnitFont)
{
}

TimeLeftGauge::~TimeLeftGauge() = default;

os::String TimeLeftGauge::title() const
{
    return translatedTitle(u"Time left:");
}

const ImageKey& TimeLeftGauge::titleImage() const
{
    return namedImage(NamedImage::mb_time_left_gauge_title);
}

const ImageKey& TimeLeftGauge::titlePressedImage() const
{
    return namedImage(NamedImage::mb_time_left_gauge_title_p);
}

void TimeLeftGauge::valueText(os::String& value, os::String& unit) const
{
    value = os::String();
    unit = os::String();
    if (!source().hasActiveRoute())
        return;
    const uint32_t seconds = source().timeToDestination();
    if (seconds > 0)
        value = formatHoursMinutes(seconds);
}

void TimeLeftGauge::activate()
{
    openRouteMenu(source());
}

DistanceGauge::DistanceGauge(Control* parent, ImageCache& cache, MapOverlaySource& source, uint32_t valueFont)
    : MapGauge(parent, cache, source, namedImage(NamedImage::mb_distance_gauge),
               namedImage(NamedImage::mb_distance_gauge_p), valueFont, routeGaugeUnitFont)
{
}

DistanceGauge::~DistanceGauge() = default;

os::String DistanceGauge::title() const
{
    return translatedTitle(u"Distance:");
}

const ImageKey& DistanceGauge::titleImage() const
{
    return namedImage(NamedImage::mb_distance_gauge_title);
}

const ImageKey& DistanceGauge::titlePressedImage() const
{
    return namedImage(NamedImage::mb_distance_gauge_title_p);
}

void DistanceGauge::valueText(os::String& value, os::String& unit) const
{
    value = os::String();
    unit = os::String();
    if (source().hasActiveRoute())
        formatDistanceCoarseParts(roundedToTwentyMetres(source().distanceToDestination()), source().unitOptions(),
                                  value, unit);
}

void DistanceGauge::activate()
{
    openRouteMenu(source());
}

ArrivalTimeGauge::ArrivalTimeGauge(Control* parent, ImageCache& cache, MapOverlaySource& source, uint32_t valueFont)
    : MapGauge(parent, cache, source, namedImage(NamedImage::mb_arrival_time_gauge),
               namedImage(NamedImage::mb_arrival_time_gauge_p), valueFont, routeGaugeUnitFont)
{
}

ArrivalTimeGauge::~ArrivalTimeGauge() = default;

os::String ArrivalTimeGauge::title() const
{
    return translatedTitle(u"Arrival time:");
}

const ImageKey& ArrivalTimeGauge::titleImage() const
{
    return namedImage(NamedImage::mb_arrival_time_gauge_title);
}

const ImageKey& ArrivalTimeGauge::titlePressedImage() const
{
    return namedImage(NamedImage::mb_arrival_time_gauge_title_p);
}

void ArrivalTimeGauge::valueText(os::String& value, os::String& unit) const
{
    value = os::String();
    unit = os::String();
    if (!source().hasActiveRoute())
        return;
    const uint32_t seconds = source().timeToDestination();
    if (seconds == 0)
        return;
    const os::DateTime arrival = source().currentTime().addSeconds(int64_t(seconds)).toLocal();
    if (arrival.isValid())
        value = arrival.format(u"%H:%M");
}

void ArrivalTimeGauge::activate()
{
    openRouteMenu(source());
}

SpeedGauge::SpeedGauge(Control* parent, ImageCache& cache, MapOverlaySource& source, GpsHub* hub)
    : IconPanel(parent, cache, namedImage(NamedImage::mb_speed_gauge), speedValueFont, speedUnitFont)
    , m_source(source)
    , m_hub(hub)
{
    if (m_hub)
        m_hub->addListener(this, os::String(), everyEvent, true);
}

SpeedGauge::~SpeedGauge()
{
    if (m_hub)
        m_hub->removeListener(this);
}

void SpeedGauge::text(os::String& value, os::String& unit) const
{
    formatSpeedRoundedParts(m_speed, m_source.unitOptions(), false, value, unit);
}

void SpeedGauge::paintContent(os::Canvas& canvas)
{
    gfx::Rect rect = getRect();
    SkinBox box;
    imageKeyBox(cache(), box, icon(), ImageSize{std::max(rect.maxX - rect.minX, 1), std::max(rect.maxY - rect.minY, 1)});
    box.applyPadding(rect, 0);
    os::String value;
    os::String unit;
    text(value, unit);
    drawGaugeValue(canvas, rect, value, unit, overlayFont(valueFont()), overlayFont(unitFont()), box.colours[0].corner,
                   box.colours[0].row, false, true);
}

void SpeedGauge::statusChanged(const os::String&) {}

void SpeedGauge::satellitesChanged(const GpsSatellite*, uint32_t) {}

void SpeedGauge::positionChanged(const GpsFix& fix)
{
    os::String before;
    os::String unit;
    text(before, unit);
    // A speed that is not a number shows as 0.
    m_speed = fix.has(GpsFix::SpeedValid) && std::isfinite(fix.speed) ? fix.speed : 0.0f;
    os::String after;
    text(after, unit);
    if (after != before)
        m_source.requestRedraw();
}
