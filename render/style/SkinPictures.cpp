/*
 * Serves run-time skin pictures by number from one process-wide source, which the application
 * installs and must keep alive while it is set. Drawing and copying both fetch through
 * skinPicture, so they share its change to the fallback picture and its null result when neither
 * picture has a valid canvas. The pointer is stored with release and loaded with acquire order, so
 * a thread that sees a source also sees the object built before it was installed.
 */
#include "render/style/SkinPictures.h"

#include "gfx/Canvas.h"

#include <atomic>
#include <new>

namespace render {

namespace {

std::atomic<const RuntimePictureSource*> g_source{nullptr};

ImageRef skinPicture(int32_t number)
{
    const RuntimePictureSource* source = g_source.load(std::memory_order_acquire);
    if (!source)
        return {};
    ImageRef picture = source->runtimePicture(number);
    if (!picture || !picture.canvas()->isValid())
        picture = source->runtimePicture(fallbackSkinImage);
    if (picture && !picture.canvas()->isValid())
        picture.release();
    return picture;
}

}

RuntimePictureSource::~RuntimePictureSource() = default;

void setRuntimePictureSource(const RuntimePictureSource* source)
{
    g_source.store(source, std::memory_order_release);
}

const RuntimePictureSource* runtimePictureSource()
{
    return g_source.load(std::memory_order_acquire);
}

int32_t drawSkinImage(int32_t number, os::Canvas& canvas, int32_t x, int32_t y)
{
    const ImageRef picture = skinPicture(number);
    if (!picture)
        return 0;
    return picture.canvas()->bitmap().drawTo(canvas, {x, y}, 255, true);
}

void makeSkinPicture(ImageRef& out, int32_t number)
{
    // Released before the lookup, so the early returns below leave out null instead of holding its
    // former picture.
    out.release();
    const ImageRef picture = skinPicture(number);
    if (!picture)
        return;
    const os::Canvas& source = *picture.canvas();
    ImageRef copy = ImageRef::adopt(new (std::nothrow) CachedImage(source.width(), source.height()));
    if (!copy || !copy.canvas()->isValid())
        return;
    source.bitmap().copyTo(*copy.canvas(), {0, 0, source.width(), source.height()}, {0, 0});
    out = std::move(copy);
}

}  // namespace render
