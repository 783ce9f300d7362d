#pragma once

// Doubles around the services session: an in-memory connection, a notice port that the
// test pumps as the application thread, a recording listener, handler and producer, and a
// session with a fixed identity and a clock the test sets.

#include "os/io/ByteBufferOutputStream.h"
#include "os/io/DataWriter.h"
#include "os/io/OutputStream.h"
#include "os/net/SecureConnection.h"
#include "os/sys/MessageHandler.h"
#include "services/ShortUtf8.h"
#include "services/session/ChannelHandler.h"
#include "services/session/ChannelProducer.h"
#include "services/session/NoticePort.h"
#include "services/session/PacketInputStream.h"
#include "services/session/ServicesSession.h"
#include "services/session/ServicesSessionListener.h"
#include "services/session/SessionListenerHub.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sessiontest {

// A connection whose input is a byte string given by the test; what is written is kept.
class MemoryConnection : public os::SecureConnection {
public:
    std::string input;
    size_t position = 0;
    std::string output;
    int closes = 0;

    int32_t read(void* buffer, int32_t count) override
    {
        size_t n = std::min(size_t(count), input.size() - position);
        std::memcpy(buffer, input.data() + position, n);
        position += n;
        return int32_t(n);
    }
    int32_t write(const void* buffer, int32_t count) override
    {
        output.append(static_cast<const char*>(buffer), size_t(count));
        return count;
    }
    int32_t flush() override { return 0; }
    bool connect(os::Event*, int32_t* code) override
    {
        if (code)
            *code = 0;
        return true;
    }
    void close() override { ++closes; }
    bool waitReadable(uint32_t) override { return position < input.size(); }
    os::String errorText() override { return os::String(); }
};

// Registers one handler and keeps the posted messages for the test to deliver.
class PumpedPort : public session::NoticePort {
public:
    // Ids from -32 down, one per registered handler, as the application gives them.
    int32_t registerHandler(os::MessageHandler* handler) override
    {
        const int32_t id = m_nextId--;
        m_handlers[id] = handler;
        return id;
    }
    void unregisterHandler(int32_t& id) override
    {
        m_handlers.erase(id);
        id = 0;
    }
    void postMessage(int32_t id, uintptr_t payload) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_posted.push_back({id, payload});
        m_changed.notify_all();
    }
    // Delivers what was posted, as the application thread would.
    size_t pump()
    {
        std::deque<std::pair<int32_t, uintptr_t>> posted;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            posted.swap(m_posted);
        }
        for (auto& message : posted) {
            auto handler = m_handlers.find(message.first);
            if (handler != m_handlers.end())
                handler->second->onMessage(message.first, message.second);
        }
        return posted.size();
    }
    // Pumps until the condition holds (bounded); the condition is looked at whenever a
    // message came and at least every 50 ms.
    bool pumpUntil(const std::function<bool()>& condition, int timeoutMs = 60000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            pump();
            if (condition())
                return true;
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                return false;
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(50)),
                                 [&] { return !m_posted.empty(); });
        }
    }
    size_t waiting()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_posted.size();
    }

private:
    // Application thread only, as the registrations are.
    std::map<int32_t, os::MessageHandler*> m_handlers;
    int32_t m_nextId = -32;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::pair<int32_t, uintptr_t>> m_posted;
};

// The notices in order of delivery: "closed", "started", "allowed", "refused".
class RecordingListener : public session::ServicesSessionListener {
public:
    std::vector<std::string> notices;
    void onSessionClosed() override { notices.push_back("closed"); }
    void onSessionStarted() override { notices.push_back("started"); }
    void onConnectionChanged(bool allowed) override { notices.push_back(allowed ? "allowed" : "refused"); }
    size_t count(const std::string& notice) const { return size_t(std::count(notices.begin(), notices.end(), notice)); }
};

// Keeps every packet's kind, sub-kind and payload; may throw what the test says.
class RecordingHandler : public session::ChannelHandler {
public:
    struct Packet {
        uint8_t kind;
        uint8_t subKind;
        std::string payload;
    };
    std::function<void(session::PacketInputStream&, uint32_t)> action;

