/*
 * Gathers what the talk list needs: the talk manager, the friends service with its picker, and a
 * contacts store built on first use over the host's address book. showAppTalkList asks
 * appTalkListServices for the set and opens the list only when it holds a manager.
 */
#include "app/AppContacts.h"

#include "app/AppFriendsPages.h"
#include "app/Application.h"
#include "app/HostContacts.h"
#include "app/HostServices.h"
#include "os/core/ScopedLock.h"
#include "os/io/FileSystem.h"
#include "screens/friends/FriendsPages.h"
#include "screens/talks/TalkListDialog.h"

int32_t HostAddressBook::enumerate(ContactProcessor& processor)
{
    return m_contacts.enumerate(&processor);
}

AppContacts::AppContacts(const os::Path& folder, HostContacts& contacts)
    : m_book(contacts)
    , m_store(new contacts::ContactsStore(folder, m_book))
{
}

contacts::ContactsStore& Application::contactsStore()
{
    // The lock covers both the check and the creation, so two callers arriving together get the
    // same store.
    os::ScopedLock guard(m_contactsLock);
    if (!m_contacts)
        m_contacts.reset(new AppContacts(os::FileSystem::dataFolder(), HostServices::instance().contacts()));
    return m_contacts->store();
}

talks::TalkListServices appTalkListServices(Application& application)
{
    talks::TalkListServices services;
    services.manager = application.talkManager();
    // Returning here also avoids creating the contacts store, which the call to contactsStore
    // below would do.
    if (!services.manager)
        return services;
    const friends::FriendsPagesContext context = friendsPagesContext(application);
    services.service = context.service;
    services.store = &application.contactsStore();
    // The picker copies the context but refers to the application, so it must not outlive it.
    // Without a friends service it stays empty.
    if (context.service)
        services.pickFriend = [context, &application](os::String& name, uint32_t& userId) {
            return friends::selectFriend(application.pageContext(), context, name, userId);
        };
    return services;
}

bool showAppTalkList(Application& application)
{
    const talks::TalkListServices services = appTalkListServices(application);
    if (!services.manager)
        return false;
    talks::showTalkList(application.pageContext(), services);
    return true;
}
