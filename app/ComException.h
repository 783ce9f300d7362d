#pragma once

#include "os/core/Exception.h"
#include "platform/com/ComTypes.h"

// A failure of the component layer, carrying its result code; raised when a string for
// the host cannot be allocated (E_OUTOFMEMORY).
class ComException : public os::Exception {
public:
    explicit ComException(HRESULT result);

    HRESULT result() const { return m_result; }
    os::String message() const override;

private:
    HRESULT m_result;
};
