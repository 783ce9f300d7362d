#pragma once

#include "os/core/Exception.h"
#include "os/core/String.h"

#include <cstdint>

// Building an atlas or its index failed; code says why (the name-index builders' error
// codes, or one of the codes below).
class CreateAtlasException : public os::Exception {
public:
    // A (type, map) pair with more objects than an object list's 24-bit count holds, or a
    // type in more maps than a group table's item count holds.
    static constexpr int32_t typeIndexOverflow = -2;
    // More link nodes in the road link table than its 24-bit link node numbers hold.
    static constexpr int32_t linkNodeOverflow = -3;
    // The build's progress was cancelled while the address section was written.
    static constexpr int32_t cancelled = -4;

    explicit CreateAtlasException(int32_t code)
        : m_code(code)
    {
    }
    int32_t code() const { return m_code; }

private:
    int32_t m_code;
};

// The atlas build met more routing maps than it takes; the message is the path of the
// first map beyond the limit.
class TooManyRoutingMapsException : public CreateAtlasException {
public:
    static constexpr int32_t codeValue = 1;

    explicit TooManyRoutingMapsException(const os::String& path)
        : CreateAtlasException(codeValue)
        , m_path(path)
    {
    }
    os::String message() const override { return m_path; }
    const os::String& path() const { return m_path; }

private:
    os::String m_path;
};
