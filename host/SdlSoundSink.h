#pragma once

#include "host/SoundSink.h"

#include <SDL.h>

#include <string>

namespace host {

// Plays through an SDL audio device, reopened when a buffer's format differs from the
// last one's. The SDL audio subsystem must be initialised.
class SdlSoundSink : public SoundSink {
public:
    ~SdlSoundSink() override;
    void play(const std::vector<int16_t>& samples, uint32_t sampleRate, uint32_t channels,
              const std::atomic<bool>& stopping) override;

private:
    bool openFor(uint32_t sampleRate, uint32_t channels);

    SDL_AudioDeviceID m_device = 0;
    uint32_t m_sampleRate = 0;
    uint32_t m_channels = 0;
    uint32_t m_bufferFrames = 0;
    bool m_reported = false;
};

}
