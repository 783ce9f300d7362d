#include "app/AppNightMode.h"

#include "app/Application.h"
#include "gps/GpsPositionProcessor.h"
#include "gps/PositionFilter.h"
#include "skin/SkinPackage.h"

AppNightMode::AppNightMode(Application& application)
    : m_application(application)
    , m_switch(*this, application.skin(), application.imageCache(), &application)
{
}

AppNightMode::~AppNightMode() = default;

bool AppNightMode::onRoadKind67()
{
    if (!m_application.hasGpsChain())
        return false;
    const FilteredPosition answer = m_application.positionFilter().currentPosition(FilteredPosition::lockedOnRoad);
    return (answer.flags & FilteredPosition::lockedOnRoad) && answer.roadKind67 != 0;
}

GpsFix AppNightMode::latestFix()
{
    if (!m_application.hasGpsChain())
        return GpsFix();
    return m_application.gpsPositionProcessor().lastFix.fix;
}
