#pragma once

#include "nav/GuidancePrompts.h"

class AppSound;
class GpsPositionProcessor;
class Settings;

// Prompt timing in the running application: the speed from the position processor, the
// RoutingAMN setting, and the sound path's voice queue and voice rules.
class AppGuidance final : public GuidanceContext {
public:
    AppGuidance(AppSound& sound, GpsPositionProcessor& positions, Settings& settings)
        : m_sound(sound)
        , m_positions(positions)
        , m_settings(settings)
    {
    }

    float currentSpeed() override;
    int32_t routingAmn() override;
    uint32_t playingRemainder() override;
    uint32_t promptDuration(const VoiceMessage& message) override;
    uint32_t sampleDuration(const char16_t* name) override;
    uint32_t tickCount() override;
    void fire(VoiceEventSource* prompt) override;

private:
    AppSound& m_sound;
    GpsPositionProcessor& m_positions;
    Settings& m_settings;
};
