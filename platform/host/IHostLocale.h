#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/IUnknown.h"

// The user interface culture.
class IHostLocale : public IUnknown {
public:
    static constexpr GUID iid = makeGuid("4fe12d4c-9e02-4d0e-8544-9b6ae864f602");

    // Stores the culture name, for example "ru_RU", as a new string.
    virtual HRESULT cultureName(BSTR* name) = 0;

protected:
    ~IHostLocale() = default;
};
