#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace host {

// Where played sound goes. play returns once the buffer has been heard (or would have
// been), or early when stopping becomes true.
class SoundSink {
public:
    virtual ~SoundSink() = default;
    virtual void play(const std::vector<int16_t>& samples, uint32_t sampleRate, uint32_t channels,
                      const std::atomic<bool>& stopping) = 0;
};

// No sound device: each buffer takes its playing time in silence.
class SilentSoundSink : public SoundSink {
public:
    void play(const std::vector<int16_t>& samples, uint32_t sampleRate, uint32_t channels,
              const std::atomic<bool>& stopping) override;
};

}
