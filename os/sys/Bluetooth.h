#pragma once

#include <cstdint>

namespace os {

// Bluetooth control, which this platform does not offer.
class Bluetooth {
public:
    // The process-wide object, created on first use.
    static Bluetooth& instance();
    // Deletes the process-wide object (application shut-down).
    static void destroy();

    Bluetooth(const Bluetooth&) = delete;
    Bluetooth& operator=(const Bluetooth&) = delete;

    // Always false on this platform.
    bool isSupported() const { return false; }

private:
    Bluetooth();
    ~Bluetooth();

    uint8_t* m_block;
};

}
