#pragma once

#include "os/core/OwnedPtr.h"
#include "os/sys/MessageHandler.h"
#include "os/core/Mutex.h"
#include "os/core/String.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace session {

class NoticePort;
class ServicesSessionListener;
class SessionNotice;

// The session's listeners and the notices on their way to them. Any thread queues a
// notice; the application thread delivers it, one posted message per notice.
class SessionListenerHub : public os::MessageHandler {
public:
    // The port is not owned; its handler id is taken now and given back by the destructor.
    explicit SessionListenerHub(NoticePort& port);
    ~SessionListenerHub() override;
    SessionListenerHub(const SessionListenerHub&) = delete;
    SessionListenerHub& operator=(const SessionListenerHub&) = delete;

    // Duplicates are kept; removing takes out one registration. Both return whether the
    // hub had a listener before.
    bool addListener(ServicesSessionListener* listener);
    // Whether a listener is left afterwards.
    bool removeListener(ServicesSessionListener* listener);
    bool hasListeners() const;

    // Without a listener the notice is dropped at once; otherwise it is queued and one
    // message is posted for it.
    void queueNotice(os::OwnedPtr<SessionNotice> notice);
    // The application-message handler: hands the oldest notice to every listener
    // registered now, in order of registration.
    void deliver(int32_t id, uintptr_t payload);
    int32_t onMessage(int32_t id, uintptr_t payload) override;

    // Where a failure the user must hear of goes (the message box, say), on the application
    // thread; failures are dropped while none is set. Set it before the session runs.
    using FailureReporter = std::function<void(const os::String&)>;
    void setFailureReporter(FailureReporter reporter) { m_failureReporter = std::move(reporter); }
    // Any thread: hands the text to the reporter on the application thread.
    void reportFailure(const os::String& text);

    int32_t messageId() const { return m_messageId; }
    uint32_t queuedNotices() const;

private:
    NoticePort& m_port;
    int32_t m_messageId;
    mutable os::Mutex m_listenersLock;
    std::vector<ServicesSessionListener*> m_listeners;
    bool m_hasListeners = false;
    mutable os::Mutex m_noticeLock;
    std::deque<os::OwnedPtr<SessionNotice>> m_notices;
    std::deque<os::String> m_failures;
    FailureReporter m_failureReporter;
};

}
