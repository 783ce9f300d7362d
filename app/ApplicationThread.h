#pragma once

#include "os/core/String.h"
#include "os/sys/Thread.h"
#include "os/core/Vector.h"

#include <cstdint>

// Start-up, main loop and exit of the program, on the application thread. Returns 0.
int32_t applicationMain(const os::String& commandLine, const os::Vector<os::String>& arguments);

// The program's own thread. Its body runs applicationMain with an empty command line and
// then ends the process with exit code 3 (through os::Application's exit step).
class ApplicationThread : public os::Thread {
public:
    // The process-wide thread object, built when the library is loaded.
    static ApplicationThread& instance();

    // Inherited: start(priority) refuses while the thread runs.

protected:
    void threadMain() override;
};
