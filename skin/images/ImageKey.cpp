/*
 * Fills, hashes and compares the keys that describe pictures by value. Each init function sets the
 * kind and writes the matching member of the body union; hash and operator== switch on the kind to
 * read that member back, so the kind must match the member last written. The init functions leave
 * the effect as the key held it, so a reused key keeps its earlier one. Whatever hash counts is
 * also compared by operator==, so equal keys hash alike; a new field may stay out of hash, but not
 * out of the comparison if it changes the picture.
 */
#include "skin/images/ImageKey.h"

#include "os/text/Locale.h"
#include "skin/images/GeneratedPictures.h"

#include <cmath>
#include <cstring>

namespace {

// Stops while one place is left for the closing zero: a name of 70 units fills places 0 to 62 and
// the zero goes to 63. Units after the zero keep what the body held before, so the name may be
// read only up to it.
void copyName(ImageKey::NamedBody& body, const os::Char* name)
{
    os::Locale* locale = os::Locale::instance();
    uint32_t length = 0;
    if (name) {
        for (; length + 1 < ImageKey::nameCapacity && name[length]; ++length)
            body.name[length] = locale->toLower(name[length]);
    }
    body.name[length] = 0;
}

// The source counts by its id alone, as for Named keys. The factors can be compared exactly
// because storedFactor has run on them: 1.7 and 1.0 are both held as 1.0 and match.
bool sameNamedSource(const ImageKey::StretchedBody& a, const ImageKey::StretchedBody& b)
{
    return a.width == b.width && a.height == b.height && a.source.id == b.source.id && a.factorX == b.factorX &&
           a.factorY == b.factorY;
}

float storedFactor(float factor)
{
    if (std::isnan(factor))
        return -1.0f;
    return factor > 1.0f ? 1.0f : factor;
}

// Unsigned sums wrap, while signed overflow is undefined. -1 becomes 4294967295, and adding 1 to
// that gives 0.
uint32_t bits(int32_t value)
{
    return uint32_t(value);
}

}

ImageKey::ImageKey()
{
    std::memset(&body, 0, sizeof body);
}

void ImageKey::initNamed(ImageKey& key, const os::Char* name, uint32_t id, uint8_t required)
{
    key.kind = Kind::Named;
    copyName(key.body.named, name);
    key.body.named.id = id;
    key.body.named.required = required;
}

// The colours come by reference and are read while the body is being filled, so they must not
// refer to fields of this same key: an earlier write could change them before they are read.
void ImageKey::initRoundedBox(ImageKey& key, const ImageSize& size, const uint32_t& fillColour,
                              const uint32_t& outsideColour, const uint32_t& frameColour, uint8_t framed, int32_t radius,
                              uint8_t corners, const uint32_t& edgeColour, uint8_t edges)
{
    key.kind = Kind::RoundedBox;
    RoundedBoxBody& box = key.body.roundedBox;
    box.width = size.width;
    box.height = size.height;
    box.fillColour = fillColour;
    box.outsideColour = outsideColour;
    box.corners = corners;
    box.frameColour = frameColour;
    box.framed = framed;
    box.radius = radius;
    box.edgeColour = edgeColour;
    box.edges = edges;
}

void ImageKey::initFramedBox(ImageKey& key, const ImageSize& size, const uint32_t& colour1, const uint32_t& colour2,
                             const uint32_t& frameColour, uint8_t framed, uint8_t vertical)
{
    key.kind = Kind::FramedBox;
    FramedBoxBody& box = key.body.framedBox;
    box.width = size.width;
    box.height = size.height;
    box.colour1 = colour1;
    box.colour2 = colour2;
    box.frameColour = frameColour;
    box.vertical = vertical;
    box.framed = framed;
}

