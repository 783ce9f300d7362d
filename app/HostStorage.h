#pragma once

#include "app/HostServiceWrapper.h"
#include "platform/host/IHostStorage.h"

#include <cstdint>

// The program's storage.
class HostStorage : public HostServiceWrapperOf<IHostStorage> {
public:
    // Free bytes; -1 without the service.
    int64_t freeSpace();
};
