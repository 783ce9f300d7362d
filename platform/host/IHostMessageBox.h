#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/IUnknown.h"

// The system's message box.
class IHostMessageBox : public IUnknown {
public:
    static constexpr GUID iid = makeGuid("f2d7c47c-ec02-4896-8020-272843f47f95");

    virtual HRESULT show(BSTR caption, BSTR text) = 0;

protected:
    ~IHostMessageBox() = default;
};
