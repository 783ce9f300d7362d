/*
 * Files the pieces of a frame's lines by height bucket and decides where a line's end is lifted at
 * a junction. Pieces append their points to one shared array and keep an index into it, not a
 * pointer, so they stay valid as it grows. addRoadPiece asks isJunction, which first counts the
 * ends of pieces added since the last test, then looks them up. Pieces of negative kind are not
 * counted, so the roads that form a junction must be filed before the lines lifted at it.
 */
#include "render/LevelBuckets.h"

#include "render/geometry/GroundGeometry.h"

#include <vector>

namespace render {

namespace {

constexpr float liftDistanceMetres = 20.0f;

float metresBetween(const gfx::MapPoint& a, const gfx::MapPoint& b)
{
    return mapDistanceMetres(a.point(), b.point());
}

gfx::MapPoint midpointOf(const gfx::MapPoint& a, const gfx::MapPoint& b)
{
    // The sums are taken in 64 bits because two coordinates of 2,000,000,000 would overflow 32.
    return {int32_t((int64_t(a.x) + b.x) / 2), int32_t((int64_t(a.y) + b.y) / 2), int32_t((int64_t(a.z) + b.z) / 2)};
}

}  // namespace

const gfx::MapPoint* LevelBuckets::firstPoint(int32_t b, uint32_t i) const
{
    if (b < 0 || b >= bucketCount || i >= buckets[b].size())
        return nullptr;
    const LevelPiece& piece = buckets[b][i];
    if (piece.start < 0 || uint32_t(piece.start) >= points.size())
        return nullptr;
    return points.data() + piece.start;
}

bool LevelBuckets::isJunction(const gfx::MapPoint& point, int32_t b) const
{
    // At b = 0 only buckets 0 and 1 are searched. The third end found settles the answer, so two
    // pieces joined end to end are no junction.
    const int32_t from = std::max(b - 1, 0), to = std::min(b + 1, bucketCount - 1);
    uint32_t ends = 0;
    for (int32_t k = from; k <= to; ++k) {
        countEnds(k);
        ends += endsAt(point, k);
        if (ends > 2)
            return true;
    }
    return false;
}

void LevelBuckets::countEnds(int32_t b) const
{
    const os::Vector<LevelPiece>& bucket = buckets[b];
    if (m_counted[b] == bucket.size())
        return;
    if (m_counted[b] > bucket.size()) {
        // Pieces left behind the counts' back: every bucket is counted afresh.
        m_ends.clear();
        for (uint32_t& counted : m_counted)
            counted = 0;
        // The counts are all zero by now, so these calls cannot come back into this branch.
        for (int32_t k = 0; k < bucketCount; ++k)
            countEnds(k);
        return;
    }
    for (uint32_t i = m_counted[b]; i < bucket.size(); ++i) {
        const LevelPiece& piece = bucket[i];
        // Start and count are added in 64 bits, so a large pair cannot wrap past the bounds test.
        if (piece.kind < 0 || piece.count < 1 || piece.start < 0
            || uint64_t(piece.start) + uint64_t(piece.count) > points.size())
            continue;
        const gfx::MapPoint* p = points.data() + piece.start;
        countEnd(p[0], b);
        // A closed ring, or a piece of one point, counts once at the point where it starts and
        // ends.
        if (!(p[piece.count - 1] == p[0]))
            countEnd(p[piece.count - 1], b);
    }
    m_counted[b] = bucket.size();
}

void LevelBuckets::countEnd(const gfx::MapPoint& point, int32_t b) const
{
    const EndKey key{point.x, point.y, point.z, b};
    if (uint32_t* count = m_ends.find(key))
        ++*count;
    else
        m_ends.insert(key, 1);
}

uint32_t LevelBuckets::endsAt(const gfx::MapPoint& point, int32_t b) const
{
    const uint32_t* count = m_ends.find(EndKey{point.x, point.y, point.z, b});
    return count ? *count : 0;
}

bool LevelBuckets::appendPiece(os::Vector<LevelPiece>& bucket, const LevelPiece& piece)
{
    return bucket.push_back(piece);
}

bool LevelBuckets::addPiece(int32_t b, LevelPiece piece, const gfx::MapPoint* source)
{
    // Keeps start plus count within INT32_MAX, since a piece stores its start as int32_t.
    if (piece.count <= 0 || !source || points.size() > uint32_t(INT32_MAX - piece.count))
        return false;
    b = clampBucket(b);
    const uint32_t at = points.size();
    if (!points.append(source, uint32_t(piece.count)))
        return false;
    piece.start = int32_t(at);
    if (!appendPiece(buckets[b], piece)) {
        // Takes the points back off the array, so a piece that was not filed leaves none behind.
        points.resize(at);
        return false;
    }
    return true;
}

bool LevelBuckets::addFlat(int32_t b, LevelPiece piece, const gfx::Point* source)
{
    if (piece.count <= 0 || !source || points.size() > uint32_t(INT32_MAX - piece.count))
        return false;
    b = clampBucket(b);
    const uint32_t at = points.size();
    if (!points.appendDefault(uint32_t(piece.count)))
        return false;
    // The height follows the clamped bucket: bucket 6 gives (6 - 4) * 512 = 1024, and a request
    // for bucket 20 gives that of bucket 12, 4096.
    const int32_t z = (b - groundBucket) * 512;
    for (int32_t i = 0; i < piece.count; ++i)
        points[at + uint32_t(i)] = gfx::MapPoint{source[i].x, source[i].y, z};
    piece.start = int32_t(at);
    if (!appendPiece(buckets[b], piece)) {
        points.resize(at);
        return false;
    }
    return true;
}

bool LevelBuckets::addRoadPiece(int32_t b, LevelPiece piece, const gfx::MapPoint* source)
{
    if (piece.kind != -2 || piece.count < 2 || !source)
        return addPiece(b, piece, source);
    std::vector<gfx::MapPoint> line(source, source + piece.count);
    const uint8_t endCap = piece.style.endCap;
    // The end cap is held back from every part cut off below and returned to the last one, so no
    // cap shows at a cut.
    piece.style.endCap = 0;
    bool ok = true;

    // Head: a first point at a junction that lies above the last.
    if (isJunction(line.front(), b) && line.front().z > line.back().z) {
        // k is the last point of the raised head: the first inner point over 20 m from the start,
        // else point 1. With five points 10 m apart, point 2 is exactly 20 m away and fails, so k
        // is 3.
        size_t k = 1;
        if (line.size() == 2) {
            line.insert(line.begin() + 1, midpointOf(line[0], line[1]));
        } else if (line.size() > 3) {
            for (size_t i = 2; i + 1 < line.size(); ++i) {
                if (metresBetween(line[i], line[0]) > liftDistanceMetres) {
                    k = i;
                    break;
                }
            }
        }
        LevelPiece head = piece;
        head.count = int32_t(k + 1);
        ok = addPiece(b + 1, head, line.data()) && ok;
        // Point k stays as the first point of the rest, so the two parts meet without a gap.
        line.erase(line.begin(), line.begin() + std::ptrdiff_t(k));
        piece.style.startCap = 0;
    }

    int32_t bucket = b;
    // Tail: a last point at a junction that lies above the first.
    if (line.size() >= 2 && isJunction(line.back(), b) && line.front().z < line.back().z) {
        size_t k = 1;
        if (line.size() == 2) {
            line.insert(line.begin() + 1, midpointOf(line[0], line[1]));
        } else {
            // Searches back from the end for the nearest point over 20 m away, else keeps the last
            // but one. Here the lower part, points 0 to k, stays in b and the rest goes up to b +
            // 1.
            k = line.size() - 2;
            for (size_t i = line.size() - 3; i >= 1; --i) {
                if (metresBetween(line[i], line.back()) > liftDistanceMetres) {
                    k = i;
                    break;
                }
                if (i == 1)
                    break;
            }
        }
        if (k >= 1) {
            LevelPiece lower = piece;
            lower.count = int32_t(k + 1);
            ok = addPiece(b, lower, line.data()) && ok;
            line.erase(line.begin(), line.begin() + std::ptrdiff_t(k));
            piece.style.startCap = 0;
            bucket = b + 1;
        }
    }

    piece.style.endCap = endCap;
    piece.count = int32_t(line.size());
    // One failed part makes the answer false, but the parts that were filed stay.
    return addPiece(bucket, piece, line.data()) && ok;
}

void LevelBuckets::clear()
{
    for (os::Vector<LevelPiece>& bucket : buckets)
        bucket.resize(0);
    points.resize(0);
    m_ends.clear();
    // Without this, buckets refilled to their former sizes would pass for already counted.
    for (uint32_t& counted : m_counted)
        counted = 0;
}

}  // namespace render
