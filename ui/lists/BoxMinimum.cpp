/*
 * Puts a one-pixel size through the picture's box, inward to the content and back outward, and
 * returns the result with negatives raised to 0.
 */
#include "ui/lists/BoxMinimum.h"

#include "skin/box/SkinBox.h"
#include "skin/images/SkinDrawing.h"

#include <algorithm>

namespace ui {

ControlSize boxMinimumSize(ImageCache& cache, const ImageKey& key)
{
    SkinBox box(ImageSize{1, 1});
    imageKeyBox(cache, box, key, {1, 1});
    SkinBox::Size size{1, 1};
    box.contentSize(size, 0);
    box.outerSize(size, 0);
    return {std::max(size.width, 0), std::max(size.height, 0)};
}

}  // namespace ui
