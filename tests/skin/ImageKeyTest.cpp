/*
 * Checks the keys under which pictures are cached: which keys count as equal, what they hash to
 * and what their init functions store. Small builders make one key each and fix the arguments that
 * no case varies, so a table row shows just the difference it is about. The hash is a plain 32-bit
 * sum of fields, so unequal keys may share a hash, but equal keys must never differ in it.
 */
#include "skin/images/ImageKey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// The effect is set after initNamed(), so it holds whatever the init function puts there.
ImageKey named(const char16_t* name, uint32_t id, ImageKey::Effect effect = ImageKey::Effect::None)
{
    ImageKey key;
    ImageKey::initNamed(key, name, id, 1);
    key.effect = effect;
    return key;
}

// A factor of -1 stands for no split in that direction.
ImageKey stretched(uint32_t id, float factorX, float factorY = -1.0f)
{
    ImageKey key;
    ImageKey::initStretched(key, ImageSize{40, 20}, named(u"np_list_item.png", id), factorX, factorY);
    return key;
}

// Both names are null because only the ids matter here. With overlay id 0 the sum equals that of
// stretched() with the same id, which one of the cases below relies on.
ImageKey overlay(uint32_t id, uint32_t overlayId)
{
    ImageKey key;
    ImageKey::initStretchedOverlay(key, ImageSize{40, 20}, named(nullptr, id), named(nullptr, overlayId), -1.0f,
                                   -1.0f);
    return key;
}

ImageKey gradient(int32_t width, int32_t height, uint32_t colour1, uint32_t colour2)
{
    ImageKey key;
    ImageKey::initGradient(key, ImageSize{width, height}, colour1, colour2);
    return key;
}

// The two flags sit side by side and are easily swapped; the first is framed, the second vertical.
ImageKey framedBox(uint8_t framed, uint8_t vertical)
{
    ImageKey key;
    ImageKey::initFramedBox(key, ImageSize{10, 8}, 0xFF102030u, 0xFF405060u, 0xFF000000u, framed, vertical);
    return key;
}

ImageKey roundedBox(int32_t radius, uint8_t edges)
{
    ImageKey key;
    ImageKey::initRoundedBox(key, ImageSize{30, 12}, 0xFFFFFFFFu, 0u, 0xFF808080u, 1, radius, 15, 0xFF101010u, edges);
    return key;
}

// The angle may be negative, and it enters the hash as a wrapped unsigned value.
ImageKey junction(int32_t angle, uint32_t otherRoads)
{
    ImageKey key;
    ImageKey::initJunction(key, ImageSize{64, 64}, angle, 3, 1, otherRoads, 1, 2, 3, 4);
    return key;
}

ImageKey avatar(uint32_t userId, uint16_t pixelSize)
{
    ImageKey key;
    ImageKey::initAvatarSized(key, userId, pixelSize);
    return key;
}

// Reads up to the terminator, so the stored name must have one. Use it only on keys from
// initNamed(), whose name lies in body.named.
std::u16string storedName(const ImageKey& key)
{
    return std::u16string(key.body.named.name);
}

// A key of kind None equals nothing, not even itself, so it can never match a stored entry. Names
// are left out of both comparison and hash: the id alone identifies a named picture.
TEST(ImageKeyTest, EqualityAndHashByKind)
{
    // NaN is unequal to itself, so a key that kept it could never be found again. It is stored as
    // -1 instead, which makes such a key equal to one without a split.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        ImageKey a;
        ImageKey b;
        bool equal;
        // Checked in both directions: false demands different sums. Swapped flags collide because
        // 1 + 0 = 0 + 1, and the effect, the kind and the stretch factors are not part of the sum
        // at all.
        bool sameHash;
    };
    const Case cases[] = {
        {"kind None equals nothing, itself included", ImageKey(), ImageKey(), false, true},
        {"kind None against a named key of id 0", ImageKey(), named(nullptr, 0), false, true},
        {"named: same id, other names", named(u"a.png", 7), named(u"b.png", 7), true, true},
        {"named: same name, other ids", named(u"a.png", 7), named(u"a.png", 8), false, false},
        {"named: effect takes part in equality only", named(u"a.png", 7), named(u"a.png", 7, ImageKey::Effect::Grey),
         false, true},
        {"stretched: factorX 0.5 against -1", stretched(5, 0.5f), stretched(5, -1.0f), false, true},
        {"stretched: same body", stretched(5, 0.25f, 1.0f), stretched(5, 0.25f, 1.0f), true, true},
        {"stretched: NaN factor is stored as no split", stretched(5, nan), stretched(5, -1.0f), true, true},
        {"stretched against overlay with the same body", stretched(5, -1.0f), overlay(5, 0), false, true},
        {"overlay: other overlay id", overlay(5, 9), overlay(5, 10), false, false},
        {"overlay: same ids", overlay(5, 9), overlay(5, 9), true, true},
        {"gradient: only the height differs", gradient(4, 4, 1, 2), gradient(4, 5, 1, 2), false, false},
        {"framed box: framed and vertical change places", framedBox(1, 0), framedBox(0, 1), false, true},
        {"rounded box: other edges", roundedBox(4, 1), roundedBox(4, 2), false, false},
        {"rounded box: same fields", roundedBox(-1, 15), roundedBox(-1, 15), true, true},
        {"junction: other roads differ", junction(-45, 0xFFFFFF10u), junction(-45, 0xFFFFFF11u), false, false},
        {"avatar: other user", avatar(1, 32), avatar(2, 32), false, false},
        {"avatar: same user and size", avatar(1, 32), avatar(1, 32), true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.what;
        // The two operators are checked separately, which matters most for kind None, where != has
        // to be true for identical keys.
        EXPECT_EQ(c.a != c.b, !c.equal) << c.what;
        EXPECT_EQ(ImageKey::hash(c.a) == ImageKey::hash(c.b), c.sameHash) << c.what;
    }
}

