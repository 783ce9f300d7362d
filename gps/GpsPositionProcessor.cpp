#include "gps/GpsPositionProcessor.h"

#include <cmath>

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

void GpsPositionProcessor::reset()
{
    for (float& s : speeds)
        s = 0;
    speedCount = 0;
    speedWriteIndex = 0;
    speedAverageAll = speedAverage5 = speedAverage3 = 0;
    for (float& c : courses)
        c = 0;
    courseWriteIndex = 0;
    courseCount = 0;
    smoothedCourse = 0;
    m_current = AltitudeAt();
    m_previous = AltitudeAt();
}

void GpsPositionProcessor::addSpeed(float kmh)
{
    speeds[speedWriteIndex] = kmh;
    speedWriteIndex = (speedWriteIndex + 1) % speedSlots;
    if (speedCount < speedSlots)
        ++speedCount;
    float all = 0;
    for (float s : speeds)
        all += s;
    speedAverageAll = all / float(speedCount);
    float sum = 0;
    uint32_t walked = 0;
    uint32_t index = speedWriteIndex;
    while (walked < 5 && walked < speedCount) {
        index = (index + speedSlots - 1) % speedSlots;
        sum += speeds[index];
        ++walked;
        if (walked == 3)
            speedAverage3 = sum / 3.0f;
    }
    speedAverage5 = sum / float(walked);
    if (speedCount < 3)
        speedAverage3 = speedAverage5;
}

void GpsPositionProcessor::addCourse(float degrees)
{
    courseWriteIndex = (courseWriteIndex + 1) % courseSlots;
    courses[courseWriteIndex] = degrees;
    if (courseCount < courseSlots)
        ++courseCount;
    float sum = 0;
    for (uint32_t k = 1; k < courseCount; ++k) {
        float difference = courses[(courseWriteIndex + courseSlots - k) % courseSlots] - degrees;
        if (difference > 180.0f)
            difference -= 360.0f;
        else if (difference <= -180.0f)
            difference += 360.0f;
        sum += difference;
    }
    float smoothed = degrees + sum / float(courseCount);
    if (smoothed < 0.0f)
        smoothed += 360.0f;
    else if (smoothed >= 360.0f)
        smoothed -= 360.0f;
    smoothedCourse = smoothed;
}

void GpsPositionProcessor::positionChanged(const GpsFix& fix)
{
    TimedGpsFix timed;
    if (fix.has(GpsFix::NoPosition)) {
        reset();
        GpsFix empty;
        empty.flags = GpsFix::QualityValid;
        timed.assign(empty);
    } else {
        if (fix.has(GpsFix::SpeedValid) && fix.speed >= minimumAveragedSpeed)
            addSpeed(fix.speed);
        // A course that is not a number would poison the ring for five fixes.
        if (fix.has(GpsFix::CourseValid) && std::isfinite(fix.course))
            addCourse(fix.course);
        timed.assign(fix);
        if (!fix.has(GpsFix::VerticalSpeedValid)) {
            m_previous = m_current;
            m_previous.hasAltitude = m_current.hasAltitude && m_current.hasTime;
            m_current.hasAltitude = fix.has(GpsFix::AltitudeValid);
            m_current.altitude = fix.altitude;
            m_current.hasTime = fix.has(GpsFix::TimeValid);
            m_current.time = fix.time;
            if (m_previous.hasAltitude && m_current.hasAltitude && m_current.hasTime) {
                uint32_t milliseconds = 0;
                // Fixes of the same time, or running backwards, carry no new altitude;
                // fixes less than a second apart still give their vertical speed.
                if (!os::DateTime::millisecondsBetween(m_current.time, m_previous.time,
                                                        milliseconds) ||
                    milliseconds == 0)
                    return;
                timed.fix.verticalSpeed =
                    (m_current.altitude - m_previous.altitude) / (float(milliseconds) / 1000.0f);
                timed.fix.flags |= GpsFix::VerticalSpeedValid;
            }
        }
    }
    const bool had = lastFix.fix.has(GpsFix::PositionValid);
    const bool has = timed.fix.has(GpsFix::PositionValid);
    if (had && has) {
        positionState = positionContinues;
    } else if (has) {
        positionState = positionAppeared;
    } else if (had) {
        positionState = noPosition;
        reset();
    }
    lastFix = timed;
}
