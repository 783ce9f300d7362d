/*
 * Runs perform on a worker thread and posts its result as a message. start and stop manage the
 * single worker, and readBody gathers a response's bytes into m_body.
 */
#include "os/net/AsyncRequest.h"

#include "os/sys/ApplicationLink.h"
#include "os/net/HttpResponse.h"
#include "os/sys/WorkerThread.h"

namespace os {

class AsyncRequest::Worker : public WorkerThread {
public:
    Worker(AsyncRequest& owner, int32_t messageId)
        : WorkerThread(&owner.m_stopEvent)
        , m_owner(owner)
        , m_messageId(messageId)
    {
    }

    // Stops the thread while the members that run uses still exist.
    ~Worker() override { stop(); }

protected:
    void run() override
    {
        int32_t result = m_owner.perform(stopEvent());
        // Without a current application the result is dropped. Widening through intptr_t keeps the
        // sign of a negative result.
        if (ApplicationLink* application = ApplicationLink::current())
            application->postMessage(m_messageId, uintptr_t(intptr_t(result)));
    }

private:
    AsyncRequest& m_owner;
    int32_t m_messageId;
};

AsyncRequest::AsyncRequest() = default;

AsyncRequest::~AsyncRequest()
{
    stop();
}

void AsyncRequest::stop()
{
    if (!m_worker)
        return;
    m_worker->stop();
    delete m_worker;
    m_worker = nullptr;
}

bool AsyncRequest::start(int32_t messageId)
{
    stop();
    // Reset only after the earlier worker is gone, since it watches the same event.
    m_stopEvent.reset();
    m_worker = new Worker(*this, messageId);
    return m_worker->startAndWait(false, 0.5f);
}

bool AsyncRequest::readBody(HttpResponse& response)
{
    if (response.statusCode() != 200) {
        m_error = response.errorText();
        return false;
    }
    uint8_t block[4096];
    while (!response.isEOF()) {
        uint32_t got = response.read(block, sizeof(block));
        // A read of nothing ends the loop even before isEOF reports the end, which keeps it from
        // spinning.
        if (got == 0)
            break;
        m_body.append(block, got);
    }
    return true;
}

}