TEST(ImageKeyTest, HashSumsWrapAndFollowTheFields)
{
    EXPECT_EQ(ImageKey::hash(ImageKey()), 0u);
    // 1 + 1 + 0xFFFFFFFF + 2 is 2^32 + 3, which wraps to 3.
    EXPECT_EQ(ImageKey::hash(gradient(1, 1, 0xFFFFFFFFu, 2)), 3u);
    // Only the id counts; neither the name nor the effect adds anything. Further down, a framed
    // argument of 7 adds just 1, because it is reduced to a flag.
    EXPECT_EQ(ImageKey::hash(named(u"x.png", 41, ImageKey::Effect::Boost)), 41u);
    // width 40 + height 20 + id 5 + overlay 9.
    EXPECT_EQ(ImageKey::hash(overlay(5, 9)), 74u);
    // 64 + 64 + (-45) + 3 + roads + 1 + 2 + 3 + 4 + flag 1.
    EXPECT_EQ(ImageKey::hash(junction(-45, 0x10)), uint32_t(64 + 64 - 45 + 3 + 0x10 + 10 + 1));
    // 10 + 8 + both colours + frame + vertical + framed.
    EXPECT_EQ(ImageKey::hash(framedBox(7, 0)), 18u + 0xFF102030u + 0xFF405060u + 0xFF000000u + 1u);
    // User id 100 plus pixel size 48.
    EXPECT_EQ(ImageKey::hash(avatar(100, 48)), 148u);
}

TEST(ImageKeyTest, NamedKeysStoreLowerCasedBoundedNames)
{
    // Only letters change; the underscore and the hyphen stay as they are.
    EXPECT_EQ(storedName(named(u"POI_Group-all.png", 1)), u"poi_group-all.png");
    EXPECT_EQ(storedName(named(u"ds_warning.png", 1)), u"ds_warning.png");
    EXPECT_EQ(storedName(named(nullptr, 1)), u"");

    // Names are cut to 63 characters: of these 70 the last 7 are lost, while the name of exactly
    // 63 below is kept whole.
    std::u16string longName(70, u'A');
    EXPECT_EQ(storedName(named(longName.c_str(), 1)), std::u16string(63, u'a'));
    std::u16string exact(63, u'B');
    EXPECT_EQ(storedName(named(exact.c_str(), 1)), std::u16string(63, u'b'));
}

TEST(ImageKeyTest, StretchedKeysClampFactorsAndCopyTheSource)
{
    struct Case {
        float x, y;
        float storedX, storedY;
    };
    // Factors above 1 are cut to 1, as 1.5 shows, but there is no lower limit: -3 and 0 are stored
    // unchanged.
    const Case cases[] = {{1.5f, -1.0f, 1.0f, -1.0f}, {0.25f, 1.0f, 0.25f, 1.0f}, {-3.0f, 0.0f, -3.0f, 0.0f}};
    for (const Case& c : cases) {
        ImageKey key = stretched(12, c.x, c.y);
        EXPECT_EQ(key.kind, ImageKey::Kind::Stretched);
        EXPECT_FLOAT_EQ(key.body.stretched.factorX, c.storedX);
        EXPECT_FLOAT_EQ(key.body.stretched.factorY, c.storedY);
        EXPECT_EQ(key.body.stretched.source.id, 12u);
        EXPECT_EQ(std::u16string(key.body.stretched.source.name), u"np_list_item.png");
        EXPECT_EQ(key.effect, ImageKey::Effect::None);
    }
    // A key stretched from itself keeps its source.
    ImageKey self = named(u"np_text.png", 33);
    // Source and target are the same object here, so the init function must not overwrite the id
    // and name before it has copied them into the stretched body.
    ImageKey::initStretched(self, ImageSize{9, 9}, self, -1.0f, -1.0f);
    EXPECT_EQ(self.body.stretched.source.id, 33u);
    EXPECT_EQ(std::u16string(self.body.stretched.source.name), u"np_text.png");
}

}
