/*
 * Renders junction diagrams, avatars and stretched pictures with an overlay, the kinds that need a
 * helper from elsewhere or other pictures of the cache. The painter and the avatar service are
 * plain pointers in file-level state, so whoever installs one must set it back to null before
 * destroying it. A renderer answers failure with an empty reference, which the cache does not
 * store, so the next request tries again. drawJunctionPicture turns a guidance item into a key,
 * and the cache calls JunctionRenderer only when it has no picture for that key.
 */
#include "skin/images/GeneratedPictures.h"

#include "gfx/Canvas.h"
#include "os/io/FileInputStream.h"
#include "os/io/FileSystem.h"
#include "skin/SkinStyle.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageCache.h"
#include "skin/images/SkinDrawing.h"

#include <new>

namespace {

ManoeuvrePainter* g_manoeuvrePainter = nullptr;
AvatarFiles* g_avatarFiles = nullptr;
// The smoothing is not part of the junction key: a change shows in pictures rendered after it,
// while cached ones keep theirs.
bool g_junctionSmoothing = true;
int32_t g_junctionSmoothingLevel = 5;

bool generatedSideFits(int32_t side)
{
    return side >= 1 && side <= ImageCache::largestSide;
}

ImageRef newGeneratedPicture(int32_t width, int32_t height)
{
    // Checked before the allocation: with both sides at most 8192, a 32-bit picture takes at most
    // 8192 * 8192 * 4 = 2^28 bytes, which byteSize can hold.
    if (!generatedSideFits(width) || !generatedSideFits(height))
        return {};
    ImageRef picture = ImageRef::adopt(new (std::nothrow) CachedImage(width, height));
    if (!picture || !picture->canvas.isValid())
        return {};
    picture->canvas.fill(0);
    return picture;
}

uint32_t bigEndianWord(const uint8_t* p)
{
    // Widened before the shift, so that a first byte of 0x80 or more does not reach the sign bit
    // of an int. The bytes 00 00 04 00 give 1024.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// True when the stream starts with a PNG signature and a header chunk whose size lies
// within the avatar limits; the stream is left at its start.
bool avatarHeaderFits(os::InputStream& stream)
{
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t head[24];
    // The size is asked first, so an oversized file is refused unread; a file under 24 bytes fails
    // the read.
    if (stream.size() > largestAvatarFileBytes || stream.read(head, sizeof head) != sizeof head)
        return false;
    for (int i = 0; i < 8; ++i)
        if (head[i] != signature[i])
            return false;
    if (head[12] != 'I' || head[13] != 'H' || head[14] != 'D' || head[15] != 'R')
        return false;
    const uint32_t width = bigEndianWord(head + 16);
    const uint32_t height = bigEndianWord(head + 20);
    // The sides are unsigned, so a value with its top bit set counts as too large, not as
    // negative.
    if (width < 1 || height < 1 || width > uint32_t(largestAvatarSide) || height > uint32_t(largestAvatarSide))
        return false;
    // The decoder needs the signature again, so a failed rewind refuses the file too.
    return stream.seek(0, os::seekStart);
}

}  // namespace

void setManoeuvrePainter(ManoeuvrePainter* painter)
{
    g_manoeuvrePainter = painter;
}

ManoeuvrePainter* manoeuvrePainter()
{
    return g_manoeuvrePainter;
}

void setAvatarFiles(AvatarFiles* files)
{
    g_avatarFiles = files;
}

AvatarFiles* avatarFiles()
{
    return g_avatarFiles;
}

void setJunctionSmoothing(bool smoothing, int32_t level)
{
    g_junctionSmoothing = smoothing;
    g_junctionSmoothingLevel = level;
}

ImageRef JunctionRenderer::render(const ImageKey& key) const
{
    const ImageKey::JunctionBody& j = key.body.junction;
    ImageRef picture = newGeneratedPicture(j.width, j.height);
    if (!picture)
        return {};
    os::Canvas& canvas = picture->canvas;
    const uint8_t smooth = g_junctionSmoothing ? 1 : 0;
    canvas.setSmoothing(smooth, smooth, g_junctionSmoothingLevel);
    // A missing painter is no failure: the transparent picture is returned and cached like a
    // painted one.
    if (ManoeuvrePainter* painter = g_manoeuvrePainter) {
        const uint32_t otherRoads = j.otherRoads;
        try {
            painter->paint(canvas, gfx::Rect{0, 0, j.width, j.height}, float(j.angle), j.flag, j.maneuverType,
                           &otherRoads, j.colour2, j.colour3, j.colour4, j.colour5);
        } catch (...) {
            // Whatever the painter left is wiped: the picture stays transparent.
            canvas.fill(0);
        }
    }
    return picture;
}

ImageRef AvatarRenderer::render(const ImageKey& key) const
{
    AvatarFiles* files = g_avatarFiles;
    if (!files)
        return {};
    const ImageKey::AvatarBody& avatar = key.body.avatar;
    const os::String path = files->picturePath(avatar.userId, avatar.pixelSize);
    if (path.isEmpty() || !os::FileSystem::isFile(os::Path(path)))
        return {};
    os::InputStream* stream = nullptr;
    try {
        stream = new os::FileInputStream(path);
    } catch (...) {
        return {};
    }
    if (!avatarHeaderFits(*stream)) {
        // Until a CachedImage is constructed the stream belongs to this method, which must delete
        // it on every early return.
        delete stream;
        return {};
    }
    // The picture takes the stream and deletes it.
    ImageRef picture = ImageRef::adopt(new (std::nothrow) CachedImage(stream));
    if (!picture) {
        // When the allocation fails the constructor does not run, so nobody has taken the stream.
        delete stream;
        return {};
    }
    if (!picture->canvas.isValid() || picture->canvas.width() < 1 || picture->canvas.height() < 1)
        return {};
    return picture;
}

ImageRef StretchedOverlayRenderer::render(const ImageKey& key) const
{
    const ImageKey::StretchedBody& s = key.body.stretchedOverlay.stretched;
    const int32_t w = s.width;
    const int32_t h = s.height;
    ImageRef picture = newGeneratedPicture(w, h);
    if (!picture)
        return {};
    const gfx::Rect whole{0, 0, w, h};
    ImageKey source;
    ImageKey::initNamed(source, s.source.name, s.source.id, 1);
    // This asks the cache that is rendering this very key for another picture. It works because
    // get holds no lock while it renders.
    drawImageKeyInRect(m_cache, picture->canvas, whole, source, 255);
    ImageKey overlay;
    ImageKey::initNamed(overlay, nullptr, key.body.stretchedOverlay.overlayId, 1);
    SkinBox layout(ImageSize{1, 1});
    // The source's box for the full size tells the next call where its content area lies, and the
    // overlay goes there.
    imageKeyBox(m_cache, layout, source, ImageSize{w, h});
    drawBoxStateImage(m_cache, picture->canvas, whole, layout, overlay, 0, 255);
    return picture;
}

ImageRef drawJunctionPicture(ImageCache& cache, ImageSize size, const GuidanceJunction& item)
{
    if (!item.hasDetails)
        return {};
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (!style)
        return {};
    ImageKey key;
    // Nine bits hold the heading plus 180: a stored 270 gives 90, a stored 0 gives -180.
    const int32_t angle = int32_t((item.flags >> 11) & 0x1FF) - 180;
    const uint8_t flag = uint8_t((item.flags >> 20) & 1);
    ImageKey::initJunction(key, size, angle, item.maneuverType, flag, item.otherRoads, style->colour(38),
                           style->colour(39), style->colour(40), style->colour(41));
    return cache.get(key);
}
