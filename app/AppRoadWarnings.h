#pragma once

#include "nav/RoadWarningAlerts.h"
#include "nav/RoadWarningDatabase.h"
#include "os/core/OwnedPtr.h"
#include "screens/map/MapOverlaySource.h"

class Application;

namespace render {
class MapPainter;
}

// The road warnings of the running application: the database built from the "Speedcams"
// folders at map-data start-up, the alerts fed by every position, the warning panel's
// answers and the warnings drawn on the map. The alerts hear of route changes through
// their observer while the navigation session lives. Application thread only.
class AppRoadWarnings final : public RoadWarningAlertEnvironment, public RoadWarningAlertSource {
public:
    explicit AppRoadWarnings(Application& application);
    ~AppRoadWarnings() override;

    // Builds or opens "warns.qwi" in the GPS data folder from the "Speedcams" folder of
    // every content root (made when missing) and the install folder. A database that
    // cannot be made leaves the warnings off.
    void load();
    void unload();
    // After each position.
    void positionUpdated();
    void draw(render::MapPainter& painter);
    RoadWarningAlerts& alerts() { return m_alerts; }

    // RoadWarningAlertEnvironment.
    bool estimatePosition(gfx::Point& point, float& course, float& speed, bool& speedValid,
                          bool& courseValid) override;
    bool fixRegained() override;
    RoadWarningDatabase* database() override { return m_database.get(); }
    Map* atlas() override;
    bool currentRoadLimit(int32_t& kmh) override;
    route::IteratorPtr<route::RoadObjects> routeRoadObjects() override;
    float recentSpeed() override;
    uint32_t tickCount() override;
    void refreshMapScreen() override;
    uint32_t speakingTime(const WarningVoiceRequest& request) override;
    void fireVoice(VoiceEventSource* request) override;
    void removeQueuedVoice(uint32_t kind) override;
    ImageCache* imageCache() override;

    // RoadWarningAlertSource.
    bool hasCurrent() override;
    bool currentSignImage(ImageKey& key) override;
    bool currentOverlayImage(ImageKey& key) override;
    bool currentDistance(int32_t& metres) override;
    bool isCurrentSoundMuted() override;

private:
    void watchRoute();

    Application& m_application;
    os::OwnedPtr<RoadWarningDatabase> m_database;
    RoadWarningAlerts m_alerts;
    RoadWarningRouteObserver m_routeObserver;
    NavigationSession* m_watched = nullptr;
};
