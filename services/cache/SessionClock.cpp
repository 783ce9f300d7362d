/*
 * Reads both default clocks from the system: UTC time in whole seconds, and the tick count.
 */
#include "services/cache/SessionClock.h"

#include "os/sys/TickCount.h"
#include "os/text/DateTime.h"

namespace cache {

int64_t SessionClock::utcSeconds() const
{
    return int64_t(os::DateTime::now(true).toTimeT());
}

uint32_t SessionClock::tickCount() const
{
    return os::tickCount();
}

}
