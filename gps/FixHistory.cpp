/*
 * Keeps a doubly linked chain of position fixes, each with an accuracy radius and a course. add
 * filters a fix, fills a record, links it at the newest end and calls trim, which cuts the old end
 * through deleteOlderThan. accuracyOf and setCourse compare the fix with the chain from m_newest
 * on, so they must run before the new record is linked. The history owns its records: a pointer
 * from add is good only until trimming or reset removes that record.
 */
#include "gps/FixHistory.h"

#include "gps/GpsFix.h"
#include "render/geometry/GroundGeometry.h"
#include "render/view/MapUnits.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float minimumStepMetres = 2.0f;
constexpr float predictionSeconds = 5.0f;
constexpr float defaultAccuracy = 50.0f;
constexpr float hdopMetres = 6.0f;
constexpr float hdopCap = 20.0f;
constexpr double degreesToRadians = 3.14159265358979323846 / 180.0;

}

FixHistory::~FixHistory()
{
    reset();
    // reset frees only the chain; the spare record is outside it.
    delete m_spare;
}

void FixHistory::reset()
{
    for (FixRecord* record = m_newest; record;) {
        FixRecord* older = record->older;
        delete record;
        record = older;
    }
    m_newest = m_oldest = nullptr;
    m_warmUp = -1;
}

float FixHistory::angleBetween(float a, float b)
{
    float d = std::fmod(a - b, 360.0f);
    if (d < 0)
        d += 360.0f;
    // Folds the difference into the smaller angle: 350 and 10 differ by 340, which gives 20.
    return d >= 180.0f ? 360.0f - d : d;
}

float FixHistory::largestAccuracy(const FixRecord& record)
{
    float largest = record.accuracy;
    const FixRecord* r = record.older;
    for (uint32_t i = 0; r && i < accuracyWindow; ++i, r = r->older)
        largest = std::max(largest, r->accuracy);
    return largest;
}

float FixHistory::accuracyOf(const GpsFix& fix, const gfx::Point& point) const
{
    float base = defaultAccuracy;
    if (fix.flags & GpsFix::HorizontalAccuracyValid)
        base = fix.horizontalAccuracy;
    else if (fix.flags & GpsFix::HdopValid)
        base = hdopMetres * std::min(fix.hdop, hdopCap);
    float error = 0;
    uint32_t milliseconds = 0;
    // The newest record's speed and course predict where this fix should lie, and the distance
    // from there is added to the radius. After more than 5 seconds the prediction is not used.
    if (m_newest && m_newest->hasCourse() && os::DateTime::millisecondsBetween(fix.time, m_newest->time, milliseconds) &&
        float(milliseconds) / 1000.0f <= predictionSeconds) {
        // The speed is in km/h: 36 km/h for 2 seconds gives 20 m.
        const double metres = double(m_newest->speed) * (milliseconds / 1000.0) / 3.6;
        const double course = m_newest->course * degreesToRadians;
        const int64_t north = int64_t(std::floor(std::cos(course) * metres / metresPerMapUnit + 0.5));
        int64_t east = int64_t(std::floor(std::sin(course) * metres / metresPerMapUnit + 0.5));
        const int32_t cos = cosMapLatitude(m_newest->point.y);
        // The cosine is scaled by 32768, so at 16384 the east offset doubles. The test also avoids
        // a division by zero.
        if (cos > 0)
            east = east * 32768 / cos;
        const gfx::Point predicted{int32_t(std::clamp<int64_t>(m_newest->point.x + east, INT32_MIN, INT32_MAX)),
            int32_t(std::clamp<int64_t>(m_newest->point.y + north, INT32_MIN, INT32_MAX))};
        error = mapDistanceMetres(predicted, point);
    }
    float radius = base < 0 ? error : base + error;
    // A zero, negative or non-finite radius falls back to 50 m.
    return radius > 0 && std::isfinite(radius) ? radius : defaultAccuracy;
}

