#pragma once

#include "gps/GpsFix.h"
#include "gps/GpsListener.h"

#include <cstdint>
#include <functional>

class VoiceQueue;

// Announces the GPS state: a position found ("GPSConnected"), or lost while the hub runs
// ("GPSPoor" when the report still carries a quality, else "GPSMissing"); at most one
// announcement in 30 s, later changes within them only move the time on.
class GpsStateVoice : public GpsListener {
public:
    static constexpr int64_t quietSeconds = 30;

    // hubRunning and nowSeconds (UTC seconds) are asked on every report.
    GpsStateVoice(VoiceQueue& queue, std::function<bool()> hubRunning, std::function<int64_t()> nowSeconds);

    void statusChanged(const os::String&) override {}
    void positionChanged(const GpsFix& fix) override;
    void satellitesChanged(const GpsSatellite*, uint32_t) override {}

private:
    void announce(uint32_t payload);

    VoiceQueue& m_queue;
    std::function<bool()> m_hubRunning;
    std::function<int64_t()> m_now;
    GpsFix m_last;
    // 1970-01-01 00:00 at first.
    int64_t m_lastAnnouncement = 0;
};
