/*
 * Keeps the friendship requests in a map by the other user's id, with a cached count of the new
 * incoming ones. Sending, cancelling and answering pass the request to the protocol client,
 * register its id in the pending list and change the map at once, without waiting for the server.
 * The server's items are later merged over that state, and a refused send is taken back by its
 * request id. The map and the count share m_lock; notices have a lock of their own and queue until
 * fetched. Listeners are notified once the handler has released its own locks.
 */
#include "services/friends/FriendshipRequests.h"

#include "services/friends/FriendsProtocolClient.h"
#include "services/friends/FriendsServiceHost.h"

#include "os/text/Translator.h"

namespace friends {

namespace {

// Texts held by the component are its own: a copy shares nothing with the answer's.
FriendsItem unsharedItem(const FriendsItem& item)
{
    FriendsItem copy = item;
    copy.name = os::String::detachCopy(item.name);
    copy.text = os::String::detachCopy(item.text);
    return copy;
}

}

// The lock is held from construction to destruction. It is recursive, so the same thread may still
// call the component's methods while the view lives.
FriendshipRequestsView::FriendshipRequestsView(FriendshipRequests& requests)
    : m_requests(requests)
    , m_hold(requests.m_lock)
{
}

FriendshipRequestsView::~FriendshipRequestsView() = default;

FriendsItem* FriendshipRequestsView::next()
{
    // Each key goes through find again, so with keys 3, 8 and 5 taken, erasing 8 between steps
    // makes the walk give 3, then 5.
    return m_walk.next(m_requests.m_items, [this](uint32_t id) { return find(id); });
}

FriendsItem* FriendshipRequestsView::find(uint32_t userId)
{
    auto found = m_requests.m_items.find(userId);
    return found == m_requests.m_items.end() ? nullptr : &found->second;
}

FriendshipRequests::FriendshipRequests(FriendsProtocolClient& client, PendingRequestList& requests,
                                       session::NoticePort& port, FriendsServiceHost& host)
    : m_client(client)
    , m_requests(requests)
    , m_host(host)
    , m_tasks(port)
    , m_listeners(port)
{
    m_items.reserve(16);
}

FriendshipRequests::~FriendshipRequests() = default;

FriendshipRequestsViewRef FriendshipRequests::view()
{
    return FriendshipRequestsViewRef(new FriendshipRequestsView(*this));
}

uint32_t FriendshipRequests::newIncomingCount()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_newIncoming;
}

// The caller holds m_lock. Counting afresh after every change keeps the number right whichever way
// an item was replaced or erased: items with direction/state 0/0, 0/1 and 1/0 give 1.
void FriendshipRequests::recount()
{
    uint32_t count = 0;
    for (const auto& [id, item] : m_items) {
        if (item.direction == 0 && item.state == 0)
            ++count;
    }
    m_newIncoming = count;
}

// Replaces an earlier item of the same user, which keeps one request per user. The caller holds
// m_lock and calls recount afterwards.
void FriendshipRequests::store(const FriendsItem& item)
{
    m_items.insert_or_assign(item.userId, unsharedItem(item));
}

void FriendshipRequests::send(uint32_t userId, const os::String& name, const os::String& text)
{
    uint32_t id = 0;
    {
        auto hold = m_client.hold();
        id = m_client.sendFriendshipRequest(userId, text);
        m_requests.add(sendKind, id, this, userId);
        // Stored before the answer can come, so that a refusal finds the item.
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        FriendsItem item;
        item.direction = 1;
        item.state = 0;
        item.userId = userId;
        item.name = name;
        item.text = text;
        // Lets handleRequestError find this item again: a failure names the request id, not the
        // map's key.
        item.requestId = int32_t(id);
        store(item);
        recount();
    }
}

void FriendshipRequests::cancel(uint32_t userId)
{
    {
        auto hold = m_client.hold();
        const uint32_t id = m_client.cancelFriendshipRequest(userId);
        m_requests.add(cancelKind, id, this, userId);
    }
    // The item goes without waiting for the server's answer; a later code 36 for this request is
    // taken as settled in handleRequestError.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_items.erase(userId);
    recount();
}

