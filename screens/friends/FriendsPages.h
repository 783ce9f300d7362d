#pragma once

#include "os/core/String.h"
#include "screens/PageContext.h"
#include "screens/friends/PersonPage.h"

#include <cstdint>

namespace friends {

class FriendsService;

// What opening a page of the friends UI from anywhere needs besides the page context: the
// service (none: no page opens) and what the person page reads besides it. The pages run
// through the page context's modal run, which returns when the page closes.
struct FriendsPagesContext {
    FriendsService* service = nullptr;
    PersonPageServices services;
};

// The person page of a user known on the device (a friend, a public person, the own
// account), with the Map button.
void showPersonPage(const screens::PageContext& pageContext, const FriendsPagesContext& context, uint32_t userId);
// The person page of a known user at once; for a user the device does not know, the user
// lookup page, which asks the server for the profile and then shows the person page.
void showFriendsPage(const screens::PageContext& pageContext, const FriendsPagesContext& context, const os::String& name, uint32_t userId);
// The person page of the owner of a public person's device; false (nothing shown) for a
// device that is not among the public people or whose owner is not known yet.
bool showDeviceOwnerPage(const screens::PageContext& pageContext, const FriendsPagesContext& context, int64_t deviceId);
// The friendship requests page.
void showFriendshipRequests(const screens::PageContext& pageContext, const FriendsPagesContext& context);
// The friends list in browse mode; true when it was left through Map.
bool showFriendsList(const screens::PageContext& pageContext, const FriendsPagesContext& context);
// The friends list in select mode: true with the picked friend's current name and user id
// while the friend is still in the list; false (the arguments untouched) for Back or a
// friend gone meanwhile.
bool selectFriend(const screens::PageContext& pageContext, const FriendsPagesContext& context, os::String& name, uint32_t& userId);
// "Select friend", then the chosen friend's place: the one device with a known place on the
// position page, several in the devices page, none in a warning. True when a page was left
// through its Map button.
bool showFriendPosition(const screens::PageContext& pageContext, const FriendsPagesContext& context);
// "Find friend by login": asks for a login and searches it until a person page was left
// with the lookup's answer; Back from the results asks again with the same login. Nothing
// while the friends service is turned off in the settings.
void findFriendByLogin(const screens::PageContext& pageContext, const FriendsPagesContext& context);

}  // namespace friends
