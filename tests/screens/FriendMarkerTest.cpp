/*
 * Measures and paints friend markers and avatar frames in the built-in skin, then checks
 * rectangles and pixels. Sizes are read off a measuring canvas through measured(), while drawn()
 * paints on a plain grey canvas whose pixels are compared with that grey or with the skin's own
 * pictures. Expected margins and heights are taken from the same skin pictures and fonts, so the
 * numbers follow the skin. Avatars come from files that a test writes first, found through the
 * avatar source which SetUp registers and TearDown clears.
 */
#include "screens/friends/FriendMarker.h"

#include "gfx/Canvas.h"
#include "skin/box/SkinBox.h"
#include "skin/images/CachedImage.h"
#include "skin/images/GeneratedPictures.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "skin/text/TextPainter.h"
#include "support/CommandOutput.h"
#include "support/Text.h"
#include "ui/SkinFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace friendmarkertest {

// Opaque grey that stands for "nothing painted here". The alpha byte is part of it because pixels
// are compared as whole 32-bit values.
constexpr uint32_t ground = 0xFF404040;
// Also the width handed to the marker as the screen's, so the sixth allowed to a name is 480 / 6 =
// 80 pixels before margins.
constexpr int32_t screenWidth = 480;

// Avatar pictures from files the test writes: "\avatars\<user>.png" at any size class.
class TestAvatarFiles : public AvatarFiles {
public:
    // One answer for each size class, equal to the width of the pictures writeAvatar makes.
    uint16_t pictureSize(uint8_t) override { return 48; }
    // The device path of the file that writeAvatar puts under the test root: user 7 gives
    // "\avatars\7.png" here and "avatars/7.png" there. The two must change together.
    os::String picturePath(uint32_t userId, uint16_t) override
    {
        return wide("\\avatars\\" + std::to_string(userId) + ".png");
    }
};

// Gives the tests a skin, an avatar source and the two ways of calling the marker: to measure and
// to paint.
class FriendMarkerTest : public BuiltInSkinFixture {
protected:
    void SetUp() override
    {
        BuiltInSkinFixture::SetUp();
        // Registers a pointer to a member of this fixture, before a test can ask for an avatar.
        setAvatarFiles(&m_files);
        std::filesystem::create_directories(root.native("avatars"));
    }
    void TearDown() override
    {
        // Cleared before the base fixture goes down, so that the registered pointer does not
        // outlive the fixture it points into.
        setAvatarFiles(nullptr);
        BuiltInSkinFixture::TearDown();
    }

    // Makes the key alone and does not look for a file. A user without a written file therefore
    // gives a key to a missing picture, which the tests use on purpose.
    ImageKey avatarOf(uint32_t user)
    {
        ImageKey key;
        ImageKey::initAvatar(key, user, 0);
        return key;
    }
    // A 48 x 40 blue avatar of the user, made by ImageMagick; cut to the bytes when given.
    void writeAvatar(uint32_t user, size_t cut = 0)
    {
        std::string png = commandOutput("convert -size 48x40 xc:blue PNG32:-");
        // An empty or tiny output means the command failed. ASSERT leaves just this helper, so the
        // calling test still runs on after the failure is noted.
        ASSERT_GT(png.size(), 40u);
        // Keeps the first bytes: with 60, the 8-byte PNG signature and the 25-byte header chunk
        // are whole and the data after them breaks off, so the file looks like a picture until it
        // is decoded.
        if (cut)
            png.resize(cut);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a test can load it.
        std::ofstream(root.native("avatars/" + std::to_string(user) + ".png"), std::ios::binary) << png;
    }

    gfx::Rect measured(const ImageKey& avatar, const friends::FriendMarkerTexts& texts, int32_t count = -1)
    {
        // An empty rectangle at one point; the call widens it to the marker's size, and the tests
        // read its width and height.
        gfx::Rect rect{10, 50, 10, 50};
        friends::drawFriendMarker(measuringCanvas(), cache, rect, avatar, texts, true, true, count, false, 0,
                                  screenWidth);
        return rect;
    }
    // Paints in one call from an empty rectangle, which comes back through rect as the place the
    // marker took. Pixel positions must be worked out from that, not from the starting point.
    std::unique_ptr<os::Canvas> drawn(const ImageKey& avatar, const friends::FriendMarkerTexts& texts, bool online,
                                      bool shadow, uint32_t ageClass, gfx::Rect& rect)
    {
        auto canvas = std::make_unique<os::Canvas>(os::format32, screenWidth, 200);
        canvas->fill(ground);
        // Starting at y 60 on a canvas 200 high leaves ground above for a badge and below for a
        // shadow.
        rect = {20, 60, 20, 60};
        friends::drawFriendMarker(*canvas, cache, rect, avatar, texts, online, false, -1, shadow, ageClass,
                                  screenWidth);
        return canvas;
    }
    // Margins and natural size of a skin picture. The box starts at a dummy 1 x 1 and is filled in
    // from the image key.
    SkinBox naturalBox(NamedImage image)
    {
        SkinBox box(ImageSize{1, 1});
        imageKeyBox(cache, box, key(image), {1, 1});
        return box;
    }
    // The middle pixel of the skin picture itself. It equals a canvas pixel just where the picture
    // was painted without mixing with what lies below.
    uint32_t centreOf(NamedImage image)
    {
        // The reference is held in a local for as long as c refers to its canvas.
        ImageRef picture = cache.get(key(image));
        const os::Canvas& c = *picture.canvas();
        return c.row(c.height() / 2)[c.width() / 2];
    }

