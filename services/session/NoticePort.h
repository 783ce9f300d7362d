#pragma once

#include <cstdint>

namespace os {
class MessageHandler;
}

namespace session {

// Where the session's notices cross to the application thread: a registered message id
// and messages posted under it. The application's message queue in the program; tests
// pump their own.
class NoticePort {
public:
    virtual ~NoticePort() = default;
    // On the application thread.
    virtual int32_t registerHandler(os::MessageHandler* handler) = 0;
    virtual void unregisterHandler(int32_t& id) = 0;
    // From any thread; returns at once.
    virtual void postMessage(int32_t id, uintptr_t payload) = 0;
};

// The notice port over the application object of the process; without one, nothing is
// registered and messages are dropped.
class ApplicationNoticePort : public NoticePort {
public:
    int32_t registerHandler(os::MessageHandler* handler) override;
    void unregisterHandler(int32_t& id) override;
    void postMessage(int32_t id, uintptr_t payload) override;
};

}
