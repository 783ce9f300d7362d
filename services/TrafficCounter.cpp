/*
 * Keeps four atomic byte counters, two for the current period and two running totals that start
 * from settings. Counting traffic changes the counters alone; the settings follow only when a
 * total is reset or one of the store methods runs.
 */
#include "services/TrafficCounter.h"

#include "ui/settings/ScalarSettings.h"

#include "os/core/Exception.h"

TrafficCounter::TrafficCounter(U64Setting* inbound, U64Setting* outbound)
    : m_inbound(inbound)
    , m_outbound(outbound)
{
    try {
        const uint64_t in = m_inbound ? m_inbound->get() : 0;
        const uint64_t out = m_outbound ? m_outbound->get() : 0;
        m_counters[totalInbound] = in;
        m_counters[totalOutbound] = out;
    } catch (const os::Exception&) {
        m_counters[totalInbound] = 0;
        m_counters[totalOutbound] = 0;
    }
}

TrafficCounter::~TrafficCounter() = default;

void TrafficCounter::add(uint64_t received, uint64_t sent)
{
    // Each addition is atomic by itself, but the four are not one step: a reader on another thread
    // may see the current count raised before the total.
    m_counters[currentInbound] += received;
    m_counters[totalInbound] += received;
    m_counters[currentOutbound] += sent;
    m_counters[totalOutbound] += sent;
}

uint64_t TrafficCounter::value(uint32_t index) const { return index < 4 ? m_counters[index].load() : 0; }

void TrafficCounter::reset(uint32_t index)
{
    if (index >= 4)
        return;
    m_counters[index] = 0;
    if (index == totalInbound && m_inbound)
        m_inbound->set(0);
    else if (index == totalOutbound && m_outbound)
        m_outbound->set(0);
}

void TrafficCounter::storeTotals()
{
    if (m_inbound)
        m_inbound->set(m_counters[totalInbound].load());
    if (m_outbound)
        m_outbound->set(m_counters[totalOutbound].load());
}

bool TrafficCounter::storeChangedTotals()
{
    bool stored = false;
    // Loaded once, so that the value compared is also the value written while other threads go on
    // adding.
    const uint64_t in = m_counters[totalInbound].load();
    if (m_inbound && m_inbound->get() != in) {
        m_inbound->set(in);
        stored = true;
    }
    const uint64_t out = m_counters[totalOutbound].load();
    if (m_outbound && m_outbound->get() != out) {
        m_outbound->set(out);
        stored = true;
    }
    return stored;
}
