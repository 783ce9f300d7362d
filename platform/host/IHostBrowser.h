#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/IUnknown.h"

// The system browser.
class IHostBrowser : public IUnknown {
public:
    static constexpr GUID iid = makeGuid("b817dd10-d9ff-4d63-a5de-949d5476cf37");

    virtual HRESULT openUrl(BSTR url) = 0;
    // Called when the user starts a program update; what it does is the host's choice.
    virtual HRESULT requestUpdate() = 0;

protected:
    ~IHostBrowser() = default;
};
