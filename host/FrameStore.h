#pragma once

#include "host/Frame.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace host {

// The last presented frame, shared between the thread that presents and the one that
// shows or saves it.
class FrameStore {
public:
    // Copies a presented frame; false for arguments that do not describe one.
    bool store(const void* pixels, uint32_t byteCount, int32_t width, int32_t height);
    Frame latest() const;
    uint64_t count() const;
    // Waits until at least count frames have been presented; false on time-out.
    bool waitForCount(uint64_t count, int milliseconds) const;

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_presented;
    Frame m_frame;
    uint64_t m_count = 0;
};

}
