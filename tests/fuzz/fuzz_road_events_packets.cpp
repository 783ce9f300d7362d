#include "FuzzSupport.h"

#include "services/clients/RoadEventsClient.h"
#include "services/session/SessionExceptions.h"

#include <cstddef>
#include <cstdint>

// A channel-4 update payload: it reads whole or raises the parse failure, every event has
// a kind of 1 to 4, and no count promises more than the payload holds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const clients::RoadEventsUpdate update = clients::RoadEventsUpdate::read(data, size);
        for (const clients::RoadEventsUpdate::Added& event : update.added) {
            if (event.info.kind < 1 || event.info.kind > 4)
                fuzz::fail("an event kind outside 1 to 4 was kept");
        }
        if (7 + 2 + update.added.size() * 16 + update.removed.size() * 8 > size)
            fuzz::fail("more events than the payload can hold");
    } catch (const session::PacketParsingException&) {
        // A payload cut short, a count past it or a bad kind.
    }
    return 0;
}
