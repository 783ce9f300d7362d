#pragma once

#include "os/sys/Event.h"
#include "os/core/String.h"
#include "os/core/Vector.h"

#include <cstdint>

namespace os {

class HttpResponse;
class WorkerThread;

// Base of the online request tasks: perform runs on a worker thread and its result is
// posted to the application thread as a message. Subclasses call stop in their destructor.
class AsyncRequest {
public:
    AsyncRequest();
    virtual ~AsyncRequest();
    AsyncRequest(const AsyncRequest&) = delete;
    AsyncRequest& operator=(const AsyncRequest&) = delete;

    // Stops a previous run, then runs perform on a new worker; when it returns, posts
    // (messageId, result). Returns once the worker has started.
    bool start(int32_t messageId);
    // Asks the worker to stop and waits until it has finished.
    void stop();

    const String& errorText() const { return m_error; }
    const Vector<uint8_t>& body() const { return m_body; }
    Event& stopEvent() { return m_stopEvent; }

protected:
    // The request itself; the stop event is set when the task should give up.
    virtual int32_t perform(Event& stop) = 0;
    // For status 200 appends the whole body to body() and is true; otherwise the error
    // text becomes the response's and the result is false.
    virtual bool readBody(HttpResponse& response);

    String m_error;
    Vector<uint8_t> m_body;

private:
    class Worker;
    friend class Worker;

    Worker* m_worker = nullptr;
    Event m_stopEvent {true, false};
};

}
