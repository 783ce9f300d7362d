#pragma once

#include "gfx/geometry/Rect.h"

#include <cstdint>

namespace os {
class Canvas;
}

namespace ui {

class ListModel;

// Paints around a list model's rows: before the row's background and after it (before the
// content), on the model's cursor row. A null canvas with measureOnly set asks only for
// the room taken: the painter narrows the rectangle and draws nothing.
class RowPainter {
public:
    virtual ~RowPainter() = default;
    virtual void paintAfterBackground(ListModel& model, os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) = 0;
    virtual void paintBeforeBackground(ListModel& model, os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) = 0;
};

}  // namespace ui
