#pragma once

#include "app/HostServiceWrapper.h"
#include "platform/host/IHostOrientation.h"

#include <cstdint>

// The screen orientation.
class HostOrientation : public HostServiceWrapperOf<IHostOrientation> {
public:
    // Asks the host with the request 0 and ignores its answer: always 0.
    int32_t query();
    // Turns the screen to the orientation; this platform cannot, so only the value handed
    // last is kept.
    void apply(int32_t orientation) { m_applied = orientation; }
    // The value of the last apply; -1 before the first.
    int32_t lastApplied() const { return m_applied; }

private:
    int32_t m_applied = -1;
};
