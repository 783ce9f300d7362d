#pragma once

#include "ui/controls/ControlEvent.h"

#include <cstdint>

namespace ui {

// A notification that carries a 32-bit value: a list's chosen row (19, 22), a track bar's
// new value (13).
class ValueNotification : public ControlNotification {
public:
    ValueNotification(uint32_t code, Control* sender, int32_t value)
        : ControlNotification(code, sender)
        , value(value)
    {
    }

    int32_t value;
};

}  // namespace ui
