#include "app/AppOverlaySources.h"

#include "app/Application.h"
#include "gps/GpsHub.h"
#include "gps/GpsPositionProcessor.h"
#include "gps/PositionFilter.h"
#include "gps/UnitOptions.h"

AppOverlaySources::AppOverlaySources(Application& application)
    : m_application(application)
{
}

render::PositionAnswer AppOverlaySources::currentPosition(uint32_t wantedFlags) const
{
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
    return options ? options->distanceUnit : metricUnits;
}
