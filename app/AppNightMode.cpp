/*
 * Answers the night-mode switch's questions from the GPS chain; the position filter or the
 * position processor is asked anew on each call, and no answer is kept here.
 */
#include "app/AppNightMode.h"

#include "app/GpsChain.h"
#include "gps/GpsPositionProcessor.h"
#include "gps/PositionFilter.h"
#include "skin/SkinPackage.h"

AppNightMode::AppNightMode(const GpsChain& gps, SkinPackage* skin, ImageCache* images, os::Application& application)
    : m_gps(gps)
    , m_switch(*this, skin, images, &application)
{
}

AppNightMode::~AppNightMode() = default;

bool AppNightMode::onRoadKind67()
{
    const FilteredPosition answer = m_gps.positionFilter().currentPosition(FilteredPosition::lockedOnRoad);
    // The road mark counts only if the answer carries lockedOnRoad; otherwise a non-zero
    // roadKind67 is ignored.
    return (answer.flags & FilteredPosition::lockedOnRoad) && answer.roadKind67 != 0;
}

GpsFix AppNightMode::latestFix()
{
    return m_gps.positionProcessor().lastFix.fix;
}
