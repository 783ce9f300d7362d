/*
 * Each result comes from two tick readings and a running flag: start sets both readings alike,
 * stop replaces the second, and elapsed puts the current tick in its place while running.
 */
#include "os/sys/Stopwatch.h"

#include "os/sys/TickCount.h"

namespace os {

Stopwatch::Stopwatch(bool startNow)
{
    if (startNow)
        start();
}

void Stopwatch::start()
{
    m_running = true;
    m_start = m_stop = tickCount();
}

uint32_t Stopwatch::stop()
{
    if (!m_running)
        return 0;
    m_running = false;
    m_stop = tickCount();
    return m_stop - m_start;
}

uint32_t Stopwatch::elapsed() const
{
    // Unsigned subtraction: from 0xFFFFFFF0 to 0x10 gives 32.
    return (m_running ? tickCount() : m_stop) - m_start;
}

uint32_t Stopwatch::stopAndReset()
{
    const uint32_t stopped = stop();
    m_start = m_stop = 0;
    return stopped;
}

ScopedTimer::ScopedTimer(int32_t* result)
    : m_result(result)
    , m_start(tickCount())
{
}

ScopedTimer::~ScopedTimer()
{
    if (m_result)
        *m_result = static_cast<int32_t>(tickCount() - m_start);
}

}
