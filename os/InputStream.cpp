/*
 * Assembles an integer from four bytes, low byte first; bytes read leaves untouched count as zero.
 */
#include "os/InputStream.h"

namespace os {

InputStream::~InputStream() = default;

uint32_t InputStream::readUInt32()
{
    uint8_t bytes[4] = {0, 0, 0, 0};
    read(bytes, 4);
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

}
