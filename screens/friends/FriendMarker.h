#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "os/core/String.h"
#include "screens/friends/FriendsMapLayer.h"
#include "skin/images/ImageKey.h"

#include <cstdint>

class ImageCache;

namespace os {
class Canvas;
}

namespace friends {

// Something drawn at the right of an avatar frame or over a marker's corner.
class AvatarOverlay {
public:
    virtual ~AvatarOverlay();
    virtual void draw(os::Canvas& canvas, const gfx::Rect& rect, bool online) = 0;
    // The width it takes beside an avatar frame.
    virtual int32_t width() const { return 0; }
};

// How old a marker's position is, as a small picture sticking out over its top-right
// corner: grey for an offline device, else old, older and oldest for classes 1 to 3.
class PositionAgeBadge final : public AvatarOverlay {
public:
    explicit PositionAgeBadge(ImageCache& cache, int32_t ageClass)
        : m_cache(cache)
        , m_ageClass(ageClass)
    {
    }
    void draw(os::Canvas& canvas, const gfx::Rect& rect, bool online) override;

private:
    ImageCache& m_cache;
    int32_t m_ageClass;
};

// An avatar picture inside its online or offline frame; the no-avatar picture (large or
// small) when the key is empty or its picture is missing. Measuring sets rect's right and
// bottom edges from its top-left corner; drawing draws into rect.
void drawAvatar(os::Canvas& canvas, ImageCache& cache, gfx::Rect& rect, const ImageKey& picture, bool measureOnly,
                bool online, AvatarOverlay* overlay, bool large);

// What one marker shows besides its pictures.
struct FriendMarkerTexts {
    os::String name;
    os::String deviceName;
    bool hasDeviceName = false;
};

// One marker whose top-left corner is rect's; its right and bottom edges are set. Without
// an avatar the texts take at most a sixth of the screen width; a line wider than the
// content is cut there under the excess hider, and nothing past the cut is measured.
void drawFriendMarker(os::Canvas& canvas, ImageCache& cache, gfx::Rect& rect, const ImageKey& avatar,
                      const FriendMarkerTexts& texts, bool online, bool measureOnly, int32_t count, bool shadow,
                      uint32_t ageClass, int32_t screenWidth);

// The map's markers drawn with the skin's pictures; the owner tells it the view's tilt and
// the screen width before each draw.
class SkinFriendMarkerPainter final : public FriendMarkerPainter {
public:
    explicit SkinFriendMarkerPainter(ImageCache& cache)
        : m_cache(cache)
    {
    }

    void setView(bool tilted, int32_t screenWidth) override;
    void measureSample(int32_t& width, int32_t& height) override;
    gfx::Rect placeMarker(os::Canvas& canvas, const gfx::Point& bottomCentre, const FriendMarkerLook& look) override;

private:
    ImageCache& m_cache;
    bool m_shadow = false;
    int32_t m_screenWidth = 0;
};

}  // namespace friends