// The angle is stored as given, so -90 and 270 make two different keys.
void ImageKey::initJunction(ImageKey& key, const ImageSize& size, int32_t angle, uint32_t maneuverType, uint8_t flag,
                            uint32_t otherRoads, const uint32_t& colour2, const uint32_t& colour3,
                            const uint32_t& colour4, const uint32_t& colour5)
{
    key.kind = Kind::Junction;
    JunctionBody& junction = key.body.junction;
    junction.width = size.width;
    junction.height = size.height;
    junction.angle = angle;
    junction.maneuverType = maneuverType;
    junction.flag = flag;
    junction.otherRoads = otherRoads;
    junction.colour2 = colour2;
    junction.colour3 = colour3;
    junction.colour4 = colour4;
    junction.colour5 = colour5;
}

// The source must be a Named key, as its body is read as one without a look at its kind. Its
// effect is not carried over.
void ImageKey::initStretched(ImageKey& key, const ImageSize& size, const ImageKey& source, float factorX,
                             float factorY)
{
    // The source may be this very key: copy its name before the body is overwritten.
    NamedBody named = source.body.named;
    key.kind = Kind::Stretched;
    StretchedBody& stretched = key.body.stretched;
    stretched.width = size.width;
    stretched.height = size.height;
    stretched.source = named;
    stretched.factorX = storedFactor(factorX);
    stretched.factorY = storedFactor(factorY);
}

// Only the overlay's id is kept, and it is read first because the overlay may also be this key.
// initStretched then fills the StretchedBody that StretchedOverlayBody begins with, so only the id
// remains to be added.
void ImageKey::initStretchedOverlay(ImageKey& key, const ImageSize& size, const ImageKey& source,
                                    const ImageKey& overlay, float factorX, float factorY)
{
    uint32_t overlayId = overlay.body.named.id;
    initStretched(key, size, source, factorX, factorY);
    // Must follow initStretched, which sets the kind to Stretched; with that kind, hash and
    // operator== would ignore the overlay.
    key.kind = Kind::StretchedOverlay;
    key.body.stretchedOverlay.overlayId = overlayId;
}

void ImageKey::initGradient(ImageKey& key, const ImageSize& size, const uint32_t& colour1, const uint32_t& colour2)
{
    key.kind = Kind::Gradient;
    GradientBody& gradient = key.body.gradient;
    gradient.width = size.width;
    gradient.height = size.height;
    gradient.colour1 = colour1;
    gradient.colour2 = colour2;
}

void ImageKey::initAvatar(ImageKey& key, uint32_t userId, uint8_t sizeClass)
{
    AvatarFiles* files = avatarFiles();
    // The key holds the side in pixels and not the size class, so two classes with the same side
    // give equal keys for one user.
    initAvatarSized(key, userId, files ? files->pictureSize(sizeClass) : 0);
}

void ImageKey::initAvatarSized(ImageKey& key, uint32_t userId, uint16_t pixelSize)
{
    key.kind = Kind::Avatar;
    key.body.avatar.userId = userId;
    key.body.avatar.pixelSize = pixelSize;
}

