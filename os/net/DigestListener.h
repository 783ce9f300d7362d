#pragma once

#include <cstdint>

namespace os {

// Follows a stream digest: started, then advanced after each block, then finished or
// cancelled.
class DigestListener {
public:
    virtual ~DigestListener();
    virtual void started() = 0;
    virtual void finished() = 0;
    virtual void cancelled() = 0;
    virtual void advanced(uint64_t bytes) = 0;
};

}
