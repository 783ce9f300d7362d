#pragma once

#include "skin/images/ImageKey.h"
#include "ui/widgets/ImagePanel.h"

class ImageCache;

namespace routes {

// A skinned panel that also shows an icon: the stretchable picture over the panel, the
// icon at its natural size placed in the picture's content box by the box's alignment.
// Its one child (a caption or other content) is wrapped as the image panel wraps it.
class IconPanel : public ui::ImagePanel {
public:
    IconPanel(Control* parent, ImageCache& cache, const ImageKey& image, const ImageKey& icon);
    ~IconPanel() override;

    void setIcon(const ImageKey& icon) { m_icon = icon; }
    const ImageKey& icon() const { return m_icon; }
    void paint(os::Canvas& canvas) override;

private:
    ImageKey m_icon;
};

}  // namespace routes
