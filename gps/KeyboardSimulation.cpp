/*
 * Moves a simulated vehicle from key input. Key operations on the application thread change speed,
 * course and the fix switch, and the simulation thread picks these up at its next step, advances
 * the position by the time that has passed and reports through the source. The source sets the
 * hub, status text and start place before it starts the thread, because the first step already
 * uses them.
 */
#include "gps/KeyboardSimulation.h"

#include "gps/GpsFix.h"
#include "os/core/FastMath.h"
#include "os/sys/Stopwatch.h"
#include "os/text/Translator.h"

namespace {

constexpr float simulationPi = 3.1415927f;

float toRadians(float degrees)
{
    return degrees * simulationPi / 180.0f;
}

}

KeyboardSimulation::KeyboardSimulation(GpsSource& source, PlaceSource start)
    : m_source(source)
    , m_start(std::move(start))
{
}

KeyboardSimulation::~KeyboardSimulation()
{
    stop();
}

bool KeyboardSimulation::faster()
{
    m_speed.store(m_speed.load() + 1.0f);
    return isRunning();
}

bool KeyboardSimulation::slower()
{
    // Held at 0, so the vehicle never drives backwards: 0.5 becomes 0, not -0.5.
    const float slowed = m_speed.load() - 1.0f;
    m_speed.store(slowed < 0 ? 0.0f : slowed);
    return isRunning();
}

bool KeyboardSimulation::turnRight()
{
    float course = m_course.load() + 5.0f;
    // Keeps the course from 0 to below 360: 355 plus 5 gives 0.
    if (course >= 360.0f)
        course -= 360.0f;
    m_course.store(course);
    return isRunning();
}

bool KeyboardSimulation::turnLeft()
{
    float course = m_course.load() - 5.0f;
    if (course < 0.0f)
        course += 360.0f;
    m_course.store(course);
    return isRunning();
}

bool KeyboardSimulation::toggleFix()
{
    m_fixOn.store(!m_fixOn.load());
    return isRunning();
}

bool KeyboardSimulation::onKeyAction(uint16_t keyWord)
{
    // The command in the high byte is ignored, so 0x0126 and 0x0026 both mean key 38, faster.
    switch (keyWord & 0xFF) {
    case keyFaster:
        return faster();
    case keySlower:
        return slower();
    case keyTurnLeft:
        return turnLeft();
    case keyTurnRight:
        return turnRight();
    case keyToggleFix:
        return toggleFix();
    default:
        return false;
    }
}

void KeyboardSimulation::setStartPlace()
{
    m_startPlace = m_start ? m_start() : Place();
}

void KeyboardSimulation::restart()
{
    // The thread does this before its first step, so speed and course set by keys before the start
    // are discarded.
    m_longitude.store(m_startPlace.longitude);
    m_latitude.store(m_startPlace.latitude);
    m_speed.store(0);
    m_course.store(0);
    m_fixOn.store(true);
    m_lastFixOn = true;
}

void KeyboardSimulation::step(float dt)
{
    m_source.reportStatus(m_statusText);
    // Read once, so the movement and the reported speed agree even if a key changes it meanwhile.
    const float speed = m_speed.load();
    const float course = toRadians(m_course.load());
    const float latitude = m_latitude.load();
    // Degrees of longitude shrink with the cosine of the latitude: at 60 degrees it is 0.5, so the
    // same distance east takes twice as many degrees.
    const float cosine = os::fastCos(toRadians(latitude));
    // At a pole there is no east to move to.
    if (cosine > 1e-6f)
        m_longitude.store(m_longitude.load() + speed * os::fastSin(course) * dt * 360.0f / (40000000.0f * cosine));
    m_latitude.store(latitude + speed * os::fastCos(course) * dt * 360.0f / 40000000.0f);

    const bool fixOn = m_fixOn.load();
    if (fixOn != m_lastFixOn) {
        m_lastFixOn = fixOn;
        // Switching fixes off sends a single fix without a valid position; later steps report just
        // the status, while the vehicle keeps moving.
        if (!fixOn) {
            GpsFix empty(GpsFix::QualityValid | GpsFix::Simulated);
            m_source.reportPosition(empty, GpsSource::allEvents);
        }
    }
    if (!fixOn)
        return;
    GpsFix fix(GpsFix::QualityValid | GpsFix::PositionValid | GpsFix::SpeedValid | GpsFix::CourseValid |
               GpsFix::TimeValid | GpsFix::Simulated);
    fix.quality = 3;
    fix.longitude = m_longitude.load();
    fix.latitude = m_latitude.load();
    // Metres per second to km/h: 10 becomes 36.
    const float kmh = speed * 3.6f;
    fix.speed = kmh < 0 ? -kmh : kmh;
    fix.course = m_course.load();
    fix.time = os::DateTime::now(true);
    m_source.reportPosition(fix, GpsSource::allEvents);
}

void KeyboardSimulation::run()
{
    os::Stopwatch stopwatch(true);
    restart();
    for (;;) {
        // The measured time, not reportInterval, drives the step, so a late wake-up lengthens the
        // movement instead of slowing the vehicle.
        const float dt = float(stopwatch.elapsed()) * 0.001f;
        stopwatch.start();
        step(dt);
        if (stopEvent().wait(reportInterval))
            return;
    }
}

KeyboardSimulationSource::KeyboardSimulationSource(KeyboardSimulation::PlaceSource start)
    : m_simulation(*this, std::move(start))
{
}

KeyboardSimulationSource::~KeyboardSimulationSource()
{
    m_simulation.stop();
}

void KeyboardSimulationSource::start(GpsHub* hub)
{
    GpsSource::start(hub);
    // Translated here, on the application thread, for the simulation thread to report.
    m_simulation.setStatusText(os::Translator::instance().translate(u"Simulation by keyboard."));
    m_simulation.setStartPlace();
    m_simulation.start();
}

void KeyboardSimulationSource::stop()
{
    // Stopped before the loss is reported, so that no simulated fix follows that report.
    m_simulation.stop();
    reportConnectionLost();
    forgetHub();
}

KeyboardSimulationProvider::KeyboardSimulationProvider(KeyboardSimulation::PlaceSource start)
    : m_source(std::move(start))
{
}