void FriendshipRequests::answer(uint32_t userId, bool accept)
{
    {
        auto hold = m_client.hold();
        // The protocol's answer value is 0 for accept and 1 for reject, unlike the item states,
        // where 1 means accepted.
        const uint32_t id = m_client.answerFriendshipRequest(userId, accept ? 0 : 1);
        m_requests.add(answerKind, id, nullptr, userId);
    }
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!accept) {
        m_items.erase(userId);
    } else {
        // An accepted item stays in the map but no longer counts as new. The answer has been sent
        // even when no item of this user is stored.
        auto found = m_items.find(userId);
        if (found != m_items.end())
            found->second.state = 1;
    }
    recount();
}

bool FriendshipRequests::takeNotice(FriendsItem& item)
{
    std::lock_guard<std::mutex> guard(m_noticesLock);
    if (m_notices.empty())
        return false;
    item = unsharedItem(m_notices.front());
    m_notices.pop_front();
    return true;
}

void FriendshipRequests::clearNotices()
{
    std::lock_guard<std::mutex> guard(m_noticesLock);
    m_notices.clear();
}

void FriendshipRequests::forget(uint32_t userId)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_items.erase(userId);
    recount();
}

// Queued notices stay; clearNotices drops those.
void FriendshipRequests::clear()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_items.clear();
    m_newIncoming = 0;
}

void FriendshipRequests::onFriendshipRequests(const std::vector<FriendsItem>& all,
                                              const std::vector<FriendsItem>& changed,
                                              const std::vector<uint32_t>& removed)
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // Items missing from the full list are not dropped here; only the removed ids erase. Later
        // steps win: a user in both changed and removed ends up without an item, though the change
        // can still raise a notice.
        for (const FriendsItem& item : all)
            store(item);
        recount();
        for (const FriendsItem& item : changed)
            store(item);
        recount();
        for (uint32_t userId : removed)
            m_items.erase(userId);
        recount();
    }
    m_listeners.notify([](FriendshipRequestsListener& listener) { listener.requestsChanged(); });
    bool waiting = false;
    {
        std::lock_guard<std::mutex> guard(m_noticesLock);
        for (const FriendsItem& item : changed) {
            // An incoming request already answered (0/1) and an outgoing one still waiting (1/0)
            // raise no notice; an outgoing rejected one (1/2) does.
            const bool incomingWaiting = item.direction == 0 && item.state == 0;
            const bool outgoingAnswered = item.direction == 1 && item.state != 0;
            if (incomingWaiting || outgoingAnswered)
                m_notices.push_back(unsharedItem(item));
        }
        // Also true for notices left from earlier answers, so the message is posted again until
        // they are taken.
        waiting = !m_notices.empty();
    }
    if (waiting)
        m_host.postFriendshipNotices();
}

const char16_t* FriendshipRequests::refusalText(uint8_t code)
{
    switch (code) {
    case 30:
        return u"The user is already your friend!";
    case 31:
        return u"The user has already sent you a friendship request!";
    case 33:
        return u"The user has already rejected your request!";
    case 34:
        return u"You have been sending too much requests lately. Please wait a little before sending more.";
    case 35:
        return u"You have too many friends. Please upgrade your Kestrun.Friends account.";
    default:
        return nullptr;
    }
}

bool FriendshipRequests::handleRequestError(const PendingRequestRef& request, uint8_t code)
{
    if (request->kind == cancelKind)
        return code == 36;
    if (request->kind != sendKind)
        return false;
    bool removed = false;
    // Code 32 leaves the item in place and counts as handled; code 0 leaves it too, but is passed
    // on as unhandled.
    if (code != 0 && code != 32) {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // Searched by request id, so that an item which has since replaced the sent one under the
        // same user, with another id, is not erased by the old request's failure. The loop ends
        // right after the erase because the iterator is no longer valid.
        for (auto found = m_items.begin(); found != m_items.end(); ++found) {
            if (found->second.requestId == int32_t(request->requestId)) {
                m_items.erase(found);
                removed = true;
                break;
            }
        }
        recount();
    }
    if (code == 32)
        return true;
    const char16_t* text = refusalText(code);
    if (!text) {
        // Not explained here: the service counts it (a time-out breaks the connection);
        // the listeners still hear that the item went.
        if (removed)
            m_listeners.notify([](FriendshipRequestsListener& listener) { listener.requestsChanged(); });
        return false;
    }
    // The text is a string literal, so the pointer stays good until the queued task runs.
    m_tasks.queue([this, text] { m_host.showMessageText(os::Translator::instance().translate(text)); });
    m_listeners.notify([](FriendshipRequestsListener& listener) { listener.requestsChanged(); });
    return true;
}

}
