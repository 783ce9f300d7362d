#pragma once

#include "gps/GpsFix.h"
#include "gps/GpsListener.h"

namespace exchange {

// A position a track can keep: given, finite and on the globe.
bool isTrackPosition(const GpsFix& fix);

// Passes the real positions of the drive on as track points: a fix without a position ends
// the segment and the next position starts a new one; simulated fixes are passed over.
class TrackPointListener : public GpsListener {
public:
    void statusChanged(const os::String&) override {}
    void positionChanged(const GpsFix& fix) override;
    void satellitesChanged(const GpsSatellite*, uint32_t) override {}

protected:
    virtual void startSegment() = 0;
    // True when the point was kept; it is then the one the next fix follows.
    virtual bool addPoint(const GpsFix& fix) = 0;

private:
    GpsFix m_previous;
};

}  // namespace exchange
