#pragma once

#include "app/com/ComObject.h"
#include "platform/kestrun/IKestrunApplication.h"

// The program as the host sees it: start hands over the host's services and starts the
// application thread.
class KestrunApplication : public ComObject<IKestrunApplication> {
public:
    // Returns S_OK at once, also when the host lacks services or the thread already runs.
    HRESULT start(IUnknown* host) override;
};
