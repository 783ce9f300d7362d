#pragma once

#include "os/core/String.h"
#include "os/text/DateTime.h"
#include "services/friends/FriendsData.h"

#include <cstdint>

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

    int64_t id = 0;
    os::String name;
    bool online = false;
    FriendsPlace place;
};

}
