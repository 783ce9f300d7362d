/*
 * Filters the hub's fixes into track points and segment starts for the derived listeners;
 * m_previous holds the last kept point, or a positionless fix after a loss.
 */
#include "exchange/TrackPoints.h"

#include <cmath>

namespace exchange {

bool isTrackPosition(const GpsFix& fix)
{
    return fix.has(GpsFix::PositionValid) && std::isfinite(fix.latitude) && std::isfinite(fix.longitude)
        && std::fabs(fix.latitude) <= 90 && std::fabs(fix.longitude) <= 180;
}

void TrackPointListener::positionChanged(const GpsFix& report)
{
    if (report.has(GpsFix::Simulated))
        return;
    GpsFix fix = report;
    if (report.has(GpsFix::NoPosition)) {
        // A blank fix replaces the report, so coordinates left in it cannot pass for a position.
        fix = GpsFix();
        fix.quality = 0;
        fix.flags = GpsFix::QualityValid;
    }
    const bool had = isTrackPosition(m_previous);
    const bool has = isTrackPosition(fix);
    if (!has) {
        if (had)
            m_previous = fix;
        return;
    }
    if (!had)
        startSegment();
    if (addPoint(fix))
        m_previous = fix;
}

}  // namespace exchange
