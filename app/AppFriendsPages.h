#pragma once

#include "screens/friends/FriendsPages.h"

class Application;

// What the friends pages need of the application besides the page context: the service
// (null while there is none) and the talks, avatars and own position the person page reads.
friends::FriendsPagesContext friendsPagesContext(Application& application);
