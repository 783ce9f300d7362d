#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace render {

class PictureSurface;

// The resolution-free plane of the junction pictures: x to the right, y upward, the
// junction at the origin, angles counter-clockwise from +x in radians; the approach road
// runs straight down. The visible window is 2 halfWidth x 2 halfHeight, moved by a centre
// shift.
inline constexpr float picturePi = 3.14159265358979f;
extern const float pictureTwoPi;
// The plane angle of the approach road, as the branch preparation computes it.
extern const float approachAngle;

struct PictureMetrics {
    int32_t halfWidth = 0;
    int32_t halfHeight = 0;
    int32_t shaftHalf = 0;
    int32_t headHalf = 0;
    int32_t headLength = 0;
    int32_t roadHalf = 0;
    int32_t ringRadius = 0;
    int32_t uTurnHalfGap = 0;
    int32_t endMargin = 0;
    int32_t stubLength = 0;

    PictureMetrics() = default;
    PictureMetrics(int32_t x, int32_t y);
};

// The line a x + b y + c = 0.
struct PictureLine {
    float a = 0;
    float b = 0;
    float c = 0;
};

// The four window borders for a centre shift.
struct BorderLines {
    PictureLine bottom;
    PictureLine top;
    PictureLine left;
    PictureLine right;
};

// The parallels to direction t at distance d on its left and on its right.
PictureLine leftEdgeLine(float t, float d);
PictureLine rightEdgeLine(float t, float d);

// Plane points to pixels of the rectangle, in place; the plane's y axis turns downward.
void fitToPicture(gfx::Point* points, int32_t count, const gfx::Rect& rect, gfx::Point shift,
                  const PictureMetrics& metrics);

float wrapDegrees(float a);
// a moved into [lo, hi] by whole turns of 2 pi; 0 for a value that is not finite.
float wrapByTurns(float a, float lo, float hi);
float wrapRadians(float a);
float turnToPlaneAngle(float a);
// Holds an exit turn within +-150 degrees; true when it had to.
bool clampExitAngle(float& a);
void spreadBetweenEnds(std::vector<float>& v);
int32_t insertExitAngle(std::vector<float>& v, float e);
void spreadAnglesClamped(std::vector<float>& v);
int32_t findAngleIndex(const std::vector<float>& v, float a);
int32_t compareAngles(float a, float b);
void sortAngles(std::vector<float>& v);
// Branch directions and the turn in degrees clockwise from straight ahead become the
// sorted plane angles of every road, approach included, and the exit's plane angle.
void prepareBranchAngles(std::vector<float>& v, float& exitAngle);

// False for distinct parallel lines (p unchanged); the same line gives its crossing with
// an axis.
bool intersectLines(const PictureLine& l1, const PictureLine& l2, gfx::Point& p);
BorderLines makeBorderLines(int32_t halfWidth, int32_t halfHeight, gfx::Point shift);
// Where the line of direction t leaves the window: the top or bottom border, else a side.
void borderHit(gfx::Point& p, const PictureLine& line, float t, const BorderLines& borders, gfx::Point shift,
               const PictureMetrics& metrics);
// Moves the farther end of a road band onto the cut perpendicular to t through the nearer.
void squareRoadEnd(gfx::Point& p, gfx::Point& q, float t);
void shortenShorterSide(gfx::Point& c0, gfx::Point& c1, gfx::Point& e0, gfx::Point& e1, int32_t length,
                        int32_t minRadius);
void shortenRoadStub(gfx::Point& corner, gfx::Point& end, gfx::Point& otherEnd, int32_t length, int32_t minRadius);
void appendBranchCorner(size_t i, bool isLast, const std::vector<float>& v, float exitAngle, gfx::Point shift,
                        const BorderLines& borders, std::vector<gfx::Point>& polygon, const PictureMetrics& metrics,
                        int32_t minRadius);
// The road area of the junction, filled and edged; side roads cut back to stubs that begin
// outside minRadius.
void drawJunctionRoads(PictureSurface& surface, const gfx::Rect& rect, const PictureMetrics& metrics,
                       gfx::Point shift, const std::vector<float>& v, float exitAngle, uint32_t roadColour,
                       uint32_t edgeColour, int32_t minRadius);

// A float truncated toward zero into the int32 range (NaN gives 0).
int32_t truncToInt(double v);

}  // namespace render
