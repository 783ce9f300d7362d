#pragma once

#include <cstdint>

namespace render {

// The pixel value of a map fill on the screen canvas. Map fills are opaque: the stored
// pixel carries alpha 255, whatever the style colour's top byte holds, so that the
// anti-aliased edges of labels and icons blend over it towards its colour. A pixel stored
// with alpha 0 would count as empty, and such edges would come out dark.
inline constexpr uint32_t opaqueColour(uint32_t colour) { return colour | 0xFF000000u; }

}  // namespace render
