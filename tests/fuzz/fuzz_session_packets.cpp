#include "FuzzSupport.h"

#include "os/core/Exception.h"
#include "os/net/SocketStreams.h"
#include "services/session/SessionExceptions.h"
#include "support/SessionDoubles.h"

#include <cstddef>
#include <cstdint>

// Any byte stream from the server through readPacket and dispatch, with recording handlers
// on every channel: each packet is read, dispatched or refused with the session's
// exceptions; nothing reads past the input or allocates more than what arrived.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto* connection = new sessiontest::MemoryConnection;
    connection->input.assign(reinterpret_cast<const char*>(data), size);
    sessiontest::PumpedPort port;
    sessiontest::RecordingListener listener;
    sessiontest::RecordingHandler handlers[6];
    {
        os::SocketStreams streams(connection, nullptr);
        sessiontest::TestSession session(&streams, size > 0 ? data[0] : 0, port);
        session.hub().addListener(&listener);
        for (uint8_t channel = 1; channel <= 6; ++channel)
            session.setChannelHandler(&handlers[channel - 1], channel);
        // The first byte's low bit: a handler that parses the payload strictly.
        if (size > 0 && (data[0] & 1)) {
            handlers[0].action = [](session::PacketInputStream& stream, uint32_t length) {
                uint8_t buffer[16];
                stream.read(buffer, length < sizeof buffer ? length + 1 : sizeof buffer);
            };
        }
        for (int packets = 0; packets < 1000 && connection->position < connection->input.size(); ++packets) {
            try {
                session.readPacket();
            } catch (const session::TalkBrokenException&) {
            } catch (const session::PacketProcessingException&) {
                fuzz::fail("a recording handler failed");
            } catch (const os::IOException&) {
                break;
            }
        }
        port.pump();
        if (listener.count("started") > 0 && !session.isReady())
            fuzz::fail("a session started without becoming ready");
        session.hub().removeListener(&listener);
    }
    return 0;
}
