/*
 * Words the age and distance of friends' positions and ranks a user's devices to find the one that
 * stands for the user. Ages are counted between UTC times and turn local only when a clock time or
 * date is printed. Ranking goes through compareDevices with a context built beforehand, so one run
 * of comparisons measures from a single own position.
 */
#include "screens/friends/FriendsTexts.h"

#include "gps/PositionFilter.h"
#include "gps/ValueFormat.h"
#include "os/text/Translator.h"
#include "render/geometry/GroundGeometry.h"
#include "services/friends/FriendsData.h"
#include "services/talks/TalkTexts.h"

#include <cmath>

namespace friends {

namespace {

constexpr uint32_t nowSeconds = 15;
constexpr uint32_t durationSeconds = 6 * 3600;

// A word that becomes part of a time pattern: a translation bringing conversions of its
// own would read the time's fields wrongly, so it falls back to the word.
os::String patternWord(const os::Char* word)
{
    const os::String key(word);
    const os::String translated = os::Translator::instance().translate(word);
    return talks::sameConversions(translated, key) ? translated : key;
}

// Days since 1970 of a value's own calendar date.
int64_t calendarDay(const os::DateTime& value)
{
    // Midnight is a whole multiple of 86400, so neighbouring dates differ by exactly 1: 2 January
    // 1970 gives 1.
    const os::DateTime midnight(value.year, value.month, value.day, 0, 0, 0, 0, true);
    return midnight.fieldsToTimeT() / 86400;
}

}

os::String formatTimeAgoAt(const os::DateTime& time, bool allowNow, const os::DateTime& nowUtc)
{
    const int64_t difference = int64_t(nowUtc.toTimeT()) - int64_t(time.toTimeT());
    // Limited at both ends before narrowing: a report 20 s ahead of the clock gives 0 instead of
    // wrapping to a huge age.
    const uint32_t elapsed = difference <= 0 ? 0 : difference >= int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(difference);
    os::Translator& translator = os::Translator::instance();
    if (elapsed < nowSeconds && allowNow)
        return translator.translate(u"Now");
    // An age of 10 s without allowNow also lands here; 21599 s is still a duration, 21600 s is
    // not.
    if (elapsed < durationSeconds) {
        os::String text = formatDuration(elapsed, true);
        text.append(u' ');
        text.append(translator.translate(u"ago"));
        return text;
    }
    const os::DateTime local = time.toLocal();
    const int64_t day = calendarDay(local);
    // Local dates are compared, not elapsed time: a report from 23:00 read at 06:00 is 7 hours old
    // and says "Yesterday", though at 01:00 it was still a duration.
    const int64_t today = calendarDay(nowUtc.toLocal());
    os::String pattern;
    if (day == today) {
        pattern = patternWord(u"Today");
        pattern.append(os::String(u" %H:%M"));
    } else if (day == today - 1) {
        pattern = patternWord(u"Yesterday");
        pattern.append(os::String(u" %H:%M"));
    } else {
        pattern = os::String(u"%d %B %H:%M");
    }
    return local.format(pattern.c_str());
}

os::String formatTimeAgo(const os::DateTime& time, bool allowNow)
{
    return formatTimeAgoAt(time, allowNow, os::DateTime::now(true));
}

os::String formatDistanceFromHere(const gfx::Point& point, PositionFilter& filter, const UnitOptions& units)
{
    gfx::Point here;
    float course = 0.0f;
    if (!filter.estimatePosition(here, course))
        return os::String();
    return formatDistance(greatCircleDistance(here, point), units);
}

DeviceOrderContext DeviceOrderContext::make(uint32_t mode, const PositionFilter* filter)
{
    DeviceOrderContext context;
    context.mode = mode;
    if (mode == 1 && filter)
        context.hasPosition = filter->lastPosition(context.position);
    // Without a position the point goes back to its default, whatever the filter may have written
    // to it.
    if (!context.hasPosition)
        context.position = gfx::Point();
    return context;
}

int compareDevices(const DeviceOrderContext& context, const os::String& nameA, const FriendsPlace& placeA, bool onlineA,
                   const os::String& nameB, const FriendsPlace& placeB, bool onlineB)
{
    if (onlineA != onlineB)
        return onlineB ? 1 : -1;
    const uint32_t kindA = placeA.shownKind();
    const uint32_t kindB = placeB.shownKind();
    if (onlineA) {
        if (context.hasPosition && kindA == FriendsPlace::exact && kindB == FriendsPlace::exact) {
            const float difference = mapDistanceMetres(context.position, placeA.shownPoint()) -
                                     mapDistanceMetres(context.position, placeB.shownPoint());
            // Under a metre apart decides nothing, and neither do the names then.
            if (!std::isfinite(difference))
                return 0;
            // Cutting off the fraction makes near distances tie: 120.9 m against 120.2 m leaves
            // 0.7, which becomes 0.
            const double whole = std::trunc(double(difference));
            return whole > 0 ? 1 : whole < 0 ? -1 : 0;
        }
        // Reached when the own position is unknown or the two places are not both exact; when just
        // one is exact, mode 1 puts it first.
        if (context.mode == 1 && (kindA == FriendsPlace::exact) != (kindB == FriendsPlace::exact))
            return kindB == FriendsPlace::exact ? 1 : -1;
        return nameA.compareNoCase(nameB);
    }
    if (kindA != FriendsPlace::none && kindB != FriendsPlace::none) {
        // The newer report first.
        return placeB.shownTime() > placeA.shownTime() ? 1 : placeB.shownTime() < placeA.shownTime() ? -1 : 0;
    }
    if ((kindA != FriendsPlace::none) != (kindB != FriendsPlace::none))
        return kindB != FriendsPlace::none ? 1 : -1;
    return nameA.compareNoCase(nameB);
}

FriendsDevice* primaryDevice(const FriendsUser& user, const DeviceOrderContext& context)
{
    const std::vector<FriendsDevice*>& devices = user.devices();
    if (devices.empty())
        return nullptr;
    FriendsDevice* best = devices.front();
    for (FriendsDevice* device : devices) {
        // A positive result means the candidate goes before the best so far; on 0 the earlier
        // device stays.
        if (compareDevices(context, best->displayName(), best->place(), best->isOnline(), device->displayName(),
                           device->place(), device->isOnline()) > 0)
            best = device;
    }
    return best;
}

FriendsDevice* primaryDevice(const FriendsUser& user, const PositionFilter* filter)
{
    // With a null filter mode 1 still puts exact places first among online devices, then goes by
    // name.
    return primaryDevice(user, DeviceOrderContext::make(1, filter));
}

}
