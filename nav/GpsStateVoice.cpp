/*
 * Compares each GPS report with the one before it and fires a voice event when the position
 * becomes valid or is lost, unless another change was announced or held back shortly before.
 */
#include "nav/GpsStateVoice.h"

#include "nav/VoiceEvents.h"

GpsStateVoice::GpsStateVoice(VoiceQueue& queue, std::function<bool()> hubRunning, std::function<int64_t()> nowSeconds)
    : m_queue(queue)
    , m_hubRunning(std::move(hubRunning))
    , m_now(std::move(nowSeconds))
{
}

void GpsStateVoice::positionChanged(const GpsFix& report)
{
    // A NoPosition report is replaced by a fix made from QualityValid, so a loss reported this way
    // gives payload 1.
    const GpsFix fix = report.has(GpsFix::NoPosition) ? GpsFix(GpsFix::QualityValid) : report;
    const bool had = m_last.has(GpsFix::PositionValid);
    const bool has = fix.has(GpsFix::PositionValid);
    if (!had && has)
        announce(2);
    else if (had && !has && m_hubRunning && m_hubRunning())
        announce(fix.has(GpsFix::QualityValid) ? 1 : 0);
    m_last = fix;
}

void GpsStateVoice::announce(uint32_t payload)
{
    const int64_t now = m_now ? m_now() : 0;
    const int64_t since = now - m_lastAnnouncement;
    // Testing both signs lets a clock set back by 30 s or more speak again.
    if (since >= quietSeconds || since <= -quietSeconds)
        m_queue.fire(VoiceEventSource::gpsState(payload));
    // Set even when nothing was fired: after a prompt at 100 s, changes at 120 s and 145 s both
    // stay silent.
    m_lastAnnouncement = now;
}
