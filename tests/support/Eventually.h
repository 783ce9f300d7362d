#pragma once

#include <chrono>
#include <thread>

namespace test_support {

// The bound on waiting for a state that another thread or process brings about. It only
// ends a test that would otherwise hang, so it allows for sanitizer builds on a busy machine.
#ifdef KESTRUN_SANITIZED
constexpr std::chrono::seconds waitLimit{120};
#else
constexpr std::chrono::seconds waitLimit{30};
#endif

// Polls the condition until it holds (true) or the bound has passed (false). A test waits
// for the state itself: a fixed sleep fails on a loaded machine, and a wait for a value to
// change from one read after the other side started may never see the change.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = waitLimit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace test_support
