/*
 * Builds voice messages from a manoeuvre's kind, exit byte and stage, or for following the road,
 * and wraps them in newly allocated voice requests. The message builders stand apart from the
 * factories, so a message can be had without a request.
 */
#include "nav/ManeuverAnnouncement.h"

// When the kind has no message, out stays as the caller passed it.
bool ManeuverAnnouncement::manoeuvreMessage(uint32_t kind, uint32_t exitByte, uint32_t stage, int32_t metres,
    bool toRamp, VoiceMessage& out)
{
    static constexpr uint32_t kindMessages[] = {0, VoiceMessage::keepLeft, VoiceMessage::keepRight,
        VoiceMessage::left, VoiceMessage::right, VoiceMessage::sharpLeft, VoiceMessage::sharpRight,
        VoiceMessage::onRoundabout, VoiceMessage::unnamedManoeuvre, VoiceMessage::uTurnRight,
        VoiceMessage::uTurnLeft};
    if (kind < 1 || kind > 10)
        return false;
    // Clears what a reused message held, since kinds 8 to 10 set no exitNum. For a sided turn,
    // exit byte 0x2C gives 0x2C >> 2 = 11.
    out = VoiceMessage();
    out.msg = kindMessages[kind];
    out.type = stage;
    // Sided turns keep their rank in bits 2 to 5 of the exit byte; a roundabout the exit.
    if (kind <= 6)
        out.exitNum = int32_t((exitByte >> 2) & 15);
    else if (kind == 7)
        out.exitNum = int32_t(exitByte & 0xFF);
    out.toRamp = toRamp ? 1 : 0;
    out.dist = metres;
    out.speed = -1;
    return true;
}

VoiceMessage ManeuverAnnouncement::followMessage(int32_t metres)
{
    VoiceMessage m;
    m.msg = VoiceMessage::follow;
    m.type = VoiceMessage::normalStage;
    m.dist = metres;
    m.speed = -1;
    return m;
}

ManeuverAnnouncement* ManeuverAnnouncement::forManoeuvre(uint32_t kind, uint32_t exitByte, uint32_t stage,
    int32_t metres, bool toRamp)
{
    VoiceMessage m;
    if (!manoeuvreMessage(kind, exitByte, stage, metres, toRamp, m))
        return nullptr;
    return new ManeuverAnnouncement(m);
}

ManeuverAnnouncement* ManeuverAnnouncement::follow(int32_t metres)
{
    return new ManeuverAnnouncement(followMessage(metres));
}
