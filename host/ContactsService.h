#pragma once

#include "host/HostObject.h"
#include "host/VCard.h"
#include "platform/host/IHostContacts.h"
#include "platform/kestrun/IAddressBookContactProcessor.h"

#include <vector>

namespace host {

// The address book: delivers its contacts inside enumerate, on the caller's thread.
class ContactsService : public HostObject<IHostContacts> {
public:
    // events is referenced.
    ContactsService(IAddressBookContactProcessor* events, std::vector<Contact> contacts);

    HRESULT enumerate(uintptr_t caller, uintptr_t processor) override;

private:
    ComRef<IAddressBookContactProcessor> m_events;
    std::vector<Contact> m_contacts;
};

}
