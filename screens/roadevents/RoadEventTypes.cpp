/*
 * Maps road-event types to names and picture keys, creates fresh events and cuts descriptions to
 * length. The lookups first pass the type through isRoadEventType, so any 64-bit value may be
 * handed in.
 */
#include "screens/roadevents/RoadEventTypes.h"

#include "os/text/DateTime.h"
#include "os/text/Translator.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/forms/TextEdit.h"

namespace roadevents {

namespace {

// Indexed by type; 0 is the name of anything unknown.
const os::Char* const typeNames[] = {u"<invalid>", u"Road accident", u"Speed Cam", u"Roadworks", u"Other warnings"};
const os::Char* const typeShortNames[] = {u"<invalid>", u"Accident", u"Speed Cam", u"Works", u"Other"};

uint32_t tableIndex(int64_t type)
{
    // Slot 0 takes everything unknown, which keeps the index inside both five-entry tables.
    return isRoadEventType(type) ? uint32_t(type) : 0;
}

ImageKey numberedPicture(const os::Char* format, uint32_t base, int64_t type)
{
    ImageKey key;
    if (!isRoadEventType(type))
        return key;
    const os::String name = os::String::format(format, int32_t(type));
    // File names count from 1 but image ids from the base: type 3 gives "event_3.png" and base +
    // 2.
    ImageKey::initNamed(key, name.c_str(), base + uint32_t(type) - 1, 0);
    return key;
}

}  // namespace

bool isRoadEventType(int64_t type)
{
    return type >= roadAccident && type <= otherWarning;
}

os::String roadEventTypeName(int64_t type)
{
    return os::Translator::instance().translate(typeNames[tableIndex(type)]);
}

os::String roadEventTypeShortName(int64_t type)
{
    return os::Translator::instance().translate(typeShortNames[tableIndex(type)]);
}

ImageKey roadEventMarkerPicture(int64_t type)
{
    return numberedPicture(u"event_%d.png", roadEventImageBase, type);
}

ImageKey roadEventMenuPicture(int64_t type)
{
    return numberedPicture(u"pmevent_%d.png", roadEventMenuImageBase, type);
}

RoadEventInfo newRoadEventInfo(uint32_t now)
{
    RoadEventInfo info;
    info.kind = roadAccident;
    info.lanes = 0;
    info.time = now;
    return info;
}

os::String limitedDescription(const os::String& text)
{
    const os::Char* units = text.c_str();
    const uint32_t length = text.length();
    // The limit counts characters, not units, so the length alone cannot decide.
    if (ui::TextEdit::characterCount(units, length) <= maxDescriptionLength)
        return text;
    uint32_t end = 0;
    for (uint32_t characters = 0; characters < maxDescriptionLength && end < length; ++characters) {
        // Only a high surrogate followed by a low one counts as a pair; a lone half is one
        // character. 512 pairs therefore end at unit 1024, and the cut never splits one.
        const bool pair = end + 1 < length && units[end] >= 0xD800 && units[end] <= 0xDBFF &&
                          units[end + 1] >= 0xDC00 && units[end + 1] <= 0xDFFF;
        end += pair ? 2 : 1;
    }
    return text.substr(0, end);
}

uint32_t secondsNow()
{
    return uint32_t(os::DateTime::now(true).toTimeT());
}

}  // namespace roadevents
