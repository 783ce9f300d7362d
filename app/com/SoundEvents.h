#pragma once

#include "app/com/ComObject.h"
#include "platform/kestrun/ISoundEvents.h"

// Hands the host's end-of-buffer reports to the sound completion listener.
class SoundEvents : public ComObject<ISoundEvents> {
public:
    // S_OK; an unknown listener handle is ignored.
    HRESULT playStopped(uintptr_t listener) override;
};
