#pragma once

#include "platform/com/IUnknown.h"

#include <cstdint>

// The screen orientation.
class IHostOrientation : public IUnknown {
public:
    static constexpr GUID iid = makeGuid("ca98c3b2-190f-4a98-b9d5-f16f14f306c2");

    // The program passes 0 and ignores the result.
    virtual HRESULT query(int32_t request) = 0;

protected:
    ~IHostOrientation() = default;
};
