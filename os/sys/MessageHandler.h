#pragma once

#include <cstdint>

namespace os {

// Receiver of the application messages posted under an id handed out by
// os::Application::registerHandler. Runs on the application thread.
class MessageHandler {
public:
    virtual ~MessageHandler() = default;
    virtual int32_t onMessage(int32_t id, uintptr_t payload) = 0;
};

}
