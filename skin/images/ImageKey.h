#pragma once

#include "os/core/Types.h"

#include <cstdint>

// The size of a picture in pixels.
struct ImageSize {
    int32_t width = 0;
    int32_t height = 0;
};

// A small value that names one drawable picture: a picture of the skin package by id, or
// the parameters of a generated one. Keys are copied whole and compared and hashed by the
// rules of their kind; two equal keys must give the same picture.
struct ImageKey {
    enum class Kind : uint32_t {
        None = 0,
        Named = 1,
        RoundedBox = 2,
        FramedBox = 3,
        Round = 4,
        Junction = 5,
        Stretched = 6,
        Gradient = 7,
        Avatar = 8,
        StretchedOverlay = 9,
    };
    // Values beyond Faded are served as None.
    enum class Effect : uint32_t {
        None = 0,
        Boost = 1,
        Grey = 2,
        Faded = 3,
    };

    static constexpr uint32_t nameCapacity = 64;

    struct NamedBody {
        os::Char name[nameCapacity];
        uint32_t id;
        uint8_t required;
    };
    struct RoundedBoxBody {
        int32_t width;
        int32_t height;
        uint32_t fillColour;
        uint32_t outsideColour;
        uint8_t corners;
        uint32_t frameColour;
        uint8_t framed;
        int32_t radius;
        uint32_t edgeColour;
        uint8_t edges;
    };
    struct FramedBoxBody {
        int32_t width;
        int32_t height;
        uint32_t colour1;
        uint32_t colour2;
        uint32_t frameColour;
        uint8_t vertical;
        uint8_t framed;
    };
    struct RoundBody {
        int32_t radius;
        uint32_t colour1;
        uint32_t colour2;
        uint32_t lineColour;
    };
    struct JunctionBody {
        int32_t width;
        int32_t height;
        int32_t angle;
        uint32_t maneuverType;
        uint8_t flag;
        uint32_t otherRoads;
        uint32_t colour2;
        uint32_t colour3;
        uint32_t colour4;
        uint32_t colour5;
    };
    struct StretchedBody {
        int32_t width;
        int32_t height;
        NamedBody source;
        float factorX;
        float factorY;
    };
    struct GradientBody {
        int32_t width;
        int32_t height;
        uint32_t colour1;
        uint32_t colour2;
    };
    struct AvatarBody {
        uint16_t pixelSize;
        uint32_t userId;
    };
    struct StretchedOverlayBody {
        StretchedBody stretched;
        uint32_t overlayId;
    };

    union Body {
        NamedBody named;
        RoundedBoxBody roundedBox;
        FramedBoxBody framedBox;
        RoundBody round;
        JunctionBody junction;
        StretchedBody stretched;
        GradientBody gradient;
        AvatarBody avatar;
        StretchedOverlayBody stretchedOverlay;
    };

    // A key of kind None and effect None; its body is zeroed.
    ImageKey();

    // Kind Named: the name lower-cased (null gives the empty name; text beyond 63 units is
    // cut), the id and the required flag.
    static void initNamed(ImageKey& key, const os::Char* name, uint32_t id, uint8_t required);
    static void initRoundedBox(ImageKey& key, const ImageSize& size, const uint32_t& fillColour,
                               const uint32_t& outsideColour, const uint32_t& frameColour, uint8_t framed, int32_t radius,
                               uint8_t corners, const uint32_t& edgeColour, uint8_t edges);
    // The sixth argument is framed, the seventh vertical.
    static void initFramedBox(ImageKey& key, const ImageSize& size, const uint32_t& colour1, const uint32_t& colour2,
                              const uint32_t& frameColour, uint8_t framed, uint8_t vertical);
    static void initJunction(ImageKey& key, const ImageSize& size, int32_t angle, uint32_t maneuverType, uint8_t flag,
                             uint32_t otherRoads, const uint32_t& colour2, const uint32_t& colour3,
                             const uint32_t& colour4, const uint32_t& colour5);
    // Factors above 1.0 are stored as 1.0 and a NaN factor as -1.0 (no split).
    static void initStretched(ImageKey& key, const ImageSize& size, const ImageKey& source, float factorX,
                              float factorY);
    static void initStretchedOverlay(ImageKey& key, const ImageSize& size, const ImageKey& source,
                                     const ImageKey& overlay, float factorX, float factorY);
    static void initGradient(ImageKey& key, const ImageSize& size, const uint32_t& colour1, const uint32_t& colour2);
    // The side is the avatars service's for the size class (AvatarFiles::pictureSize); 0
    // without that service. The effect is not touched.
    static void initAvatar(ImageKey& key, uint32_t userId, uint8_t sizeClass);
    static void initAvatarSized(ImageKey& key, uint32_t userId, uint16_t pixelSize);

    // The wrapping sum of the kind's fields; 0 for kinds outside Named to StretchedOverlay.
    // The effect takes no part.
    static uint32_t hash(const ImageKey& key);

    bool operator==(const ImageKey& other) const;
    bool operator!=(const ImageKey& other) const { return !(*this == other); }

    // The id of a Named key (0 for other kinds).
    uint32_t namedId() const { return kind == Kind::Named ? body.named.id : 0; }

    Body body;
    Kind kind = Kind::None;
    Effect effect = Effect::None;
};
