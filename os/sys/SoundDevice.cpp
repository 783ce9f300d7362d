/*
 * Plays PCM buffers through the host and estimates when the queued sound will end, so that a wait
 * has a limit even if no report comes. play clears the completion event, and playStopped sets it
 * from the host's thread. A format must be set before play, since with a sample rate of 0 the play
 * counts as finished at once.
 */
#include "os/sys/SoundDevice.h"

#include "os/sys/HostBridge.h"
#include "os/core/Heap.h"
#include "os/sys/TickCount.h"
#include "os/core/Types.h"

namespace os {

namespace {

SoundDevice* g_device = nullptr;

}

SoundDevice& SoundDevice::instance()
{
    if (!g_device)
        g_device = new SoundDevice;
    return *g_device;
}

void SoundDevice::destroyInstance()
{
    delete g_device;
    g_device = nullptr;
}

SoundDevice::SoundDevice() = default;

SoundDevice::~SoundDevice()
{
    // The host must not report to a listener that is gone.
    HostBridge& host = HostBridge::current();
    if (host.hasSoundCompletionListener())
        host.setSoundCompletionListener(nullptr);
    os::free(m_buffer);
}

int32_t SoundDevice::setFormat(uint32_t rate, uint32_t bits, uint32_t channels)
{
    if (bits != 16)
        return -1;
    m_sampleRate = rate;
    m_bitsPerSample = bits;
    m_channels = channels;
    return 0;
}

bool SoundDevice::hasFormat(uint32_t rate, uint32_t bits, uint32_t channels) const
{
    return rate == m_sampleRate && bits == m_bitsPerSample && channels == m_channels;
}

void SoundDevice::reserve(uint32_t bytes)
{
    // The buffer only grows, and growing frees the old one, so pointers obtained earlier from
    // buffer become invalid.
    if (m_capacity >= bytes)
        return;
    os::free(m_buffer);
    m_buffer = nullptr;
    m_capacity = 0;
    m_buffer = static_cast<uint8_t*>(os::allocate(bytes));
    m_capacity = bytes;
}

void SoundDevice::buffer(uint8_t*& samples, uint32_t& capacity) const
{
    samples = m_buffer;
    capacity = m_capacity;
}

uint32_t SoundDevice::playingTime(uint32_t byteCount) const
{
    // Two bytes per sample; a channel count of 0 is taken as one channel.
    uint64_t bytesPerSecond = uint64_t(m_sampleRate) * (m_channels ? m_channels : 1) * 2;
    if (bytesPerSecond == 0)
        return 0;
    // Rounds up: at 44100 Hz in stereo, 176400 bytes per second, 1000 bytes take 6 ms.
    uint64_t milliseconds = (uint64_t(byteCount) * 1000 + bytesPerSecond - 1) / bytesPerSecond;
    return milliseconds > 0x7FFFFFFF ? 0x7FFFFFFF : uint32_t(milliseconds);
}

int32_t SoundDevice::play(const void* samples, uint32_t byteCount)
{
    // The reset and the listener come before the hand-over. A report arriving during playSound
    // would otherwise be missed or wiped out, and wait would run to its limit.
    m_completion.reset();
    HostBridge& host = HostBridge::current();
    host.setSoundCompletionListener(this);
    HRESULT result = host.playSound(samples, byteCount, m_sampleRate, m_channels);
    // Without the service, for a buffer the wrapper did not pass on, or when the host
    // refused it, no report will come.
    bool handedOver = host.hasSoundOutput() && !failed(result) && samples && byteCount > 0 && m_sampleRate > 0;
    if (!handedOver) {
        m_completion.set();
        return 0;
    }
    uint32_t now = tickCount();
    // Buffers queue up behind the ones still playing.
    int32_t ahead = int32_t(m_playsUntil - now);
    uint32_t start = ahead > 0 ? m_playsUntil : now;
    m_playsUntil = start + playingTime(byteCount);
    return 0;
}

bool SoundDevice::wait()
{
    if (m_completion.isSet())
        return true;
    int32_t ahead = int32_t(m_playsUntil - tickCount());
    // With 300 ms still to play the limit is 2300 ms; once the estimate has passed, only the
    // margin remains.
    uint32_t limit = (ahead > 0 ? uint32_t(ahead) : 0) + waitMargin;
    return m_completion.wait(limit);
}

bool SoundDevice::wait(uint32_t milliseconds)
{
    return m_completion.wait(milliseconds);
}

void SoundDevice::playStopped()
{
    m_completion.set();
}

bool SoundDevice::isPlaying()
{
    return HostBridge::current().isSoundPlaying();
}

uint16_t SoundDevice::volume()
{
    return HostBridge::current().soundVolume();
}

void SoundDevice::setVolume(uint16_t volume)
{
    HostBridge::current().setSoundVolume(volume);
}

void SoundDevice::saveVolume()
{
    m_savedVolume = volume();
}

void SoundDevice::restoreVolume()
{
    // Without an earlier saveVolume this sets the initial 0xFFFF. There is one slot, so a second
    // save overwrites the first.
    setVolume(m_savedVolume);
}

}
