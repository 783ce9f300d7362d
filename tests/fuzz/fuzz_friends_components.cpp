#include "FriendsFuzz.h"

#include "services/session/SessionExceptions.h"

#include <cstddef>
#include <cstdint>

// The friends components behind the protocol decoder over a run of answers: the input is a
// sequence of answers of the friends channel, each a type byte, a kind byte, a u16 length
// and its body. The answers are decoded one after another into one set of the six
// components (the friends list, the friendship requests, the public people, the own
// account, the user directory and the messages), so that each meets the state the ones
// before it left; what the components post is delivered after each answer and every view
// is walked. An answer the decoder refuses ends nothing but itself.
namespace {

constexpr uint32_t mostAnswers = 16;

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 14))
        return 0;
    fuzz::FriendsComponents components;
    size_t at = 0;
    for (uint32_t n = 0; n < mostAnswers && at + 4 <= size; ++n) {
        const uint8_t type = data[at];
        const uint8_t kind = data[at + 1] & 1 ? 1 : data[at + 1];
        const size_t length = std::min<size_t>(size_t(data[at + 2]) | size_t(data[at + 3]) << 8, size - at - 4);
        at += 4;
        try {
            components.protocol.parseResponse(data + at, length, kind, type);
        } catch (const session::PacketParsingException&) {
        }
        at += length;
        components.port.pump();
        if (components.walkViews() == size_t(-1))
            fuzz::fail("unreachable");
    }
    return 0;
}
