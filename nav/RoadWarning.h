#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"

#include <cstdint>

namespace os {
class InputStream;
}

// One road warning (a speed camera or a similar point) and the tests the guidance runs on
// it while the car moves. Kind 11 matches every heading and position; kinds 5 and 10 are
// announced from nearer.
struct RoadWarning {
    int32_t kind = 0;
    int32_t x = 0;
    int32_t y = 0;
    // km/h, a multiple of 5.
    int32_t speed = 0;
    // 0 one direction of travel, 1 both directions along its line, 2 or more every direction.
    int32_t directionKind = 0;
    // Degrees, a multiple of 15.
    int32_t direction = 0;

    gfx::Point point() const { return {x, y}; }

    // Kind 11 equals kind 11 of the same speed; other kinds compare every field.
    static bool equals(const RoadWarning& a, const RoadWarning& b);
    // Metres: 400 for kinds 5 and 10, else 1000.
    static float alertDistance(const RoadWarning& warning);
    // The map rectangle square on the ground around the point, the alert distance as radius.
    static gfx::Rect& alertRect(const RoadWarning& warning, gfx::Rect& out);
    // Whether the warning applies to a car with the heading (degrees; negative for none),
    // within the tolerance (degrees).
    static bool matchesHeading(const RoadWarning& warning, int32_t heading, int32_t tolerance);
    // Whether to announce the warning to a car at the position driving with the heading
    // (degrees; negative when the position source gives none).
    static bool isAhead(const RoadWarning& warning, const gfx::Point& position, float heading);
    // Metres from the position to the alert zone, at least 1.0; 0 for kind 11.
    static float distanceToAlertZone(const RoadWarning& warning, const gfx::Point& position);
};

// The ground distance in metres between two map points.
float mapDistanceBetween(gfx::Point a, gfx::Point b);

// What the near-polyline test keeps: the Q15 cosine handed to the per-segment search.
struct PolylineNearness {
    int32_t cosine = 32768;
};
// Whether the road's open line (no chord between its ends) passes within 10 metres of point.
bool isNearPolyline(const PolylineNearness& holder, const gfx::Point& point, const gfx::Point* points, int32_t count);

// A part of the loaded warnings index, deleted through its virtual destructor.
class RoadWarningIndexPart {
public:
    virtual ~RoadWarningIndexPart() = default;
};

// The loaded index of the warnings database: two owned parts and two owned buffers.
struct RoadWarningIndex {
    RoadWarningIndexPart* first = nullptr;
    RoadWarningIndexPart* second = nullptr;
    uint8_t* buffers[2] = {nullptr, nullptr};

    // Deletes the parts and frees the buffers (allocated with new[]); calling it again
    // does nothing.
    void release();
};

// The first object of a pair, which gives itself back through release.
class RoadWarningReleasable {
public:
    virtual ~RoadWarningReleasable() = default;
    virtual void release() = 0;
};

struct RoadWarningPair {
    RoadWarningReleasable* first = nullptr;
    RoadWarningIndexPart* second = nullptr;

    // Deletes the second, releases the first; calling it again does nothing.
    void release();
};

// The packed records of the road-warnings database: 32 bits skipped, then 81 bits a record
// (kind 4, x 32, y 32, speed / 5 in 6, directionKind 2, direction / 15 in 5), least
// significant bit first in little-endian 32-bit words.
class RoadWarningDb {
public:
    static constexpr uint32_t recordBits = 81;
    static constexpr uint32_t headerBits = 32;

    // The stream is borrowed; null for none.
    void setRecords(os::InputStream* stream, uint32_t count)
    {
        m_stream = stream;
        m_count = count;
    }
    uint32_t recordCount() const { return m_count; }

    // False without a stream, for an index at or past the count, and for a record that
    // does not lie whole inside the stream.
    bool readRecord(uint32_t index, RoadWarning& out);

    RoadWarningIndex& index() { return m_index; }

private:
    os::InputStream* m_stream = nullptr;
    uint32_t m_count = 0;
    RoadWarningIndex m_index;
};
