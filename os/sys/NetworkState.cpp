/*
 * Puts a process-wide veto in front of the host's report of the connection. Both queries pass
 * through isConnected, so once forbid has set the flag they report no connection without asking
 * the host.
 */
#include "os/sys/NetworkState.h"

#include "os/sys/HostBridge.h"

namespace os {

namespace {

// Created on first use by the application thread; no lock.
NetworkState* theNetworkState = nullptr;

}

NetworkState& NetworkState::instance()
{
    if (!theNetworkState)
        theNetworkState = new NetworkState;
    return *theNetworkState;
}

void NetworkState::destroy()
{
    delete theNetworkState;
    theNetworkState = nullptr;
}

NetworkState::NetworkState()
    : m_record(new Record{false})
{
}

NetworkState::~NetworkState()
{
    delete m_record;
}

bool NetworkState::isConnected() const
{
    if (m_record->forbidden.load(std::memory_order_relaxed))
        return false;
    return HostBridge::current().isNetworkConnected();
}

bool NetworkState::forbid()
{
    m_record->forbidden.store(true, std::memory_order_relaxed);
    return true;
}

uint32_t NetworkState::connectionKind() const
{
    // Asking through isConnected makes the veto count here too.
    if (!isConnected())
        return 0;
    return HostBridge::current().isNetworkCellular() ? 1 : 2;
}

}
