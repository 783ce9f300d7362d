#include "os/io/OutputStream.h"

#include "os/core/Exception.h"

namespace os {

OutputStream::~OutputStream() = default;

void writeAll(OutputStream& stream, const void* buffer, uint32_t count)
{
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    while (count > 0) {
        uint32_t taken = stream.write(bytes, count);
        // A stream that takes nothing without throwing would loop for ever.
        if (taken == 0)
            throw IOException();
        if (taken > count)
            taken = count;
        bytes += taken;
        count -= taken;
    }
}

}
