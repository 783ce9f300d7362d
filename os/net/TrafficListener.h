#pragma once

#include <cstdint>

namespace os {

// Told of the bytes a socket stream received and sent, from the stream's thread.
class TrafficListener {
public:
    virtual ~TrafficListener() = default;

    virtual void add(uint64_t received, uint64_t sent) = 0;
};

}  // namespace os
