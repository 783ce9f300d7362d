#pragma once

#include "ui/controls/Control.h"

class ImageCache;
struct ImageKey;

namespace ui {

// The smallest size a stretchable skin picture is drawn at (its paddings and fixed parts).
ControlSize boxMinimumSize(ImageCache& cache, const ImageKey& key);

}  // namespace ui
