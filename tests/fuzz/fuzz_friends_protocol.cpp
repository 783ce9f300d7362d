#include "FriendsFuzz.h"
#include "FuzzSupport.h"

#include "os/core/Exception.h"
#include "services/friends/FriendsList.h"
#include "services/friends/FriendsMessages.h"
#include "services/friends/FriendsProtocol.h"
#include "services/friends/FriendsProtocolClient.h"
#include "services/friends/FriendsResponseHandler.h"
#include "services/friends/FriendsServiceHost.h"
#include "services/friends/FriendshipRequests.h"
#include "services/friends/OwnAccount.h"
#include "services/friends/PublicPeople.h"
#include "services/friends/UserDirectory.h"
#include "services/session/SessionExceptions.h"
#include "ui/settings/Settings.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {

// Counts the calls and touches what each answer carries.
class TouchingFriendsHandler : public friends::FriendsResponseHandler {
public:
    void onLoginResult(uint32_t, const friends::UserUpdate& own, int64_t, const os::String& name,
                       const os::String& token) override
    {
        calls += 1 + own.fields.size() + own.devices.size() + name.length() + token.length();
    }
    void onFriendsUpdate(bool, const std::vector<friends::UserUpdate>& updates, const std::vector<uint32_t>& removed) override
    {
        for (const friends::UserUpdate& u : updates)
            calls += u.fields.size() + u.devices.size() + u.removedDevices.size() + u.name.length();
        calls += removed.size() + 1;
    }
    void onMessages(uint32_t, const std::vector<friends::MessageItem>& messages) override
    {
        for (const friends::MessageItem& m : messages)
            calls += m.record.text.length() + m.record.extraText.length() + 1;
    }
    void onUsers(uint32_t, const std::vector<friends::UserInfo>& users) override
    {
        for (const friends::UserInfo& u : users)
            calls += u.devices.size() + u.fields.field(0).text.length() + 1;
    }
    void onRequestStatus(uint32_t, uint8_t) override { ++calls; }
    size_t calls = 0;
};

// The six components as the service wires them, fed the same answer twice (a second
// answer meets the state the first left); then every view is walked.
void feedComponents(const uint8_t* body, size_t size, uint8_t kind, uint8_t type)
{
    fuzz::FriendsComponents components;
    for (int round = 0; round < 2; ++round) {
        try {
            components.protocol.parseResponse(body, size, kind, type);
        } catch (const session::PacketParsingException&) {
            return;
        }
        components.port.pump();
    }
    if (components.walkViews() == size_t(-1))
        fuzz::fail("unreachable");
}

}

// A type byte, a kind byte and a body of the friends channel, decoded into a recording
// handler: a body that cannot be read raises the session's parse failure before any
// handler is called; nothing reads past the body and no count makes a large allocation.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    friends::FriendsProtocol protocol;
    TouchingFriendsHandler handler;
    protocol.addHandler(&handler);
    const uint8_t kind = data[1] & 1 ? 1 : data[1];
    // Bit 1 of the kind byte feeds the decoded records to the real components as well.
    if ((data[1] & 3) == 3)
        feedComponents(data + 2, size - 2, kind, data[0]);
    try {
        protocol.parseResponse(data + 2, size - 2, kind, data[0]);
    } catch (const session::PacketParsingException&) {
        if (handler.calls != 0)
            fuzz::fail("a failed answer reaches no handler");
    }
    return 0;
}
