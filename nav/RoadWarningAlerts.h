#pragma once

#include "nav/RoadWarning.h"

#include <cstdint>
#include <functional>
#include <vector>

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

// Whether a warning qualifies on a channel with the threshold at the driving speed (km/h).
bool warningQualifies(const RoadWarning& warning, int32_t threshold, float speed);

// What the voice rules announce for a warning kind: 1 speed control, 2 speed limit, 4 speed
// bump, 8 bad road, 16 bad turn, 32 bad crossing, 64 other, 256 pedestrian crossing; 128 is
// the signal. 0 for an unknown kind.
int32_t warningVoiceCode(int32_t kind);
// Whether the announcement names the distance, and the speed.
bool warningVoiceHasDistance(int32_t kind);
bool warningVoiceHasSpeed(int32_t kind);
