/*
 * Queues sound buffers and plays them in order on a player thread. play checks and copies the
 * samples, applies the volume and wakes the thread; playerMain takes one buffer at a time, adds it
 * to an open WAV file, hands it to the sink and then tells the listener. m_lock guards the queue,
 * the playing flag and the count. The stop flag is also atomic, so that the sink can watch it
 * without the lock.
 */
#include "host/SoundService.h"

#include "host/Console.h"
#include "host/SoundSink.h"

#include <cstring>

namespace host {

SoundService::SoundService(ISoundEvents* events, std::unique_ptr<SoundSink> sink, WavWriter* wav)
    : m_sink(std::move(sink))
    , m_wav(wav)
{
    if (events)
        events->AddRef();
    m_events = ComRef<ISoundEvents>(events);
    // Started last, when the sink and the events are in place for the thread to use.
    m_player = std::thread([this] { playerMain(); });
}

SoundService::~SoundService()
{
    shutDown();
}

void SoundService::shutDown()
{
    {
        // The flag changes under the lock, so the player cannot test its wait condition just
        // before and then miss the wake-up.
        std::lock_guard guard(m_lock);
        m_stopping = true;
        m_buffers.clear();
    }
    m_queued.notify_all();
    if (m_player.joinable() && m_player.get_id() != std::this_thread::get_id())
        m_player.join();
}

HRESULT SoundService::play(const void* samples, uint32_t byteLength, uint32_t sampleRate, uint32_t channels)
{
    if (!samples || sampleRate == 0 || sampleRate > 384000 || channels == 0 || channels > 8)
        return E_INVALIDARG;
    // Only whole frames play; a trailing partial frame is dropped.
    uint32_t frames = byteLength / (2 * channels);
    if (frames == 0)
        return E_INVALIDARG;
    Buffer buffer{std::vector<int16_t>(size_t(frames) * channels), sampleRate, channels};
    std::memcpy(buffer.samples.data(), samples, buffer.samples.size() * sizeof(int16_t));
    // Read once, so one level applies to the whole buffer, and buffers already queued keep theirs.
    // At 0x7FFF a sample of 10000 becomes 4999. The product fits in 32 bits, as 32768 * 0xFFFF is
    // just below 2^31.
    uint32_t level = m_volume;
    if (level != 0xFFFF) {
        for (int16_t& sample : buffer.samples)
            sample = int16_t(int32_t(sample) * int32_t(level) / 0xFFFF);
    }
    {
        std::lock_guard guard(m_lock);
        if (m_stopping)
            return E_FAIL;
        m_buffers.push_back(std::move(buffer));
    }
    m_queued.notify_all();
    return S_OK;
}

HRESULT SoundService::volume(uint16_t* value)
{
    if (!value)
        return E_POINTER;
    *value = m_volume;
    return S_OK;
}

HRESULT SoundService::setVolume(const uint16_t* value)
{
    if (!value)
        return E_POINTER;
    m_volume = *value;
    return S_OK;
}

HRESULT SoundService::reserved4()
{
    return E_NOTIMPL;
}

HRESULT SoundService::reserved5()
{
    return E_NOTIMPL;
}

HRESULT SoundService::isPlaying(BOOL* playing)
{
    if (!playing)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    *playing = (m_playing || !m_buffers.empty()) ? 1 : 0;
    return S_OK;
}

HRESULT SoundService::setCompletionListener(uintptr_t listener)
{
    m_listener = listener;
    return S_OK;
}

uint64_t SoundService::playedCount() const
{
    std::lock_guard guard(m_lock);
    return m_played;
}

void SoundService::playerMain()
{
    for (;;) {
        Buffer buffer;
        {
            std::unique_lock guard(m_lock);
            m_queued.wait(guard, [this] { return m_stopping || !m_buffers.empty(); });
            if (m_stopping)
                return;
            buffer = std::move(m_buffers.front());
            m_buffers.pop_front();
            // Set under the same lock as the removal, so isPlaying sees no gap between queued and
            // playing.
            m_playing = true;
        }
        // A failed write is reported, and the buffer is still played.
        if (m_wav && m_wav->isOpen()) {
            std::string error;
            if (!m_wav->append(buffer.samples.data(), uint32_t(buffer.samples.size() * sizeof(int16_t)),
                               buffer.sampleRate, buffer.channels, error))
                Console::error("kestrun: sound not written: " + error);
        }
        m_sink->play(buffer.samples, buffer.sampleRate, buffer.channels, m_stopping);
        // The listener of the moment the buffer ended is the one told.
        uintptr_t listener = m_listener;
        {
            // The flag drops before the listener is told, and the lock is released by then, so a
            // listener may call isPlaying or queue the next buffer from its callback.
            std::lock_guard guard(m_lock);
            m_playing = false;
            ++m_played;
        }
        if (m_stopping)
            return;
        if (m_events && listener)
            m_events->playStopped(listener);
    }
}

}
