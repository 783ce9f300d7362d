#pragma once

#include "platform/com/IUnknown.h"

#include <cstdint>

// The source of user input.
class IHostEventSource : public IUnknown {
public:
    static constexpr GUID iid = makeGuid("4892600e-7463-490a-8571-ef44ba09e10d");

    // The program's input listener, which the host hands to the user events object.
    virtual HRESULT registerListener(uintptr_t listener) = 0;

protected:
    ~IHostEventSource() = default;
};
