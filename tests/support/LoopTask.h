#pragma once

// Work for the running application's loop, posted with its call message: a test's step that
// waits there for a page the code under test runs modally.

#include "os/sys/MainThreadTask.h"

#include <functional>
#include <utility>

namespace test_support {

class LoopTask final : public os::MainThreadTask {
public:
    explicit LoopTask(std::function<void()> work)
        : m_work(std::move(work))
    {
    }
    void run() override { m_work(); }

private:
    std::function<void()> m_work;
};

}  // namespace test_support
