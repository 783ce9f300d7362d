/*
 * Runs one worker thread that executes serve until the shared stop event is set. start creates the
 * worker, and stop ends and deletes it; the session id lives outside the worker, so a restart
 * keeps it.
 */
#include "services/ServicesSession.h"

#include "os/sys/ScopedLock.h"
#include "os/core/Types.h"
#include "os/sys/WorkerThread.h"

class ServicesSession::Worker : public os::WorkerThread {
public:
    explicit Worker(ServicesSession& session)
        : WorkerThread(&session.m_stopEvent)
        , m_session(session)
    {
    }
    ~Worker() override { stop(); }

protected:
    void run() override { m_session.serve(stopEvent()); }

private:
    ServicesSession& m_session;
};

ServicesSession::ServicesSession(os::SocketStreams* streams, int32_t initialSessionId)
    : m_streams(streams)
    , m_sessionId(initialSessionId)
{
}

ServicesSession::~ServicesSession()
{
    // The derived part is already destroyed here, so a derived class whose serve uses its own
    // members has to call stop in its own destructor.
    stop();
}

void ServicesSession::onSessionInfo(const ServicesSessionInfo& info)
{
    os::ScopedLock lock(m_idLock);
    m_sessionId = info.sessionId;
}

bool ServicesSession::isCurrentSession(int32_t id)
{
    os::ScopedLock lock(m_idLock);
    int32_t current = m_sessionId.load();
    return current != 0 && id == current;
}

bool ServicesSession::start()
{
    if (m_worker)
        return true;
    // A stop event left set would end the new worker's wait at once.
    m_stopEvent.reset();
    m_worker = new Worker(*this);
    return m_worker->startAndWait(false);
}

void ServicesSession::stop()
{
    if (!m_worker)
        return;
    // Makes a restart that is called during the stop return without doing anything.
    m_stopping = true;
    m_worker->stop();
    delete m_worker;
    m_worker = nullptr;
    m_stopping = false;
}

void ServicesSession::restart()
{
    if (!m_worker || m_stopping)
        return;
    stop();
    start();
}

bool ServicesSession::isRunning() const
{
    return m_worker != nullptr;
}

void ServicesSession::serve(os::Event& stop)
{
    stop.wait(os::infinite);
}
