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

// The application's messages, delivered when the input is done.
class QueuedPort : public session::NoticePort {
public:
    int32_t registerHandler(os::MessageHandler* handler) override
    {
        m_handlers.push_back(handler);
        return int32_t(m_handlers.size());
    }
    void unregisterHandler(int32_t& id) override
    {
        if (id > 0 && size_t(id) <= m_handlers.size())
            m_handlers[size_t(id) - 1] = nullptr;
        id = 0;
    }
    void postMessage(int32_t id, uintptr_t payload) override { m_posted.push_back({id, payload}); }
    void pump()
    {
        for (size_t i = 0; i < m_posted.size(); ++i) {
            const auto [id, payload] = m_posted[i];
            if (id > 0 && size_t(id) <= m_handlers.size() && m_handlers[size_t(id) - 1])
                m_handlers[size_t(id) - 1]->onMessage(id, payload);
        }
        m_posted.clear();
    }

private:
    std::vector<os::MessageHandler*> m_handlers;
    std::vector<std::pair<int32_t, uintptr_t>> m_posted;
};

class QuietHost : public friends::FriendsServiceHost {
public:
    void askForLogin(uint32_t) override {}
    void showMessageText(const os::String&) override {}
    void setExchangeUsed(bool) override {}
    void stopAvatarDownloads() override {}
    void fireFriendsVoiceEvent() override {}
    void startTicks(uint32_t) override {}
    void stopTicks() override {}
    void runLater(uint32_t, std::function<void()>) override {}
};

class QuietOwner : public friends::RequestOwner {
public:
    bool handleRequestError(const friends::PendingRequestRef&, uint8_t) override { return true; }
};

// The six components as the service wires them, fed the same answer twice (a second
// answer meets the state the first left); then every view is walked, so that a dangling
// device, user or item shows.
void feedComponents(const uint8_t* body, size_t size, uint8_t kind, uint8_t type)
{
    QueuedPort port;
    QuietHost host;
    QuietOwner owner;
    friends::PendingRequestList requests(owner, [] { return int64_t(1000); });
    friends::FriendsProtocolClient client(nullptr);
    Settings& settings = Settings::instance();
    friends::FriendsList list(client, requests, port, settings, host);
    friends::FriendshipRequests friendship(client, requests, port, host);
    friends::PublicPeople people(client, requests, list, port, settings, host);
    friends::OwnAccount own(client, requests, port, host);
    friends::UserDirectory directory(client, requests, list, people, own, port);
    friends::FriendsMessages messages(client, requests, port);
    friends::FriendsProtocol protocol;
    for (friends::FriendsResponseHandler* handler : std::initializer_list<friends::FriendsResponseHandler*> {
             &list, &messages, &friendship, &people, &own, &directory})
        protocol.addHandler(handler);
    for (int round = 0; round < 2; ++round) {
        try {
            protocol.parseResponse(body, size, kind, type);
        } catch (const session::PacketParsingException&) {
            return;
        }
        port.pump();
    }
    size_t touched = 0;
    {
        friends::UserLookupRef lookup = directory.lookup();
        uint32_t relation = 0;
        while (friends::LookupDevice device = lookup->nextDevice(&relation)) {
            touched += device.displayName().length() + size_t(device.place()->kind());
            if (friends::LookupUser user = device.owner())
                touched += user.displayName().length() + user.fields().field(0).text.length();
        }
    }
    {
        friends::FriendsListViewRef view = list.view();
        while (friends::FriendsUser* user = view->nextUser())
            for (friends::FriendsDevice* device : user->devices())
                if (device->owner() != user)
                    fuzz::fail("a listed device names another owner");
    }
    {
        friends::FriendshipRequestsViewRef view = friendship.view();
        while (friends::FriendsItem* item = view->next())
            touched += item->name.length();
    }
    friends::FriendsItem notice;
    while (friendship.takeNotice(notice))
        touched += notice.text.length();
    if (touched == size_t(-1))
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
