/*
 * Turns elapsed time into whole pixels to scroll. start sets the motion up, and each step call
 * replays the time since the last one in slices of 10 ms, slows the speed and carries the fraction
 * of a pixel over. The motion ends by itself when it gets slow or has covered its distance. The
 * active flag pairs each beginAnimation with one endAnimation.
 */
#include "ui/widgets/KineticScroller.h"

#include "os/core/FastMath.h"
#include "os/sys/TickCount.h"
#include "ui/controls/Control.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// The single-precision value just below 0.1: slower motions lose speed twice as fast.
constexpr float slowSpeed = 0.099999994f;
constexpr float stopSpeed = 0.01f;
constexpr uint32_t stepMs = 10;
// A pause longer than this (the application was in the background) is not replayed step
// by step; the motion continues from the present.
constexpr uint32_t maxStepsPerCall = 100000;

// A NaN speed would fail the comparison with stopSpeed each time, and the motion would never end.
float finiteOrZero(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}

}  // namespace

KineticScroller::KineticScroller(AnimationCounter* counter, TickSource ticks)
    : m_counter(counter)
    , m_ticks(ticks)
{
}

KineticScroller::~KineticScroller()
{
    stop();
}

uint32_t KineticScroller::now() const
{
    return m_ticks ? m_ticks() : os::tickCount();
}

void KineticScroller::start(float speed, uint32_t distance, float friction)
{
    speed = finiteOrZero(speed);
    m_speed = std::fabs(speed);
    m_direction = speed < 0.0f;
    m_distance = distance;
    // A factor above 1 would speed the motion up. At exactly 1 a speed of 0.01 or more does not
    // fall, so the distance or stop() has to end it.
    m_friction = std::clamp(finiteOrZero(friction), 0.0f, 1.0f);
    m_fraction = 0.0f;
    // Restarting a running motion replaces its values but does not raise the counter a second
    // time.
    if (m_active)
        return;
    m_active = 1;
    m_lastTick = now();
    if (m_counter)
        m_counter->beginAnimation();
}

void KineticScroller::stop()
{
    if (!m_active)
        return;
    m_active = 0;
    if (m_counter)
        m_counter->endAnimation();
}

int32_t KineticScroller::step()
{
    if (!m_active)
        return 0;
    uint32_t current = now();
    if (current - m_lastTick < stepMs)
        return 0;
    uint32_t steps = 0;
    // A part slice counts as a whole one: 25 ms run three slices and leave m_lastTick 5 ms ahead.
    // The signed test then skips the loop until the clock has passed it.
    while (int32_t(current - m_lastTick) > 0) {
        if (++steps > maxStepsPerCall) {
            m_lastTick = current;
            break;
        }
        m_speed = m_speed < slowSpeed ? m_speed * m_friction * m_friction : m_speed * m_friction;
        m_fraction += m_speed * 10.0f;
        m_lastTick += stepMs;
    }
    // Rounds to the nearest pixel, and the rest stays in m_fraction: 3.7 moves 4 and carries -0.3.
    // The clamp keeps the value within int range.
    double rounded = std::clamp(double(m_fraction) + 0.5, -1073741824.0, 1073741824.0);
    int32_t n = os::floorToIntDouble(rounded);
    m_fraction -= float(n);
    if (m_distance != 0) {
        if (n >= 0 && uint32_t(n) >= m_distance) {
            n = int32_t(std::min<uint32_t>(m_distance, INT32_MAX));
            // Zero means no limit, so the speed is cleared too and the test below ends the motion
            // now.
            m_distance = 0;
            m_speed = 0.0f;
        } else if (n > 0) {
            m_distance -= uint32_t(n);
        }
    }
    if (m_speed < stopSpeed)
        stop();
    return m_direction ? -n : n;
}

}  // namespace ui
