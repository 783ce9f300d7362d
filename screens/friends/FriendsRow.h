#pragma once

#include "os/core/String.h"
#include "os/text/DateTime.h"
#include "services/friends/FriendsData.h"

#include <cstdint>

namespace gfx {
struct Rect;
}

namespace os {
class Canvas;
}

namespace friends {

// What every row of the friends lists shows: an id (a device's for device rows), a name,
// the online state and the last place. The lists' own rows add what they draw.
class FriendsRow {
public:
    FriendsRow() = default;
    virtual ~FriendsRow() = default;

    // The second line: the place's text, after the age of its report ("Now" allowed for an
    // online row) when the place has a position.
    virtual os::String description() const;
    os::String descriptionAt(const os::DateTime& nowUtc) const;
    // Draws the row, or with measure only moves the rectangle's bottom to the height it
    // needs; rowState is the list's (0 normal, 1 selected, 3 selected while pressed). The
    // lists' rows draw what they show; the base draws nothing.
    virtual void paint(os::Canvas& canvas, gfx::Rect& rect, uint32_t rowState, bool measure);

    int64_t id = 0;
    os::String name;
    bool online = false;
    FriendsPlace place;
};

}
