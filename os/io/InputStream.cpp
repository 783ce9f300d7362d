/*
 * Gives streams their default word read and empty view, and turns partial reads into all or
 * nothing.
 */
#include "os/io/InputStream.h"

#include "os/core/ByteOrder.h"

namespace os {

InputStream::~InputStream() = default;

uint32_t InputStream::readUInt32()
{
    uint8_t bytes[4] = {0, 0, 0, 0};
    read(bytes, 4);
    return loadU32(bytes);
}

InPlaceView InputStream::inPlaceView()
{
    return {};
}

bool readFully(InputStream& stream, void* buffer, uint32_t count)
{
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        uint32_t got = stream.read(bytes, count);
        // A got above count would wrap the unsigned subtraction below.
        if (got == 0 || got > count)
            return false;
        bytes += got;
        count -= got;
    }
    return true;
}

}
