/*
 * Controls that each show one picture, with two helpers that measure and blit a picture of the
 * cache. Cached pictures are looked up again at each paint instead of being held. The plain
 * picture, bitmap and icon controls take their size once, at construction, while the stretched one
 * works out its minimum again on each setBounds.
 */
#include "ui/widgets/ImageControls.h"

#include "gfx/Canvas.h"
#include "skin/SkinStyle.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageCache.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/ItemTexts.h"

#include <algorithm>

namespace ui {

ControlSize pictureSize(ImageCache& cache, const ImageKey& key)
{
    // A missing picture and one with an invalid canvas are treated alike, so callers get a zero
    // size and need no check.
    ImageRef picture = cache.get(key);
    if (!picture || !picture->canvas.isValid())
        return {};
    return {std::max(picture->canvas.width(), 0), std::max(picture->canvas.height(), 0)};
}

void drawPicture(ImageCache& cache, os::Canvas& canvas, const ImageKey& key, gfx::Point at)
{
    ImageRef picture = cache.get(key);
    if (picture && picture->canvas.isValid())
        picture->canvas.bitmap().drawTo(canvas, at, 255, true);
}

ImageControl::ImageControl(Control* parent, ImageCache& cache, const ImageKey& image)
    : Control(parent, 0)
    , m_cache(cache)
    , m_image(&image)
{
    setOriginAndSize(origin(), pictureSize(cache, image));
}

bool ImageControl::acceptsFocus(const Control*) const
{
    return false;
}

void ImageControl::paint(os::Canvas& canvas)
{
    drawPicture(m_cache, canvas, *m_image, origin());
}

BitmapControl::BitmapControl(Control* parent, const os::Bitmap& bitmap)
    : Control(parent, 0)
{
    if (bitmap.isValid()) {
        m_bitmap.reset(new os::Canvas(bitmap));
        // The size is taken only when the copy worked as well; paint makes the same test before it
        // draws.
        if (m_bitmap->isValid())
            setOriginAndSize(origin(), {bitmap.width(), bitmap.height()});
    }
}

BitmapControl::~BitmapControl() = default;

bool BitmapControl::acceptsFocus(const Control*) const
{
    return false;
}

void BitmapControl::paint(os::Canvas& canvas)
{
    if (!m_bitmap || !m_bitmap->isValid())
        return;
    m_bitmap->bitmap().drawRectTo(canvas, getRect(), {0, 0}, 255, true);
}

ObjectIconControl::ObjectIconControl(Control* parent, int32_t kind, uint16_t type)
    : Control(parent, 0)
    , m_kind(kind)
    , m_type(type)
{
    // Without a style no size is set here, and paint draws nothing either.
    if (os::RefPtr<SkinStyle> style = SkinStyle::current())
        setOriginAndSize(origin(), {style->primaryIconSize.width, style->primaryIconSize.height});
}

bool ObjectIconControl::acceptsFocus(const Control*) const
{
    return false;
}

void ObjectIconControl::paint(os::Canvas& canvas)
{
    // The style is fetched again, so the icon is drawn at the current style's size even if the
    // control was measured under an earlier one.
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (!style)
        return;
    listIconSource().drawObjectIcon(canvas, m_kind, m_type, origin().x, origin().y, style->primaryIconSize.width,
                                    style->primaryIconSize.height);
}

// The key is copied, so unlike ImageControl this control does not need the caller's key to stay
// alive.
StretchedImageControl::StretchedImageControl(Control* parent, ImageCache& cache, const ImageKey& image)
    : Control(parent, 0)
    , m_cache(cache)
    , m_image(image)
{
    // A request for no size at all is raised to the picture's minimum.
    StretchedImageControl::setBounds({0, 0}, {0, 0});
}

void StretchedImageControl::setBounds(gfx::Point origin, ControlSize size)
{
    SkinBox box(ImageSize{1, 1});
    // The box is filled only to learn the natural size. If that is 30 x 12, a request for 100 x 5
    // becomes 100 x 12; the 0 in the maximum catches negative sizes.
    imageKeyBox(m_cache, box, m_image, {1, 1});
    size.width = std::max({size.width, box.naturalWidth, 0});
    size.height = std::max({size.height, box.naturalHeight, 0});
    Control::setBounds(origin, size);
}

void StretchedImageControl::paint(os::Canvas& canvas)
{
    drawImageKeyInRect(m_cache, canvas, getRect(), m_image, 255);
}

}  // namespace ui
