#pragma once

#include "platform/com/IUnknown.h"

#include <cstdint>

// The host's reports about its sound output.
class ISoundEvents : public IUnknown {
public:
    static constexpr GUID iid = makeGuid("2b7a9f04-6c3e-4d18-b5a2-93e1f0c7d846");

    // A buffer has played. listener: the completion listener the program gave the sound
    // output service.
    virtual HRESULT playStopped(uintptr_t listener) = 0;

protected:
    ~ISoundEvents() = default;
};
