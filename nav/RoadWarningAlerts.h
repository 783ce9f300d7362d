#pragma once

#include "map/route/Iterator.h"
#include "map/route/RouteLeg.h"
#include "nav/NavigationSession.h"
#include "nav/RoadWarning.h"
#include "nav/RoadWarningDatabase.h"
#include "nav/VoiceEvents.h"
#include "nav/VoiceMessage.h"
#include "skin/images/ImageKey.h"

#include <cstdint>
#include <functional>
#include <vector>

class ImageCache;
class Map;
class Settings;

namespace render {
class MapPainter;
}

// The warnings an alert channel shows or speaks, with the one shown now. Adding a warning
// and dropping the shown one refresh the map screen through the hook.
class AlertList {
public:
    explicit AlertList(std::function<void()> refresh = {}) : m_refresh(std::move(refresh)) {}

    // The index of the first warning equal to the given one (RoadWarning::equals).
    bool find(const RoadWarning& warning, int32_t& index) const;
    // Appends the warning unless an equal one is listed, then refreshes.
    void addUnique(const RoadWarning& warning);
    // Erases the first equal warning.
    bool remove(const RoadWarning& warning);
    // The same; a current index past the end becomes the last element's (-1 when empty).
    void removeKeepingCurrent(const RoadWarning& warning);
    // Empties the list; refreshes when a warning was shown.
    void clear();

    const std::vector<RoadWarning>& warnings() const { return m_warnings; }
    int32_t current() const { return m_current; }
    void setCurrent(int32_t index) { m_current = index; }
    uint32_t lastRotation() const { return m_lastRotation; }
    void setLastRotation(uint32_t tick) { m_lastRotation = tick; }

private:
    std::vector<RoadWarning> m_warnings;
    int32_t m_current = -1;
    uint32_t m_lastRotation = 0;
    std::function<void()> m_refresh;
};

// The overspeed thresholds of one alert channel pair: -2 off, -1 always, else km/h above
// the warning's speed.
struct WarningThresholds {
    static constexpr int32_t off = -2;
    static constexpr int32_t always = -1;
    int32_t warnsVisual = always;
    int32_t warnsSound = 10;
    int32_t limitsVisual = 10;
    int32_t limitsSound = 20;

    // The threshold of the channel a warning belongs to: the speed-limit channels for kind
    // 11, the stored-warning channels otherwise.
    int32_t visualFor(const RoadWarning& warning) const;
    int32_t soundFor(const RoadWarning& warning) const;
};

// The effective thresholds of the settings now: a channel whose alert is off or muted is off.
WarningThresholds warningThresholds(Settings& settings);

// Whether a warning qualifies on a channel with the threshold at the driving speed (km/h).
bool warningQualifies(const RoadWarning& warning, int32_t threshold, float speed);

// What the voice rules announce for a warning kind: 1 speed control, 2 speed limit, 4 speed
// bump, 8 bad road, 16 bad turn, 32 bad crossing, 64 other, 256 pedestrian crossing; 128 is
// the signal. 0 for an unknown kind.
int32_t warningVoiceCode(int32_t kind);
// Whether the announcement names the distance, and the speed.
bool warningVoiceHasDistance(int32_t kind);
bool warningVoiceHasSpeed(int32_t kind);

// The spoken announcement of a road warning, or its signal: the voice rules say it as a
// warning message of the form, code, distance and speed.
class WarningVoiceRequest final : public VoiceEventSource {
public:
    static constexpr int32_t shortForm = 1;
    static constexpr int32_t normalForm = 2;
    static constexpr int32_t additionalForm = 8;
    static constexpr int32_t signalCode = 128;
    static constexpr const char16_t* signalSample = u"warning_signal";

    WarningVoiceRequest();
    // The words for the warning's kind with the distance (kinds 0-10) and speed (0-4, 11);
    // null for a kind that has no words.
    static WarningVoiceRequest* voice(const RoadWarning& warning, int32_t metres);
    static WarningVoiceRequest* signal();

    bool isSignal() const { return code == signalCode; }
    // The message the voice rules test.
    VoiceMessage message() const;
    VoiceEvent* buildEvents(VoiceRules& rules) override;

    int32_t form = normalForm;
    int32_t code = 0;
    int32_t distance = 0;
    int32_t speed = 0;
};

// Forces the look-ahead after a change of the active route. It starts forced, so the first
// update always looks ahead.
class RoadWarningRouteObserver final : public NavigationObserver {
public:
    void routeProgressed(uint32_t) override {}
    void routeChanged() override { m_force = true; }
    void jamsChanged() override {}

    bool forced() const { return m_force; }
    void clearForce() { m_force = false; }

private:
    bool m_force = true;
};