    // Registered by address in SetUp, so it has to stay in place until TearDown.
    TestAvatarFiles m_files;
};

// Lengths are passed along with the characters, so NULs inside a name count as characters and do
// not end it. The second line is switched on by a flag of its own, set when a device is given.
friends::FriendMarkerTexts named(const std::u16string& name, const std::u16string* device = nullptr)
{
    friends::FriendMarkerTexts texts;
    texts.name = os::String(name.data(), uint32_t(name.size()));
    if (device) {
        texts.deviceName = os::String(device->data(), uint32_t(device->size()));
        texts.hasDeviceName = true;
    }
    return texts;
}

// Whether any pixel of the rectangle differs from the colour.
bool anyOtherThan(const os::Canvas& canvas, const gfx::Rect& r, uint32_t colour)
{
    // Clipped to the canvas, so a rectangle may reach past its edges. An empty or wholly outside
    // rectangle gives false, so a check that expects false proves something just when the
    // rectangle holds pixels.
    for (int32_t y = std::max(r.minY, 0); y < std::min(r.maxY, canvas.height()); ++y)
        for (int32_t x = std::max(r.minX, 0); x < std::min(r.maxX, canvas.width()); ++x)
            if (canvas.row(y)[x] != colour)
                return true;
    return false;
}

// A marker without an avatar is as wide as its name up to the limit, then exactly the limit plus
// the frame's margins.
TEST_F(FriendMarkerTest, NamesWithoutAvatarTakeAtMostASixthOfTheScreen)
{
    const SkinBox frame = naturalBox(NamedImage::np_friend_on_map_frame_online);
    const int32_t margins = frame.horizontalPadding(0);
    // The greatest length a 16-bit count can hold.
    std::u16string huge(65535, u'W');
    // Right-to-left letters and NULs inside a long name: cut the same way.
    std::u16string mixed = u"\u05e9\u05dc\u05d5\u05dd" + std::u16string(3, u'\0') + std::u16string(300, u'\u05d0');
    struct Case {
        const char* label;
        std::u16string name;
        bool cut;
    } cases[] = {
        {"short", u"ann", false},
        {"65,535 characters", huge, true},
        {"right to left with NULs", mixed, true},
    };
    // Cut names must meet the limit exactly and the short one must stay below it, so a marker of
    // one fixed width would fail.
    for (const Case& c : cases) {
        const gfx::Rect rect = measured(ImageKey(), named(c.name));
        if (c.cut)
            EXPECT_EQ(rect.width(), screenWidth / 6 + margins) << c.label;
        else
            EXPECT_LT(rect.width(), screenWidth / 6 + margins) << c.label;
        EXPECT_GT(rect.height(), frame.verticalPadding(0)) << c.label;
    }
    // The short name is centred; the long one ends under the excess hider: the hider's
    // picture alone fills the right end of its line.
    gfx::Rect rect;
    auto canvas = drawn(ImageKey(), named(huge), true, false, 0, rect);
    const int32_t hiderWidth = naturalBox(NamedImage::np_friend_on_map_excess_hider).naturalWidth;
    // With no width the rectangle under the hider would be empty and the check on it would pass
    // without looking at a pixel.
    ASSERT_GT(hiderWidth, 0);
    gfx::Rect content = rect;
    // Shrinks the rectangle in place from the whole marker to its content, hence the copy.
    frame.applyPadding(content, 0);
    const uint32_t hider = centreOf(NamedImage::np_friend_on_map_excess_hider);
    // The hider's place at the right end, less its outermost columns and two rows at top and
    // bottom. With the content ending at 100 and a hider 10 wide, columns 91 to 98 are looked at.
    const gfx::Rect underHider{content.maxX - hiderWidth + 1, content.minY + 2, content.maxX - 1, content.maxY - 2};
    EXPECT_FALSE(anyOtherThan(*canvas, underHider, hider));
    // Left of it the name's letters are drawn.
    EXPECT_TRUE(anyOtherThan(*canvas, {content.minX, content.minY, content.maxX - hiderWidth, content.maxY}, hider));
}

