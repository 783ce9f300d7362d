#pragma once

#include <cstdint>

namespace os {

// The application's processor-load meter. This platform cannot measure it: the meter is
// never available and its load is a neutral 50 percent.
class CpuMeter {
public:
    CpuMeter() = default;

    static bool isAvailable() { return false; }
    // Percent.
    uint32_t load() const { return 50; }
};

}
