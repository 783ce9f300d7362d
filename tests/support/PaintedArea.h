#pragma once

// Whole-window frames of the screen tests: what a control adds to the picture, and where a
// control lies in the tree.

#include "gfx/Canvas.h"
#include "ui/controls/Control.h"
#include "ui/Window.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

namespace paintedarea {

// The pixels of the rectangle in a frame of the whole window, with the control shown or
// hidden; the rectangle clipped to the frame.
inline std::vector<uint32_t> paintedArea(Window& window, ui::Control& control, bool hidden, const gfx::Rect& r)
{
    control.setHidden(hidden);
    os::Canvas canvas(os::format32, 480, 800);
    window.paint(canvas);
    control.setHidden(false);
    std::vector<uint32_t> area;
    for (int32_t y = std::max(r.minY, 0); y < std::min(r.maxY, 800); ++y)
        for (int32_t x = std::max(r.minX, 0); x < std::min(r.maxX, 480); ++x)
            area.push_back(canvas.row(y)[x]);
    return area;
}

// The controls from the window's root down to the control, with their rectangles.
inline std::string pathOf(const ui::Control& control)
{
    std::string path;
    for (const ui::Control* c = &control; c; c = c->parent()) {
        const gfx::Rect r = c->getRect();
        std::ostringstream line;
        line << typeid(*c).name() << " [" << r.minX << "," << r.minY << " " << r.maxX << "," << r.maxY << "]"
             << (c->isHidden() ? " hidden" : "") << "\n";
        path = line.str() + path;
    }
    return path;
}

}  // namespace paintedarea
