#include "host/FrameStore.h"

#include <chrono>

namespace host {

bool FrameStore::store(const void* pixels, uint32_t byteCount, int32_t width, int32_t height)
{
    Frame frame;
    if (!copyPresentedFrame(pixels, byteCount, width, height, frame))
        return false;
    {
        std::lock_guard guard(m_lock);
        m_frame = std::move(frame);
        ++m_count;
    }
    m_presented.notify_all();
    return true;
}

Frame FrameStore::latest() const
{
    std::lock_guard guard(m_lock);
    return m_frame;
}

uint64_t FrameStore::count() const
{
    std::lock_guard guard(m_lock);
    return m_count;
}

bool FrameStore::waitForCount(uint64_t count, int milliseconds) const
{
    std::unique_lock guard(m_lock);
    return m_presented.wait_for(guard, std::chrono::milliseconds(milliseconds), [&] { return m_count >= count; });
}

}
