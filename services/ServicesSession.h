#pragma once

#include "os/sys/Event.h"
#include "os/sys/Mutex.h"

#include <atomic>
#include <cstdint>

namespace os {
class DataWriter;
class SocketStreams;
class WorkerThread;
}

// What the server tells a client about its session.
struct ServicesSessionInfo {
    int32_t sessionId = 0;
};

// The client's one session with the services server over the process-wide socket streams.
// It runs its own worker thread; the session id survives reconnections.
class ServicesSession {
public:
    // The streams are not owned; initialSessionId 0 means none.
    ServicesSession(os::SocketStreams* streams, int32_t initialSessionId);
    virtual ~ServicesSession();
    ServicesSession(const ServicesSession&) = delete;
    ServicesSession& operator=(const ServicesSession&) = delete;

    // What identifies this client in the session's opening message.
    virtual void writeVersion(os::DataWriter& writer) = 0;
    virtual void writePlatform(os::DataWriter& writer) = 0;
    // Takes the server's session information; the base keeps its session id.
    virtual void onSessionInfo(const ServicesSessionInfo& info);

    int32_t sessionId() const { return m_sessionId.load(); }
    // False while there is no session id; else whether id is the current one.
    bool isCurrentSession(int32_t id);

    // The worker: start runs it, stop ends it and waits; restart does both when it runs.
    bool start();
    void stop();
    void restart();
    bool isRunning() const;
    os::Event& stopEvent() { return m_stopEvent; }
    os::SocketStreams* streams() const { return m_streams; }

protected:
    // The session's work on the worker thread, until the stop event is set. The base only
    // waits for it.
    virtual void serve(os::Event& stop);

private:
    class Worker;
    friend class Worker;

    os::SocketStreams* m_streams;
    os::Mutex m_idLock;
    std::atomic<int32_t> m_sessionId;
    os::Event m_stopEvent {true, false};
    Worker* m_worker = nullptr;
    std::atomic<bool> m_stopping{false};
};
