#pragma once

#include "gfx/geometry/Point.h"
#include "os/core/Vector.h"

#include <array>
#include <cstdint>

namespace render {

// The point of a road-label path in screen pixels (y down). In a label path, origin holds
// the corner flags (bit 31 a clockwise corner, bit 30 its arc centre stored in centreX and
// centreY) or labelArcEndMark on an inserted arc end point.
struct PathPoint {
    int32_t x = 0;
    int32_t y = 0;
    int32_t centreX = 0;
    int32_t centreY = 0;
    uint32_t origin = 0;

    gfx::Point point() const { return {x, y}; }
    bool sameSpot(const PathPoint& other) const { return x == other.x && y == other.y; }

    // One record per point with x, y and origin the point's index; other fields keep their
    // values, zero in new records.
    static bool fromPoints(os::Vector<PathPoint>& out, const os::Vector<gfx::Point>& points);
    static gfx::Point at(const os::Vector<PathPoint>& vector, uint32_t i);
    static PathPoint& recordAt(os::Vector<PathPoint>& vector, uint32_t i);
    // New records all zero.
    static bool resize(os::Vector<PathPoint>& vector, uint32_t n);
};

using PathPoints = os::Vector<PathPoint>;

// A segment {x0, y0} -> {x1, y1} of a path, in pixels.
struct PathSegment {
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;

    static PathSegment between(const gfx::Point& a, const gfx::Point& b) { return {a.x, a.y, b.x, b.y}; }
};

inline constexpr uint32_t clockwiseCornerFlag = 0x80000000u;
inline constexpr uint32_t arcCentreFlag = 0x40000000u;
inline constexpr uint32_t labelArcEndMark = 666;
// The radius of the arcs that round a path's corners, and its square.
inline constexpr int32_t labelArcRadius = 40;
inline constexpr int32_t labelArcRadiusSquared = 1600;
// A corner whose arms make a cosine k with -k at least this counts as straight.
inline constexpr float labelStraightLimit = 0.955f;

// acos(0.955) as float: the angle between consecutive arc points.
extern const float labelAngleStep;
// floor(2 pi / labelAngleStep).
extern const int32_t labelAngleStepsPerTurn;
// cos(k * labelAngleStep) * 1024 truncated, k = 1 .. 10.
extern const std::array<int32_t, 10> labelArcCosineTable;
// The squared chord of an arc of radius 40 over two angle steps, rounded.
extern const int32_t labelArcChordSquared;

// Paths run left to right with their text standing on the left (upper) side. Coordinates
// are screen pixels; segments longer than 46,340 pixels have length 0 (segmentLength), and
// corners between such arms are left as they are.

// Turns a road stretch into a path glyphs can follow: repeated end points dropped,
// simplified, clockwise corners rounded through the corner, counterclockwise ones filleted,
// crowded points dropped.
void smoothLabelPath(PathPoints& path);
// Removes, recursively, the points between first and last that lie within 5 pixels on the
// left or 10 pixels on the right of their chord; the number removed. n is the count in use.
uint32_t simplifyLabelPath(PathPoints& path, uint32_t n, uint32_t first, uint32_t last);
// Adds the two hooks at the ends and marks the clockwise corners with their arc centres.
void markClockwiseCorners(PathPoints& path);
void roundClockwiseCorners(PathPoints& path);
void roundCornerIncoming(PathPoints& path, uint32_t j, uint32_t& next);
void roundCornerOutgoing(PathPoints& path, uint32_t j, uint32_t& next);
// Where the path crosses the arc circle of the corner at j before (after) it.
bool circleCrossingBefore(const PathPoints& path, uint32_t j, uint32_t& index, gfx::Point& point);
bool circleCrossingAfter(const PathPoints& path, uint32_t j, uint32_t& index, gfx::Point& point);
// n points of the circle around centre through from, labelAngleStep apart, turning
// counterclockwise (positive, stored nearest the far end first) or clockwise; a point equal
// to from is left out. The number written to out (room for 20).
uint32_t arcPoints(uint32_t n, const gfx::Point& centre, const gfx::Point& from, bool positive, gfx::Point* out);
void filletCorners(PathPoints& path);
void filletPass(PathPoints& path, bool& changed);
bool filletCorner(PathPoints& path, uint32_t j, uint32_t& next);
void replaceByArc(PathPoints& path, uint32_t first, uint32_t last, const gfx::Point& centre, uint32_t& next);
void dropClosePathPoints(PathPoints& path);
void reversePathPoints(PathPoints& path);

// Segment helpers.
float segmentLength(const PathSegment& s);
gfx::Point pointAtDistance(const PathSegment& s, float t, float length);
gfx::Point pointAlongSegment(const PathSegment& s, float distance);
gfx::Point offsetStartLeft(const PathSegment& s, float d);
gfx::Point offsetStartRight(const PathSegment& s, float d);
gfx::Point offsetAlongLeft(const PathSegment& s, float d, float t);
gfx::Point offsetAlongLeft(const PathSegment& s, float d, float t, float length);
gfx::Point offsetAlongRight(const PathSegment& s, float d, float t);
gfx::Point offsetMidLeft(const PathSegment& s, float d);
// A positive angle turns counterclockwise on the screen.
PathSegment rotateSegment(const PathSegment& s, float radians);
PathSegment rotateSegmentSinCos(const PathSegment& s, float sine, float cosine);

// Angle helpers at a vertex b between arm points a and c.
void normaliseArm(gfx::Point& p, const gfx::Point& b);
float cornerCosine(const gfx::Point& a, const gfx::Point& b, const gfx::Point& c);
double cornerCosineFloat(const gfx::Point& a, const gfx::Point& b, const gfx::Point& c);
int32_t cornerCosineFixed(const gfx::Point& a, const gfx::Point& b, const gfx::Point& c);
float cornerSine(const gfx::Point& a, const gfx::Point& b, const gfx::Point& c);
float halfAngleCotangentSquared(const gfx::Point& a, const gfx::Point& b, const gfx::Point& c);
uint64_t twiceTriangleArea(const gfx::Point& a, const gfx::Point& b, const gfx::Point& c);
// The squared distance of two screen points, in 64 bits.
inline int64_t squaredDistance(const gfx::Point& a, const gfx::Point& b)
{
    const int64_t dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
    return dx * dx + dy * dy;
}

// a.x < b.x, or equal x and a.y < b.y.
bool pointLess(const gfx::Point& a, const gfx::Point& b);
// Whether a polyline runs toward growing x overall: every or no segment forward decides,
// else the longer total of forward segments.
bool runsMostlyRight(const gfx::Point* points, uint32_t n);

}  // namespace render
