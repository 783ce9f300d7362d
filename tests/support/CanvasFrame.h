#pragma once

// A canvas's pixels as the host's raw frame, for the tests that hand pictures to peers.

#include "gfx/Canvas.h"
#include "host/Frame.h"

inline host::Frame canvasFrame(const os::Canvas& canvas)
{
    host::Frame frame;
    frame.width = canvas.width();
    frame.height = canvas.height();
    for (int32_t y = 0; y < canvas.height(); ++y)
        for (int32_t x = 0; x < canvas.width(); ++x)
            frame.pixels.push_back(canvas.row(y)[x]);
    return frame;
}
