#pragma once

#include "platform/com/IUnknown.h"

#include <cstdint>

// The address book.
class IHostContacts : public IUnknown {
public:
    static constexpr GUID iid = makeGuid("0f39df4b-1a5a-460a-97ac-77775966b8e6");

    // Delivers every contact to processor through the contact processor events, on any
    // thread and possibly before it returns, and finally the count to caller. Both are
    // program objects handed back unchanged.
    virtual HRESULT enumerate(uintptr_t caller, uintptr_t processor) = 0;

protected:
    ~IHostContacts() = default;
};
