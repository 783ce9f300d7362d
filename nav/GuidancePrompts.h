#pragma once

#include "nav/VoiceMessage.h"

#include <cstdint>
#include <vector>

class VoiceEventSource;

// What prompt timing reads of the car and the sound path: the current speed (km/h, the
// average of the newest three readings), the RoutingAMN setting, the milliseconds still
// to play of the prompt being spoken, how long a message takes to say with the current
// voice rules, the tick count, and the voice queue that takes each prompt.
class GuidanceContext {
public:
    virtual ~GuidanceContext() = default;
    virtual float currentSpeed() = 0;
    virtual int32_t routingAmn() = 0;
    virtual uint32_t playingRemainder() = 0;
    virtual uint32_t promptDuration(const VoiceMessage& message) = 0;
    // Milliseconds of one sample of the voice pack; 0 without it.
    virtual uint32_t sampleDuration(const char16_t* name) = 0;
    virtual uint32_t tickCount() = 0;
    // Takes the prompt.
    virtual void fire(VoiceEventSource* prompt) = 0;
};

// Metres driven at speed (km/h) in t milliseconds plus (2 - amn) x k seconds, never below
// 0: RoutingAMN above 2 shortens every margin, down to nothing, never to "any distance".
int32_t distanceAtSpeed(float kmh, int32_t amn, uint32_t t, int32_t k);

// One item of the route ahead as prompt timing sees it.
struct GuidanceItem {
    // Manoeuvre kind 1 to 10; 0 for an item without a manoeuvre.
    uint32_t kind = 0;
    uint32_t exitByte = 0;
    // Metres from the item to the end of the route.
    float remaining = 0;
    bool toRamp = false;
    // An item without a manoeuvre that ends the prompts.
    bool endsPrompts = false;
    // The road kind (bits 8-10 of the flags); 2 or more allows the long prompt.
    uint32_t roadKind = 0;
};

// The three stages of each manoeuvre's prompt (long: prepare; normal: in so many metres;
// short: at the manoeuvre), the follow prompt on long stretches, and a second manoeuvre
// close behind linked to the first. The marks count items from the route's front: the
// last item whose stage was said.
class GuidancePrompts {
public:
    explicit GuidancePrompts(GuidanceContext& context)
        : m_context(context)
    {
    }

    void resetAnnouncements() { m_shortMark = m_normalMark = m_longMark = m_followMark = -1; }
    // The route lost count items at its front.
    void shift(uint32_t count);

    // d0: metres from the car to the first item. nextPointRemaining: the remaining metres
    // of the next via point or the destination (prompts beyond it wait).
    void update(const std::vector<GuidanceItem>& items, int32_t d0, float nextPointRemaining);

    // The rules, with the car's speed and RoutingAMN from the context.
    bool isShortDue(int32_t d, uint32_t t);
    bool isFollowUpDue(int32_t gap, uint32_t t);
    bool isNormalDue(int32_t d, uint32_t tN, bool enabled, uint32_t tS);
    bool isLongDue(int32_t d, uint32_t tL, uint32_t roadKind);
    bool isFollowDue(int32_t d, uint32_t tF);

    int32_t shortMark() const { return m_shortMark; }
    int32_t normalMark() const { return m_normalMark; }
    int32_t longMark() const { return m_longMark; }
    int32_t followMark() const { return m_followMark; }

private:
    int32_t atSpeed(uint32_t t, int32_t k);
    uint32_t maneuverDuration(const GuidanceItem& item, uint32_t stage, int32_t d);

    GuidanceContext& m_context;
    int32_t m_shortMark = -1;
    int32_t m_normalMark = -1;
    int32_t m_longMark = -1;
    int32_t m_followMark = -1;
    // Holds the normal prompt back near a manoeuvre until 5 s after it was first due.
    uint32_t m_normalTimer = 0;
};
