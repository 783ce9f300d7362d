#pragma once

#include "services/friends/FriendsRecords.h"
#include "services/session/ChannelProducer.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace session {
class ServicesSession;
}

namespace friends {

// Requests waiting for the services session, oldest first: the producer of one channel.
// Each request is encoded when it is queued (its arguments copied into its body) and
// becomes one packet of kind 1 whose sub-kind is its message type. Request ids come from
// one counter, from 1; Logout, ConfirmMessages and PositionReport take none.
class FriendsRequestQueue : public session::ChannelProducer {
public:
    explicit FriendsRequestQueue(session::ServicesSession* session);

    // Queues the body (after the request id, which this puts first when the type takes
    // one) and wakes the session; returns the id, 0 for a request without one.
    uint32_t enqueue(uint8_t type, bool takesId, std::vector<uint8_t> body);
    size_t size();
    // While held, the session takes nothing from the queue.
    std::unique_lock<std::recursive_mutex> hold() { return std::unique_lock<std::recursive_mutex>(m_lock); }
    // Waits until the queue is empty, at most the time-out; true when it drained.
    bool flush(uint32_t milliseconds);

    bool hasData() override;
    bool produce(os::OutputStream& out, uint8_t& kind, uint8_t& subKind) override;
    void begin() override;
    void end() override;

private:
    struct Request {
        uint8_t type;
        std::vector<uint8_t> body;
    };

    session::ServicesSession* m_session;
    std::recursive_mutex m_lock;
    std::condition_variable_any m_drained;
    uint32_t m_lastId = 0;
    std::deque<Request> m_queue;
};

// The friends service's requests on channel 2 of the services session.
class FriendsProtocolClient {
public:
    static constexpr uint32_t identitySize = 32;

    explicit FriendsProtocolClient(session::ServicesSession* session);

    session::ChannelProducer& producer() { return m_queue; }
    bool flush(uint32_t milliseconds) { return m_queue.flush(milliseconds); }
    // Keeps the requests queued from going out while held: a component that queues a
    // request and then adds its pending request under one hold cannot see the answer come
    // before the pending request it belongs to.
    std::unique_lock<std::recursive_mutex> hold() { return m_queue.hold(); }

    void logout();
    void confirmMessages(const std::vector<int64_t>& messageIds);
    uint32_t login(const os::String& login, uint8_t credentialKind, const os::String& credential,
                   const uint8_t (&identity)[identitySize]);
    uint32_t answerFriendshipRequest(uint32_t userId, uint8_t answer);
    uint32_t sendMessage(uint32_t userId, const os::String& text, bool hasPosition, const gfx::Point& position);
    uint32_t searchUsers(uint8_t mode, const os::String& query, uint32_t first, uint32_t second);
    uint32_t getUserProfile(uint32_t userId);
    uint32_t sendFriendshipRequest(uint32_t userId, const os::String& message);
    uint32_t cancelFriendshipRequest(uint32_t userId);
    uint32_t setPrivacy(int64_t deviceId, const std::vector<PrivacyEntry>& entries);
    uint32_t breakFriendship(uint32_t userId);
    // The since-time is sent only when it is a valid date.
    uint32_t getMessages(uint32_t peerUserId, const os::DateTime& since, uint32_t pageSize, uint32_t pageNumber);
    uint32_t renameFriend(uint32_t userId, const os::String& name);
    uint32_t renameDevice(int64_t deviceId, const os::String& name);
    uint32_t registerAccount(const os::String& login, const os::String& password, const os::String& deviceName,
                             const os::String& fourth, const os::String& fifth, bool newAccount);
    uint32_t updateProfile(const std::vector<ProfileFieldUpdate>& changes);
    // The entries are device ids.
    uint32_t getUsers(const std::vector<int64_t>& deviceIds);

private:
    FriendsRequestQueue m_queue;
};

// The friends service's position reports on channel 5.
class PositionReporter {
public:
    explicit PositionReporter(session::ServicesSession* session);
    session::ChannelProducer& producer() { return m_queue; }
    bool flush(uint32_t milliseconds) { return m_queue.flush(milliseconds); }
    void report(const PositionReportData& data);

private:
    FriendsRequestQueue m_queue;
};

}
