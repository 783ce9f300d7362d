#pragma once

#include "os/sys/SoundCompletionListener.h"
#include "os/sys/Event.h"

#include <cstdint>

namespace os {

// The program's one sound output: 16-bit PCM buffers handed to the host's sound service,
// and a wait for the host to report that a buffer has played. The format, buffer and
// saved volume belong to the one player using the device at a time; the host reports the
// end of a buffer on its own thread.
class SoundDevice : public SoundCompletionListener {
public:
    // The process-wide device, created on first use.
    static SoundDevice& instance();
    static void destroyInstance();

    SoundDevice();
    ~SoundDevice() override;
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    // 0 and the format stored when bits is 16; -1 and nothing stored otherwise.
    int32_t setFormat(uint32_t rate, uint32_t bits, uint32_t channels);
    bool hasFormat(uint32_t rate, uint32_t bits, uint32_t channels) const;

    // Makes the buffer at least bytes long; a buffer that grows loses its contents.
    void reserve(uint32_t bytes);
    void buffer(uint8_t*& samples, uint32_t& capacity) const;

    // Hands byteCount bytes of samples (which may be the device's own buffer) to the host
    // in the stored format. Always 0. A play the host does not take (no sound service, or
    // a failure) counts as finished at once, so that no wait hangs on it.
    int32_t play(const void* samples, uint32_t byteCount);

    // Blocks until the host reports the end of the last play, at most for the playing time
    // of what was handed over since the last report plus a margin; at once when nothing is
    // playing. True when the report came.
    bool wait();
    // The same with a limit of the caller's (os::infinite: none).
    bool wait(uint32_t milliseconds);

    // The host's report, on its thread.
    void playStopped() override;

    bool isPlaying();
    // 0xFFFF without the sound service.
    uint16_t volume();
    void setVolume(uint16_t volume);
    void saveVolume();
    void restoreVolume();

    uint32_t sampleRate() const { return m_sampleRate; }
    uint32_t bitsPerSample() const { return m_bitsPerSample; }
    uint32_t channels() const { return m_channels; }

    // Added to the playing time in wait's limit, for the host's latency.
    static constexpr uint32_t waitMargin = 2000;

private:
    // Milliseconds the bytes take to play in the stored format.
    uint32_t playingTime(uint32_t byteCount) const;

    uint8_t* m_buffer = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_sampleRate = 0;
    uint32_t m_bitsPerSample = 0;
    uint32_t m_channels = 0;
    uint16_t m_savedVolume = 0xFFFF;
    // Manual reset; signalled while nothing is playing.
    Event m_completion{true, true};
    // Tick count by which everything handed over should have played.
    uint32_t m_playsUntil = 0;
};

}
