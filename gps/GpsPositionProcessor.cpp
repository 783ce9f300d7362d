#include "gps/GpsPositionProcessor.h"

GpsPositionProcessor& GpsPositionProcessor::instance()
{
    static GpsPositionProcessor processor;
    return processor;
}

void GpsPositionProcessor::recordFix(bool hasPosition)
{
    if (hasPosition == m_hadPosition)
        fixTransition = positionFollowed;
    else
        fixTransition = hasPosition ? positionAcquired : positionLost;
    m_hadPosition = hasPosition;
}
