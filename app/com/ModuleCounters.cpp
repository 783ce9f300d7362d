/*
 * Keeps two module-wide atomic counts: ComObject's constructor and destructor move the object
 * count, ClassFactory::LockServer the lock count, and both must be zero for unloading.
 */
#include "app/com/ModuleCounters.h"

#include <atomic>

namespace {

std::atomic<int32_t> g_objects{0};
std::atomic<int32_t> g_locks{0};

}

void ModuleCounters::objectCreated()
{
    ++g_objects;
}

void ModuleCounters::objectDestroyed()
{
    --g_objects;
}

void ModuleCounters::lock()
{
    ++g_locks;
}

void ModuleCounters::unlock()
{
    --g_locks;
}

int32_t ModuleCounters::objects()
{
    return g_objects.load();
}

int32_t ModuleCounters::locks()
{
    return g_locks.load();
}

bool ModuleCounters::canUnload()
{
    return g_objects.load() == 0 && g_locks.load() == 0;
}