    void onPacket(session::PacketInputStream& stream, uint8_t kind, uint8_t subKind, uint32_t length) override
    {
        if (action) {
            action(stream, length);
            return;
        }
        std::string payload(length, '\0');
        if (length)
            stream.read(payload.data(), length);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_packets.push_back({kind, subKind, payload});
        m_changed.notify_all();
    }
    std::vector<Packet> packets()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_packets;
    }
    bool waitFor(size_t count, int timeoutMs = 60000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_packets.size() >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Packet> m_packets;
};

// Hands out the payloads queued by the test, one packet each.
class QueueProducer : public session::ChannelProducer {
public:
    uint8_t kind = 0;
    uint8_t subKind = 0;

    void queue(const std::string& payload)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_payloads.push_back(payload);
    }
    bool hasData() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return !m_payloads.empty();
    }
    bool produce(os::OutputStream& out, uint8_t& kindOut, uint8_t& subKindOut) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_payloads.empty())
            return false;
        const std::string payload = m_payloads.front();
        m_payloads.pop_front();
        if (!payload.empty())
            out.write(payload.data(), uint32_t(payload.size()));
        kindOut = kind;
        subKindOut = subKind;
        return true;
    }
    void begin() override {}
    void end() override {}

private:
    std::mutex m_mutex;
    std::deque<std::string> m_payloads;
};

// A session with identity blocks of 0x11 and 0x22, the application's version and
// platform texts, and a clock the test sets (0: the system clock).
class TestSession : public session::ServicesSession {
public:
    TestSession(os::SocketStreams* streams, uint32_t savedId, session::NoticePort& port)
        : ServicesSession(streams, savedId, port)
    {
    }
    ~TestSession() override { stop(); }

    uint32_t clock = 0;
    int identityFills = 0;

    void fillIdentity() override
    {
        ++identityFills;
        writeClientId(identityBlock(0));
        std::memset(identityBlock(1), 0x22, 16);
    }
    void writeClientId(uint8_t* block) override { std::memset(block, 0x11, 16); }
    void writeVersion(os::DataWriter& writer) override
    {
        const uint8_t length = 9;
        writer.write(&length, 1);
        writer.write("7.5.0.603", 9);
    }
    void writePlatform(os::DataWriter& writer) override { writeShortUtf8(writer, os::String(u"Windows Phone 7")); }

    using ServicesSession::setSessionInfoTimeout;
    using ServicesSession::startPacketIdsAt;

protected:
    uint32_t utcNow() override { return clock ? clock : ServicesSession::utcNow(); }
};

// What the write function writes through a data writer.
inline std::string writtenBytes(const std::function<void(os::DataWriter&)>& write)
{
    os::ByteBufferOutputStream out(64);
    os::DataWriter writer(out);
    write(writer);
    os::Vector<uint8_t> bytes;
    out.takeBytes(bytes);
    return std::string(bytes.begin(), bytes.end());
}

// The bytes of one packet as the server frames it.
inline std::string serverPacket(uint8_t channel, uint8_t kind, uint8_t subKind, const std::string& payload, int id = -1,
                                int flags = -1)
{
    const bool withId = id >= 0;
    const uint8_t f = flags >= 0 ? uint8_t(flags) : uint8_t(withId ? 4 : 0);
    const uint32_t length = uint32_t(payload.size()) + (f == 4 ? 2 : 0);
    std::string out;
    out += char(1);
    out += char(channel);
    out += char(subKind);
    out += char(kind);
    out += char(f);
    for (int i = 0; i < 4; ++i)
        out += char(length >> (8 * i));
    if (f == 4) {
        out += char(id & 0xFF);
        out += char((id >> 8) & 0xFF);
    }
    return out + payload;
}

inline std::string le32(uint32_t value)
{
    std::string out;
    for (int i = 0; i < 4; ++i)
        out += char(value >> (8 * i));
    return out;
}

inline std::string le16(uint32_t value)
{
    return std::string{char(value & 0xFF), char((value >> 8) & 0xFF)};
}

// The session info payload: u32 0, type, id, and the packet id with type 2.
inline std::string sessionInfo(uint8_t type, uint32_t id, int packetId = -1)
{
    std::string out = le32(0) + char(type) + le32(id);
    if (packetId >= 0)
        out += le16(uint32_t(packetId));
    return out;
}

}
