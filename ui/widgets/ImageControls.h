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

// Draws the icon of a kind and type of map object; the map drawing implements it.
class ObjectIconSource {
public:
    virtual ~ObjectIconSource() = default;
    virtual void drawObjectIcon(os::Canvas& canvas, int32_t kind, uint16_t type, gfx::Point at,
                                ControlSize size) = 0;
};

// The skin's icon of a map object at the style's primary icon size. Without a source it
// keeps its size and draws nothing.
class ObjectIconControl : public Control {
public:
    ObjectIconControl(Control* parent, ObjectIconSource* source, int32_t kind, uint16_t type);
    bool acceptsFocus(const Control* control) const override;
    void paint(os::Canvas& canvas) override;

private:
    ObjectIconSource* m_source;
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
