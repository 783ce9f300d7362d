#pragma once

#include "host/HostObject.h"
#include "host/WavWriter.h"
#include "platform/host/IHostSoundOutput.h"
#include "platform/kestrun/ISoundEvents.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace host {

class SoundSink;

// Plays 16-bit PCM buffers one after another on a thread of its own, optionally writes
// them to a WAV file as well, and reports each finished buffer through the sound events.
class SoundService : public HostObject<IHostSoundOutput> {
public:
    // wav may be null (or closed); events is referenced.
    SoundService(ISoundEvents* events, std::unique_ptr<SoundSink> sink, WavWriter* wav);

    HRESULT play(const void* samples, uint32_t byteLength, uint32_t sampleRate, uint32_t channels) override;
    HRESULT volume(uint16_t* value) override;
    HRESULT setVolume(const uint16_t* value) override;
    HRESULT reserved4() override;
    HRESULT reserved5() override;
    HRESULT isPlaying(BOOL* playing) override;
    HRESULT setCompletionListener(uintptr_t listener) override;

    // Buffers played to their end.
    uint64_t playedCount() const;
    // Stops the player thread; buffers still queued are dropped.
    void shutDown();

protected:
    ~SoundService() override;

private:
    struct Buffer {
        std::vector<int16_t> samples;
        uint32_t sampleRate;
        uint32_t channels;
    };

    void playerMain();

    ComRef<ISoundEvents> m_events;
    std::unique_ptr<SoundSink> m_sink;
    WavWriter* m_wav;
    std::atomic<uint16_t> m_volume{0xFFFF};
    std::atomic<uintptr_t> m_listener{0};
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_lock;
    std::condition_variable m_queued;
    std::deque<Buffer> m_buffers;
    bool m_playing = false;
    uint64_t m_played = 0;
    std::thread m_player;
};

}
