#pragma once

#include "services/talks/FriendsTalk.h"
#include "services/talks/Talk.h"
#include "services/talks/TextMessageTalk.h"

#include "os/core/String.h"
#include "os/core/Vector.h"

#include <cstdint>

namespace friends {
class FriendsMessages;
}

namespace talks {

// The friends service's record of its users, as far as new talks take their names from it.
class FriendNames {
public:
    virtual ~FriendNames() = default;
    // The user's display name; empty when the service knows none.
    virtual os::String userName(uint32_t userId) = 0;
};

// The application's store of talks: a list kept sorted by key, which it owns, and the
// listeners told of changes. Application thread only.
class TalkManager {
public:
    TalkManager() = default;
    virtual ~TalkManager();
    TalkManager(const TalkManager&) = delete;
    TalkManager& operator=(const TalkManager&) = delete;

    // The application's talk manager, installed by the application when it makes it; null
    // before.
    static TalkManager* current();
    static void setCurrent(TalkManager* manager);

    // The talk whose key equals the given one, found by bisection; null when none.
    virtual Talk* findTalk(const TalkKey& key);
    // findTalk, else a new talk for the key (transports 0 and 2 only) named by name when
    // that is not empty, or for a friends talk by the friends service's record. The talk
    // stays the manager's; null when none was found or made.
    virtual Talk* findOrCreateTalk(const TalkKey& key, const os::String& name);
    // A new talk of the key's transport, not yet in the list; null for other transports. A
    // friends talk sends through the messages component (none: its sends fail).
    static Talk* createTalk(const TalkKey& key, friends::FriendsMessages* messages = nullptr);

    void setFriendNames(FriendNames* names) { m_friendNames = names; }
    // The friends service's messages component that new friends talks send through.
    void setMessages(friends::FriendsMessages* messages) { m_messages = messages; }

    void addListener(TalkListener* listener);
    void removeListener(TalkListener* listener);
    uint32_t listenerCount() const { return m_listeners.size(); }
    uint32_t talkCount() const { return m_talks.size(); }
    Talk* talkAt(uint32_t index) const { return m_talks[index]; }

private:
    os::Vector<Talk*> m_talks;
    os::Vector<TalkListener*> m_listeners;
    FriendNames* m_friendNames = nullptr;
    friends::FriendsMessages* m_messages = nullptr;
};

}
