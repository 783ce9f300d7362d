#include "screens/friends/FriendsPages.h"

#include "screens/friends/DevicesPage.h"
#include "screens/friends/FriendsListPage.h"
#include "screens/friends/FriendsMapLayer.h"
#include "screens/friends/FriendshipRequestsPage.h"
#include "screens/friends/UserLookupPage.h"
#include "services/friends/FriendsList.h"
#include "services/friends/FriendsService.h"
#include "services/friends/PublicPeople.h"
#include "services/friends/UserDirectory.h"
#include "os/text/Translator.h"
#include "ui/MessageBox.h"
#include "ui/TextInputDialog.h"
#include "ui/settings/Settings.h"

namespace friends {

namespace {

PersonPageServices pageServices(const FriendsPagesContext& context)
{
    PersonPageServices services = context.services;
    if (!services.runModal)
        services.runModal = context.runModal;
    return services;
}

}  // namespace

void showPersonPage(const FriendsPagesContext& context, uint32_t userId)
{
    if (!context.service || !context.runModal)
        return;
    PersonPage page(*context.service, pageServices(context), userId, true);
    context.runModal(&page);
}

void showFriendsPage(const FriendsPagesContext& context, const os::String& name, uint32_t userId)
{
    if (!context.service || !context.runModal)
        return;
    bool known = false;
    {
        UserLookupRef lookup = context.service->userDirectory().lookup();
        known = bool(lookup->findUser(userId));
    }
    if (known) {
        showPersonPage(context, userId);
        return;
    }
    // Not on the device: the server is asked for the profile first.
    UserLookupPage page(*context.service, pageServices(context), name, userId, true);
    context.runModal(&page);
}

bool showDeviceOwnerPage(const FriendsPagesContext& context, int64_t deviceId)
{
    if (!context.service)
        return false;
    uint32_t owner = 0;
    {
        PublicPeopleViewRef view = context.service->publicPeople().view();
        PublicDevice* device = view->findDevice(deviceId);
        if (!device || !device->owner())
            return false;
        owner = device->owner()->id();
    }
    showPersonPage(context, owner);
    return true;
}

void showFriendshipRequests(const FriendsPagesContext& context)
{
    if (!context.service || !context.runModal)
        return;
    FriendsPagesContext own = context;
    own.services = pageServices(context);
    FriendshipRequestsPage page(own);
    context.runModal(&page);
}

bool showFriendsList(const FriendsPagesContext& context)
{
    if (!context.service || !context.runModal)
        return false;
    FriendsListPage page(*context.service, pageServices(context), false);
    context.runModal(&page);
    return page.result() != 0;
}

bool selectFriend(const FriendsPagesContext& context, os::String& name, uint32_t& userId)
{
    if (!context.service || !context.runModal)
        return false;
    uint32_t chosen = 0;
    {
        FriendsListPage page(*context.service, pageServices(context), true);
        context.runModal(&page);
        if (!page.selection(chosen))
            return false;
    }
    FriendsListViewRef view = context.service->friendsList().view();
    FriendsUser* user = view->findUser(chosen);
    if (!user)
        return false;
    name = user->displayName();
    userId = chosen;
    return true;
}

bool showFriendPosition(const FriendsPagesContext& context)
{
    os::String name;
    uint32_t userId = 0;
    if (!selectFriend(context, name, userId))
        return false;
    int64_t deviceId = 0;
    gfx::Point point;
    uint32_t shown = 0;
    {
        FriendsListViewRef view = context.service->friendsList().view();
        FriendsUser* user = view->findUser(userId);
        if (!user)
            return false;
        shown = countShownDevices(*user);
        for (FriendsDevice* device : user->devices()) {
            if (!isDeviceShown(*device))
                continue;
            deviceId = device->id();
            point = device->place().point();
            break;
        }
    }
    if (shown == 0) {
        showWarning(os::Translator::instance().translate(u"Position of %ls is unknown.").c_str(), name);
        return false;
    }
    if (shown == 1) {
        if (context.services.openPosition)
            context.services.openPosition(deviceId, name, point);
        return false;
    }
    DevicesPage page(*context.service, userId, name, false, context.services.filter, context.services.openPosition);
    context.runModal(&page);
    return page.dialogResult() != 0;
}

void findFriendByLogin(const FriendsPagesContext& context)
{
    if (!context.service || !context.runModal || !Settings::instance().FriendsServiceEnabled.get())
        return;
    os::String text;
    for (;;) {
        {
            ui::KeyboardTextInputDialog dialog(os::Translator::instance().translate(u"Find friend by login"), text,
                                               256, 0, false);
            context.runModal(&dialog);
            if (dialog.dialogResult() != ui::Dialog::accepted)
                return;
            text = dialog.text();
        }
        if (text.isEmpty())
            return;
        UserLookupPage page(*context.service, pageServices(context), text, true);
        context.runModal(&page);
        if (page.dialogResult() == ui::Dialog::accepted)
            return;
    }
}

}  // namespace friends