TEST_F(FriendMarkerTest, AnAvatarSetsTheWidthAndAMissingOrBrokenOneGivesATextMarker)
{
    const SkinBox frame = naturalBox(NamedImage::np_friend_on_map_frame_online);
    writeAvatar(7);
    // A file that exists but breaks off after 60 bytes; user 9 further down has no file at all.
    writeAvatar(8, 60);
    const std::u16string name = u"a name much longer than the avatar is wide";
    const gfx::Rect withAvatar = measured(avatarOf(7), named(name));
    // The picture's 48 pixels set the width even though the name alone would need more.
    EXPECT_EQ(withAvatar.width(), 48 + frame.horizontalPadding(0));
    const gfx::Rect textOnly = measured(ImageKey(), named(name));
    // Both kinds of bad avatar must measure exactly like a marker that was given no avatar, with
    // no gap left for the picture.
    for (uint32_t user : {8u, 9u}) {
        const gfx::Rect broken = measured(avatarOf(user), named(name));
        EXPECT_EQ(broken.width(), textOnly.width()) << user;
        EXPECT_EQ(broken.height(), textOnly.height()) << user;
    }
    // The avatar stands above the name, centred in the content.
    gfx::Rect rect;
    auto canvas = drawn(avatarOf(7), named(name), true, false, 0, rect);
    gfx::Rect content = rect;
    frame.applyPadding(content, 0);
    // 24 across and 20 down is the middle of the 48 x 40 picture, so this pixel is its blue,
    // opaque.
    EXPECT_EQ(canvas->row(content.minY + 20)[content.minX + 24], 0xFF0000FFu);
    EXPECT_GT(rect.height(), withAvatar.height() - 1);
    // Measuring and painting have to agree, or a rectangle got from the measuring canvas could not
    // be used to place the marker.
    EXPECT_EQ(rect.height(), withAvatar.height());
}

TEST_F(FriendMarkerTest, ASecondLineAndAGroupFrame)
{
    const std::u16string device = u"Car";
    const gfx::Rect one = measured(ImageKey(), named(u"clara"));
    const gfx::Rect two = measured(ImageKey(), named(u"clara", &device));
    const int32_t lineHeight = SkinStyle::current()->font(7)->lineHeight();
    const SkinBox single = naturalBox(NamedImage::np_friend_on_map_frame_online);
    // Two lines and one gap of pixelScale between them: a line height of 20 at scale 1 would give
    // 41. They exceed the frame's least height, so no maximum is taken here as it is for one line.
    EXPECT_EQ(two.height() - single.verticalPadding(0), 2 * lineHeight + SkinStyle::current()->pixelScale());
    // One line is raised to the frame's own least height.
    EXPECT_EQ(one.height(), std::max(lineHeight + single.verticalPadding(0), single.naturalHeight));
    // A group takes the multiframe's margins.
    const gfx::Rect group = measured(ImageKey(), named(u"clara"), 2);
    const SkinBox multi = naturalBox(NamedImage::np_friend_on_map_multiframe_online);
    // The name is the same in both, so its width cancels out and the difference of the margins is
    // left.
    EXPECT_EQ(group.width() - one.width(), multi.horizontalPadding(0) - single.horizontalPadding(0));
}

// Online, the classes 1 to 3 each have their own picture and class 0 has none; offline, classes 2
// and 3 share the grey one.
TEST_F(FriendMarkerTest, AgeBadgesByClassAndOnlineState)
{
    struct Case {
        uint32_t ageClass;
        bool online;
        NamedImage badge;  // np_text: none
    } cases[] = {
        {0, true, NamedImage::np_text},
        {1, true, NamedImage::pm_friends_position_age_old},
        {2, true, NamedImage::pm_friends_position_age_older},
        {3, true, NamedImage::pm_friends_position_age_oldest},
        {2, false, NamedImage::pm_friends_position_age_gray},
        {3, false, NamedImage::pm_friends_position_age_gray},
    };
    for (const Case& c : cases) {
        gfx::Rect rect;
        auto canvas = drawn(ImageKey(), named(u"boris"), c.online, false, c.ageClass, rect);
        // The size of this one badge is used for each row, which holds as long as the badge
        // pictures are equally large.
        ImageRef picture = cache.get(key(NamedImage::pm_friends_position_age_old));
        const int32_t w = picture.canvas()->width(), h = picture.canvas()->height();
        // The badge's centre: two thirds of it left of the right edge, a third above the top.
        const int32_t x = rect.maxX - (2 * w) / 3 + w / 2, y = rect.minY - h / 3 + h / 2;
        const uint32_t at = canvas->row(y)[x];
        if (c.badge == NamedImage::np_text) {
            // Above the frame nothing but the ground.
            EXPECT_FALSE(anyOtherThan(*canvas, {rect.minX, 0, rect.maxX + w, rect.minY}, ground)) << c.ageClass;
        } else {
            EXPECT_EQ(at, centreOf(c.badge)) << c.ageClass << " " << c.online;
        }
    }
}

