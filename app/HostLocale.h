#pragma once

#include "app/HostServiceWrapper.h"
#include "os/core/String.h"
#include "platform/host/IHostLocale.h"

// The user interface culture.
class HostLocale : public HostServiceWrapperOf<IHostLocale> {
public:
    // For example "ru_RU"; empty without the service.
    os::String cultureName();
};
