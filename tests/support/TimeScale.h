#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>

namespace test_support {

// How many times slower than a plain build this run may be: KESTRUN_TIME_SCALE (a whole number
// from 1 to 100) when it is set, else 4 in a sanitizer build and 1 in a plain one, as the
// host takes it. Bounds that a peer or another thread must meet are multiplied by it.
inline int timeScale()
{
    static const int scale = [] {
        if (const char* text = std::getenv("KESTRUN_TIME_SCALE")) {
            char* end = nullptr;
            const long value = std::strtol(text, &end, 10);
            if (end != text && *end == 0 && value >= 1 && value <= 100)
                return int(value);
        }
#ifdef KESTRUN_SANITIZED
        return 4;
#else
        return 1;
#endif
    }();
    return scale;
}

inline uint32_t scaledMs(uint32_t milliseconds)
{
    return milliseconds * uint32_t(timeScale());
}

}  // namespace test_support
