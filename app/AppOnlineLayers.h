#pragma once

#include "app/AppNavigationEnvironment.h"
#include "services/cache/SessionClock.h"
#include "services/cache/StoreCounter.h"
#include "services/clients/RoadEventsClient.h"
#include "services/jams/JamsService.h"
#include "services/jams/OnlineDataComposite.h"
#include "services/jams/RoadEventsLayer.h"

#include "os/core/OwnedPtr.h"
#include "os/sys/TimerListener.h"

#include <cstdint>

class Application;
class AtlasCoverageList;

namespace session {
class ServicesSession;
}

// The application's online data layers: the traffic-jam service on the services session,
// the user-jam layer and the composite of both, installed for OnlineDataLayer::forKind,
// with the one-second timer of the service on the application thread; beside them the
// road-events client with its own timer, registered while "EnableEvents" is on. Made
// after the services session, deleted before it.
class AppOnlineLayers : public jams::JamsServiceHost, public os::TimerListener {
public:
    AppOnlineLayers(Application& application, session::ServicesSession& session);
    ~AppOnlineLayers() override;
    AppOnlineLayers(const AppOnlineLayers&) = delete;
    AppOnlineLayers& operator=(const AppOnlineLayers&) = delete;

    jams::JamsService& jamsService() { return *m_jams; }
    jams::RoadEventsLayer& roadEventsLayer() { return *m_userJams; }
    jams::OnlineDataComposite& composite() { return *m_composite; }
    clients::RoadEventsClient& roadEventsClient() { return *m_events; }

    jams::RoutingChoice routingChoice() override;
    void requestPosition(int32_t& x, int32_t& y) override;
    Map* openAtlas() override;
    MapInfoSource* atlasMaps(uint32_t& count) override;
    void postMessage(int32_t id, uintptr_t payload) override;

    void onTimer(int32_t timerId) override;

private:
    class EventsHost : public clients::RoadEventsHost {
    public:
        explicit EventsHost(AppOnlineLayers& layers)
            : m_layers(layers)
        {
        }
        bool eventsEnabled() override;
        void requestPoint(int32_t& x, int32_t& y) override { m_layers.requestPosition(x, y); }
        void postMessage(int32_t id, uintptr_t payload) override { m_layers.postMessage(id, payload); }
        void requestRedraw() override;
        void startTimer(uint32_t milliseconds) override;
        void stopTimer() override;

    private:
        AppOnlineLayers& m_layers;
    };

    Application& m_application;
    AppNavigationEnvironment m_environment;
    cache::SessionClock m_clock;
    cache::StoreCounter m_counter;
    os::OwnedPtr<AtlasCoverageList> m_maps;
    os::OwnedPtr<jams::JamsService> m_jams;
    os::OwnedPtr<jams::RoadEventsLayer> m_userJams;
    os::OwnedPtr<jams::OnlineDataComposite> m_composite;
    int32_t m_timer = -1;
    EventsHost m_eventsHost;
    int32_t m_eventsTimer = -1;
    os::OwnedPtr<clients::RoadEventsClient> m_events;
};
