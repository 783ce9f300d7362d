#pragma once

#include "screens/friends/FriendsPages.h"

class Application;

// What the friends pages need of the application: the service (null while there is none),
// the talks, avatars and own position the person page reads, and the application's modal
// run.
friends::FriendsPagesContext friendsPagesContext(Application& application);
