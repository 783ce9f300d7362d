#pragma once

#include "gfx/geometry/Rect.h"

#include <cstdint>

namespace os {
class Canvas;
}

namespace ui {

class ControlEvent;
class ListModel;

// Decorates a list's rows without the model knowing: the model calls it before the row's
// background and after it (before the content), on the model's cursor row, and the list
// view asks it first about every press, release and click on a row. A null canvas with
// measureOnly set asks only for the room taken: the painter narrows the rectangle and
// draws nothing. The painter that draws nothing and takes no touch is the default.
class RowPainter {
public:
    virtual ~RowPainter() = default;
    virtual void paintAfterBackground(ListModel& model, os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) = 0;
    virtual void paintBeforeBackground(ListModel& model, os::Canvas* canvas, gfx::Rect& rect, bool measureOnly)
    {
        (void)model, (void)canvas, (void)rect, (void)measureOnly;
    }
    // True when the painter took the touch; the list then neither selects nor notifies.
    // What the painter attaches to the event reaches the screen as the list's own would.
    virtual bool onRowPressed(int32_t row, ControlEvent& event) { (void)row, (void)event; return false; }
    virtual bool onRowReleased(int32_t row, ControlEvent& event) { (void)row, (void)event; return false; }
    virtual bool onRowClicked(int32_t row, ControlEvent& event) { (void)row, (void)event; return false; }
    // The row one page above the list's new top row.
    virtual void onTopRowChanged(int32_t row) { (void)row; }
};

}  // namespace ui
