/*
 * Gathers the friends components, one protocol decoder and simple doubles of the application, so
 * that a target can feed in answers, deliver what they cause and read the result back. The
 * components are built over the same client, request list and port, so an answer handled by one
 * can change what another shows. Messages posted to the port wait in a queue until pump runs,
 * which lets the target choose when handlers see them. walkViews then reads through the views and
 * fails when a device listed under a user names a different owner.
 */
#pragma once

#include "FuzzCheck.h"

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
#include "services/session/NoticePort.h"
#include "ui/settings/Settings.h"
#include "support/QuietFriendsHost.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

// The friends targets' doubles of the application around the friends components, and the
// six components wired as the service wires them.
namespace fuzz {

// The application's messages, delivered when the input is done.
class QueuedPort : public session::NoticePort {
public:
    // The id is the slot's position plus one: the first handler gets 1, and 0 is left to mean no
    // handler.
    int32_t registerHandler(os::MessageHandler* handler) override
    {
        m_handlers.push_back(handler);
        return int32_t(m_handlers.size());
    }
    // Empties the slot instead of erasing it, because erasing would shift the ids of the handlers
    // after it. The caller's id becomes 0, so a second call with it does nothing.
    void unregisterHandler(int32_t& id) override
    {
        if (id > 0 && size_t(id) <= m_handlers.size())
            m_handlers[size_t(id) - 1] = nullptr;
        id = 0;
    }
    void postMessage(int32_t id, uintptr_t payload) override { m_posted.push_back({id, payload}); }
    void pump()
    {
        // A handler may post again while it runs. Those messages are delivered in this same pass,
        // so the size is read anew each round and the entry is copied out before the call: a
        // push_back may move the vector's storage.
        for (size_t i = 0; i < m_posted.size(); ++i) {
            const auto [id, payload] = m_posted[i];
            // A handler can unregister between post and delivery; its message is then dropped.
            if (id > 0 && size_t(id) <= m_handlers.size() && m_handlers[size_t(id) - 1])
                m_handlers[size_t(id) - 1]->onMessage(id, payload);
        }
        m_posted.clear();
    }

private:
    std::vector<os::MessageHandler*> m_handlers;
    std::vector<std::pair<int32_t, uintptr_t>> m_posted;
};

using QuietHost = QuietFriendsHost;

class QuietOwner : public friends::RequestOwner {
public:
    bool handleRequestError(const friends::PendingRequestRef&, uint8_t) override { return true; }
};

// The components of the friends service over one protocol decoder; answers parsed by the
// decoder reach every component, and what they post is delivered by pump.
struct FriendsComponents {
    // Members are built in this order and destroyed in reverse, so each must stand below those it
    // is given: directory, for example, takes list, people and own.
    QueuedPort port;
    QuietHost host;
    QuietOwner owner;
    friends::PendingRequestList requests{owner, [] { return int64_t(1000); }};
    friends::FriendsProtocolClient client{nullptr};
    friends::FriendsList list{client, requests, port, Settings::instance(), host};
    friends::FriendshipRequests friendship{client, requests, port, host};
    friends::PublicPeople people{client, requests, list, port, Settings::instance(), host};
    friends::OwnAccount own{client, requests, port, host};
    friends::UserDirectory directory{client, requests, list, people, own, port};
    friends::FriendsMessages messages{client, requests, port};
    friends::FriendsProtocol protocol;

    FriendsComponents()
    {
        // The protocol gets plain pointers to the members. It is declared last and so destroyed
        // first, before the handlers it points to.
        for (friends::FriendsResponseHandler* handler : std::initializer_list<friends::FriendsResponseHandler*> {
                 &list, &messages, &friendship, &people, &own, &directory})
            protocol.addHandler(handler);
    }

    // Walks every view, so that a dangling device, user or item shows; a device listed
    // under a user names that user as its owner.
    size_t walkViews()
    {
        // The sum only makes the walk read the data behind each pointer.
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
        return touched;
    }
};

}
