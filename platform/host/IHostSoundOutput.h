#pragma once

#include "platform/com/IUnknown.h"

#include <cstdint>

// Plays 16-bit PCM buffers one after another in the order received.
class IHostSoundOutput : public IUnknown {
public:
    static constexpr GUID iid = makeGuid("676f0ce2-e00e-4750-ad0e-b48ead8a835e");

    // The host copies the samples (or is done with them) before it returns.
    virtual HRESULT play(const void* samples, uint32_t byteLength, uint32_t sampleRate, uint32_t channels) = 0;
    virtual HRESULT volume(uint16_t* value) = 0;
    virtual HRESULT setVolume(const uint16_t* value) = 0;
    // Part of the interface; the program does not call them.
    virtual HRESULT reserved4() = 0;
    virtual HRESULT reserved5() = 0;
    virtual HRESULT isPlaying(BOOL* playing) = 0;
    // The program object that the host hands back through its sound events when a buffer
    // has played.
    virtual HRESULT setCompletionListener(uintptr_t listener) = 0;

protected:
    ~IHostSoundOutput() = default;
};
