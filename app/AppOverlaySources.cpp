/*
 * Answers the map overlays by asking the application, the settings or the GPS hub at each call and
 * converting the result to the render types where they differ. Nothing is cached, so a part that
 * is created or replaced later is seen by the next call.
 */
#include "app/AppOverlaySources.h"

#include "app/Application.h"
#include "gps/GpsHub.h"
#include "gps/GpsPositionProcessor.h"
#include "gps/PositionFilter.h"
#include "gps/UnitOptions.h"
#include "nav/NavigationSession.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/settings/Settings.h"

AppOverlaySources::AppOverlaySources(Application& application)
    : m_application(application)
{
}

bool AppOverlaySources::showTrack() const
{
    return Settings::instance().ShowTrack.get();
}

Map* AppOverlaySources::globalMap() const
{
    return m_application.openMap();
}

ImageRef AppOverlaySources::picture(const char16_t* name) const
{
    ImageCache* images = m_application.imageCache();
    if (!images || !name)
        return {};
    ImageNameRegistry& registry = ImageNameRegistry::instance();
    // Names are not looked up until the registry is sorted; until then the caller gets an empty
    // picture.
    if (!registry.isSorted())
        return {};
    const int32_t index = registry.findByName(os::String(name));
    // Unknown names must be caught before the cast below, which would turn -1 into index
    // 4294967295.
    if (index < 0)
        return {};
    return images->get(registry.at(uint32_t(index)));
}

ScreenSize AppOverlaySources::screenSize() const
{
    os::ScreenSize size;
    m_application.screenSize(size);
    return ScreenSize{size.width, size.height};
}

render::NavigationSession* AppOverlaySources::navigationSession() const
{
    return m_application.navigationSession();
}

render::PositionAnswer AppOverlaySources::currentPosition(uint32_t wantedFlags) const
{
    // The filter's own flags are passed on beside the coordinates, so the caller can test whether
    // a wanted flag was really met.
    const FilteredPosition filtered = m_application.positionFilter().currentPosition(wantedFlags);
    render::PositionAnswer answer;
    answer.x = filtered.x;
    answer.y = filtered.y;
    answer.height = filtered.height;
    answer.direction = filtered.direction;
    answer.flags = filtered.flags;
    return answer;
}

bool AppOverlaySources::gpsHubRunning() const
{
    return GpsHub::instance().isRunning();
}

uint32_t AppOverlaySources::fixTransition() const
{
    return m_application.gpsPositionProcessor().positionState;
}

int32_t AppOverlaySources::unitSystem() const
{
    const UnitOptions* options = m_application.unitOptions();
    // Distances are metric as long as the application has no unit options.
    return options ? options->distanceUnit : metricUnits;
}
