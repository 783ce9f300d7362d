/*
 * Passes samples, volume and the completion listener to the host's sound service, the listener as
 * a registry handle; each method has its own answer for a missing service.
 */
#include "app/HostSoundOutput.h"

HRESULT HostSoundOutput::play(const void* samples, uint32_t byteLength, uint32_t sampleRate, uint32_t channels)
{
    if (!host())
        return S_FALSE;
    // Having nothing to play counts as success, without a call to the host.
    if (!samples || byteLength == 0 || sampleRate == 0)
        return S_OK;
    return host()->play(samples, byteLength, sampleRate, channels);
}

uint16_t HostSoundOutput::volume()
{
    // 0xFFFF answers both a missing service and a failed call.
    uint16_t value = 0xFFFF;
    if (!host() || failed(host()->volume(&value)))
        return 0xFFFF;
    return value;
}

HRESULT HostSoundOutput::setVolume(uint16_t volume)
{
    if (!host())
        return S_OK;
    // The host gets the address of this call's own copy, so the caller's value cannot change.
    return host()->setVolume(&volume);
}

bool HostSoundOutput::isPlaying()
{
    BOOL playing = 0;
    if (!host() || failed(host()->isPlaying(&playing)))
        return false;
    return playing != 0;
}

HRESULT HostSoundOutput::setCompletionListener(os::SoundCompletionListener* listener)
{
    // Done even without a host, so the previous listener's handle is withdrawn in either case.
    uint32_t handle = m_registration.reset(listener, HandleRegistry::Kind::SoundCompletion);
    if (!host())
        return S_OK;
    return host()->setCompletionListener(handle);
}
