#include "app/AppFriendsPages.h"

#include "app/AppPageContext.h"
#include "app/Application.h"
#include "screens/places/PositionPage.h"

friends::FriendsPagesContext friendsPagesContext(Application& application)
{
    friends::FriendsPagesContext context;
    context.service = application.friendsService().get();
    if (!context.service)
        return context;
    context.services.talks = application.talkManager();
    context.services.avatars = application.avatarService().get();
    context.services.filter = &application.positionFilter();
    // A friend's device on the position page, which follows it while it moves.
    context.services.openPosition = [&application](int64_t deviceId, const os::String& name, const gfx::Point& point) {
        places::showFriendPosition(application.pageContext(), deviceId, 0, name, point);
    };
    return context;
}
