/*
 * Waits out a buffer's playing time in 5 ms steps, so a stop is noticed soon; 44100 stereo samples
 * at 22050 Hz take one second. Rate and channel count are divisors and must not be zero.
 */
#include "host/SoundSink.h"

#include <chrono>
#include <thread>

namespace host {

void SilentSoundSink::play(const std::vector<int16_t>& samples, uint32_t sampleRate, uint32_t channels,
                           const std::atomic<bool>& stopping)
{
    auto duration = std::chrono::microseconds(int64_t(samples.size() / channels) * 1000000 / sampleRate);
    auto end = std::chrono::steady_clock::now() + duration;
    while (!stopping && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}
