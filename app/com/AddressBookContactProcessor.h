#pragma once

#include "app/com/ComObject.h"
#include "platform/kestrun/IAddressBookContactProcessor.h"

// Hands the contacts of an enumeration to the program's collector and its end to the
// contacts wrapper that waits for it.
class AddressBookContactProcessor : public ComObject<IAddressBookContactProcessor> {
public:
    // Both answer S_OK; unknown handles are ignored.
    HRESULT processContactInfo(uintptr_t processor, BSTR firstName, BSTR middleName, BSTR lastName,
                               BSTR companyName, BSTR phone, int32_t phoneType) override;
    HRESULT processFinished(uintptr_t caller, int32_t count) override;
};
