/*
 * Sends chat messages and history requests through the protocol client and turns the answers into
 * listener notices. Each of these requests is registered with this object as its owner, so that an
 * answer or an error can be matched to it by id. Nothing is stored here beyond that: texts are
 * copied into the notice that carries them to the application thread.
 */
#include "services/friends/FriendsMessages.h"

#include "services/friends/FriendsProtocolClient.h"

namespace friends {

FriendsMessages::FriendsMessages(FriendsProtocolClient& client, PendingRequestList& requests,
                                 session::NoticePort& port)
    : m_client(client)
    , m_requests(requests)
    , m_listeners(port)
{
}

// The returned id comes back in sendResult(), which lets the caller match the outcome to its
// message.
uint32_t FriendsMessages::send(uint32_t userId, const os::String& text, bool hasPosition, const gfx::Point& position)
{
    auto hold = m_client.hold();
    const uint32_t id = m_client.sendMessage(userId, text, hasPosition, position);
    // Registered within the same hold as the sending. The user id is kept with it because the
    // acceptance carries only the request and message ids.
    m_requests.add(sendKind, id, this, userId);
    return id;
}

uint32_t FriendsMessages::requestHistory(uint32_t userId, const os::DateTime& start, uint32_t pageSize,
                                         uint32_t pageNumber)
{
    auto hold = m_client.hold();
    const uint32_t id = m_client.getMessages(userId, start, pageSize, pageNumber);
    m_requests.add(historyKind, id, this);
    return id;
}

// Registers no request, so no result of a confirmation is reported to the listeners.
void FriendsMessages::confirm(const std::vector<int64_t>& messageIds)
{
    m_client.confirmMessages(messageIds);
}

void FriendsMessages::onMessageAccepted(uint32_t requestId, int64_t messageId, uint32_t serverTime)
{
    // Taking the request also removes it, so a repeated acceptance, or one for an unknown id,
    // reports nothing.
    PendingRequestRef request = m_requests.take(requestId, sendKind);
    if (!request)
        return;
    const uint32_t userId = request->userId;
    m_listeners.notify([userId, requestId, messageId, serverTime](FriendsMessagesListener& listener) {
        listener.sendResult(userId, requestId, 0, messageId, serverTime);
    });
}

void FriendsMessages::onIncomingMessages(const std::vector<MessageItem>& messages)
{
    // Texts are counted per thread: the application thread gets copies of its own.
    std::vector<MessageItem> received;
    received.reserve(messages.size());
    for (const MessageItem& item : messages)
        received.push_back({item.record.unshared(), item.peerUserId});
    m_listeners.notify([received = std::move(received)](FriendsMessagesListener& listener) {
        listener.messagesReceived(received);
    });
}

// Listeners get the request id but no user id, so they must remember which conversation they asked
// for.
void FriendsMessages::onMessages(uint32_t requestId, const std::vector<MessageItem>& messages)
{
    // A page whose request is gone (the service went offline meanwhile) still goes out.
    m_requests.take(requestId, historyKind);
    std::vector<talks::FriendsDataRecord> records;
    records.reserve(messages.size());
    for (const MessageItem& item : messages)
        records.push_back(item.record.unshared());
    m_listeners.notify([requestId, records = std::move(records)](FriendsMessagesListener& listener) {
        listener.historyPage(requestId, records);
    });
}

// Returns whether the error is fully dealt with here. The lambdas capture plain values rather than
// the request, which stays on this thread.
bool FriendsMessages::handleRequestError(const PendingRequestRef& request, uint8_t code)
{
    const uint32_t requestId = request->requestId;
    if (request->kind == sendKind) {
        const uint32_t userId = request->userId;
        m_listeners.notify([userId, requestId, code](FriendsMessagesListener& listener) {
            listener.sendResult(userId, requestId, code, 0, 0);
        });
        // Code 1 also breaks the connection: the service reconnects.
        return code != 1;
    }
    if (request->kind == historyKind) {
        // The text is made on the application thread that shows it.
        m_listeners.notify([requestId, code](FriendsMessagesListener& listener) {
            listener.historyFailed(requestId, os::String::format(u"Server returns error code %u", uint32_t(code)));
        });
        return true;
    }
    // A request of some other kind is left to the caller, and no listener is told.
    return false;
}

}
