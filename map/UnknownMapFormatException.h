#pragma once

#include "map/MapFormatException.h"
#include "os/core/String.h"

#include <cstdint>

// No registered format accepts the file.
class UnknownMapFormatException : public MapFormatException {
public:
    UnknownMapFormatException(const os::String& path, uint32_t offset);
    ~UnknownMapFormatException() override;

    const os::String& path() const { return m_path; }
    // The file name part of the path.
    os::String fileName() const;
    // The path for a map at offset 0, else "%ls at %d" with the path and the offset.
    const os::String& text() const { return m_text; }

private:
    os::String m_path;
    os::String m_text;
};
