#pragma once

#include <cstdint>
#include <vector>

namespace jams {

// The traffic-jam service's view of the jams channel. Called on the session thread.
class JamsChannelListener {
public:
    virtual ~JamsChannelListener() = default;
    // The request ended: 0 complete, 1 a chunk out of sequence, 2 an empty codes chunk or
    // a map records buffer past its limit.
    virtual void onFinished(uint32_t requestId, uint32_t result) = 0;
    virtual void onReply(uint8_t code, uint8_t level) = 0;
    // The map records of a completed request; the listener takes the bytes.
    virtual void onData(std::vector<uint8_t>&& records) = 0;
};

}
