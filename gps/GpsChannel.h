#pragma once

#include "gps/GpsFix.h"
#include "os/core/String.h"
#include "os/core/Vector.h"

#include <cstdint>

class GpsListener;
class GpsSource;

// The subscriptions of one source name, and what its source reported and the listeners
// have not received yet. Owned by the hub and guarded by the hub's lock.
struct GpsChannel {
    struct Subscription {
        GpsListener* listener = nullptr;
        uint32_t mask = 0;
        // Tells a subscription from a later one of the same listener during a delivery.
        uint64_t serial = 0;
    };
    struct QueuedFix {
        GpsFix fix;
        uint32_t mask = 0;
    };

    // The empty name stands for the default source.
    os::String name;
    GpsSource* source = nullptr;
    os::Vector<Subscription> listeners;
    bool satellitesPending = false;
    os::Vector<GpsSatellite> satellites;
    bool statusPending = false;
    os::String status;
    GpsFix lastFix;
    // Oldest first from queueHead; the storage is kept and reused once the queue empties,
    // so a steady stream of fixes allocates nothing.
    os::Vector<QueuedFix> queue;
    uint32_t queueHead = 0;
    // Emptied during a delivery: deleted once the delivery ends.
    bool retired = false;

    int32_t indexOf(const GpsListener* listener) const
    {
        for (uint32_t i = 0; i < listeners.size(); ++i)
            if (listeners[i].listener == listener)
                return int32_t(i);
        return -1;
    }
    bool hasQueuedFix() const { return queueHead < queue.size(); }
};
