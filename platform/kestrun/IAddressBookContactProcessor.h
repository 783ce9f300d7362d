#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/IUnknown.h"

#include <cstdint>

// The contacts of an address-book enumeration, one by one, then their count. processor and
// caller are the values the program gave the contacts service for that enumeration.
class IAddressBookContactProcessor : public IUnknown {
public:
    static constexpr GUID iid = makeGuid("a96c4e17-3d2b-4f85-9c0e-6e4f8b21d5a9");

    // Phone type: 0 mobile, 1 home, 2 work, 3 other (the program stores its own kinds).
    // Null strings are allowed.
    virtual HRESULT processContactInfo(uintptr_t processor, BSTR firstName, BSTR middleName, BSTR lastName,
                                       BSTR companyName, BSTR phone, int32_t phoneType) = 0;
    virtual HRESULT processFinished(uintptr_t caller, int32_t count) = 0;

protected:
    ~IAddressBookContactProcessor() = default;
};
