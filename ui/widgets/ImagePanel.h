#pragma once

#include "skin/box/SkinBox.h"
#include "skin/images/ImageKey.h"
#include "ui/controls/Control.h"

#include <cstdint>

class ImageCache;

namespace ui {

// The skinned background of the toolkit: a stretchable skin picture over the panel's
// rectangle. With a child (the first one) the panel wraps it with the picture's paddings;
// without one it never goes below the picture's minimum size.
class ImagePanel : public Control {
public:
    ImagePanel(Control* parent, ImageCache& cache, const ImageKey& image, bool passAlignmentToChild);

    void setImage(const ImageKey& image, float scaleX, float scaleY);

    void setBounds(gfx::Point origin, ControlSize size) override;
    void layout() override;
    void setAlignment(uint32_t alignment) override;
    uint32_t getAlignment() const override;
    void paint(os::Canvas& canvas) override;
    void onChildAdded(Control* child) override;

    const SkinBox& box() const { return m_box; }
    const ImageKey& stretchedKey() const { return m_image; }

protected:
    ImageCache& cache() const { return m_cache; }

private:
    void refillBox(ControlSize size);

    ImageCache& m_cache;
    ImageKey m_image;
    SkinBox m_box;
    uint8_t m_passAlignmentToChild;
};

// The screen's title bar: an image panel that takes pointer events, so that taps on the
// bar reach nothing behind it.
class TitlePanel : public ImagePanel {
public:
    using ImagePanel::ImagePanel;

    void onClick(ControlEvent& event) override;
    void onMove(ControlEvent& event) override;
    void onPress(ControlEvent& event) override;
    void onRelease(ControlEvent& event) override;
    void onFlick(ControlEvent& event) override;
};

}  // namespace ui
