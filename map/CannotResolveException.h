#pragma once

#include "os/core/Exception.h"
#include "os/core/String.h"

// The map products of a folder, or those chosen for installation, cannot be loaded
// together: their requirements loop, or required products conflict.
class CannotResolveException : public os::Exception {
public:
    explicit CannotResolveException(const os::String& message);
    os::String message() const override { return m_message; }

private:
    os::String m_message;
};
