#pragma once

// What the screen tests run screens with: a host bridge of a fixed screen size, a clock of
// the test's own for the application's timers, and an application object that hands out
// the fixture's image cache and may refuse the copy of the screen.

#include "gfx/Canvas.h"
#include "os/sys/HostBridge.h"
#include "os/sys/TimerListener.h"
#include "ui/Application.h"
#include "ui/Window.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

class ImageCache;

// The screen size the dispatcher reads, installed for the object's life.
class ScreenSizeBridge : public os::HostBridge {
public:
    ScreenSizeBridge(int32_t width, int32_t height)
        : m_width(width)
        , m_height(height)
    {
        os::HostBridge::install(this);
    }
    ~ScreenSizeBridge() override { os::HostBridge::install(nullptr); }
    // The size the next reading of the host gives (an orientation change reads it).
    void setSize(int32_t width, int32_t height)
    {
        m_width = width;
        m_height = height;
    }
    int32_t screenWidth() override { return m_width; }
    int32_t screenHeight() override { return m_height; }

private:
    int32_t m_width;
    int32_t m_height;
};

// Periodic timers that fire only when the test moves the clock on, in the order of their
// due times, each on the calling thread.
class ManualClock {
public:
    struct Firing {
        uint64_t time;
        int32_t id;
        uint32_t interval;
    };

    int32_t add(uint32_t interval, os::TimerListener* listener)
    {
        interval = std::max<uint32_t>(interval, 10);
        m_timers.push_back(Timer{m_nextId, interval, listener, m_now + interval});
        return m_nextId++;
    }
    void remove(int32_t& id)
    {
        m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(), [&](const Timer& t) { return t.id == id; }),
                       m_timers.end());
        id = -1;
    }
    bool contains(int32_t id) const
    {
        return std::any_of(m_timers.begin(), m_timers.end(), [&](const Timer& t) { return t.id == id; });
    }
    uint32_t intervalOf(int32_t id) const
    {
        for (const Timer& t : m_timers)
            if (t.id == id)
                return t.interval;
        return 0;
    }
    size_t count() const { return m_timers.size(); }
    uint64_t now() const { return m_now; }

    // Fires every tick due up to now + milliseconds; a listener may add and remove timers.
    void advance(uint64_t milliseconds)
    {
        const uint64_t target = m_now + milliseconds;
        for (;;) {
            auto next = std::min_element(m_timers.begin(), m_timers.end(),
                                         [](const Timer& a, const Timer& b) { return a.due < b.due; });
            if (next == m_timers.end() || next->due > target)
                break;
            m_now = next->due;
            next->due += next->interval;
            const int32_t id = next->id;
            os::TimerListener* listener = next->listener;
            firings.push_back(Firing{m_now, id, next->interval});
            listener->onTimer(id);
        }
        m_now = target;
    }

    std::vector<Firing> firings;

private:
    struct Timer {
        int32_t id;
        uint32_t interval;
        os::TimerListener* listener;
        uint64_t due;
    };
    std::vector<Timer> m_timers;
    int32_t m_nextId = 100;
    uint64_t m_now = 0;
};

// The application object of the screen tests. Messages go to onMessageHook; without a hook
// they go to the top window's onMessage.
class ScreenTestApplication : public os::Application {
public:
    explicit ScreenTestApplication(ImageCache* cache)
        : m_cache(cache)
    {
    }

    os::String appName() const override { return os::String(u"Test"); }
    void onOutOfMemory(const os::OutOfMemoryInfo&) override {}
    void checkStorage() override {}
    void terminate(bool) override {}
    void onInit() override {}
    int32_t onExit() override { return 0; }
    int32_t onMessage(int32_t id, uintptr_t payload) override
    {
        if (onMessageHook)
            return onMessageHook(id, payload);
        if (Window* top = topWindow())
            return top->onMessage(id, payload) ? 1 : 0;
        return 0;
    }
    void onLowMemory(const os::OutOfMemoryInfo&) override {}
    void reportStructuredException(const os::ESEH&) override { ++reportedFaults; }
    void reportException(const os::Exception&) override { ++reportedFaults; }
    int32_t addTimer(uint32_t interval, os::TimerListener* listener) override { return clock.add(interval, listener); }
    void removeTimer(int32_t& id) override { clock.remove(id); }
    ImageCache* imageCache() const override { return m_cache; }
    os::Canvas* screenCanvasCopy() const override { return refuseCanvasCopy ? nullptr : os::Application::screenCanvasCopy(); }
    void flushDeferredMessages() override { ++flushes; }
    void requestRedraw(bool immediate) override { immediate ? ++immediateRedraws : ++redraws; }

    // Posts a message that moves the clock on when the loop reaches it.
    void postClockStep(uint64_t milliseconds)
    {
        m_steps.push_back(milliseconds);
        postMessage(clockStepMessage, uintptr_t(m_steps.size() - 1));
    }
    // Runs the clock steps of postClockStep; true for such a message.
    bool runClockStep(int32_t id, uintptr_t payload)
    {
        if (id != clockStepMessage || payload >= m_steps.size())
            return false;
        clock.advance(m_steps[payload]);
        return true;
    }

    static constexpr int32_t clockStepMessage = 900;

    ManualClock clock;
    std::function<int32_t(int32_t, uintptr_t)> onMessageHook;
    bool refuseCanvasCopy = false;
    int flushes = 0;
    int redraws = 0;
    int immediateRedraws = 0;
    int reportedFaults = 0;

private:
    ImageCache* m_cache;
    std::vector<uint64_t> m_steps;
};
