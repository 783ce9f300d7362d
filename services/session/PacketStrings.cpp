#include "services/session/PacketStrings.h"

#include "os/core/ByteBuffer.h"
#include "os/core/Vector.h"
#include "os/core/Wipe.h"
#include "os/io/DataReader.h"
#include "os/io/DataWriter.h"
#include "os/io/IOExceptions.h"
#include "os/text/TextConversion.h"

namespace session {

void writeShortString(os::DataWriter& writer, const os::String& text)
{
    os::ByteBuffer bytes;
    int32_t length = text.isEmpty() ? 1 : os::toUtf8Buffer(text, bytes);
    // The count includes the terminator; a text that does not convert goes out empty.
    uint32_t count = length > 1 ? uint32_t(length - 1) : 0;
    if (count > shortStringLimit) {
        count = shortStringLimit;
        // Never half a character: back up over the continuation bytes of the one cut.
        while (count > 0 && (bytes.data()[count] & 0xC0) == 0x80)
            --count;
    }
    writer.writeInt16(int32_t(count));
    if (count)
        writer.write(bytes.data(), count);
    // Passwords pass through here: the converted copy does not outlive the write.
    os::wipeMemory(bytes.data(), bytes.size());
}

os::String readShortString(os::DataReader& reader)
{
    uint32_t count = reader.readUInt16();
    os::String text;
    if (count == 0)
        return text;
    os::Vector<char> bytes;
    bytes.resize(count);
    // The packet stream throws its own exception when the payload ends first; another
    // stream that ends early is an end of data.
    if (reader.read(bytes.data(), count) != count)
        throw os::EOFException();
    os::fromUtf8(text, bytes.data(), count);
    return text;
}

}
