#pragma once

#include "os/core/Exception.h"
#include "os/core/String.h"

#include <cstdint>

// No registered format accepts the file.
class UnknownMapFormatException : public os::FormatException {
public:
    UnknownMapFormatException(const os::String& fileName, int32_t offset);
    ~UnknownMapFormatException() override;

    const os::String& fileName() const { return m_fileName; }
    // "%ls at %d" with the file name and the offset.
    os::String message() const override;

private:
    os::String m_fileName;
    int32_t m_offset;
};
