#pragma once

#include "os/core/String.h"
#include "os/core/Types.h"

#include <cstdint>

namespace os {

// A writable window on a string for C-style code: the string gets a block of its own
// with the requested capacity, the caller fills buffer(), and release() sets the length.
class StringBuffer {
public:
    // length npos: count the length up to the first 0 code unit on release.
    StringBuffer(String& target, uint32_t capacity, uint32_t length = npos);
    // Releases the window when release() was not called.
    ~StringBuffer();

    StringBuffer(const StringBuffer&) = delete;
    StringBuffer& operator=(const StringBuffer&) = delete;

    // At most capacity characters plus a terminator.
    Char* buffer();
    void release();

private:
    String* m_target;
    uint32_t m_length;
    bool m_released = false;
};

}
