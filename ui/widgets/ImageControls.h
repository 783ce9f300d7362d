#pragma once

#include "os/core/OwnedPtr.h"
#include "skin/images/ImageKey.h"
#include "ui/controls/Control.h"

#include <cstdint>

class ImageCache;

namespace os {
class Bitmap;
class Canvas;
}

namespace ui {

// Leaf controls that show one picture and take no input of their own.

// A skin picture at its natural size. The key is not owned: it must outlive the control
// (the keys of the image-name registry live for the whole run).
class ImageControl : public Control {
public:
    ImageControl(Control* parent, ImageCache& cache, const ImageKey& image);
    bool acceptsFocus(const Control* control) const override;
    void paint(os::Canvas& canvas) override;

private:
    ImageCache& m_cache;
    const ImageKey* m_image;
};

// A copy of a bitmap. An invalid bitmap gives 0 x 0 and never draws.
class BitmapControl : public Control {
public:
    BitmapControl(Control* parent, const os::Bitmap& bitmap);
    ~BitmapControl() override;
    bool acceptsFocus(const Control* control) const override;
    void paint(os::Canvas& canvas) override;

private:
    os::OwnedPtr<os::Canvas> m_bitmap;
};

// The skin's icon of a map object (kind 0 point, 1 line, 2 and 3 area, and its type) at
// the style's primary icon size, drawn by the list icon source; nothing when the style has
// no icon for it.
class ObjectIconControl : public Control {
public:
    ObjectIconControl(Control* parent, int32_t kind, uint16_t type);
    bool acceptsFocus(const Control* control) const override;
    void paint(os::Canvas& canvas) override;
    int32_t kind() const { return m_kind; }
    uint16_t type() const { return m_type; }

private:
    int32_t m_kind;
    uint16_t m_type;
};

// A stretchable skin picture over the whole rectangle, never below its minimum size.
class StretchedImageControl : public Control {
public:
    StretchedImageControl(Control* parent, ImageCache& cache, const ImageKey& image);
    void setBounds(gfx::Point origin, ControlSize size) override;
    void paint(os::Canvas& canvas) override;

private:
    ImageCache& m_cache;
    ImageKey m_image;
};

// The natural size of a picture of the cache; 0 x 0 when it has none.
ControlSize pictureSize(ImageCache& cache, const ImageKey& key);
// Blits the picture whole at the point with per-pixel alpha; nothing when it has none.
void drawPicture(ImageCache& cache, os::Canvas& canvas, const ImageKey& key, gfx::Point at);

}  // namespace ui