// What the alerts read of the application and hand to it. Application thread.
class RoadWarningAlertEnvironment {
public:
    virtual ~RoadWarningAlertEnvironment() = default;
    // The position filter's estimate of the present; false when it has none.
    virtual bool estimatePosition(gfx::Point& point, float& course, float& speed, bool& speedValid,
                                  bool& courseValid) = 0;
    // The fix has just become valid again.
    virtual bool fixRegained() = 0;
    // The warnings; null when none are loaded.
    virtual RoadWarningDatabase* database() = 0;
    // The open atlas; null without.
    virtual Map* atlas() = 0;
    // The speed limit (km/h) of the road being driven; false when no road is known.
    virtual bool currentRoadLimit(int32_t& kmh) = 0;
    // The road objects of the active route from its start; null without an active route.
    virtual route::IteratorPtr<route::RoadObjects> routeRoadObjects() = 0;
    // The mean of the last five fix speeds, km/h.
    virtual float recentSpeed() = 0;
    virtual uint32_t tickCount() = 0;
    virtual void refreshMapScreen() = 0;
    // Milliseconds the request takes to say: the signal's sample, else what the voice
    // rules give for its message; 0 without voice rules.
    virtual uint32_t speakingTime(const WarningVoiceRequest& request) = 0;
    // Takes the request.
    virtual void fireVoice(VoiceEventSource* request) = 0;
    virtual void removeQueuedVoice(uint32_t kind) = 0;
    // The skin's pictures; null without.
    virtual ImageCache* imageCache() { return nullptr; }
};

// The alerts of the road warnings ahead and of the speed limit of the road driven: after
// each position it looks ahead, keeps the pending, shown and unspoken warnings, speaks
// them and rotates the one the warning panel shows; it also draws the warnings on the map.
// Application thread only.
class RoadWarningAlerts {
public:
    // Degrees within which the car must head towards a warning; the look-ahead's minimum
    // speed (km/h) and the speed assumed when the fix has none.
    static constexpr float minimumSpeed = 5.0f;
    static constexpr float assumedSpeed = 60.0f;
    static constexpr uint32_t rotationPeriod = 1000;
    static constexpr int32_t speedLimitKind = 11;

    RoadWarningAlerts(RoadWarningAlertEnvironment& environment, Settings& settings);

    // The per-position entry.
    void update(RoadWarningRouteObserver& context);
    void reset();

    // What the warning panel shows.
    bool currentAlertIsCamera() const;
    bool currentAlertDistance(int32_t& metres) const;
    bool currentAlertMuted() const;
    bool currentAlertPanelIcon(ImageKey& key) const;
    bool currentAlertSmallIcon(ImageKey& key) const;

    // The warnings on the map: icons with green direction arrows, red for those alerted.
    void draw(render::MapPainter& painter);

    const std::vector<RoadWarning>& pending() const { return m_pending; }
    const AlertList& visual() const { return m_visual; }
    const std::vector<RoadWarning>& sound() const { return m_sound; }
    gfx::Point queryPoint() const { return m_queryPoint; }
    float queryDistance() const { return m_queryDistance; }

    // The pictures of a warning: its map icon and its panel picture.
    static ImageKey mapIconKey(const RoadWarning& warning);
    static ImageKey panelIconKey(const RoadWarning& warning);

private:
    const RoadWarning* currentAlert() const;
    void updateRoadSpeedLimit(float speed);
    void expireSpeedLimitAlerts(float speed, bool force);
    void rotateVisualAlert(float speed);
    bool stepVisualAlert(const WarningThresholds& thresholds, float speed);
    bool anyCameraQualifies(const WarningThresholds& thresholds, float speed) const;
    void playDueSoundAlerts(float speed);
    void announceWarning(const RoadWarning& warning);
    int32_t distanceTravelledDuring(uint32_t milliseconds);
    bool isApproached(const RoadWarning& warning) const;
    void drawDirection(render::MapPainter& painter, const RoadWarning& warning, uint32_t colour);
    void drawIcon(render::MapPainter& painter, const RoadWarning& warning);

    RoadWarningAlertEnvironment& m_environment;
    Settings& m_settings;
    gfx::Point m_queryPoint;
    gfx::Point m_currentPoint;
    float m_queryDistance = 0.0f;
    float m_course = -1.0f;
    std::vector<RoadWarning> m_pending;
    AlertList m_visual;
    std::vector<RoadWarning> m_sound;
    float m_lastRoadLimit = 0.0f;
    gfx::Rect m_drawArea;
    std::vector<RoadWarning> m_drawCache;
};

// The per-position entry and the map drawing of the application's one alert state.
void updateRoadWarningAlerts(RoadWarningAlerts& alerts, RoadWarningRouteObserver& context);
void drawRoadWarnings(RoadWarningAlerts& alerts, render::MapPainter& painter);
