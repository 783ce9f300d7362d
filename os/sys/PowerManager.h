#pragma once

#include <cstdint>

namespace os {

// Keeps the device and its backlight awake through the host's power service.
class PowerManager {
public:
    // The process-wide object, allocated on first use.
    static PowerManager* instance();
    // Deletes the object; the next instance() makes a new one.
    static void release();

    virtual ~PowerManager();

    void setKeepAwake(uint8_t flag);

private:
    PowerManager() = default;
};

}