void FixHistory::setCourse(FixRecord& record, const GpsFix& fix) const
{
    record.flags &= uint8_t(~FixRecord::courseKnown);
    record.course = 0;
    // 180 means that nothing confirms the course; it stays so when the chain is too short for the
    // check below.
    record.courseUncertainty = 180;
    if (fix.flags & GpsFix::CourseValid && std::isfinite(fix.course)) {
        record.course = fix.course;
        record.flags |= FixRecord::courseKnown;
    } else {
        // Without a course in the fix, the bearing from the latest record at a different position
        // is used, as equal points have no direction.
        for (const FixRecord* r = m_newest; r; r = r->older)
            if (r->point.x != record.point.x || r->point.y != record.point.y) {
                record.course = mapBearingDegrees(r->point, record.point);
                record.flags |= FixRecord::courseKnown;
                break;
            }
    }
    if (!record.hasCourse())
        return;
    float path = 0;
    gfx::Point previous = record.point;
    for (const FixRecord* r = m_newest; r; r = r->older) {
        path += mapDistanceMetres(previous, r->point);
        previous = r->point;
        // The path back must reach twice the sum of both radii before its bearing counts: 40 m for
        // two radii of 10 m. A bearing of 80 against a course of 90 then gives an uncertainty of
        // 25.
        if (path >= 2 * (record.accuracy + r->accuracy)) {
            const float bearing = mapBearingDegrees(r->point, record.point);
            record.courseUncertainty = std::min(angleBetween(bearing, record.course) + 15.0f, 180.0f);
            return;
        }
    }
}

FixRecord* FixHistory::add(const GpsFix& fix)
{
    if (!fix.has(GpsFix::TimeValid | GpsFix::PositionValid | GpsFix::SpeedValid) ||
        !std::isfinite(fix.latitude) || !std::isfinite(fix.longitude)) {
        m_warmUp = -1;
        return nullptr;
    }
    // The counter goes from -1 to 1, 2 and 3 while three fixes are dropped; the fourth is the
    // first that can be stored.
    if (m_warmUp < 3) {
        m_warmUp = m_warmUp < 0 ? 1 : m_warmUp + 1;
        return nullptr;
    }
    const gfx::Point point{degreesToMapUnits(fix.longitude), degreesToMapUnits(fix.latitude)};
    // Returning here leaves the counter at 3, so the warm-up flag goes to the next record really
    // stored.
    if (m_newest && mapDistanceMetres(m_newest->point, point) < minimumStepMetres)
        return nullptr;
    FixRecord* record = m_spare ? m_spare : new FixRecord;
    m_spare = nullptr;
    record->time = fix.time;
    record->point = point;
    record->accuracy = accuracyOf(fix, point);
    record->speed = std::isfinite(fix.speed) ? fix.speed : 0;
    record->flags = 0;
    setCourse(*record, fix);
    if (m_warmUp == 3) {
        record->flags |= FixRecord::firstAfterWarmUp;
        m_warmUp = 4;
    }
    record->candidates.clear();
    record->older = m_newest;
    record->newer = nullptr;
    if (m_newest)
        m_newest->newer = record;
    m_newest = record;
    if (!m_oldest)
        m_oldest = record;
    trim();
    return record;
}

void FixHistory::trim()
{
    float distanceLimit = baseDistanceLimit;
    int64_t ageLimit = baseAgeLimit;
    for (FixRecord* r = m_newest; r; r = r->older) {
        // The jump across an interruption is added to both limits, so it does not push out the
        // records before it. A gap of 400 m and 60 s raises them to 1150 m and 150 s.
        if ((r->flags & FixRecord::firstAfterWarmUp) && r->older) {
            distanceLimit += mapDistanceMetres(r->point, r->older->point);
            ageLimit += os::DateTime::secondsBetween(r->time, r->older->time);
        }
        const int64_t age = os::DateTime::secondsBetween(m_newest->time, r->time);
        if (age < minimumAge)
            continue;
        const float d = mapDistanceMetres(m_newest->point, r->point);
        // The record that meets the test stays as the oldest. One at 350 m and 100 s old cuts the
        // chain by age; at 250 m it would not, however old.
        if (d >= minimumSpan && (d > distanceLimit || age > ageLimit)) {
            deleteOlderThan(*r);
            return;
        }
    }
}

void FixHistory::deleteOlderThan(FixRecord& record)
{
    FixRecord* doomed = record.older;
    record.older = nullptr;
    // Cleared together with the older link, because the records before this one are removed below.
    for (FixRoadCandidate& candidate : record.candidates)
        candidate.predecessor = nullptr;
    record.flags |= FixRecord::linked;
    m_oldest = &record;
    while (doomed) {
        FixRecord* older = doomed->older;
        // One removed record is emptied and kept for the next add, which saves an allocation; the
        // others are deleted.
        if (!m_spare) {
            doomed->candidates.clear();
            doomed->older = doomed->newer = nullptr;
            m_spare = doomed;
        } else {
            delete doomed;
        }
        doomed = older;
    }
}
