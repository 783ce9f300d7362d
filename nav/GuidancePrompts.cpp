/*
 * Decides on each update whether a prompt is due for the next manoeuvre on the route, and fires at
 * most one, with a close second manoeuvre linked to it. The rules compare the distance with the
 * metres driven at the current speed while the prompt plays, plus a margin. The marks are item
 * indexes that stop a stage from being repeated, so shift must follow each removal of items at the
 * route's front before update runs again.
 */
#include "nav/GuidancePrompts.h"

#include "nav/ManeuverAnnouncement.h"

#include <cmath>

int32_t distanceAtSpeed(float kmh, int32_t amn, uint32_t t, int32_t k)
{
    if (!std::isfinite(kmh) || kmh <= 0)
        return 0;
    // At 90 km/h with amn 2, 6500 ms give 25 x 6.5, floored to 162 m. With amn 4, k 10 and 5000 ms
    // the time is 5 - 20 = -15 s, and the result is 0.
    const double seconds = double(t) / 1000.0 + double(2 - int64_t(amn)) * double(k);
    const double metres = std::floor(double(kmh) / 3.6 * seconds);
    if (!(metres > 0))
        return 0;
    // Capped before the cast, because converting a larger double to int32_t is undefined.
    return metres >= 2147483647.0 ? 2147483647 : int32_t(metres);
}

int32_t GuidancePrompts::atSpeed(uint32_t t, int32_t k)
{
    return distanceAtSpeed(m_context.currentSpeed(), m_context.routingAmn(), t, k);
}

// A mark of -1 means nothing said yet; -2 means that items beyond the mark have gone. A short mark
// of 0 shifted by 1 becomes -1 and prompts go on; one of -1 becomes -2, which makes the next
// update reset all marks.
void GuidancePrompts::shift(uint32_t count)
{
    const int32_t by = count > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(count);
    for (int32_t* mark : {&m_shortMark, &m_normalMark, &m_longMark, &m_followMark})
        *mark = *mark - by < -2 ? -2 : *mark - by;
}

bool GuidancePrompts::isShortDue(int32_t d, uint32_t t) { return d < 31 || d < atSpeed(t + 4500, 1); }

bool GuidancePrompts::isFollowUpDue(int32_t gap, uint32_t t) { return gap < 65 || gap < atSpeed(t + 4500, 1); }

// At 90 km/h, RoutingAMN 2 and tL 0 the window is 2000 to 3750 m, both ends excluded.
bool GuidancePrompts::isLongDue(int32_t d, uint32_t tL, uint32_t roadKind)
{
    return roadKind >= 2 && atSpeed(tL + 80000, 10) < d && d < atSpeed(tL + 150000, 10);
}

// With k 0 RoutingAMN has no influence. At standstill the speed limit is 0 and just the 2500 m
// count.
bool GuidancePrompts::isFollowDue(int32_t d, uint32_t tF) { return d > 2500 && d > atSpeed(tF + 600000, 0); }

// From 251 m on the prompt is due at once inside the margin. Nearer, it waits 5 s and is then said
// only if the short prompt would not be due right after it. At 36 km/h, RoutingAMN 2, tN 3000 and
// tS 2000, r is 80 m and the short limit 65 m: 200 m leaves 120 and passes, 140 m leaves 60 and
// does not.
bool GuidancePrompts::isNormalDue(int32_t d, uint32_t tN, bool enabled, uint32_t tS)
{
    if (d >= atSpeed(tN + 25000, 5))
        return false;
    if (!enabled || d >= 251)
        return true;
    if (tS == 0)
        return false;
    const uint32_t now = m_context.tickCount();
    if (m_normalTimer == 0) {
        // 0 means "not started", so a tick count of 0 is taken as 1.
        m_normalTimer = now == 0 ? 1 : now;
        return false;
    }
    // Unsigned subtraction stays right when the tick count wraps around.
    if (now - m_normalTimer < 5000)
        return false;
    const int32_t r = atSpeed(tN + 5000, 0);
    if (d < r)
        return false;
    return !isShortDue(d - r, tS);
}

uint32_t GuidancePrompts::maneuverDuration(const GuidanceItem& item, uint32_t stage, int32_t d)
{
    VoiceMessage message;
    if (!ManeuverAnnouncement::manoeuvreMessage(item.kind, item.exitByte, stage, d, item.toRamp, message))
        return 0;
    return m_context.promptDuration(message);
}

