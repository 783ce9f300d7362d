#pragma once

#include "gfx/geometry/Point.h"
#include "screens/PageContext.h"
#include "screens/roadevents/RoadEventSource.h"

#include <cstdint>

namespace roadevents {

class RoadEventHost;

// Runs the new-event dialog (isNew) or the edit dialog over a copy of the info; on Ok the
// type, lanes and description go back into info and the answer is true. Otherwise info
// is left as it was.
bool editRoadEvent(const screens::PageContext& page, RoadEventInfo& info, bool isNew);

// Hands a new event at the point to the client: action 2 with the info's type, lanes and
// description (cut to 512 characters) and the time of sending. Nothing is sent for a type
// outside 1 to 4. False when nothing was sent (no client, a bad type, or the client
// refused it); the user is told when the client refused.
bool submitNewRoadEvent(RoadEventHost& host, const gfx::Point& point, const RoadEventInfo& info);

// Runs the event-info dialog of the event at the point, after making sure the
// traffic-jams service exists; the dialog's result (1 confirmed, 0 otherwise).
int32_t showRoadEventInfo(const screens::PageContext& page, RoadEventHost& host, const gfx::Point& point,
                          const RoadEventInfo& info);

}  // namespace roadevents
