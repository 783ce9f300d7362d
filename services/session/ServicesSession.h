#pragma once

#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/core/Vector.h"
#include "os/sys/Event.h"
#include "os/core/Mutex.h"
#include "os/sys/WorkerThread.h"
#include "services/session/PacketHeader.h"
#include "services/session/SessionPacket.h"

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace os {
class DataWriter;
class InputStream;
class SocketStreams;
}

namespace session {

class ChannelHandler;
class ChannelProducer;
class NoticePort;
class PacketInputStream;
class ServicesSessionListener;
class SessionListenerHub;
class SessionNotice;

// The session id with the lock that guards changes of it.
struct SessionIdCell {
    os::Mutex lock;
    std::atomic<uint32_t> id{0};
};

// The client side of the one multiplexed session with the services server. Its thread
// connects, sends the opening message, waits for the session info and then loops: it
// collects what the channel producers have after a wake, sends the queued packets, and
// reads and dispatches what arrives. What was sent stays for a while (the resend window),
// so that a session resumed on a new connection loses nothing.
//
// Threads: the session thread does all socket input and output and runs every channel
// handler and producer with the session lock held; the application thread adds and
// removes listeners, handlers and producers and receives the notices; wake is for any
// thread. The session never holds two of its locks at once.
class ServicesSession : public os::WorkerThread {
public:
    // The streams are not owned (null: the thread only waits for its stop); the port is
    // not owned.
    ServicesSession(os::SocketStreams* streams, uint32_t savedSessionId, NoticePort& port);
    ~ServicesSession() override;
    ServicesSession(const ServicesSession&) = delete;
    ServicesSession& operator=(const ServicesSession&) = delete;

    // Any thread: outgoing data is collected only after a wake.
    virtual void wake();
    os::Event& stopEvent() { return WorkerThread::stopEvent(); }
    // When the identity is not filled yet fills it; then writes the two blocks.
    virtual void writeIdentity(os::DataWriter& writer);
    uint32_t sessionId() const { return m_sessionId.id.load(); }
    // Whether a session id is set and equals id.
    bool isCurrentSession(uint32_t id);
    SessionIdCell& sessionIdCell() { return m_sessionId; }
    // Refills the identity on the next opening; restarts a running thread.
    virtual void restart();
    // Whether the session thread runs; false as soon as a stop has returned.
    bool isRunning();

    // What the application sends of itself in the opening message.
    virtual void writeClientId(uint8_t* block) = 0;
    virtual void fillIdentity() = 0;
    virtual void writeVersion(os::DataWriter& writer) = 0;
    virtual void writePlatform(os::DataWriter& writer) = 0;

    virtual void readHeader(os::InputStream& stream, PacketHeader& header);
    virtual void dispatch(PacketInputStream& stream, const PacketHeader& header);
    virtual void readSessionInfo(os::InputStream& stream, SessionInfo& info);
    // The base resumes or resets the queues, becomes ready and keeps the session id.
    virtual void onSessionInfo(const SessionInfo& info);
    // Reads one packet from the connection and dispatches it.
    virtual void readPacket();
    // Sends the queued packets, then trims the resend window.
    virtual void flushSendQueue();
    // Queues what the producers have, channel by channel; whether a packet was queued.
    bool produceOutgoing();

    static void writeHeader(uint8_t channel, os::Vector<uint8_t>& out, uint32_t bodyLength, uint8_t kind,
                            uint8_t subKind, bool withId, uint16_t packetId);

    // Channels 1 to 6; null takes the registration out. Application thread.
    void setChannelHandler(ChannelHandler* handler, uint8_t channel);
    void setChannelProducer(ChannelProducer* producer, uint8_t channel);
    // The first listener starts the session thread; removing the last one asks it to stop.
    void addListener(ServicesSessionListener* listener);
    void removeListener(ServicesSessionListener* listener);
    SessionListenerHub& hub() { return *m_hub; }

    // Waits until no packet waits in the send queue (all written, or dropped by a reset),
    // at most the time-out; true when none does. A caller that saw its producer drained
    // knows its packets have reached the connection then. Any thread but the session's.
    bool waitSendQueueEmpty(uint32_t milliseconds);

    // The text of the last failure that ended a connection. Any thread.
    os::String lastError() const;
    // The permission state last reported to the listeners.
    bool connectionAllowed() const { return m_connectionAllowed.load(); }

