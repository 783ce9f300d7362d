#include "services/ShortUtf8.h"

#include "os/core/ByteBuffer.h"
#include "os/io/DataWriter.h"
#include "os/text/TextConversion.h"

void writeShortUtf8(os::DataWriter& writer, const os::String& text)
{
    os::ByteBuffer bytes;
    int32_t length = text.isEmpty() ? 1 : os::toUtf8Buffer(text, bytes);
    // The count includes the terminator; a text that does not convert goes out empty.
    uint32_t count = length > 1 ? uint32_t(length - 1) : 0;
    if (count > 255) {
        count = 255;
        while (count > 0 && (bytes.data()[count] & 0xC0) == 0x80)
            --count;
    }
    uint8_t prefix = uint8_t(count);
    writer.write(&prefix, 1);
    if (count)
        writer.write(bytes.data(), count);
}
