#pragma once

#include <cstdint>

namespace os {

// MD5 message digest (RFC 1321).
class Md5 {
public:
    static constexpr uint32_t digestSize = 16;

    // Writes the 16-byte digest of the buffer to out; always true.
    static bool digest(const void* data, uint32_t length, uint8_t* out);
};

}
