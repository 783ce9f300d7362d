/*
 * Supplies the texts of the map's gauges in two ways. The route gauges share title, pictures and
 * tap through one base and differ in valueText, which asks the overlay source afresh on each call
 * and leaves both texts empty without an active route. The speed gauge instead keeps a number that
 * the GPS hub pushes to it, being subscribed from constructor to destructor, and requests a redraw
 * when its text changes. Distance and speed are formatted with the source's unit options as they
 * stand at the call.
 */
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

}  // namespace

// Adding 0.5 before the floor rounds halves up: 49 m gives 2.95 and so 40, 50 m gives 3.0 and so
// 60. Anything below 10 m becomes 0.
float roundedToTwentyMetres(uint32_t metres)
{
    return std::floor(float(metres) / 20.0f + 0.5f) * 20.0f;
}

// The title text is kept as a pointer, so it must outlive the gauge; the kinds below pass
// literals. The pictures are copied.
RouteGauge::RouteGauge(Control* parent, ImageCache& cache, Settings& settings, MapOverlaySource& source,
                       uint32_t valueFont,
                       const Pictures& pictures, const os::Char* titleText)
    : MapGauge(parent, cache, settings, source, namedImage(pictures.normal), namedImage(pictures.pressed), valueFont,
               routeGaugeUnitFont)
    , m_pictures(pictures)
    , m_titleText(titleText)
{
}

RouteGauge::~RouteGauge() = default;

os::String RouteGauge::title() const
{
    return os::Translator::instance().translate(m_titleText);
}

const ImageKey& RouteGauge::titleImage() const
{
    return namedImage(m_pictures.title);
}

const ImageKey& RouteGauge::titlePressedImage() const
{
    return namedImage(m_pictures.titlePressed);
}

void RouteGauge::activate()
{
    openRouteMenu(source());
}

// Null pictures select the map's own set. A given set is copied by the base, so it need only live
// through the constructor; the next two kinds do the same.
TimeLeftGauge::TimeLeftGauge(Control* parent, ImageCache& cache, Settings& settings, MapOverlaySource& source,
                             uint32_t valueFont,
                 const Pictures* pictures)
    : RouteGauge(parent, cache, settings, source, valueFont,
                 pictures ? *pictures
                          : Pictures{NamedImage::mb_time_left_gauge, NamedImage::mb_time_left_gauge_p,
                                     NamedImage::mb_time_left_gauge_title, NamedImage::mb_time_left_gauge_title_p},
                 u"Time left:")
{
}

TimeLeftGauge::~TimeLeftGauge() = default;

void TimeLeftGauge::valueText(os::String& value, os::String& unit) const
{
    // Cleared first, so that an early return leaves nothing of the caller's earlier texts.
    value = os::String();
    unit = os::String();
    if (!source().hasActiveRoute())
        return;
    // Zero seconds counts as no known time and leaves the value empty.
    const uint32_t seconds = source().timeToDestination();
    if (seconds > 0)
        value = formatHoursMinutes(seconds);
}

DistanceGauge::DistanceGauge(Control* parent, ImageCache& cache, Settings& settings, MapOverlaySource& source,
                             uint32_t valueFont,
                 const Pictures* pictures)
    : RouteGauge(parent, cache, settings, source, valueFont,
                 pictures ? *pictures
                          : Pictures{NamedImage::mb_distance_gauge, NamedImage::mb_distance_gauge_p,
                                     NamedImage::mb_distance_gauge_title, NamedImage::mb_distance_gauge_title_p},
                 u"Distance:")
{
}

DistanceGauge::~DistanceGauge() = default;

void DistanceGauge::valueText(os::String& value, os::String& unit) const
{
    value = os::String();
    unit = os::String();
    // Rounding comes before the unit options are applied, so the steps are 20 m in whatever unit
    // is shown. Unlike the times, a distance of 0 is still formatted.
    if (source().hasActiveRoute())
        formatDistanceCoarseParts(roundedToTwentyMetres(source().distanceToDestination()), source().unitOptions(),
                                  value, unit);
}

ArrivalTimeGauge::ArrivalTimeGauge(Control* parent, ImageCache& cache, Settings& settings, MapOverlaySource& source,
                                   uint32_t valueFont,
                 const Pictures* pictures)
    : RouteGauge(parent, cache, settings, source, valueFont,
                 pictures ? *pictures
                          : Pictures{NamedImage::mb_arrival_time_gauge, NamedImage::mb_arrival_time_gauge_p,
                                     NamedImage::mb_arrival_time_gauge_title, NamedImage::mb_arrival_time_gauge_title_p},
                 u"Arrival time:")
{
}

ArrivalTimeGauge::~ArrivalTimeGauge() = default;

void ArrivalTimeGauge::valueText(os::String& value, os::String& unit) const
{
    value = os::String();
    unit = os::String();
    if (!source().hasActiveRoute())
        return;
    const uint32_t seconds = source().timeToDestination();
    if (seconds == 0)
        return;
    // The seconds are added before toLocal, so the conversion is made for the moment of arrival,
    // not for now. Only the clock time is shown: 23:50 plus 1800 s reads 00:20.
    const os::DateTime arrival = source().currentTime().addSeconds(int64_t(seconds)).toLocal();
    if (arrival.isValid())
        value = arrival.format(u"%H:%M");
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
    // The hub was given a raw pointer to this gauge, so it must be alive here and must drop the
    // pointer before the gauge goes.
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
    // A collapsed control still asks for a picture of at least 1 by 1. The padding then shrinks
    // the rectangle to the area for the text.
    imageKeyBox(cache(), box, icon(), ImageSize{std::max(rect.maxX - rect.minX, 1), std::max(rect.maxY - rect.minY, 1)});
    box.applyPadding(rect, 0);
    os::String value;
    os::String unit;
    text(value, unit);
    // The last argument keeps a unit with "/" on one line instead of stacking it as a fraction.
    drawGaugeValue(canvas, rect, value, unit, overlayFont(valueFont()), overlayFont(unitFont()), box.colours[0].corner,
                   box.colours[0].row, false, true);
}

void SpeedGauge::statusChanged(const os::String&) {}

void SpeedGauge::satellitesChanged(const GpsSatellite*, uint32_t) {}

void SpeedGauge::positionChanged(const GpsFix& fix)
{
    // The old text must be formatted before m_speed is overwritten; comparing texts rather than
    // speeds ignores changes that rounding hides.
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
