#pragma once

#include <cstddef>
#include <cstdint>

namespace os {

// The CRC-32 of zlib and PNG (reflected polynomial 0xEDB88320), computed by zlib. The
// incremental form keeps the running register: it starts at all ones and is complemented
// by finish to give the CRC.
class Crc32 {
public:
    // The CRC of a whole buffer; 0 for length 0.
    static uint32_t compute(const void* bytes, size_t length);

    static void init(uint32_t& reg) { reg = 0xFFFFFFFFu; }
    static void update(uint32_t& reg, const void* bytes, size_t length);
    static void updateByte(uint32_t& reg, uint8_t byte);
    // Feeds the four bytes of value, lowest first.
    static void updateUInt32(uint32_t& reg, uint32_t value);
    // Complements the register in place and returns the CRC.
    static uint32_t finish(uint32_t& reg)
    {
        reg = ~reg;
        return reg;
    }
};

}
