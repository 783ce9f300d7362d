#pragma once

#include "os/core/Exception.h"

// A map file that cannot be used: thrown from opening or reading a map.
class MapFormatException : public os::FormatException {
public:
    MapFormatException() = default;
    // "Format exception".
    os::String message() const override;
};
