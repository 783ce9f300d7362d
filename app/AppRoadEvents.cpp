/*
 * Connects the road-event dialogs to the running program. The online client is wrapped as an event
 * source when it exists, and the event button either shows a stored event near the reference point
 * or reports a new one there. Pages and reports get this object as their host and come back
 * through it for the client, the time and messages.
 */
#include "app/AppRoadEvents.h"

#include "app/AppPageContext.h"
#include "app/Application.h"
#include "app/OnlineServices.h"
#include "gps/PositionFilter.h"
#include "render/view/MapView.h"
#include "screens/map/MapScreen.h"
#include "screens/roadevents/RoadEventMarkers.h"
#include "screens/roadevents/RoadEventOperations.h"
#include "screens/roadevents/RoadEventTypes.h"
#include "services/clients/RoadEventsClient.h"
#include "ui/MessageBox.h"

AppRoadEvents::AppRoadEvents(Application& application)
    : m_application(application)
{
}

AppRoadEvents::~AppRoadEvents() = default;

roadevents::RoadEventSource* AppRoadEvents::client()
{
    OnlineServices* online = m_application.online();
    clients::RoadEventsClient* client = online ? online->existingRoadEventsClientOnAppThread() : nullptr;
    if (!client)
        return nullptr;
    // The wrapper is rebuilt only when the client's address changes, so repeated calls return the
    // same source. A rebuild deletes the old one, so callers should ask again instead of keeping
    // the pointer.
    if (client != m_wrapped) {
        m_source.reset(new roadevents::ClientRoadEventSource(*client));
        m_wrapped = client;
    }
    return m_source.get();
}

void AppRoadEvents::ensureJamsService()
{
    m_application.jamsService();
}

gfx::Point AppRoadEvents::referencePoint()
{
    gfx::Point point;
    float course = 0.0f;
    // lastPosition is asked only when the estimate fails.
    if (m_application.positionFilter().estimatePosition(point, course) ||
        m_application.positionFilter().lastPosition(point))
        return MapScreen::referencePoint(point);
    return MapScreen::referencePoint();
}

void AppRoadEvents::openAtReference()
{
    const gfx::Point reference = referencePoint();
    MapScreen* screen = m_application.mapScreen();
    const MapView& view = screen ? screen->view() : globalMapView();
    // The search gets a copy, so whatever it does to this point, a new report still goes to the
    // reference point.
    gfx::Point at = reference;
    // Starts as a new event dated now; the search gets it to fill in, and otherwise the dialog
    // edits it.
    roadevents::RoadEventInfo info = roadevents::newRoadEventInfo(now());
    if (roadevents::findRoadEventNear(client(), view, at, info)) {
        roadevents::showRoadEventInfo(m_application.pageContext(), *this, at, info);
    } else if (roadevents::editRoadEvent(m_application.pageContext(), info, true)) {
        roadevents::submitNewRoadEvent(*this, reference, info);
    }
    // Runs after either branch, and also when the dialog was cancelled.
    if (screen)
        screen->refresh();
}

void AppRoadEvents::showMessage(const os::String& text)
{
    showMessageText(text);
}

uint32_t AppRoadEvents::now()
{
    return roadevents::secondsNow();
}
