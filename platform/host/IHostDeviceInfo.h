#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/IUnknown.h"

// Facts about the device.
class IHostDeviceInfo : public IUnknown {
public:
    static constexpr GUID iid = makeGuid("9af6182c-4e1b-46bc-a236-bb47c036963d");

    // Stores a new string that the caller frees.
    virtual HRESULT identity(BSTR* text) = 0;

protected:
    ~IHostDeviceInfo() = default;
};
