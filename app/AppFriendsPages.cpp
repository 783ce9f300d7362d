#include "app/AppFriendsPages.h"

#include "app/Application.h"

friends::FriendsPagesContext friendsPagesContext(Application& application)
{
    friends::FriendsPagesContext context;
    context.service = application.friendsService();
    if (!context.service)
        return context;
    context.services.talks = application.talkManager();
    context.services.avatars = application.avatarService();
    context.services.filter = &application.positionFilter();
    context.runModal = [&application](Window* window) { application.showModal(window); };
    return context;
}
