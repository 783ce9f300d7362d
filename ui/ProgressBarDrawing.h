#pragma once

#include "gfx/geometry/Rect.h"

#include <cstdint>

class ImageCache;

namespace os {
class Canvas;
class String;
}

namespace ui {

// The progress line of the skin: "np_progress_line.png" over the rectangle, its padded
// content area filled from the left by the fraction (limited to [0, 1]; not a number
// and the infinities count as 0) with "np_progress_load.png", then, in style font 56, the caption centred
// and the percentage " N%" at the right; a caption that does not fit beside the
// percentage is cut and ends with "...". The caption is drawn as it stands, never
// formatted.
void drawProgressBar(ImageCache& cache, os::Canvas& canvas, const gfx::Rect& rect, const os::String& caption,
                     double fraction);

// The height a progress line needs: the larger of the load picture's minimum height and
// the line height of style font 56, grown by the line picture's paddings.
int32_t progressBarHeight(ImageCache& cache);

// The whole percentage of a fraction (limited to [0, 1], rounded down: 0.999 is 99).
uint32_t progressPercent(double fraction);

}  // namespace ui
