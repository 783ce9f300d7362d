#pragma once

// A host whose sound service keeps a copy of every buffer it is handed (as a real host
// copies before play returns) and never reports an end, so each play counts as finished.

#include "os/sys/HostBridge.h"

#include <cstdint>
#include <mutex>
#include <vector>

class CapturingSoundHost : public os::HostBridge {
public:
    HRESULT playSound(const void* samples, uint32_t bytes, uint32_t rate, uint32_t channels) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto* p = static_cast<const uint8_t*>(samples);
        pcm.insert(pcm.end(), p, p + bytes);
        sizes.push_back(bytes);
        lastRate = rate;
        lastChannels = channels;
        return S_OK;
    }

    void clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        pcm.clear();
        sizes.clear();
    }

    std::vector<uint8_t> pcm;
    // The bytes of each buffer handed over.
    std::vector<uint32_t> sizes;
    uint32_t lastRate = 0;
    uint32_t lastChannels = 0;

private:
    std::mutex m_lock;
};
