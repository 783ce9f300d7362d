/*
 * Plays a fixed list of contacts to the events object given at construction. enumerate calls
 * processContactInfo for each contact in list order and then processFinished with the count, all
 * before it returns. The strings belong to CallString objects that live for one pass of the loop,
 * so they are freed after each callback.
 */
#include "host/ContactsService.h"

#include "host/Utf.h"

namespace host {

namespace {

// A string for the call, freed after it; null for an empty text.
class CallString {
public:
    explicit CallString(const std::string& text)
        : m_string(text.empty() ? nullptr : newBstr(text))
    {
    }
    ~CallString() { SysFreeString(m_string); }
    // A copy would free the same string a second time.
    CallString(const CallString&) = delete;
    CallString& operator=(const CallString&) = delete;
    BSTR get() const { return m_string; }

private:
    BSTR m_string;
};

}

ContactsService::ContactsService(IAddressBookContactProcessor* events, std::vector<Contact> contacts)
    : m_contacts(std::move(contacts))
{
    if (events)
        events->AddRef();
    m_events = ComRef<IAddressBookContactProcessor>(events);
}

HRESULT ContactsService::enumerate(uintptr_t caller, uintptr_t processor)
{
    if (!m_events)
        return E_FAIL;
    int32_t count = 0;
    for (const Contact& contact : m_contacts) {
        CallString first(contact.firstName), middle(contact.middleName), last(contact.lastName);
        CallString company(contact.company), phone(contact.phone);
        m_events->processContactInfo(processor, first.get(), middle.get(), last.get(), company.get(), phone.get(),
                                     contact.phoneType);
        ++count;
    }
    // Also sent for an empty address book, with a count of 0.
    m_events->processFinished(caller, count);
    return S_OK;
}

}
