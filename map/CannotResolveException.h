#pragma once

#include "os/core/Exception.h"

// The maps of a folder depend on maps that cannot be found.
class CannotResolveException : public os::IOException {
public:
    explicit CannotResolveException(const os::String& message);
};
