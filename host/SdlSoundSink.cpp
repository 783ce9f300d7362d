/*
 * Plays 16-bit samples by queueing them on an SDL device and blocking until they have been heard.
 * The device stays open between buffers and is replaced when the rate or channel count changes. If
 * opening or queueing fails, the buffer is waited out in silence, so the caller keeps its pace.
 */
#include "host/SdlSoundSink.h"

#include "host/Console.h"

#include <chrono>
#include <thread>

namespace host {

SdlSoundSink::~SdlSoundSink()
{
    if (m_device)
        SDL_CloseAudioDevice(m_device);
}

bool SdlSoundSink::openFor(uint32_t sampleRate, uint32_t channels)
{
    if (m_device && sampleRate == m_sampleRate && channels == m_channels)
        return true;
    if (m_device)
        SDL_CloseAudioDevice(m_device);
    m_device = 0;
    SDL_AudioSpec wanted{};
    wanted.freq = int(sampleRate);
    wanted.format = AUDIO_S16SYS;
    wanted.channels = uint8_t(channels);
    wanted.samples = 1024;
    SDL_AudioSpec obtained{};
    // SDL converts to whatever the device takes.
    m_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (!m_device) {
        // Reported once per sink, although each later buffer tries to open the device again.
        if (!m_reported)
            Console::error(std::string("kestrun: cannot open the sound device: ") + SDL_GetError());
        m_reported = true;
        return false;
    }
    m_sampleRate = sampleRate;
    m_channels = channels;
    // play derives its last wait from this: 1024 frames at 22050 Hz are about 46 ms.
    m_bufferFrames = obtained.samples;
    // SDL opens a device paused; without this the queue would not drain and play would wait until
    // stopping.
    SDL_PauseAudioDevice(m_device, 0);
    return true;
}

void SdlSoundSink::play(const std::vector<int16_t>& samples, uint32_t sampleRate, uint32_t channels,
                        const std::atomic<bool>& stopping)
{
    if (!openFor(sampleRate, channels) ||
        SDL_QueueAudio(m_device, samples.data(), uint32_t(samples.size() * sizeof(int16_t))) != 0) {
        SilentSoundSink().play(samples, sampleRate, channels, stopping);
        return;
    }
    while (!stopping && SDL_GetQueuedAudioSize(m_device) > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The device's own buffer still holds the end of the sound.
    if (!stopping)
        std::this_thread::sleep_for(std::chrono::microseconds(int64_t(m_bufferFrames) * 1000000 / sampleRate));
}

}
