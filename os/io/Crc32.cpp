/*
 * Computes CRCs over a register held by the caller, with all input passing through update. The
 * register must go through init first and finish last.
 */
#include "os/io/Crc32.h"

#include <zlib.h>

namespace os {

uint32_t Crc32::compute(const void* bytes, size_t length)
{
    uint32_t reg;
    init(reg);
    update(reg, bytes, length);
    return finish(reg);
}

void Crc32::update(uint32_t& reg, const void* bytes, size_t length)
{
    // zlib works on the complemented register; feed it in pieces its length type holds.
    uLong crc = ~reg & 0xFFFFFFFFu;
    const auto* data = static_cast<const Bytef*>(bytes);
    // With length 0 the two complements cancel and the register is unchanged.
    while (length > 0) {
        uInt piece = length > 0x40000000u ? 0x40000000u : uInt(length);
        crc = ::crc32(crc, data, piece);
        data += piece;
        length -= piece;
    }
    reg = ~uint32_t(crc);
}

void Crc32::updateByte(uint32_t& reg, uint8_t byte)
{
    update(reg, &byte, 1);
}

void Crc32::updateUInt32(uint32_t& reg, uint32_t value)
{
    // Shifts make the order independent of the machine: 0x11223344 is fed as 44 33 22 11.
    uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    update(reg, bytes, 4);
}

}
