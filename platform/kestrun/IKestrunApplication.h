#pragma once

#include "platform/com/IUnknown.h"

// The program itself. The host creates it and starts it once.
class IKestrunApplication : public IUnknown {
public:
    static constexpr GUID iid = makeGuid("8e5d3c1a-52f4-4b7e-9a61-0c2f7d4b9e13");

    // Takes the host's root object, starts the program's own thread and returns at once.
    virtual HRESULT start(IUnknown* host) = 0;

protected:
    ~IKestrunApplication() = default;
};
