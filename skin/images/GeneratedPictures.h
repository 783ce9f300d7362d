#pragma once

#include "gfx/geometry/Rect.h"
#include "os/core/String.h"
#include "skin/images/CachedImage.h"
#include "skin/images/ImageKey.h"

#include <cstdint>

class ImageCache;

namespace os {
class Canvas;
}

// The manoeuvre painter of the map rendering, installed by it: paints the junction
// diagram into the rectangle. otherRoads holds up to four road directions, one per byte
// from the lowest, in units of 2 degrees; a byte 0xFF ends the list. It may throw.
class ManoeuvrePainter {
public:
    virtual ~ManoeuvrePainter() = default;
    virtual void paint(os::Canvas& canvas, gfx::Rect rect, float heading, uint8_t flag, uint32_t maneuverType,
                       const uint32_t* otherRoads, uint32_t roadColour, uint32_t roadEdgeColour,
                       uint32_t arrowFillColour, uint32_t arrowEdgeColour) = 0;
};
// Not owned; null leaves junction pictures transparent.
void setManoeuvrePainter(ManoeuvrePainter* painter);
ManoeuvrePainter* manoeuvrePainter();

// The avatars service as the avatar pictures use it, installed by that service.
class AvatarFiles {
public:
    virtual ~AvatarFiles() = default;
    // The side of avatar pictures of the size class.
    virtual uint16_t pictureSize(uint8_t sizeClass) = 0;
    // The device path of the cached avatar file; it need not exist.
    virtual os::String picturePath(uint32_t userId, uint16_t pixelSize) = 0;
};
// Not owned; null gives no avatar pictures.
void setAvatarFiles(AvatarFiles* files);
AvatarFiles* avatarFiles();

// Avatar files come from the network: larger ones are refused before decoding.
inline constexpr int32_t largestAvatarSide = 1024;
inline constexpr uint64_t largestAvatarFileBytes = 4u << 20;

// The smoothing of junction pictures: the DoAntialiasing and AntialiasingLevel settings,
// which the application hands on (on and 5 until it does).
void setJunctionSmoothing(bool smoothing, int32_t level);

// Junction keys: the manoeuvre painter's diagram on a transparent picture; a painter that
// throws leaves the picture transparent. Null for a side under 1 or beyond
// ImageCache::largestSide.
class JunctionRenderer {
public:
    ImageRef render(const ImageKey& key) const;
};

// Avatar keys: the user's avatar file decoded; null when it is missing (so it is looked
// for again on the next request), not a whole PNG, or too large.
class AvatarRenderer {
public:
    ImageRef render(const ImageKey& key) const;
};

// StretchedOverlay keys: the source picture stretched over the whole picture, with the
// overlay at its natural size in the source's content area of state 0.
class StretchedOverlayRenderer {
public:
    explicit StretchedOverlayRenderer(ImageCache& cache)
        : m_cache(cache)
    {
    }
    ImageRef render(const ImageKey& key) const;

private:
    ImageCache& m_cache;
};

// What drawJunctionPicture reads of a guidance item: its flags word (bits 11-19 the
// heading plus 180, bit 20 the flag) and, when it has junction details, their manoeuvre
// type and other-roads word.
struct GuidanceJunction {
    uint32_t flags = 0;
    bool hasDetails = false;
    uint32_t maneuverType = 0;
    uint32_t otherRoads = 0;
};

// The junction picture of the item in the current style's manoeuvre-button colours; an
// empty reference for an item without junction details or without a current style.
ImageRef drawJunctionPicture(ImageCache& cache, ImageSize size, const GuidanceJunction& item);
