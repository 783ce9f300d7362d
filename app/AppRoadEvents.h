#pragma once

#include "gfx/geometry/Point.h"
#include "os/core/OwnedPtr.h"
#include "screens/roadevents/RoadEventHost.h"
#include "screens/roadevents/RoadEventSource.h"

class Application;

namespace clients {
class RoadEventsClient;
}

// The road-event dialogs and markers as the application runs them: the client once the
// online layers exist (nothing is made to draw or to send), the traffic-jams service made
// when the event-info page opens, and the event button's choice between the page of the
// event near the reference point and a new report there. Application thread only.
class AppRoadEvents final : public roadevents::RoadEventHost {
public:
    explicit AppRoadEvents(Application& application);
    ~AppRoadEvents() override;

    roadevents::RoadEventSource* client() override;
    void ensureJamsService() override;
    // Through the application's modal loop.
    void showMessage(const os::String& text) override;
    uint32_t now() override;

    // The marker's point, else the valid GPS position, else the last known one, else the
    // map's centre.
    gfx::Point referencePoint();
    // The event button: the page of the stored event near the reference point, or the
    // new-event dialog and, when accepted, its report at that point.
    void openAtReference();

private:
    Application& m_application;
    clients::RoadEventsClient* m_wrapped = nullptr;
    os::OwnedPtr<roadevents::ClientRoadEventSource> m_source;
};
