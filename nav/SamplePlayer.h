#pragma once

#include "os/core/OwnedPtr.h"
#include "os/core/String.h"

#include <cstdint>
#include <memory>

#include <ogg/ogg.h>

namespace os {
class CachedFile;
class InputStream;
class SoundDevice;
}

struct SpeexHeader;

// The Ogg packets of one logical stream, read page by page from an input stream (not owned).
class OggPacketReader {
public:
    explicit OggPacketReader(os::InputStream& stream);
    virtual ~OggPacketReader();
    OggPacketReader(const OggPacketReader&) = delete;
    OggPacketReader& operator=(const OggPacketReader&) = delete;

    // The next packet; false at the end of the stream, for a read error, and for a page of
    // another logical stream (a chained file ends with its first stream).
    bool readPacket(ogg_packet& packet);

private:
    bool delivered(const ogg_packet& packet);

    os::InputStream& m_stream;
    ogg_sync_state m_sync;
    ogg_stream_state m_state;
    bool m_started = false;
    bool m_failed = false;
};

// Plays one voice sample file through the sound device and tells how long it lasts: RIFF
// WAVE files of 16-bit PCM and Ogg files of a Speex stream. Every failure answers false (or
// -1 for the duration); nothing is thrown.
class SamplePlayer {
public:
    // Nothing is read yet.
    SamplePlayer(const os::String& fileName, os::SoundDevice& device);
    virtual ~SamplePlayer();
    SamplePlayer(const SamplePlayer&) = delete;
    SamplePlayer& operator=(const SamplePlayer&) = delete;

    bool open();
    // Plays the whole sample (opening it first); false when it cannot be played.
    bool play();
    // Milliseconds; -1 when the file cannot be opened. For Speex the stream is consumed.
    int32_t duration();
    void close();

    bool isWav() const { return m_isWav; }
    bool isOgg() const { return m_isOgg; }

    // The WAVE format record: the first 18 bytes of the "fmt " chunk.
    struct WaveFormat {
        uint16_t formatTag = 0;
        uint16_t channels = 0;
        uint32_t sampleRate = 0;
        uint32_t byteRate = 0;
        uint16_t blockAlign = 0;
        uint16_t bitsPerSample = 0;
        uint16_t extraSize = 0;
    };
    const WaveFormat& waveFormat() const { return m_format; }
    uint32_t dataSize() const { return m_dataSize; }

    // Speex frames per packet above this are refused.
    static constexpr int32_t maxFramesPerPacket = 10;

private:
    bool walkWaveChunks();
    bool openSpeex();
    bool playWave();
    bool playSpeex();
    // The device buffer writer.
    uint8_t* reserve(uint32_t bytes);
    void commit(uint32_t bytes);
    void flush();

    os::String m_fileName;
    os::SoundDevice& m_device;
    uint64_t m_fileSize = 0;
    std::unique_ptr<os::CachedFile> m_file;
    os::OwnedPtr<os::InputStream> m_stream;
    bool m_isOgg = false;
    bool m_isWav = false;
    std::unique_ptr<OggPacketReader> m_ogg;
    SpeexHeader* m_speexHeader = nullptr;
    bool m_opened = false;
    WaveFormat m_format;
    uint32_t m_dataSize = 0;
    // Bytes of samples the file holds after the "data" chunk's header.
    uint64_t m_dataAvailable = 0;
    uint8_t* m_outBuffer = nullptr;
    uint32_t m_outCapacity = 0;
    uint32_t m_outFill = 0;
    int32_t m_duration = -1;
};
