#pragma once

#include <cstdint>

namespace os {

// How the user left the application, recorded by its quit handling.
struct ExitFlags {
    uint8_t exitRequested = 0;
    uint8_t hideActive = 0;

    // The process-wide record, cleared on first use.
    static ExitFlags& instance();
};

}
