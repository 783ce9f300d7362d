#pragma once

#include "platform/com/IUnknown.h"

// Keeps the device and its backlight awake.
class IHostPower : public IUnknown {
public:
    static constexpr GUID iid = makeGuid("566af318-f889-48a0-91fb-f8bd61f552fe");

    virtual HRESULT keepAwake(BOOL awake) = 0;

protected:
    ~IHostPower() = default;
};
