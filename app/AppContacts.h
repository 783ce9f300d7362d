#pragma once

#include "os/core/OwnedPtr.h"
#include "screens/contacts/ContactsStore.h"
#include "screens/talks/TalkListDialog.h"

class Application;
class HostContacts;

// The list of talks from the map's menu and buttons, with the contacts store and the friend
// picker; false when there are no talks to list.
bool showAppTalkList(Application& application);
// What the talk list works with in the program: the manager, the friends service with its
// friend picker and the contacts store (no manager: nothing to list).
talks::TalkListServices appTalkListServices(Application& application);

// The host's address book as the contacts store reads it: one enumeration, waited for.
class HostAddressBook : public contacts::AddressBook {
public:
    explicit HostAddressBook(HostContacts& contacts)
        : m_contacts(contacts)
    {
    }
    int32_t enumerate(ContactProcessor& processor) override;

private:
    HostContacts& m_contacts;
};

// The application's contacts store with the book it is rebuilt from.
class AppContacts {
public:
    AppContacts(const os::Path& folder, HostContacts& contacts);
    contacts::ContactsStore& store() { return *m_store; }

private:
    HostAddressBook m_book;
    os::OwnedPtr<contacts::ContactsStore> m_store;
};
