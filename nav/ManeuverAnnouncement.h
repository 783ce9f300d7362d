#pragma once

#include "nav/VoiceEvents.h"
#include "nav/VoiceMessage.h"

namespace route {
class Manoeuvre;
}

// A spoken guidance prompt: a manoeuvre at one of its three stages, or the follow prompt
// on a long stretch. A prompt fired while another guidance prompt waits is spoken behind
// it, the first marked "then" before and the second after.
class ManeuverAnnouncement final : public GuidanceVoiceRequest {
public:
    // The guidance priority of the voice queue.
    static constexpr uint32_t guidancePriority = 0;

    explicit ManeuverAnnouncement(const VoiceMessage& message)
        : GuidanceVoiceRequest(guidancePriority, 0)
        , m_message(message)
    {
    }

    // The prompt of a manoeuvre kind (1 to 10) at a stage; null for any other kind.
    static ManeuverAnnouncement* forManoeuvre(uint32_t kind, uint32_t exitByte, uint32_t stage, int32_t metres,
        bool toRamp);
    static ManeuverAnnouncement* follow(int32_t metres);
    // The message of a manoeuvre kind; false for a kind that has none.
    static bool manoeuvreMessage(uint32_t kind, uint32_t exitByte, uint32_t stage, int32_t metres, bool toRamp,
        VoiceMessage& out);
    static VoiceMessage followMessage(int32_t metres);

    // The message with its link state as then.
    VoiceMessage message() const
    {
        VoiceMessage m = m_message;
        m.then = linkState;
        return m;
    }

private:
    VoiceMessage m_message;
};