void GuidancePrompts::update(const std::vector<GuidanceItem>& items, int32_t d0, float nextPointRemaining)
{
    if (items.empty())
        return;
    if (m_shortMark < -1)
        resetAnnouncements();
    const GuidanceItem& first = items.front();
    if (first.kind == 0 && first.endsPrompts)
        return;
    const int32_t r0 = int32_t(first.remaining);
    const int32_t n = m_shortMark + 1;
    if (n < 0)
        return;
    // A manoeuvre before n has had its short prompt and is not passed yet.
    for (int32_t i = 0; i < n && size_t(i) < items.size(); ++i)
        if (items[size_t(i)].kind != 0)
            return;
    int32_t index = -1;
    // Items without a manoeuvre are marked as done on the way, and the hold-back timer starts
    // afresh for the manoeuvre behind them.
    for (size_t i = size_t(n); i < items.size(); ++i) {
        if (items[i].kind != 0) {
            index = int32_t(i);
            break;
        }
        m_shortMark = int32_t(i);
        m_normalTimer = 0;
    }
    if (index < 0)
        return;
    const GuidanceItem& m = items[size_t(index)];
    // With d0 300, 5000 m remaining at the first item and 4200 m at the manoeuvre, d is 1100 m.
    // The sum is made in 64 bits and then clamped.
    const int64_t wide = int64_t(d0) + (int64_t(r0) - int64_t(m.remaining));
    const int32_t d = wide > 2147483647 ? 2147483647 : (wide < -2147483647 ? -2147483647 : int32_t(wide));
    if (m.remaining < nextPointRemaining)
        return;

    // A new prompt has to wait for the one being spoken, so its remainder is part of each stage's
    // time.
    const uint32_t playing = m_context.playingRemainder();
    const uint32_t tS = playing + maneuverDuration(m, VoiceMessage::shortStage, 0);
    const uint32_t tN = playing + maneuverDuration(m, VoiceMessage::normalStage, d);
    const uint32_t tL = playing + maneuverDuration(m, VoiceMessage::longStage, d);
    const uint32_t tF = playing + m_context.promptDuration(ManeuverAnnouncement::followMessage(d));

    ManeuverAnnouncement* prompt = nullptr;
    // The nearest stage is asked first, so a late short prompt replaces a normal or long one. The
    // mark moves even if no prompt could be made, which stops a retry on every update.
    if (m_shortMark < index && isShortDue(d, tS)) {
        prompt = ManeuverAnnouncement::forManoeuvre(m.kind, m.exitByte, VoiceMessage::shortStage, 0, m.toRamp);
        m_shortMark = index;
        m_normalTimer = 0;
    } else if (m_shortMark < index && m_normalMark < index && isNormalDue(d, tN, true, tS)) {
        // The distance spoken is the one left when the prompt ends, hence less the metres driven
        // during tN.
        prompt = ManeuverAnnouncement::forManoeuvre(
            m.kind, m.exitByte, VoiceMessage::normalStage, d - atSpeed(tN, 0), m.toRamp);
        m_normalMark = index;
    } else if (m_longMark < index && isLongDue(d, tL, first.roadKind)) {
        prompt = ManeuverAnnouncement::forManoeuvre(
            m.kind, m.exitByte, VoiceMessage::longStage, d - atSpeed(tL, 0), m.toRamp);
        m_longMark = index;
    } else if (m_followMark < index && isFollowDue(d, tF)) {
        m_followMark = index;
        m_context.fire(ManeuverAnnouncement::follow(d - atSpeed(tF, 0)));
        return;
    }
    if (!prompt)
        return;
    // A manoeuvre close behind is said with this one.
    for (size_t j = size_t(index) + 1; j < items.size(); ++j) {
        const GuidanceItem& next = items[j];
        if (next.kind == 0)
            continue;
        const int32_t gap = int32_t(m.remaining - next.remaining);
        // Just the first manoeuvre behind is considered, and its marks stay as they are, so it
        // still gets prompts of its own. If joining fails, the linked prompt is still owned here
        // and is deleted.
        if (isFollowUpDue(gap, maneuverDuration(next, VoiceMessage::shortStage, 0))) {
            auto* linked
                = ManeuverAnnouncement::forManoeuvre(next.kind, next.exitByte, VoiceMessage::shortStage, 0, next.toRamp);
            if (linked && !linked->joinQueued(*prompt))
                delete linked;
        }
        break;
    }
    m_context.fire(prompt);
}
