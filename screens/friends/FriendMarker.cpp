/*
 * Measures and paints the friend markers of the map, and framed avatars, from skin pictures and
 * text. The drawing functions serve two passes: with measureOnly they set the rect's right and
 * bottom edges from its top left corner and stop, otherwise they paint as well or into a rect of
 * that size. The marker painter runs both passes in turn, measuring at the anchor point, moving
 * the rect so that its bottom centre lies there, then drawing. Both passes must get the same
 * texts, count and screen width, or the drawn marker no longer fits the placed rect.
 */
#include "screens/friends/FriendMarker.h"

#include "gfx/Canvas.h"
#include "skin/SkinStyle.h"
#include "skin/box/SkinBox.h"
#include "skin/images/CachedImage.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "skin/text/TextPainter.h"

#include <algorithm>

namespace friends {

namespace {

// Saturates at the int32_t limits, so markers far off the screen don't wrap round to the other
// side.
int32_t markerClamp(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

struct PictureSize {
    int32_t width = 0;
    int32_t height = 0;
};

// A missing picture counts as 0 x 0, which lets the layout sums run without a check for it.
PictureSize sizeOf(const ImageRef& picture)
{
    if (!picture)
        return {};
    const os::Canvas* canvas = picture.canvas();
    return {canvas->width(), canvas->height()};
}

void drawPicture(os::Canvas& canvas, const ImageRef& picture, int32_t x, int32_t y)
{
    if (picture)
        picture.canvas()->bitmap().drawTo(canvas, {x, y}, 255, true);
}

// The nine-patch record of a named picture at a size (1 x 1: its natural size and insets).
SkinBox boxOf(ImageCache& cache, const ImageKey& key, int32_t width, int32_t height)
{
    SkinBox box(ImageSize{1, 1});
    // Sizes below 1 are raised to 1, as an avatar's measuring pass may come with an empty rect.
    imageKeyBox(cache, box, key, {std::max(width, 1), std::max(height, 1)});
    return box;
}

// Zero and negative counts both take the single frame; measureSample relies on this with its -1.
const ImageKey& frameKey(int32_t count, bool online)
{
    if (count > 0)
        return namedImage(online ? NamedImage::np_friend_on_map_multiframe_online
                                 : NamedImage::np_friend_on_map_multiframe_offline);
    return namedImage(online ? NamedImage::np_friend_on_map_frame_online : NamedImage::np_friend_on_map_frame_offline);
}

// One text line measured only as far as it can be drawn: the characters that fit in the
// limit and their width; a longer text is cut there.
struct FittedLine {
    uint32_t length = 0;
    int32_t width = 0;
    bool cut = false;
};

// With a limit of 100, a text of 20 characters of which 12 fit gives length 12, width 100 and cut
// set. A text that fits gets its measured width, never more than the limit.
FittedLine fitLine(Font& font, const os::String& text, int32_t limit)
{
    FittedLine line;
    // Without room a text that isn't empty still counts as cut, with length and width 0; an empty
    // one is not cut.
    if (text.isEmpty() || limit <= 0) {
        line.cut = !text.isEmpty();
        return line;
    }
    const os::Char* begin = text.c_str();
    const os::Char* end = font.fitCharacters(begin, limit, text.length());
    line.length = uint32_t(end - begin);
    line.cut = line.length < text.length();
    // A text that fits is measured as the line is drawn (its advances); a cut one fills the
    // limit.
    if (line.cut)
        line.width = limit;
    else if (line.length > 0)
        line.width = std::min(font.measureRun(begin, begin + line.length - 1, begin, line.length, nullptr, false).width,
                              limit);
    return line;
}

void drawLine(os::Canvas& canvas, Font& font, const os::String& text, const FittedLine& line, const gfx::Rect& area,
              uint32_t colour)
{
    if (line.length == 0)
        return;
    // A line that fits is centred; a cut one starts at the left and is clipped at the right.
    const uint32_t flags = TextFlags::oneLine | (line.cut ? 0 : TextFlags::centreX);
    font.drawAlignedText(&canvas, text.c_str(), line.length, area, flags, colour, 0, false, nullptr);
}

}  // namespace

AvatarOverlay::~AvatarOverlay() = default;

// Class 0 draws nothing. The coloured pictures need an online friend and a class from 1 to 3;
// everything else gets the gray one.
void PositionAgeBadge::draw(os::Canvas& canvas, const gfx::Rect& rect, bool online)
{
    if (m_ageClass == 0)
        return;
    NamedImage name = NamedImage::pm_friends_position_age_gray;
    if (online && m_ageClass == 1)
        name = NamedImage::pm_friends_position_age_old;
    else if (online && m_ageClass == 2)
        name = NamedImage::pm_friends_position_age_older;
    else if (online && m_ageClass == 3)
        name = NamedImage::pm_friends_position_age_oldest;
    const ImageRef picture = m_cache.get(namedImage(name));
    const PictureSize size = sizeOf(picture);
    // The badge sticks out by a third of its size at the top right corner: a 24 x 24 picture at
    // maxX 100 and minY 50 starts at 84, 42 and ends at 108, 66.
    drawPicture(canvas, picture, markerClamp(int64_t(rect.maxX) - (2 * int64_t(size.width)) / 3),
                markerClamp(int64_t(rect.minY) - size.height / 3));
}

// Drawing uses the rect as given, so it should have the size a measuring call with the same
// picture and overlay set.
void drawAvatar(os::Canvas& canvas, ImageCache& cache, gfx::Rect& rect, const ImageKey& picture, bool measureOnly,
                bool online, AvatarOverlay* overlay, bool large)
{
    ImageRef avatar;
    if (picture.kind != ImageKey::Kind::None)
        avatar = cache.get(picture);
    // Reached both when no picture was asked for and when the cache has none to give, so the
    // placeholder covers the two cases.
    if (!avatar) {
        NamedImage none = large ? (online ? NamedImage::np_avatar_no_online : NamedImage::np_avatar_no_offline)
                                : (online ? NamedImage::np_avatar_no_online_small : NamedImage::np_avatar_no_offline_small);
        avatar = cache.get(namedImage(none));
    }
    const PictureSize size = sizeOf(avatar);
    const ImageKey& frame = namedImage(online ? NamedImage::np_avatar_online : NamedImage::np_avatar_offline);
    const SkinBox box = boxOf(cache, frame, rect.width(), rect.height());
    if (measureOnly) {
        // The overlay gets a strip of its own at the right: a picture 48 wide, padding of 8 in all
        // and an overlay of 10 make 66.
        const int32_t extra = overlay ? overlay->width() : 0;
        rect.maxX = markerClamp(int64_t(rect.minX) + size.width + box.horizontalPadding(0) + extra);
        rect.maxY = markerClamp(int64_t(rect.minY) + size.height + box.verticalPadding(0));
        return;
    }
    drawPicture(canvas, avatar, markerClamp(int64_t(rect.minX) + box.left(0)),
                markerClamp(int64_t(rect.minY) + box.top(0)));
    // The frame leaves out the overlay's strip, while the overlay is handed the whole rect. The
    // frame goes over the picture and the overlay comes last.
    gfx::Rect framed = rect;
    if (overlay)
        framed.maxX = markerClamp(int64_t(framed.maxX) - overlay->width());
    drawImageKeyInRect(cache, canvas, framed, frame, 255);
    if (overlay)
        overlay->draw(canvas, rect, online);
}

// Sets rect.maxX and rect.maxY in the drawing pass too, so the values passed in for them don't
// matter.
void drawFriendMarker(os::Canvas& canvas, ImageCache& cache, gfx::Rect& rect, const ImageKey& avatarKey,
                      const FriendMarkerTexts& texts, bool online, bool measureOnly, int32_t count, bool shadow,
                      uint32_t ageClass, int32_t screenWidth)
{
    ImageRef avatar;
    if (avatarKey.kind != ImageKey::Kind::None)
        avatar = cache.get(avatarKey);
    const PictureSize avatarSize = sizeOf(avatar);

    const os::RefPtr<SkinStyle> style = SkinStyle::current();
    // Without a style or its fonts the marker is still drawn, with no text and a line height of 0.
    Font* font = style && style->fontCount() > 0 ? style->font(7) : nullptr;
    const int32_t lineHeight = font ? font->lineHeight() : 0;
    const int32_t gap = style ? style->pixelScale() : 1;

    const ImageKey& frame = frameKey(count, online);
    // Margins come from the frame at its natural size and are used again to place the content,
    // which keeps both passes in agreement.
    const SkinBox natural = boxOf(cache, frame, 1, 1);
    const int32_t marginX = natural.horizontalPadding(0), marginY = natural.verticalPadding(0);

    // An avatar 48 high, a gap of 2 and two lines of 16 give 48 + 2 + 16 + 2 + 16 = 84.
    int64_t contentHeight = int64_t(avatarSize.height) + (avatar ? gap : 0) + lineHeight +
                            (texts.hasDeviceName ? int64_t(gap) + lineHeight : 0);
    // The frame is not squeezed below its natural size: 60 high with margins of 12 asks for at
    // least 48 of content.
    contentHeight = std::max<int64_t>(contentHeight, int64_t(natural.naturalHeight) - marginY);

    // Without an avatar the texts set the width, up to a sixth of the screen; nothing of a
    // name is measured beyond that.
    const int32_t textLimit = avatar ? avatarSize.width : std::max(screenWidth / 6, 0);
    FittedLine nameLine, deviceLine;
    if (font) {
        nameLine = fitLine(*font, texts.name, textLimit);
        if (texts.hasDeviceName)
            deviceLine = fitLine(*font, texts.deviceName, textLimit);
    }
    // An avatar alone sets the width and longer names are cut to it; without one the wider line
    // decides.
    int64_t contentWidth = avatar ? avatarSize.width : std::max(nameLine.width, deviceLine.width);
    contentWidth = std::max<int64_t>(contentWidth, int64_t(natural.naturalWidth) - marginX);

    rect.maxX = markerClamp(int64_t(rect.minX) + contentWidth + marginX);
    rect.maxY = markerClamp(int64_t(rect.minY) + contentHeight + marginY);
    if (measureOnly)
        return;

    // Drawn before the frame so that the frame covers its upper half. The shadow is centred on the
    // bottom edge: maxY 200 and a height of 30 put it from 185 to 215, partly outside the rect.
    if (shadow) {
        const ImageKey& shadowKey = namedImage(NamedImage::np_friend_on_map_shadow);
        const int32_t shadowHeight = boxOf(cache, shadowKey, 1, 1).naturalHeight;
        const int32_t top = markerClamp(int64_t(double(rect.maxY) - double(shadowHeight) * 0.5));
        drawImageKeyInRect(cache, canvas, {rect.minX, top, rect.maxX, markerClamp(int64_t(top) + shadowHeight)},
                           shadowKey, 255);
    }
    drawImageKeyInRect(cache, canvas, rect, frame, 255);

    // The content lies inside the margins the size was measured with.
    gfx::Rect content = rect;
    natural.applyPadding(content, 0);
    int64_t y = content.minY;
    if (avatar) {
        // Summed as double, so the two edges can't overflow before they are halved.
        drawPicture(canvas, avatar, markerClamp(int64_t((double(content.minX) + content.maxX - avatarSize.width) * 0.5)),
                    content.minY);
        y += int64_t(avatarSize.height) + gap;
    }
    if (font) {
        const uint32_t colour = natural.colours[0].corner;
        // The band spans the lines that were cut. With lines of 16, a gap of 2 and the name at 50,
        // it runs from 50 to 84 when both are cut and from 68 to 84 when only the device name is.
        int64_t bandTop = 0, bandBottom = 0;
        bool band = false;
        drawLine(canvas, *font, texts.name, nameLine,
                 {content.minX, markerClamp(y), content.maxX, markerClamp(y + lineHeight)}, colour);
        if (nameLine.cut) {
            band = true;
            bandTop = y;
            bandBottom = y + lineHeight;
        }
        if (texts.hasDeviceName) {
            y += int64_t(lineHeight) + gap;
            drawLine(canvas, *font, texts.deviceName, deviceLine,
                     {content.minX, markerClamp(y), content.maxX, markerClamp(y + lineHeight)}, colour);
            if (deviceLine.cut) {
                // Keeps the top of the name line if that was cut as well.
                if (!band)
                    bandTop = y;
                band = true;
                bandBottom = y + lineHeight;
            }
        }
        // Painted over the text at the right edge of the content, where cut lines end, so it has
        // to follow both lines.
        if (band) {
            const ImageKey& hider = namedImage(NamedImage::np_friend_on_map_excess_hider);
            const int32_t hiderWidth = boxOf(cache, hider, 1, 1).naturalWidth;
            drawImageKeyInRect(cache, canvas,
                               {markerClamp(int64_t(content.maxX) - hiderWidth), markerClamp(bandTop), content.maxX,
                                markerClamp(bandBottom)},
                               hider, 255);
        }
    }
    // Comes last to lie on top of the frame, whose corner it overlaps.
    if (ageClass != 0) {
        PositionAgeBadge badge(cache, int32_t(ageClass));
        badge.draw(canvas, rect, online);
    }
}

// Applies to later calls only. The screen width limits the texts of markers without an avatar, and
// a width below 6 leaves them no room at all.
void SkinFriendMarkerPainter::setView(bool tilted, int32_t screenWidth)
{
    m_shadow = tilted;
    m_screenWidth = screenWidth;
}

void SkinFriendMarkerPainter::measureSample(int32_t& width, int32_t& height)
{
    gfx::Rect rect{0, 0, 0, 0};
    FriendMarkerTexts texts;
    texts.name = u"Username";
    // Measures a plain online marker with the placeholder avatar and one line of text, leaving out
    // device name, shadow and age badge.
    drawFriendMarker(measuringCanvas(), m_cache, rect, namedImage(NamedImage::np_avatar_no_online), texts, true, true,
                     -1, false, 0, m_screenWidth);
    width = std::max(rect.width(), 0);
    height = std::max(rect.height(), 0);
}

gfx::Rect SkinFriendMarkerPainter::placeMarker(os::Canvas& canvas, const gfx::Point& bottomCentre,
                                               const FriendMarkerLook& look)
{
    ImageKey avatar;
    if (look.hasAvatar)
        ImageKey::initAvatar(avatar, look.userId, 0);
    FriendMarkerTexts texts;
    texts.name = look.userName;
    texts.deviceName = look.deviceName;
    texts.hasDeviceName = look.hasDeviceName;
    // Starts as an empty rect at the anchor; the measuring call below widens it to the right and
    // downwards.
    gfx::Rect rect{bottomCentre.x, bottomCentre.y, bottomCentre.x, bottomCentre.y};
    drawFriendMarker(canvas, m_cache, rect, avatar, texts, look.online, true, look.count, m_shadow, look.ageClass,
                     m_screenWidth);
    const int32_t w = std::max(rect.width(), 0), h = std::max(rect.height(), 0);
    // For the point 100, 200 and a size of 61 x 80, dx is -30 and the marker covers 70 to 131
    // across and 120 to 200 down.
    const int32_t dx = (-w) / 2;
    gfx::Rect placed{markerClamp(int64_t(bottomCentre.x) + dx), markerClamp(int64_t(bottomCentre.y) - h), 0, 0};
    placed.maxX = markerClamp(int64_t(placed.minX) + w);
    placed.maxY = markerClamp(int64_t(placed.minY) + h);
    // A copy, since drawing writes to its rect. The returned one covers the frame alone, without
    // the parts of shadow and badge that reach beyond it.
    gfx::Rect drawn = placed;
    drawFriendMarker(canvas, m_cache, drawn, avatar, texts, look.online, false, look.count, m_shadow, look.ageClass,
                     m_screenWidth);
    return placed;
}

}  // namespace friends
