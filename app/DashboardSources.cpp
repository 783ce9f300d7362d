#include "app/DashboardSources.h"

#include "app/Application.h"
#include "gps/GpsPositionProcessor.h"

float DashboardSources::recentAverageSpeed()
{
    return m_application.hasGpsChain() ? m_application.gpsPositionProcessor().speedAverage5 : 0.0f;
}

NavigationSession* DashboardSources::session()
{
    return m_application.navigationSession();
}
