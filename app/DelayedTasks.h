#pragma once

#include "os/sys/TimerListener.h"

#include <cstdint>
#include <functional>
#include <map>

namespace os {
class Application;
}

// Tasks run once on the application thread after their delay, each on a timer of its own.
// The timers still pending are removed by cancelAll and when the object goes.
class DelayedTasks final : public os::TimerListener {
public:
    explicit DelayedTasks(os::Application& application);
    ~DelayedTasks() override;
    DelayedTasks(const DelayedTasks&) = delete;
    DelayedTasks& operator=(const DelayedTasks&) = delete;

    void runLater(uint32_t milliseconds, std::function<void()> task);
    void cancelAll();

    void onTimer(int32_t timerId) override;

private:
    os::Application& m_application;
    std::map<int32_t, std::function<void()>> m_tasks;
};