TEST_F(FriendMarkerTest, ATiltedViewCastsAShadowCentredOnTheBottomEdge)
{
    // Half of this height falls below the marker, since the shadow's centre lies on the bottom
    // edge.
    const int32_t shadowHeight = naturalBox(NamedImage::np_friend_on_map_shadow).naturalHeight;
    ASSERT_GT(shadowHeight, 2);
    for (bool shadow : {false, true}) {
        gfx::Rect rect;
        auto canvas = drawn(ImageKey(), named(u"anna"), true, shadow, 0, rect);
        // With a shadow 10 high, 5 rows lie below the edge and the first 4 are looked at; the
        // outermost row is left out.
        const gfx::Rect below{rect.minX, rect.maxY, rect.maxX, rect.maxY + shadowHeight / 2 - 1};
        // One check for both turns: the strip must be touched with the shadow and plain ground
        // without it.
        EXPECT_EQ(anyOtherThan(*canvas, below, ground), shadow);
        EXPECT_FALSE(anyOtherThan(*canvas, {rect.minX, rect.maxY + shadowHeight, rect.maxX, 200}, ground));
    }
}

// An overlay of a fixed width that notes where it was asked to draw.
class WideOverlay : public friends::AvatarOverlay {
public:
    // Paints nothing and keeps the last call, so a later call overwrites what an earlier one
    // noted.
    void draw(os::Canvas&, const gfx::Rect& rect, bool online) override
    {
        drawnIn = rect;
        drawnOnline = online;
    }
    // Added to the picture's width when the frame is measured: 48 + 7 = 55 before margins.
    int32_t width() const override { return 7; }
    gfx::Rect drawnIn;
    bool drawnOnline = false;
};

TEST_F(FriendMarkerTest, AvatarFramesMeasureThePictureAndTheOverlay)
{
    writeAvatar(7);
    const SkinBox frame = naturalBox(NamedImage::np_avatar_online);
    ImageRef none = cache.get(key(NamedImage::np_avatar_no_online));
    ImageRef noneSmall = cache.get(key(NamedImage::np_avatar_no_online_small));
    // The table below reads both canvases, so a missing picture has to stop the test here.
    ASSERT_TRUE(none && noneSmall);
    // A real overlay that takes no width of its own, in contrast to the wide one.
    friends::PositionAgeBadge badge(cache, 2);
    WideOverlay wideOverlay;
    struct Case {
        const char* label;
        ImageKey picture;
        friends::AvatarOverlay* overlay;
        bool large;
        int32_t width;
        int32_t height;
    } cases[] = {
        {"avatar", avatarOf(7), nullptr, true, 48, 40},
        {"age badge adds nothing", avatarOf(7), &badge, true, 48, 40},
        {"wide overlay", avatarOf(7), &wideOverlay, true, 48 + 7, 40},
        {"no avatar, large", ImageKey(), nullptr, true, none.canvas()->width(), none.canvas()->height()},
        {"missing file, small", avatarOf(99), nullptr, false, noneSmall.canvas()->width(),
         noneSmall.canvas()->height()},
    };
    for (const Case& c : cases) {
        gfx::Rect rect{5, 5, 5, 5};
        friends::drawAvatar(measuringCanvas(), cache, rect, c.picture, true, true, c.overlay, c.large);
        EXPECT_EQ(rect.width(), c.width + frame.horizontalPadding(0)) << c.label;
        EXPECT_EQ(rect.height(), c.height + frame.verticalPadding(0)) << c.label;
    }
    // Drawing: the picture inside the frame's margins, the overlay told the whole rectangle.
    os::Canvas canvas(os::format32, 120, 120);
    canvas.fill(ground);
    gfx::Rect rect{10, 10, 10, 10};
    // Finds the rectangle first; the second call then paints into the rectangle this one left.
    friends::drawAvatar(measuringCanvas(), cache, rect, avatarOf(7), true, false, &wideOverlay, true);
    friends::drawAvatar(canvas, cache, rect, avatarOf(7), false, false, &wideOverlay, true);
    EXPECT_EQ(canvas.row(rect.minY + frame.top(0) + 20)[rect.minX + frame.left(0) + 24], 0xFF0000FFu);
    EXPECT_EQ(wideOverlay.drawnIn.maxX, rect.maxX);
    // The measuring call said online and the painting call offline, so false shows that the
    // overlay was told the state of the last call.
    EXPECT_FALSE(wideOverlay.drawnOnline);
}

}  // namespace friendmarkertest
