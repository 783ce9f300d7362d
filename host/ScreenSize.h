#pragma once

#include <atomic>
#include <cstdint>

namespace host {

// The screen's current size in pixels, read and changed as one value from any thread.
class ScreenSize {
public:
    ScreenSize(int32_t width, int32_t height) { set(width, height); }

    void set(int32_t width, int32_t height)
    {
        m_packed.store(uint64_t(uint32_t(width)) << 32 | uint32_t(height));
    }
    int32_t width() const { return int32_t(m_packed.load() >> 32); }
    int32_t height() const { return int32_t(uint32_t(m_packed.load())); }
    // Swaps width and height: the screen turns.
    void turn()
    {
        uint64_t old = m_packed.load();
        while (!m_packed.compare_exchange_weak(old, old << 32 | old >> 32)) {
        }
    }

private:
    std::atomic<uint64_t> m_packed{0};
};

}
