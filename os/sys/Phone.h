#pragma once

#include "os/core/String.h"

#include <cstdint>

namespace os {

// Telephone calls and text messages through the host.
class Phone {
public:
    // The process-wide object, created on first use.
    static Phone& instance();
    // Deletes the process-wide object (application shut-down).
    static void destroy();

    Phone(const Phone&) = delete;
    Phone& operator=(const Phone&) = delete;

    // The digits of number in their order, and a '+' only as the first character kept.
    static String filterNumber(const String& number);
    void call(const String& number);
    // Whether the host's phone took the message.
    bool sendText(const String& number, const String& text);
    // Always false on this platform.
    bool isAvailable() const { return false; }
    // Whether the phone is roaming, as the host tells (never, without a host service).
    bool isRoaming() const;

private:
    struct Record {
        uint8_t unused;
    };

    Phone();
    ~Phone();

    Record* m_record;
};

}
