#pragma once

#include "platform/com/IUnknown.h"

#include <cstdint>

// The phone's location service.
class IHostLocation : public IUnknown {
public:
    static constexpr GUID iid = makeGuid("68f8755a-9c06-439c-8e34-06db92f6b59d");

    virtual HRESULT start() = 0;
    virtual HRESULT stop() = 0;
    // The program object that the host hands back through its location events.
    virtual HRESULT setListener(uintptr_t listener) = 0;

protected:
    ~IHostLocation() = default;
};
