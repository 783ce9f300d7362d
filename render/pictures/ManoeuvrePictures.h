#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "render/pictures/JunctionGeometry.h"
#include "skin/images/GeneratedPictures.h"

#include <cstdint>

namespace os {
class Canvas;
}

namespace render {

class PictureSurface;

// Turn classes of the manoeuvre pictures.
inline constexpr int32_t roundaboutTurnClass = 7;
inline constexpr int32_t uTurnRightClass = 9;
inline constexpr int32_t uTurnLeftClass = 10;
inline constexpr int32_t largestTurnClass = 10;

// The picture of the next manoeuvre: the junction's roads with the arrow of the way to
// take, a roundabout ring or a turn back. branchAngles holds up to four directions, one per
// byte from the lowest, in units of 2 degrees clockwise from straight ahead (0xFF ends the
// list). Rectangles under 2 x 2 pixels and unknown classes draw nothing.
void drawManoeuvrePicture(PictureSurface& surface, const gfx::Rect& rect, float turnAngle, bool leftHandTraffic,
                          int32_t turnClass, const uint32_t* branchAngles, uint32_t roadColour, uint32_t edgeColour,
                          uint32_t arrowColour, uint32_t arrowEdgeColour);
void drawManoeuvrePicture(os::Canvas& canvas, const gfx::Rect& rect, float turnAngle, bool leftHandTraffic,
                          int32_t turnClass, const uint32_t* branchAngles, uint32_t roadColour, uint32_t edgeColour,
                          uint32_t arrowColour, uint32_t arrowEdgeColour);

// The centre shift that makes the approach and the exit with its head fit the window.
gfx::Point placeJunctionCentre(float exitAngle, int32_t turnClass, const PictureMetrics& metrics);
void drawArrowTail(PictureSurface& surface, const gfx::Rect& rect, const PictureMetrics& metrics, gfx::Point shift,
                   int32_t top, uint32_t colour);
void drawExitArrow(PictureSurface& surface, const gfx::Rect& rect, const PictureMetrics& metrics, gfx::Point shift,
                   float exitAngle, int32_t start, uint32_t colour, bool roundStart);
void drawJunctionArrow(PictureSurface& surface, const gfx::Rect& rect, const PictureMetrics& metrics,
                       gfx::Point shift, float exitAngle, uint32_t colour);
void drawUTurnRoads(PictureSurface& surface, const gfx::Rect& rect, const PictureMetrics& metrics,
                    uint32_t roadColour, uint32_t edgeColour);
void buildUTurnArrow(std::vector<gfx::Point>& points, const gfx::Rect& rect, const PictureMetrics& metrics,
                     int32_t turnClass);
void appendArrowHead(std::vector<gfx::Point>& points, int32_t tx, int32_t ty, float rotation,
                     const PictureMetrics& metrics);
void drawUTurnArrow(PictureSurface& surface, const gfx::Rect& rect, const PictureMetrics& metrics, int32_t turnClass,
                    uint32_t colour);
void drawRoundaboutRing(PictureSurface& surface, const gfx::Rect& rect, const PictureMetrics& metrics,
                        gfx::Point shift, uint32_t roadColour, uint32_t edgeColour);
void drawRoundaboutArrow(PictureSurface& surface, const gfx::Rect& rect, const PictureMetrics& metrics,
                         gfx::Point shift, float exitAngle, uint32_t colour, bool leftHandTraffic);
void drawRoundaboutReturn(PictureSurface& surface, const gfx::Rect& rect, const PictureMetrics& metrics,
                          gfx::Point shift, uint32_t colour);
float wrapRadiansPositive(float a);
// The number of arc segments of the roundabout arrow for a way round of phi radians.
int32_t roundaboutSegments(float phi);

// The image cache's painter of junction pictures.
class ManoeuvrePictureRenderer : public ManoeuvrePainter {
public:
    void paint(os::Canvas& canvas, gfx::Rect rect, float heading, uint8_t flag, uint32_t maneuverType,
               const uint32_t* otherRoads, uint32_t roadColour, uint32_t roadEdgeColour, uint32_t arrowFillColour,
               uint32_t arrowEdgeColour) override;
};
// Installs the one renderer as the image cache's manoeuvre painter.
void installManoeuvrePictures();

}  // namespace render
