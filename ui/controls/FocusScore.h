#pragma once

#include <cstdint>

namespace ui {

// A rectangle for the focus moves: origin and size.
struct FocusBox {
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
};

// How far a candidate lies from the current entry in one direction (0 left, 1 right,
// 2 up, 3 down), lower being nearer; noCandidate when the candidate does not count. A
// candidate on the wrong side is taken one wrap size further on, so moves wrap around
// the screen. Arithmetic is done in 64 bits, so sizes up to 2^31 - 1 neither overflow
// nor divide by zero.
class FocusScore {
public:
    static constexpr uint32_t noCandidate = 0x7FFFFFFF;

    static uint32_t score(uint32_t direction, const FocusBox& current, FocusBox candidate, int32_t wrapWidth,
                          int32_t wrapHeight);
    // 0 when b starts inside a's span or a inside b's, else the distance of the centres.
    static int64_t spanDistance(int64_t a, int64_t aLength, int64_t b, int64_t bLength);
};

}  // namespace ui
