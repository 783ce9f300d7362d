#pragma once

#include <cstdint>

class ImageCache;

namespace ui {

class Control;
class GridLayout;
class MarginPanel;

// Containers with the skin's spacing (multiples of the style's logical pixel, 1 without a
// style) and the separators and spacers of grid pages.

// A grid with gaps of 4 logical pixels, filling its width at the top.
GridLayout* createSkinGrid(Control* parent);
// A pass-through margin panel with margins of 4 logical pixels.
MarginPanel* createSkinPanel(Control* parent);
// spacer false: the horizontal separator picture stretched over the cell; true: an empty
// spacer as wide as the screen. Units 0 fill the cell, else units logical pixels high.
Control* addSeparatorToGrid(ImageCache& cache, GridLayout* grid, uint32_t column, uint32_t row, uint32_t columnSpan,
                            int32_t units, bool spacer);
// An empty spacer as high as the screen; units 0 fill the cell, else units logical pixels wide.
Control* addVerticalSpacerToGrid(GridLayout* grid, uint32_t column, uint32_t row, int32_t units);

// The current style's logical pixel, 1 without a style.
int32_t logicalPixel();

}  // namespace ui
