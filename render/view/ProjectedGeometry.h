#pragma once

#include "gfx/geometry/MapPoint.h"
#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "os/core/RefPtr.h"
#include "os/core/Vector.h"
#include "map/StyledPolyline.h"

#include <cstdint>

class MapView;

// Geometry through the view: depth clipping of the tilted view in ground space, stepping
// along the globe with arcs on its rim, pooled point ranges, and the offsets, arrowheads
// and bars placed along segments in map units. Widths and lengths are map units along x,
// as MapView::pixelsToMapUnits gives them. Outputs never exceed the capacity passed.

// One pass against the line of rotated ground depth limit: keepFar keeps depth >= limit.
int32_t clipAtDepth(const MapView& view, const gfx::Point* points, int32_t n, gfx::Point* out, int32_t capacity,
                    bool closed, int64_t limit, bool keepFar);
// Keeps what lies between -eyeDistanceUnits / 2 and farDistance.
int32_t clipToDepthRange(const MapView& view, const gfx::Point* points, int32_t n, gfx::Point* out,
                         int32_t capacity, bool closed);
int32_t clipAtDepth3D(const MapView& view, const gfx::MapPoint* points, int32_t n, gfx::MapPoint* out,
                      int32_t capacity, bool closed, int64_t limit, bool keepFar);
int32_t clipToDepthRange3D(const MapView& view, const gfx::MapPoint* points, int32_t n, gfx::MapPoint* out,
                           int32_t capacity, bool closed);

// A line or ring to screen points with repeated points removed; bounds (when given) of the
// flat-level result.
int32_t projectPolyline(const MapView& view, const gfx::Point* points, int32_t n, os::Vector<gfx::Point>& out,
                        bool closed, gfx::Rect* bounds = nullptr);
// A filled ring, each coordinate divided by divX and divY; behind the globe it follows the rim.
int32_t projectArea(const MapView& view, const gfx::Point* points, int32_t n, os::Vector<gfx::Point>& out,
                    bool closed, int32_t divX, int32_t divY);
int32_t projectPoints(const MapView& view, const gfx::Point* points, int32_t n, gfx::Point* out, int32_t capacity,
                      bool closed);
int32_t projectPoints3D(const MapView& view, const gfx::MapPoint* points, int32_t n, gfx::Point* out,
                        int32_t capacity, bool closed);
// Projects a pooled range into the screen pool; where a globe line comes back from behind
// the globe the rest is split off and returned for the caller to project in turn.
os::RefPtr<StyledPolyline::PointRange> projectPointRange(const MapView& view, StyledPolyline::PointRange& range);
// count zero points at the end of the plane pool: where to write them and their first index.
gfx::Point* appendPlanePoints(PointPools& pools, uint32_t count, int32_t& index);
// The cached projection's count of a range; projects it (clipped, open) into the screen
// pool on the first call and gives back the entries the projection did not fill.
uint32_t projectClipped(StyledPolyline::PointRange& range, const MapView& view);
// Projects every point of a range, unclipped, when nothing is cached yet.
void projectAll(StyledPolyline::PointRange& range, const MapView& view);
os::RefPtr<StyledPolyline::PointRange> splitPointRange(StyledPolyline::PointRange& range, uint32_t at,
                                                      uint32_t skip);

int32_t perpendicularOffset(const MapView& view, int32_t width, int32_t dx, int32_t dy, int32_t& ox, int32_t& oy);
int32_t alongOffset(const MapView& view, int32_t width, int32_t dx, int32_t dy, int32_t& ox, int32_t& oy);
bool offsetSegment(const MapView& view, const gfx::Point segment[2], int32_t width, gfx::Point out[2]);
bool offsetSegment3D(const MapView& view, const gfx::MapPoint segment[2], int32_t width, gfx::MapPoint out[2]);
void offsetJoin(const MapView& view, const gfx::Point points[3], int32_t width, gfx::Point out[3]);
void offsetJoin3D(const MapView& view, const gfx::MapPoint points[3], int32_t width, gfx::MapPoint out[3]);
bool segmentArrowhead(const MapView& view, const gfx::Point segment[2], int32_t width, int32_t length,
                      gfx::Point out[3], int32_t& segmentLength, int32_t shift);
bool segmentArrowhead3D(const MapView& view, const gfx::MapPoint segment[2], int32_t width, int32_t length,
                        gfx::MapPoint out[3], int32_t& segmentLength, int32_t shift);
bool segmentBar(const MapView& view, const gfx::Point segment[2], int32_t width, int32_t length, gfx::Point out[4],
                int32_t shift);
bool segmentBar3D(const MapView& view, const gfx::MapPoint segment[2], int32_t width, int32_t length,
                  gfx::MapPoint out[4], int32_t shift);

// Angles of screen points around the centre pixel, counter-clockwise from +x with y up.
void rimAngles(const MapView& view, const gfx::Point& p1, const gfx::Point& p2, int32_t& a1, int32_t& a2);
int32_t rimSpan(int32_t a1, int32_t a2);
int32_t rimArc(const MapView& view, int32_t start, int32_t span, int32_t radius, int32_t count, gfx::Point* out);
int32_t rimArcScaled(const MapView& view, int32_t start, int32_t span, int32_t radius, int32_t count,
                     gfx::Point* out, int32_t divX, int32_t divY);
