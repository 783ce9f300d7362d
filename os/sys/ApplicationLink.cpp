/*
 * Keeps the installed link in one atomic pointer, so threads can look it up without a lock.
 */
#include "os/sys/ApplicationLink.h"

#include <atomic>

namespace os {

namespace {

std::atomic<ApplicationLink*> g_link{nullptr};

}

ApplicationLink* ApplicationLink::current()
{
    return g_link.load(std::memory_order_acquire);
}

void ApplicationLink::install(ApplicationLink* link)
{
    g_link.store(link, std::memory_order_release);
}

void ApplicationLink::withdraw(ApplicationLink* link)
{
    // Compares and clears in one step, so a link installed in the meantime stays.
    g_link.compare_exchange_strong(link, nullptr, std::memory_order_acq_rel);
}

void requestRedraw(bool immediate)
{
    if (ApplicationLink* link = ApplicationLink::current())
        link->requestRedraw(immediate);
}

}  // namespace os
