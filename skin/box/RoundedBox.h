#pragma once

#include "gfx/Canvas.h"
#include "skin/images/CachedImage.h"
#include "skin/images/ImageKey.h"

#include <cstdint>

class ImageCache;

// Renders RoundedBox keys: the body in its fill colour, the rounded corners cut out in
// the outside colour, the frame and the edge lines.
class RoundedBoxRenderer {
public:
    // Null for a side under 1 or beyond ImageCache::largestSide.
    ImageRef render(const ImageKey& key) const;
};

// The radius asked for by a negative one: a third of the smaller side, at most 18.
int32_t defaultCornerRadius(const ImageSize& size);

// Cuts the corners of a filled body: the parts outside the quarter ellipses (semi-axes r
// and r + 3) in the outside colour, the frame along the outline when frameColour is not
// null, and edge lines just outside the sides named by edges (1 top, 2 bottom, 4 left,
// 8 right). Corner bits: 1 top-left, 2 top-right, 4 bottom-right, 8 bottom-left.
void paintRoundedOutline(os::Canvas& canvas, int32_t radius, const gfx::Rect& body, const uint32_t& outsideColour,
                         uint8_t corners, const uint32_t* frameColour, const uint32_t& edgeColour, uint8_t edges);

// Limits a box larger than the screen to its visible part (and 3 radii of reach where
// that part is thin), clearing the corners that lie off it; false when nothing of it is
// in the clip.
bool clipRoundedBox(const os::Canvas& canvas, gfx::Rect& rect, uint8_t& corners, int32_t radius);

// Draws a rounded box of any size: straight parts painted directly, the corners from one
// cached 2r x 2r picture; a translucent frame makes one cached picture of the whole box.
// A negative radius takes defaultCornerRadius of the rectangle.
void drawRoundedBox(ImageCache& cache, os::Canvas& canvas, gfx::Rect rect, const uint32_t& fillColour,
                    const uint32_t& outsideColour, uint8_t useSourceAlpha, const uint32_t& frameColour,
                    uint8_t framed, int32_t radius, uint8_t corners);