    // The state below belongs to the session thread: read it only while the thread does
    // not run, or from a handler or producer.
    bool isReady() const { return m_ready; }
    uint8_t mode() const { return m_mode; }
    bool hasReceivedId() const { return m_hasReceivedId; }
    uint16_t lastReceivedId() const { return m_lastReceivedId; }
    uint16_t nextPacketId() const { return m_nextPacketId; }
    const std::deque<SessionPacketRef>& sendQueue() const { return m_sendQueue; }
    // Newest first.
    const std::deque<SessionPacketRef>& sentQueue() const { return m_sentQueue; }

    // Limits of the session.
    static constexpr uint32_t resendWindowSeconds = 300;
    static constexpr uint32_t resendWindowBytes = 32768;
    static constexpr uint32_t maxPayloadLength = 16u << 20;
    static constexpr uint32_t connectCadenceMs = 1000;
    // After failed connections the wait doubles from the cadence up to this.
    static constexpr uint32_t longestRetryWaitMs = 64000;
    // The wait before the next attempt after failures failed connections in a row.
    static uint32_t retryWait(uint32_t failures);
    static constexpr uint32_t sessionInfoWaitMs = 1000;
    static constexpr uint32_t readyPollMs = 100;
    static constexpr uint32_t defaultSessionInfoTimeoutMs = 30000;
    static constexpr uint32_t openingCapacity = 552;
    static constexpr uint32_t packetCapacity = 1024;

protected:
    void run() override;
    // The session loop of the thread.
    virtual void serve();
    // Seconds since 1970 (UTC); tests replace the clock.
    virtual uint32_t utcNow();

    uint8_t* identityBlock(uint32_t index) { return m_identity + 16 * (index & 1); }
    void setLastError(const os::String& text);
    // Empties both queues, forgets the received id and tells the listeners.
    void resetSession();
    void setSessionId(uint32_t id);
    void setSessionInfoTimeout(uint32_t milliseconds) { m_sessionInfoTimeoutMs = milliseconds; }
    // The id of the next packet; only tests move it (the ids are never reset).
    void startPacketIdsAt(uint16_t id) { m_nextPacketId = id; }
    void queueNotice(os::OwnedPtr<SessionNotice> notice);
    void closeConnection();

private:
    bool connectOnce(bool& previousAllowed);
    void sendOpening();
    void awaitSessionInfo();
    // Waits up to the time for incoming data; with endOnWake also ends when woken.
    bool waitIncoming(uint32_t milliseconds, bool endOnWake);
    // Empties the wake descriptor after the wake event was reset.
    void drainWake();
    void readPayload(os::InputStream& stream, uint32_t length, os::Vector<uint8_t>& payload);
    void trimResendWindow(uint32_t now);
    // Publishes the send queue's length to waitSendQueueEmpty; after every change of it.
    void noteSendQueue();
    // Set while a producer's data is on its way into the send queue: a drained producer
    // then still counts as unsent.
    void noteProducing(bool producing);

    os::SocketStreams* m_streams;
    uint8_t m_identity[32] = {};
    SessionIdCell m_sessionId;
    os::OwnedPtr<SessionListenerHub> m_hub;
    mutable os::Mutex m_errorLock;
    os::String m_lastError;
    os::Mutex m_lock;
    ChannelProducer* m_producers[channelSlots] = {};
    ChannelHandler* m_handlers[channelSlots] = {};
    uint8_t m_mode = 1;
    bool m_ready = false;
    bool m_hasReceivedId = false;
    uint16_t m_lastReceivedId = 0xFFFF;
    uint16_t m_nextPacketId = 0;
    std::deque<SessionPacketRef> m_sendQueue;
    std::deque<SessionPacketRef> m_sentQueue;
    std::mutex m_unsentLock;
    std::condition_variable m_unsentChanged;
    size_t m_unsent = 0;
    bool m_producing = false;
    std::atomic<bool> m_identityFilled{false};
    std::atomic<bool> m_connectionAllowed{false};
    os::Event m_wake{true, false};
    uint32_t m_sessionInfoTimeoutMs = defaultSessionInfoTimeoutMs;
    bool m_attempted = false;
    // Connections that failed in a row (a refused permission is not counted), and whether
    // the user was told of the current run of failures.
    uint32_t m_failedConnections = 0;
    bool m_failureTold = false;
    uint32_t m_lastAttemptTick = 0;
    // Readable while woken, for connections that wait for input and wakes in one poll.
    int m_wakeFd = -1;
};

}
