/*
 * Forwards the keep-awake switch to the host through one shared object, published without a lock.
 */
#include "os/sys/PowerManager.h"

#include "os/sys/HostBridge.h"

#include <atomic>

namespace os {

namespace {

std::atomic<PowerManager*> theInstance{nullptr};

}

PowerManager* PowerManager::instance()
{
    PowerManager* current = theInstance.load();
    if (current)
        return current;
    auto* created = new PowerManager();
    if (theInstance.compare_exchange_strong(current, created))
        return created;
    // Another thread was first.
    delete created;
    // The failed exchange has stored the winner's pointer in current, so this is not the null read
    // above.
    return current;
}

void PowerManager::release()
{
    delete theInstance.exchange(nullptr);
}

PowerManager::~PowerManager() = default;

void PowerManager::setKeepAwake(uint8_t flag)
{
    HostBridge::current().keepAwake(flag != 0);
}

}
