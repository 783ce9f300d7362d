#pragma once

#include <cstdint>

// The library's counts of live objects and of class-factory locks, which decide whether
// the host may unload it. Changed atomically from any thread.
class ModuleCounters {
public:
    static void objectCreated();
    static void objectDestroyed();
    static void lock();
    static void unlock();

    static int32_t objects();
    static int32_t locks();
    // No live object and no lock.
    static bool canUnload();
};
