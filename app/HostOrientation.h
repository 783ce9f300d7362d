#pragma once

#include "app/HostServiceWrapper.h"
#include "platform/host/IHostOrientation.h"

#include <cstdint>

// The screen orientation.
class HostOrientation : public HostServiceWrapperOf<IHostOrientation> {
public:
    // Asks the host with the request 0 and ignores its answer: always 0.
    int32_t query();
};
