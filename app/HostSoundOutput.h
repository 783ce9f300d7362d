#pragma once

#include "app/HostServiceWrapper.h"
#include "platform/host/IHostSoundOutput.h"

#include <cstdint>

// The host's PCM output. The host copies each buffer before play returns and plays
// buffers in the order received.
class HostSoundOutput : public HostServiceWrapperOf<IHostSoundOutput> {
public:
    // The host's result; S_OK without calling it for null samples, no bytes or a rate of
    // 0; S_FALSE without the service.
    HRESULT play(const void* samples, uint32_t byteLength, uint32_t sampleRate, uint32_t channels);
    // 0xFFFF without the service.
    uint16_t volume();
    // The host's result; S_OK without the service.
    HRESULT setVolume(uint16_t volume);
    bool isPlaying();
    // The sound device's completion interface, which the host hands back when a buffer
    // has played. The host's result; S_OK without the service.
    HRESULT setCompletionListener(void* listener);
};
