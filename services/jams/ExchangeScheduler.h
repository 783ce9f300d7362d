#pragma once

#include "services/session/ChannelProducer.h"
#include "services/session/ServicesSessionListener.h"

#include "gps/GpsFix.h"
#include "os/core/OwnedPtr.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace session {
class ServicesSession;
}

namespace jams {

// One sampled fix: its UTC seconds, longitude and latitude quantised to 26 bits, HDOP
// (at most 15) and the six network values of the telephony service (-1 or 0 unknown).
struct PositionRecord {
    uint32_t time = 0;
    uint32_t x = 0;
    uint32_t y = 0;
    uint8_t hdop = 0;
    int32_t c[6] = {-1, -1, -1, -1, 0, -1};

    // The record of an accepted fix, with the network values given.
    static PositionRecord of(const GpsFix& fix, const int32_t (&network)[6]);
    // Whether the fix may become a record: time, position, quality and HDOP valid, not
    // simulated, a 3D fix (plain or differential) and HDOP at most 15.
    static bool accepts(const GpsFix& fix);
};

// What the scheduler reads at each tick.
class ExchangeContext {
public:
    virtual ~ExchangeContext() = default;
    // The position processor's current fix; false when there is none.
    virtual bool currentFix(GpsFix& fix) = 0;
    // PositionsExchangeFrequency (seconds, 10 by default).
    virtual int32_t exchangeFrequency() = 0;
    // Whole seconds of the local clock.
    virtual int64_t localSeconds() = 0;
    // False while the user forbids internet use: nothing is collected or sent.
    virtual bool positionsPermitted() = 0;
    // This platform's telephony service knows none of them.
    virtual void networkValues(int32_t (&values)[6])
    {
        const int32_t unknown[6] = {-1, -1, -1, -1, 0, -1};
        for (int i = 0; i < 6; ++i)
            values[i] = unknown[i];
    }
};

// Sends the track the device has driven on channel 3 while the traffic-jam service or the
// friends service wants it: a worker samples the current fix once a second, keeps the
// good ones as position records (an hour at most), and every exchangeFrequency seconds
// the records collected since the last message go out as one delta-coded bit stream.
class ExchangeScheduler : public session::ChannelProducer, public session::ServicesSessionListener {
public:
    static constexpr uint32_t keepSeconds = 3600;
    static constexpr uint32_t tickMilliseconds = 1000;

    // Registers on channel 3 of the session (which may be null for tests of the records).
    ExchangeScheduler(session::ServicesSession* session, ExchangeContext& context);
    ~ExchangeScheduler() override;
    ExchangeScheduler(const ExchangeScheduler&) = delete;
    ExchangeScheduler& operator=(const ExchangeScheduler&) = delete;

    // ORs the flags in; the worker runs while either is set.
    void start(bool jams, bool friends);
    // Clears the flags; with both clear the worker stops (collected records wait).
    void stop(bool jams, bool friends);
    bool isRunning() const;

    // One worker round: samples the fix and, when a message is due, wakes the session.
    void tick();
    size_t collectedCount();

    // The message of the records (oldest first), reduced and delta-coded.
    static std::vector<uint8_t> buildMessage(std::deque<PositionRecord> records);

    bool hasData() override;
    bool produce(os::OutputStream& out, uint8_t& kind, uint8_t& subKind) override;
    void begin() override;
    void end() override;

    void onSessionClosed() override {}
    void onSessionStarted() override {}
    void onConnectionChanged(bool) override {}

private:
    class Worker;
    static void dropOld(std::deque<PositionRecord>& records);

    session::ServicesSession* m_session;
    ExchangeContext& m_context;
    std::atomic<bool> m_jams {false};
    std::atomic<bool> m_friends {false};
    std::deque<PositionRecord> m_collected;
    std::deque<PositionRecord> m_sending;
    std::recursive_mutex m_lock;
    std::mutex m_runLock;
    os::OwnedPtr<Worker> m_worker;
    int64_t m_lastMessage = INT64_MIN / 2;
    bool m_hasNewest = false;
    uint32_t m_newestTime = 0;
    std::atomic<bool> m_dataEvent {false};
};

}
