/*
 * Supplies the prompt timing with live values, read anew at each call: speed, routing setting,
 * clock, and the durations from the voice queue and voice rules. Prompts to be spoken go into that
 * same queue.
 */
#include "app/AppGuidance.h"

#include "app/AppSound.h"
#include "gps/GpsPositionProcessor.h"
#include "os/sys/TickCount.h"
#include "ui/settings/Settings.h"

float AppGuidance::currentSpeed() { return m_positions.speedAverage3; }

int32_t AppGuidance::routingAmn() { return m_settings.RoutingAMN.get(); }

uint32_t AppGuidance::playingRemainder() { return m_sound.queue().currentDuration(); }

uint32_t AppGuidance::promptDuration(const VoiceMessage& message) { return m_sound.rules().guidanceDuration(message); }

uint32_t AppGuidance::sampleDuration(const char16_t* name) { return m_sound.rules().sampleDuration(os::String(name)); }

uint32_t AppGuidance::tickCount() { return os::tickCount(); }

void AppGuidance::fire(VoiceEventSource* prompt) { m_sound.queue().fire(prompt); }
