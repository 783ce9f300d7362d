#include "screens/routes/IconPanel.h"

#include "gfx/Canvas.h"
#include "skin/images/SkinDrawing.h"
#include "ui/widgets/ImageControls.h"

namespace routes {

IconPanel::IconPanel(Control* parent, ImageCache& cache, const ImageKey& image, const ImageKey& icon)
    : ui::ImagePanel(parent, cache, image, false)
    , m_icon(icon)
{
}

IconPanel::~IconPanel() = default;

void IconPanel::paint(os::Canvas& canvas)
{
    // The picture, the icon at its natural size where the picture's box aligns its content
    // (state 0, full opacity), then the children over both.
    ui::drawPicture(cache(), canvas, stretchedKey(), origin());
    drawBoxStateImage(cache(), canvas, getRect(), box(), m_icon, 0, 255);
    paintChildren(canvas);
}

}  // namespace routes
