#include "app/AppFriendsPages.h"

#include "app/AppPageContext.h"
#include "app/Application.h"
#include "app/OnlineServices.h"
#include "screens/places/PositionPage.h"

friends::FriendsPagesContext friendsPagesContext(Application& application)
{
    friends::FriendsPagesContext context;
    // The pages run on the application thread, which alone deletes the friends service.
    OnlineServices* online = application.online();
    context.service = online ? online->friendsServiceOnAppThread() : nullptr;
    if (!context.service)
        return context;
    context.services.talks = application.talkManager();
    context.services.avatars = online->avatarServiceOnAppThread();
    context.services.filter = &application.positionFilter();
    // A friend's device on the position page, which follows it while it moves.
    context.services.openPosition = [&application](int64_t deviceId, const os::String& name, const gfx::Point& point) {
        places::showFriendPosition(application.pageContext(), deviceId, 0, name, point);
    };
    return context;
}
