#pragma once

#include "app/HandleRegistry.h"
#include "app/HostServiceWrapper.h"
#include "platform/host/IHostSoundOutput.h"

#include <cstdint>

namespace os {
class SoundCompletionListener;
}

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
    // Gives the host a handle of the sound device's completion listener, which the host
    // hands back when a buffer has played, in place of the previous one; null withdraws it
    // (call that before the listener is destroyed). The host's result; S_OK without the
    // service.
    HRESULT setCompletionListener(os::SoundCompletionListener* listener);
    // The handle the host was given; 0 when none is registered.
    uint32_t listenerHandle() const { return m_registration.handle(); }

private:
    HandleRegistration m_registration;
};
