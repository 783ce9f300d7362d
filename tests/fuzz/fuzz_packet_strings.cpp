/*
 * Cycles through four kinds of read on one payload, up to 64 steps or until the stream raises its
 * parse failure. The packet stream and the reader laid over it share one position, which is
 * checked after each step that completes.
 */
#include "FuzzSupport.h"

#include "os/core/Exception.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/DataReader.h"
#include "os/io/DataWriter.h"
#include "services/session/PacketInputStream.h"
#include "services/session/PacketStrings.h"
#include "services/session/SessionExceptions.h"

#include <cstddef>
#include <cstdint>

// Any payload through the packet stream and the short-string reader: every read either
// succeeds within the payload or raises the parse failure; a string read back and written
// again reads the same.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    session::PacketInputStream stream(data, uint32_t(size));
    os::DataReader reader(stream);
    try {
        for (int step = 0; step < 64; ++step) {
            const uint64_t before = stream.position();
            switch (step % 4) {
            case 0: {
                os::String text = session::readShortString(reader);
                os::ByteBufferOutputStream out(64);
                os::DataWriter writer(out);
                // The string goes through a buffer and stream of its own, so the round trip leaves
                // the position in the payload alone.
                session::writeShortString(writer, text);
                os::Vector<uint8_t> bytes;
                out.takeBytes(bytes);
                session::PacketInputStream again(bytes.data(), bytes.size());
                os::DataReader againReader(again);
                if (session::readShortString(againReader) != text)
                    fuzz::fail("a short string does not read back");
                break;
            }
            case 1:
                stream.readUInt32();
                break;
            case 2:
                // Peeks at the byte that the next line then consumes, so both calls are tried at
                // the same position.
                stream.peekByte();
                stream.readByte();
                break;
            default:
                reader.readUInt16();
                break;
            }
            // The second half catches a position that moved backwards, for example by wrapping
            // after a huge length.
            if (stream.position() > size || stream.position() < before)
                fuzz::fail("the stream left its payload");
        }
    } catch (const session::PacketParsingException&) {
    }
    return 0;
}
