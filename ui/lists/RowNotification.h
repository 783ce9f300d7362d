#pragma once

#include "ui/controls/ControlEvent.h"

#include <cstdint>

namespace ui {

// A list's notification that names a row: 19 (item chosen) and 22 (right part chosen).
class RowNotification : public ControlNotification {
public:
    static constexpr uint32_t selectionChanged = 3;
    static constexpr uint32_t itemChosen = 19;
    static constexpr uint32_t rightPartChosen = 22;
    static constexpr uint32_t rowEvent = 12;

    RowNotification(uint32_t code, Control* sender, int32_t row)
        : ControlNotification(code, sender)
        , row(row)
    {
    }

    int32_t row;
};

}  // namespace ui
