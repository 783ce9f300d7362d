/*
 * Draws the page background, then the children over it. The choice between picture and gradient is
 * made at each paint, so it follows the package the cache holds at that moment.
 */
#include "ui/widgets/DialogBackground.h"

#include "skin/SkinPackage.h"
#include "skin/images/GradientPictures.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"

namespace ui {

DialogBackground::DialogBackground(Control* parent, ImageCache& cache, bool flag)
    : Control(parent, Align::FillBoth)
    , m_cache(cache)
    , m_flag(flag)
{
}

void DialogBackground::paint(os::Canvas& canvas)
{
    const ImageKey& picture = namedImage(NamedImage::np_bk_dlg);
    SkinPackage* package = m_cache.package();
    // Without a package there is nothing to ask, and the gradient is used too.
    if (package && package->hasImage(int32_t(picture.namedId())))
        drawImageKeyInRect(m_cache, canvas, getRect(), picture, 255);
    else
        drawStyleGradient(m_cache, canvas, getRect());
    paintChildren(canvas);
}

}  // namespace ui
