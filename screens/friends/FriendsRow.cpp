/*
 * Puts the age of a place report in front of the place's text; description supplies the current
 * UTC time, while descriptionAt works from whatever time it is given.
 */
#include "screens/friends/FriendsRow.h"

#include "screens/friends/FriendsTexts.h"

namespace friends {

os::String FriendsRow::description() const
{
    return descriptionAt(os::DateTime::now(true));
}

os::String FriendsRow::descriptionAt(const os::DateTime& nowUtc) const
{
    if (place.kind() == FriendsPlace::none)
        return place.text();
    os::String text = formatTimeAgoAt(os::DateTime(int64_t(place.time())), online, nowUtc);
    if (text.length() == 0)
        return place.text();
    text.append(os::String(u": "));
    text.append(place.text());
    return text;
}

void FriendsRow::paint(os::Canvas&, gfx::Rect&, uint32_t, bool) {}

}
