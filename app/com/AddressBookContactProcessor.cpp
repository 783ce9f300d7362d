/*
 * Passes the host's address book enumeration on to the program, a contact per call and then an end
 * with a count. Both methods look up an integer handle in HandleRegistry under a fixed kind and
 * keep the Use object in scope while the target is called. A contact is first gathered into a
 * ContactInfo, whose presentFields bits tell filled fields from empty ones. Both bodies run in
 * guardedCall, so a throw in them becomes a failure result.
 */
#include "app/com/AddressBookContactProcessor.h"

#include "app/HandleRegistry.h"
#include "app/HostContacts.h"
#include "app/com/ComBoundary.h"
#include "screens/ContactInfo.h"
#include "screens/ContactProcessor.h"

namespace {

// The text up to its terminating 0; sets the field's bit when the text is not empty.
os::String fieldText(BSTR text, ContactInfo& info, uint32_t bit)
{
    // A null BSTR leaves the field empty and its bit clear, the same outcome as an empty text.
    if (!text)
        return os::String();
    os::String result(text);
    if (!result.isEmpty())
        info.presentFields |= bit;
    return result;
}

// The host's phone types (mobile, home, work, other) as the program's kinds.
int32_t phoneKind(int32_t phoneType)
{
    switch (phoneType) {
    case 0:
        return 2;
    case 1:
        return 3;
    case 2:
        return 0;
    case 3:
        return 1;
    // An unknown type, such as 7, is treated like type 0 and gives 2.
    default:
        return 2;
    }
}

}

HRESULT AddressBookContactProcessor::processContactInfo(uintptr_t processor, BSTR firstName, BSTR middleName,
                                                        BSTR lastName, BSTR companyName, BSTR phone,
                                                        int32_t phoneType)
{
    return guardedCall([=] {
        HandleRegistry::Use use(HandleRegistry::instance(), processor, HandleRegistry::Kind::ContactProcessor);
        auto* target = use.as<ContactProcessor>();
        if (!target)
            return S_OK;
        ContactInfo info;
        info.firstName = fieldText(firstName, info, ContactInfo::FirstName);
        info.middleName = fieldText(middleName, info, ContactInfo::MiddleName);
        info.lastName = fieldText(lastName, info, ContactInfo::LastName);
        info.companyName = fieldText(companyName, info, ContactInfo::CompanyName);
        info.phone = fieldText(phone, info, ContactInfo::Phone);
        // Set even when there is no number, so only the PhoneKind bit tells whether the value
        // means something.
        info.phoneKind = phoneKind(phoneType);
        // The host names a type for every number.
        if (info.presentFields & ContactInfo::Phone)
            info.presentFields |= ContactInfo::PhoneKind;
        target->contact(info);
        return S_OK;
    });
}

HRESULT AddressBookContactProcessor::processFinished(uintptr_t caller, int32_t count)
{
    return guardedCall([=] {
        HandleRegistry::Use use(HandleRegistry::instance(), caller, HandleRegistry::Kind::ContactsCaller);
        if (auto* contacts = use.as<HostContacts>())
            contacts->finished(count);
        return S_OK;
    });
}
