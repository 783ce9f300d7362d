#pragma once

#include <cstdint>

namespace os {

// The phone's display as the program sees it: finished frames go to the host's screen
// service, and the size is the one the dispatcher last read from the host.
class Screen {
public:
    // Presents a frame of 32-bit pixels 0xAARRGGBB whose row y starts y * stride bytes
    // after pixels. Returns the host's result; a frame whose rows are shorter than its
    // width, or whose size in bytes does not fit 32 bits, is not presented (result 0).
    static int32_t present(const void* pixels, int32_t stride, int32_t width, int32_t height);

    // The screen size and, when resolution is not null, the smaller of the horizontal and
    // vertical resolutions in dots per inch. Null outputs are skipped.
    static void metrics(int32_t* width, int32_t* height, int32_t* resolution);

    // Records the size the dispatcher read from the host.
    static void setSize(int32_t width, int32_t height);
};

}
