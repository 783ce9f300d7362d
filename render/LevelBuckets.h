#pragma once

#include "gfx/geometry/MapPoint.h"
#include "gfx/geometry/Point.h"
#include "os/core/HashMap.h"
#include "os/core/Vector.h"
#include "render/painter/LineStyle.h"

#include <cstdint>

namespace render {

// One piece of a line filed under a height level: how it is drawn (its start cap marks the
// line's first piece, its end cap the last), its points in the shared array, its class
// (0 and above a road end for the junction test, -2 a line lifted at junctions) and a byte
// passed through (the piece carries direction arrows).
struct LevelPiece {
    LineStyle style;
    int32_t start = 0;
    int32_t count = 0;
    int32_t kind = 0;
    uint8_t option = 0;
};

}  // namespace render

namespace os {
template <>
struct IsRelocatable<render::LevelPiece> : std::true_type {};
}  // namespace os

namespace render {

// The pieces of a frame's lines in 13 height buckets (4 the ground) over one shared point
// array. Buckets outside 0..12 go to the nearest one. The road ends of each bucket are
// counted in a hash as pieces join, so that the junction test is a few look-ups; pieces
// put into a bucket directly are counted at the next test.
class LevelBuckets {
public:
    static constexpr int32_t bucketCount = 13;
    static constexpr int32_t groundBucket = 4;

    static int32_t clampBucket(int32_t b) { return b < 0 ? 0 : (b >= bucketCount ? bucketCount - 1 : b); }

    const gfx::MapPoint* firstPoint(int32_t b, uint32_t i) const;
    // More than two road pieces of the buckets b - 1..b + 1 start or end at the point.
    bool isJunction(const gfx::MapPoint& point, int32_t b) const;
    static bool appendPiece(os::Vector<LevelPiece>& bucket, const LevelPiece& piece);
    // The piece's points join the array (its start set to where they land) and the piece
    // its bucket. False when memory ran short (nothing kept).
    bool addPiece(int32_t b, LevelPiece piece, const gfx::MapPoint* points);
    // Points without heights, at the bucket's height.
    bool addFlat(int32_t b, LevelPiece piece, const gfx::Point* points);
    // A piece at level b; a marked one (kind -2) has its higher end lifted one bucket where
    // it meets a junction.
    bool addRoadPiece(int32_t b, LevelPiece piece, const gfx::MapPoint* points);
    void clear();

    os::Vector<gfx::MapPoint> points;
    os::Vector<LevelPiece> buckets[bucketCount];

private:
    // A road end in a bucket.
    struct EndKey {
        int32_t x = 0;
        int32_t y = 0;
        int32_t z = 0;
        int32_t bucket = 0;

        uint32_t hash() const
        {
            return uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(z) * 83492791u
                ^ uint32_t(bucket) * 2654435761u;
        }
        friend bool operator==(const EndKey&, const EndKey&) = default;
    };

    // Counts the ends of the bucket's pieces not counted yet (all again when the bucket
    // shrank behind the counts' back).
    void countEnds(int32_t b) const;
    void countEnd(const gfx::MapPoint& point, int32_t b) const;
    uint32_t endsAt(const gfx::MapPoint& point, int32_t b) const;

    mutable os::HashMap<EndKey, uint32_t> m_ends;
    mutable uint32_t m_counted[bucketCount] = {};
};

}  // namespace render
