#pragma once

#include "services/friends/FriendsNotices.h"
#include "services/friends/FriendsResponseHandler.h"
#include "services/friends/KeyWalk.h"
#include "services/friends/PendingRequests.h"

#include "os/core/RefPtr.h"
#include "os/core/SharedRef.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace friends {

class FriendsProtocolClient;
class FriendsServiceHost;
class FriendshipRequests;

class FriendshipRequestsListener {
public:
    virtual ~FriendshipRequestsListener() = default;
    virtual void requestsChanged() = 0;
};

// The friendship requests locked while the view lives (one thread, never across a wait).
class FriendshipRequestsView : public os::SharedCounted {
public:
    explicit FriendshipRequestsView(FriendshipRequests& requests);
    virtual ~FriendshipRequestsView();
    FriendshipRequestsView(const FriendshipRequestsView&) = delete;
    FriendshipRequestsView& operator=(const FriendshipRequestsView&) = delete;

    // The next item of the ones present at the first step that are still there.
    FriendsItem* next();
    FriendsItem* find(uint32_t userId);

private:
    FriendshipRequests& m_requests;
    std::unique_lock<std::recursive_mutex> m_hold;
    KeyWalk<uint32_t> m_walk;
};

using FriendshipRequestsViewRef = os::RefPtr<FriendshipRequestsView>;

// The friendship requests between the user and others, at most one per other user:
// incoming (direction 0) and outgoing (direction 1), waiting (state 0), accepted (1) or
// rejected (2). Refused requests are explained in a message box; new incoming requests
// and answered outgoing ones wait as notices for the map screen's balloons (message 45).
class FriendshipRequests : public FriendsResponseHandler, public RequestOwner {
public:
    static constexpr uint32_t answerKind = 4;
    static constexpr uint32_t sendKind = 5;
    static constexpr uint32_t cancelKind = 6;

    FriendshipRequests(FriendsProtocolClient& client, PendingRequestList& requests, session::NoticePort& port,
                       FriendsServiceHost& host);
    ~FriendshipRequests() override;
    FriendshipRequests(const FriendshipRequests&) = delete;
    FriendshipRequests& operator=(const FriendshipRequests&) = delete;

    FriendshipRequestsViewRef view();
    // Incoming requests that wait for the user's answer.
    uint32_t newIncomingCount();
    void send(uint32_t userId, const os::String& name, const os::String& text);
    void cancel(uint32_t userId);
    void answer(uint32_t userId, bool accept);
    // The oldest notice, taken out; false when none waits.
    bool takeNotice(FriendsItem& item);
    void clearNotices();
    // Drops the user's request (the friend is being removed).
    void forget(uint32_t userId);
    void clear();
    void addListener(FriendshipRequestsListener* listener) { m_listeners.addListener(listener); }
    void removeListener(FriendshipRequestsListener* listener) { m_listeners.removeListener(listener); }

    void onFriendshipRequests(const std::vector<FriendsItem>& all, const std::vector<FriendsItem>& changed,
                              const std::vector<uint32_t>& removed) override;
    bool handleRequestError(const PendingRequestRef& request, uint8_t code) override;

    // The explanation of a refused friendship request, untranslated; null for a code
    // that has none.
    static const char16_t* refusalText(uint8_t code);

private:
    friend class FriendshipRequestsView;

    void store(const FriendsItem& item);
    void recount();

    FriendsProtocolClient& m_client;
    PendingRequestList& m_requests;
    FriendsServiceHost& m_host;
    FriendsTaskQueue m_tasks;
    FriendsListenerList<FriendshipRequestsListener> m_listeners;
    std::mutex m_noticesLock;
    std::deque<FriendsItem> m_notices;
    std::recursive_mutex m_lock;
    std::unordered_map<uint32_t, FriendsItem> m_items;
    uint32_t m_newIncoming = 0;
};

}
