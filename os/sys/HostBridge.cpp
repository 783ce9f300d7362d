/*
 * Publishes the bridge through an atomic pointer; the release store and acquire load let other
 * threads see it fully built.
 */
#include "os/sys/HostBridge.h"

#include <atomic>

namespace os {

namespace {

HostBridge g_withoutServices;
std::atomic<HostBridge*> g_installed{nullptr};

}

HostBridge& HostBridge::current()
{
    HostBridge* bridge = g_installed.load(std::memory_order_acquire);
    return bridge ? *bridge : g_withoutServices;
}

void HostBridge::install(HostBridge* bridge)
{
    g_installed.store(bridge, std::memory_order_release);
}

}  // namespace os
