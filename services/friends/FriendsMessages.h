#pragma once

#include "services/friends/FriendsNotices.h"
#include "services/friends/FriendsResponseHandler.h"
#include "services/friends/PendingRequests.h"

#include "gfx/geometry/Point.h"
#include "os/core/String.h"
#include "os/text/DateTime.h"

#include <cstdint>
#include <vector>

namespace friends {

class FriendsProtocolClient;

// Told of chat messages on the application thread.
class FriendsMessagesListener {
public:
    virtual ~FriendsMessagesListener() = default;
    virtual void messagesReceived(const std::vector<MessageItem>&) {}
    virtual void historyPage(uint32_t, const std::vector<talks::FriendsDataRecord>&) {}
    // The text is "Server returns error code <code>".
    virtual void historyFailed(uint32_t, const os::String&) {}
    // Status 0 for an accepted message (with the server's id and time), else the failure's
    // code and both 0.
    virtual void sendResult(uint32_t, uint32_t, uint32_t, int64_t, uint32_t) {}
};

// The friends service's chat messages: sends them, asks for history pages, confirms
// received ones and reports answers and failures to its listeners. It keeps no messages.
class FriendsMessages : public FriendsResponseHandler, public RequestOwner {
public:
    static constexpr uint32_t sendKind = 3;
    static constexpr uint32_t historyKind = 7;

    FriendsMessages(FriendsProtocolClient& client, PendingRequestList& requests, session::NoticePort& port);

    uint32_t send(uint32_t userId, const os::String& text, bool hasPosition, const gfx::Point& position);
    // An invalid start time asks from the newest message.
    uint32_t requestHistory(uint32_t userId, const os::DateTime& start, uint32_t pageSize, uint32_t pageNumber);
    void confirm(const std::vector<int64_t>& messageIds);
    void addListener(FriendsMessagesListener* listener) { m_listeners.addListener(listener); }
    void removeListener(FriendsMessagesListener* listener) { m_listeners.removeListener(listener); }

    void onMessageAccepted(uint32_t requestId, int64_t messageId, uint32_t serverTime) override;
    void onIncomingMessages(const std::vector<MessageItem>& messages) override;
    void onMessages(uint32_t requestId, const std::vector<MessageItem>& messages) override;

    bool handleRequestError(const PendingRequestRef& request, uint8_t code) override;

private:
    FriendsProtocolClient& m_client;
    PendingRequestList& m_requests;
    FriendsListenerList<FriendsMessagesListener> m_listeners;
};

}