// A sum does not depend on the order of its terms: boxes of 20 x 30 and 30 x 20 with the same
// colours hash alike, and operator== has to tell them apart.
uint32_t ImageKey::hash(const ImageKey& key)
{
    const Body& b = key.body;
    switch (key.kind) {
    case Kind::Named:
        return b.named.id;
    case Kind::RoundedBox: {
        const RoundedBoxBody& r = b.roundedBox;
        // The framed flag counts as 0 or 1 here but is compared as a byte in operator==, so the
        // values 1 and 2 hash alike and still differ.
        return bits(r.width) + bits(r.height) + r.fillColour + r.outsideColour + r.frameColour + r.edgeColour +
               r.corners + bits(r.radius) + r.edges + (r.framed ? 1u : 0u);
    }
    case Kind::FramedBox: {
        const FramedBoxBody& f = b.framedBox;
        return bits(f.width) + bits(f.height) + f.colour1 + f.colour2 + f.frameColour + (f.vertical ? 1u : 0u) +
               (f.framed ? 1u : 0u);
    }
    case Kind::Round:
        return bits(b.round.radius) + b.round.colour1 + b.round.colour2 + b.round.lineColour;
    case Kind::Junction: {
        const JunctionBody& j = b.junction;
        return bits(j.width) + bits(j.height) + bits(j.angle) + j.maneuverType + j.otherRoads + j.colour2 +
               j.colour3 + j.colour4 + j.colour5 + (j.flag ? 1u : 0u);
    }
    case Kind::Stretched:
        // The factors stay out of the sum, so one source stretched to one size with different
        // factors shares a hash.
        return bits(b.stretched.width) + bits(b.stretched.height) + b.stretched.source.id;
    case Kind::Gradient:
        return bits(b.gradient.width) + bits(b.gradient.height) + b.gradient.colour1 + b.gradient.colour2;
    case Kind::Avatar:
        // User 1000 at 48 pixels gives 1048, and so does user 1001 at 47.
        return uint32_t(b.avatar.pixelSize) + b.avatar.userId;
    case Kind::StretchedOverlay: {
        const StretchedBody& s = b.stretchedOverlay.stretched;
        return bits(s.width) + bits(s.height) + s.source.id + b.stretchedOverlay.overlayId;
    }
    case Kind::None:
        break;
    }
    return 0;
}

bool ImageKey::operator==(const ImageKey& other) const
{
    // The effect counts here though hash ignores it: the grey and the faded form of one picture
    // share a hash but are separate keys.
    if (kind != other.kind || effect != other.effect)
        return false;
    const Body& a = body;
    const Body& b = other.body;
    switch (kind) {
    case Kind::Named:
        // Neither the name nor the required flag is compared, so different pictures need different
        // ids.
        return a.named.id == b.named.id;
    case Kind::RoundedBox: {
        const RoundedBoxBody& x = a.roundedBox;
        const RoundedBoxBody& y = b.roundedBox;
        return x.width == y.width && x.height == y.height && x.fillColour == y.fillColour &&
               x.outsideColour == y.outsideColour && x.corners == y.corners && x.frameColour == y.frameColour &&
               x.framed == y.framed && x.radius == y.radius && x.edgeColour == y.edgeColour && x.edges == y.edges;
    }
    case Kind::FramedBox: {
        const FramedBoxBody& x = a.framedBox;
        const FramedBoxBody& y = b.framedBox;
        return x.width == y.width && x.height == y.height && x.colour1 == y.colour1 && x.colour2 == y.colour2 &&
               x.frameColour == y.frameColour && x.vertical == y.vertical && x.framed == y.framed;
    }
    case Kind::Round:
        return a.round.radius == b.round.radius && a.round.colour1 == b.round.colour1 &&
               a.round.colour2 == b.round.colour2 && a.round.lineColour == b.round.lineColour;
    case Kind::Junction: {
        const JunctionBody& x = a.junction;
        const JunctionBody& y = b.junction;
        return x.width == y.width && x.height == y.height && x.angle == y.angle && x.maneuverType == y.maneuverType &&
               x.flag == y.flag && x.otherRoads == y.otherRoads && x.colour2 == y.colour2 && x.colour3 == y.colour3 &&
               x.colour4 == y.colour4 && x.colour5 == y.colour5;
    }
    case Kind::Stretched:
        return sameNamedSource(a.stretched, b.stretched);
    case Kind::Gradient:
        return a.gradient.width == b.gradient.width && a.gradient.height == b.gradient.height &&
               a.gradient.colour1 == b.gradient.colour1 && a.gradient.colour2 == b.gradient.colour2;
    case Kind::Avatar:
        return a.avatar.pixelSize == b.avatar.pixelSize && a.avatar.userId == b.avatar.userId;
    case Kind::StretchedOverlay:
        return sameNamedSource(a.stretchedOverlay.stretched, b.stretchedOverlay.stretched) &&
               a.stretchedOverlay.overlayId == b.stretchedOverlay.overlayId;
    // A key of kind None equals no key, not even itself.
    case Kind::None:
        break;
    }
    return false;
}
