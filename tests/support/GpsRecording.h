/*
 * Stands in for the parts around the position hub, so that a test can drive them and look at what
 * happened. RecordingListener keeps every call in order under a lock and then runs an optional
 * callback, which lets one thread deliver while another waits or reads. ScriptedSource counts how
 * it is started and stopped, and FixedProvider hands it out. CountingPort holds the wake-ups back
 * until the test calls deliver, so the test decides when the handler runs.
 */
#pragma once

#include "gps/GpsFix.h"
#include "gps/GpsHub.h"
#include "gps/GpsListener.h"
#include "gps/GpsSource.h"
#include "support/Text.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Test doubles of the position road: a listener that records every call, a source that
// posts what the test tells it, and a message port that counts the hub's wake-ups.
namespace gpstest {

// Only the field that belongs to the kind is filled; the others keep their defaults.
struct RecordedCall {
    char kind;  // 's' status, 'p' position, 'n' satellites
    std::string status;
    GpsFix fix;
    uint32_t satellites = 0;
};

class RecordingListener : public GpsListener {
public:
    explicit RecordingListener(std::string name = "listener")
        : name(std::move(name))
    {
    }
    void statusChanged(const os::String& text) override
    {
        // Recorded before the callback and with the lock released again, so the callback may call
        // positions or kinds. A thread in waitFor can therefore wake before the callback has
        // finished.
        record({'s', utf8(text), GpsFix(), 0});
        if (onStatus)
            onStatus(utf8(text));
    }
    void positionChanged(const GpsFix& fix) override
    {
        record({'p', std::string(), fix, 0});
        if (onPosition)
            onPosition(fix);
    }
    void satellitesChanged(const GpsSatellite*, uint32_t count) override { record({'n', std::string(), GpsFix(), count}); }

    std::vector<GpsFix> positions() const
    {
        std::lock_guard guard(m_lock);
        std::vector<GpsFix> out;
        for (const RecordedCall& c : calls)
            if (c.kind == 'p')
                out.push_back(c.fix);
        return out;
    }
    // One letter per call in order: a status and then two positions give "spp".
    std::string kinds() const
    {
        std::lock_guard guard(m_lock);
        std::string out;
        for (const RecordedCall& c : calls)
            out += c.kind;
        return out;
    }
    // Waits until a call satisfies the test (the calls so far included).
    void waitFor(const std::function<bool(const std::vector<RecordedCall>&)>& done)
    {
        // There is no time limit, so a call that never comes hangs the test. The test function
        // runs with the lock held: it must look at its argument and not call positions or kinds,
        // which would lock again.
        std::unique_lock guard(m_lock);
        m_changed.wait(guard, [&] { return done(calls); });
    }

    std::string name;
    std::vector<RecordedCall> calls;
    std::function<void(const GpsFix&)> onPosition;
    std::function<void(const std::string&)> onStatus;

private:
    void record(const RecordedCall& call)
    {
        {
            std::lock_guard guard(m_lock);
            calls.push_back(call);
        }
        m_changed.notify_all();
    }
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
};

class ScriptedSource : public GpsSource {
public:
    // isReceiver decides both answers: a receiver is not virtual and has search weight 1, any
    // other source is virtual with weight 0.
    explicit ScriptedSource(std::u16string sourceName, bool isReceiver = true)
        : m_name(std::move(sourceName))
        , m_receiver(isReceiver)
    {
    }
    os::String name() override { return os::String(m_name.c_str()); }
    bool isVirtual() override { return !m_receiver; }
    uint32_t searchWeight() override { return m_receiver ? 1 : 0; }
    void start(GpsHub* hub) override
    {
        ++starts;
        GpsSource::start(hub);
    }
    void stop() override
    {
        ++stops;
        GpsSource::stop();
    }
    bool init() override
    {
        ++inits;
        return true;
    }
    bool deinit() override
    {
        ++deinits;
        return true;
    }
    int starts = 0;
    int stops = 0;
    int inits = 0;
    int deinits = 0;

private:
    std::u16string m_name;
    bool m_receiver;
};

// Keeps a reference, so the source must outlive the provider.
class FixedProvider : public GpsSourceProvider {
public:
    explicit FixedProvider(GpsSource& source)
        : m_source(source)
    {
    }
    GpsSource* source() override { return &m_source; }

private:
    GpsSource& m_source;
};

// Counts the wake-ups; the test plays the application thread by calling deliver.
class CountingPort : public GpsHub::MessagePort {
public:
    // Holds a single handler: a second registration replaces the first and gets the same id.
    int32_t registerHandler(os::MessageHandler* handler) override
    {
        m_handler = handler;
        return -32;
    }
    void unregisterHandler(int32_t& id) override
    {
        m_handler = nullptr;
        id = 0;
    }
    void postMessage(int32_t id, uintptr_t) override
    {
        std::lock_guard guard(m_lock);
        posted.push_back(id);
    }
    // Runs the handler once per posted message, as the application thread would.
    void deliver()
    {
        // Swapping the list out lets the handler post without a deadlock. What it posts stays for
        // the next deliver: with three messages waiting and one posted meanwhile, three run and
        // pendingMessages answers 1.
        std::vector<int32_t> ids;
        {
            std::lock_guard guard(m_lock);
            ids.swap(posted);
        }
        for (int32_t id : ids)
            if (m_handler)
                m_handler->onMessage(id, 0);
    }
    size_t pendingMessages()
    {
        std::lock_guard guard(m_lock);
        return posted.size();
    }
    std::vector<int32_t> posted;

private:
    std::mutex m_lock;
    os::MessageHandler* m_handler = nullptr;
};

// The default speed of 36 km/h is 10 m/s. Every fix carries the same time, so a test that needs a
// sequence must set the time itself.
inline GpsFix positionFix(float longitude, float latitude, float speedKmh = 36.0f)
{
    GpsFix fix(GpsFix::TimeValid | GpsFix::PositionValid | GpsFix::SpeedValid);
    fix.longitude = longitude;
    fix.latitude = latitude;
    fix.speed = speedKmh;
    fix.time = os::DateTime(2024, 5, 1, 10, 0, 0, 0, true);
    return fix;
}

}
