#pragma once

#include "os/core/String.h"

#include <cstdint>

namespace roadevents {

class RoadEventSource;

// What the road-event dialogs ask of the program around them: the road-events client,
// the traffic-jams service it belongs to, how a notice is shown and the time. The
// application implements it. Application thread only.
class RoadEventHost {
public:
    virtual ~RoadEventHost();

    // The client as it is now; null when none was built.
    virtual RoadEventSource* client() = 0;
    // Makes the traffic-jams service (and with it the client) exist.
    virtual void ensureJamsService() = 0;
    virtual void showMessage(const os::String& text) = 0;
    // Seconds since 1970 (UTC).
    virtual uint32_t now() = 0;
};

}  // namespace roadevents
