/*
 * Opens the pages of the friends UI as modal runs, each entry point returning once its page has
 * closed. Every function gives up early when the context carries no service; showFriendPosition()
 * gets that check through selectFriend(). Where a decision needs the service's data before a page
 * opens, a view or lookup is held in an inner block, ids or copies are taken out, and the block
 * ends before the page runs. selectFriend() and showPersonPage() also serve as steps of other
 * functions here.
 */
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

void showPersonPage(const screens::PageContext& pageContext, const FriendsPagesContext& context, uint32_t userId)
{
    if (!context.service)
        return;
    PersonPage page(pageContext, *context.service, context.services, userId, true);
    pageContext.modal.runModal(page);
}

void showFriendsPage(const screens::PageContext& pageContext, const FriendsPagesContext& context, const os::String& name, uint32_t userId)
{
    if (!context.service)
        return;
    bool known = false;
    {
        // Only the yes or no leaves this block; the lookup is released before either page opens.
        UserLookupRef lookup = context.service->userDirectory().lookup();
        known = bool(lookup->findUser(userId));
    }
    if (known) {
        showPersonPage(pageContext, context, userId);
        return;
    }
    // Not on the device: the server is asked for the profile first.
    UserLookupPage page(pageContext, *context.service, context.services, name, userId, true);
    pageContext.modal.runModal(page);
}

bool showDeviceOwnerPage(const screens::PageContext& pageContext, const FriendsPagesContext& context, int64_t deviceId)
{
    if (!context.service)
        return false;
    uint32_t owner = 0;
    {
        PublicPeopleViewRef view = context.service->publicPeople().view();
        PublicDevice* device = view->findDevice(deviceId);
        // An unknown device and a device without an owner both end here with false, before
        // anything is shown.
        if (!device || !device->owner())
            return false;
        // The id is copied out because the device and owner pointers come from the view, which
        // ends with this block.
        owner = device->owner()->id();
    }
    showPersonPage(pageContext, context, owner);
    return true;
}

void showFriendshipRequests(const screens::PageContext& pageContext, const FriendsPagesContext& context)
{
    if (!context.service)
        return;
    FriendshipRequestsPage page(pageContext, context);
    pageContext.modal.runModal(page);
}

bool showFriendsList(const screens::PageContext& pageContext, const FriendsPagesContext& context)
{
    if (!context.service)
        return false;
    FriendsListPage page(pageContext, *context.service, context.services, false);
    pageContext.modal.runModal(page);
    return page.result() != 0;
}

bool selectFriend(const screens::PageContext& pageContext, const FriendsPagesContext& context, os::String& name, uint32_t& userId)
{
    if (!context.service)
        return false;
    uint32_t chosen = 0;
    {
        FriendsListPage page(pageContext, *context.service, context.services, true);
        pageContext.modal.runModal(page);
        if (!page.selection(chosen))
            return false;
    }
    // Looked up only after the page has closed, since the friend may have left the list while it
    // was open. name and userId are written last, so a false return leaves the caller's values
    // alone.
    FriendsListViewRef view = context.service->friendsList().view();
    FriendsUser* user = view->findUser(chosen);
    if (!user)
        return false;
    name = user->displayName();
    userId = chosen;
    return true;
}

bool showFriendPosition(const screens::PageContext& pageContext, const FriendsPagesContext& context)
{
    os::String name;
    uint32_t userId = 0;
    // A false from here also covers a missing service, so context.service can be used below
    // without a check.
    if (!selectFriend(pageContext, context, name, userId))
        return false;
    int64_t deviceId = 0;
    gfx::Point point;
    uint32_t shown = 0;
    {
        FriendsListViewRef view = context.service->friendsList().view();
        FriendsUser* user = view->findUser(userId);
        if (!user)
            return false;
        shown = countShownDevices(*user, pageContext.settings);
        // The loop keeps the id and point of the first shown device; they are used only when
        // exactly one device is shown.
        for (FriendsDevice* device : user->devices()) {
            if (!isDeviceShown(*device, pageContext.settings))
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
    // With one shown device there is nothing to choose, so its position opens directly, or nothing
    // happens if no openPosition was supplied. The result is false either way.
    if (shown == 1) {
        if (context.services.openPosition)
            context.services.openPosition(deviceId, name, point);
        return false;
    }
    DevicesPage page(*context.service, userId, name, false, context.services.filter, context.services.openPosition);
    pageContext.modal.runModal(page);
    return page.dialogResult() != 0;
}

void findFriendByLogin(const screens::PageContext& pageContext, const FriendsPagesContext& context)
{
    if (!context.service || !pageContext.settings.FriendsServiceEnabled.get())
        return;
    os::String text;
    // Each round asks, then searches. text lives outside the loop, so the next prompt starts with
    // the login just tried: after a search for "user1" is left without accepting, "user1" is
    // offered again.
    for (;;) {
        {
            ui::KeyboardTextInputDialog dialog(os::Translator::instance().translate(u"Find friend by login"), text,
                                               256, 0, false);
            pageContext.modal.runModal(dialog);
            if (dialog.dialogResult() != ui::Dialog::accepted)
                return;
            text = dialog.text();
        }
        if (text.isEmpty())
            return;
        UserLookupPage page(pageContext, *context.service, context.services, text, true);
        pageContext.modal.runModal(page);
        // Only an accepted lookup ends the loop here; any other result goes round to the prompt.
        if (page.dialogResult() == ui::Dialog::accepted)
            return;
    }
}

}  // namespace friends
