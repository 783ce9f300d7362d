/*
 * Asks the host about the phone's connection; answers arrive through the pointers, success through
 * the HRESULT.
 */
#pragma once

#include "platform/com/IUnknown.h"

// The phone's network state.
class IHostNetwork : public IUnknown {
public:
    static constexpr GUID iid = makeGuid("f39efcf7-4eea-4f46-b900-242890496251");

    virtual HRESULT isConnected(BOOL* connected) = 0;
    virtual HRESULT isCellular(BOOL* cellular) = 0;

protected:
    ~IHostNetwork() = default;
};
