/*
 * Recognises a sound file by its first bytes, parses its headers and feeds its samples to the
 * sound device. open() leaves the stream at the first sample of a WAVE file, or the Ogg reader at
 * the first audio packet; play() and duration() open on demand and then branch on the kind found.
 * WAVE data is read straight into device buffers, while Speex packets are decoded into them frame
 * by frame through reserve(), commit() and flush(). Once playback has run, both players call
 * close(), so the next play() starts again from the file.
 */
#include "nav/SamplePlayer.h"

#include "os/io/ByteCursor.h"
#include "os/core/Exception.h"
#include "os/io/CachedFile.h"
#include "os/io/InputStream.h"
#include "os/sys/SoundDevice.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <speex/speex.h>
#include <speex/speex_callbacks.h>
#include <speex/speex_header.h>
#include <speex/speex_stereo.h>

namespace {

constexpr uint32_t oggReadSize = 4096;
constexpr uint32_t minimumWaveBuffer = 4096;
constexpr uint32_t speexBufferBytes = 16384;
// The size of a Speex header packet.
constexpr uint32_t speexHeaderBytes = 80;

// A short read counts as a failure, so a partly filled record is not parsed.
bool readExactly(os::InputStream& stream, void* out, uint32_t count)
{
    return stream.read(out, count) == count;
}

}  // namespace

// OggPacketReader

OggPacketReader::OggPacketReader(os::InputStream& stream)
    : m_stream(stream)
{
    ogg_sync_init(&m_sync);
    std::memset(&m_state, 0, sizeof(m_state));
}

OggPacketReader::~OggPacketReader()
{
    if (m_started)
        ogg_stream_clear(&m_state);
    ogg_sync_clear(&m_sync);
}

// Packets still queued from the last page are handed out before more input is read; after that,
// pages are pulled until one completes a packet. The packet's data pointer refers to libogg's own
// storage, so its bytes are valid only until the next call.
bool OggPacketReader::readPacket(ogg_packet& packet)
{
    if (m_failed)
        return false;
    if (m_started && ogg_stream_packetout(&m_state, &packet) == 1)
        return delivered(packet);
    for (;;) {
        ogg_page page;
        while (ogg_sync_pageout(&m_sync, &page) == 1) {
            if (!m_started) {
                // The serial number is known only once the first page arrives, so the stream state
                // is set up here, and the destructor clears it only when m_started is set.
                ogg_stream_init(&m_state, ogg_page_serialno(&page));
                m_started = true;
            } else if (ogg_page_bos(&page)) {
                // The next stream of a chained file, whatever its serial number.
                m_failed = true;
                return false;
            }
            // A page of another logical stream fails the submission.
            if (ogg_stream_pagein(&m_state, &page) < 0) {
                m_failed = true;
                return false;
            }
            if (ogg_stream_packetout(&m_state, &packet) == 1)
                return delivered(packet);
        }
        if (m_stream.isEOF())
            return false;
        char* buffer = ogg_sync_buffer(&m_sync, oggReadSize);
        if (!buffer)
            return false;
        uint32_t got = 0;
        try {
            got = m_stream.read(buffer, oggReadSize);
        } catch (const os::Exception&) {
            got = 0;
        }
        // Zero bytes without an end of file would repeat this loop without progress, so they count
        // as a failure, as a thrown read error does.
        if (got == 0 || ogg_sync_wrote(&m_sync, long(got)) < 0) {
            m_failed = true;
            return false;
        }
    }
}

// The last packet is still delivered; m_failed only stops the next call, so that no further pages
// are read.
bool OggPacketReader::delivered(const ogg_packet& packet)
{
    // Nothing of the stream follows its last packet.
    if (packet.e_o_s)
        m_failed = true;
    return true;
}

// SamplePlayer

SamplePlayer::SamplePlayer(const os::String& fileName, os::SoundDevice& device)
    : m_fileName(fileName)
    , m_device(device)
{
}

SamplePlayer::~SamplePlayer()
{
    if (m_speexHeader)
        speex_header_free(m_speexHeader);
    close();
}

// The reader holds a reference to the stream and is therefore dropped first. m_file and the Speex
// header stay, so that reopening reuses the cached file; the header is freed by the next open() or
// the destructor.
void SamplePlayer::close()
{
    m_opened = false;
    m_ogg.reset();
    m_stream.reset();
}

bool SamplePlayer::open()
{
    if (m_fileName.isEmpty())
        return false;
    close();
    if (m_speexHeader) {
        speex_header_free(m_speexHeader);
        m_speexHeader = nullptr;
    }
    m_isOgg = m_isWav = false;
    m_dataSize = 0;
    m_dataAvailable = 0;
    m_format = WaveFormat();
    try {
        if (!m_file)
            m_file.reset(new os::CachedFile(m_fileName));
        m_stream.reset(m_file->openStream(0, 0));
        if (!m_stream)
            return false;
        m_fileSize = m_file->size();
        if (m_fileSize <= 4)
            return false;
        uint8_t head[12] = {};
        // Files of 5 to 11 bytes are read only as far as they go: they can still match "OggS", but
        // the WAVE test needs all 12 bytes.
        const uint32_t wanted = uint32_t(std::min<uint64_t>(m_fileSize, sizeof(head)));
        if (m_stream->read(head, wanted) != wanted)
            return false;
        m_isOgg = wanted > 4 && std::memcmp(head, "OggS", 4) == 0;
        m_isWav = wanted == 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
        if (m_isOgg) {
            // The Ogg reader must see the first page from its first byte, whereas the WAVE walk
            // goes on from byte 12, where the first chunk header stands.
            if (!m_stream->seek(0, os::seekStart))
                return false;
            return openSpeex();
        }
        if (m_isWav)
            return walkWaveChunks();
    } catch (const os::Exception&) {
        close();
    }
    return false;
}

// Walks the chunks up to "data" and leaves the stream at its first sample, where playWave()
// starts. A "fmt " chunk therefore has to come earlier, and only the first one is used.
bool SamplePlayer::walkWaveChunks()
{
    os::InputStream& in = *m_stream;
    while (!in.isEOF()) {
        uint8_t header[8];
        if (!readExactly(in, header, sizeof(header)))
            break;
        os::ByteCursor cursor(header, sizeof(header));
        uint8_t id[4];
        cursor.tryBytes(id, 4);
        uint32_t size = 0;
        cursor.tryU32(size);
        if (std::memcmp(id, "data", 4) == 0) {
            m_dataSize = size;
            const uint64_t at = in.position();
            // A chunk may claim more than the file holds: with a size of 1000, a 544-byte file and
            // samples starting at 44, m_dataAvailable is 500 while m_dataSize stays 1000.
            m_dataAvailable = std::min<uint64_t>(size, m_fileSize > at ? m_fileSize - at : 0);
            break;
        }
        // Chunks of an odd size are followed by a pad byte.
        uint64_t skip = uint64_t(size) + (size & 1);
        if (std::memcmp(id, "fmt ", 4) == 0 && !m_opened) {
            // Zeroed because a 16-byte chunk ends before extraSize, which then reads as 0. Only
            // the bytes taken come off skip, so the rest of a longer chunk is still passed over.
            uint8_t record[18] = {};
            const uint32_t take = std::min<uint32_t>(size, sizeof(record));
            if (!readExactly(in, record, take))
                break;
            os::ByteCursor f(record, sizeof(record));
            f.tryU16(m_format.formatTag);
            f.tryU16(m_format.channels);
            f.tryU32(m_format.sampleRate);
            f.tryU32(m_format.byteRate);
            f.tryU16(m_format.blockAlign);
            f.tryU16(m_format.bitsPerSample);
            f.tryU16(m_format.extraSize);
            m_opened = true;
            skip -= take;
        }
        if (skip > 0 && (in.position() + skip > m_fileSize || !in.seek(int64_t(skip), os::seekCurrent)))
            break;
    }
    // No channels or no rate cannot be played or measured.
    if (m_format.channels == 0 || m_format.sampleRate == 0)
        m_opened = false;
    return m_opened && m_dataSize > 0;
}

bool SamplePlayer::openSpeex()
{
    m_ogg.reset(new OggPacketReader(*m_stream));
    ogg_packet packet;
    // The length is tested before the signature, so that the comparison stays inside the packet.
    if (!m_ogg->readPacket(packet) || !packet.b_o_s || packet.packetno != 0 || packet.granulepos != 0 ||
        packet.bytes < long(speexHeaderBytes) || std::memcmp(packet.packet, "Speex   ", 8) != 0)
        return false;
    m_speexHeader = speex_packet_to_header(reinterpret_cast<char*>(packet.packet), int(packet.bytes));
    if (!m_speexHeader || m_speexHeader->mode < 0 || m_speexHeader->mode >= SPEEX_NB_MODES)
        return false;
    const SpeexHeader& h = *m_speexHeader;
    if (h.frames_per_packet < 1 || h.frames_per_packet > maxFramesPerPacket || h.rate <= 0 || h.nb_channels < 1 ||
        h.nb_channels > 2 || h.extra_headers < 0)
        return false;
    m_opened = true;
    if (!m_ogg->readPacket(packet) || packet.packetno != 1 || packet.granulepos != 0)
        return false;
    // Packet 0 is the header and packet 1 the comments. With extra_headers at 2 the loop reads
    // packets 2 and 3, and the next read returns packet 4, the first one with audio.
    while (packet.packetno < int64_t(h.extra_headers) + 1)
        if (!m_ogg->readPacket(packet))
            return false;
    return true;
}

bool SamplePlayer::play()
{
    if (!m_opened && !open())
        return false;
    if (m_isWav)
        return playWave();
    if (m_isOgg)
        return playSpeex();
    return false;
}

// Counting Speex packets runs the reader to the end of the stream while m_opened stays set, so a
// caller that wants sound afterwards calls open() or close() first. The Speex result is kept in
// m_duration and not counted again; the WAVE result is worked out on each call without moving the
// stream.
int32_t SamplePlayer::duration()
{
    if (!m_opened && !open())
        return -1;
    if (m_isWav) {
        // The byte rate as stored, or for 0 the one of 16-bit samples.
        uint64_t rate = m_format.byteRate;
        if (rate == 0)
            rate = uint64_t(m_format.sampleRate) * m_format.channels * 2;
        // For example, 32000 bytes at 16000 bytes per second give 2000 ms.
        m_duration = rate ? int32_t(std::min<uint64_t>(m_dataAvailable * 1000 / rate, 0x7FFFFFFF)) : 0;
        return m_duration;
    }
    if (m_isOgg && m_duration == -1 && m_speexHeader && m_ogg) {
        const SpeexMode* mode = speex_lib_get_mode(m_speexHeader->mode);
        void* decoder = mode ? speex_decoder_init(mode) : nullptr;
        if (!decoder)
            return -1;
        spx_int32_t frameSize = 0;
        spx_int32_t rate = 0;
        speex_decoder_ctl(decoder, SPEEX_GET_FRAME_SIZE, &frameSize);
        speex_decoder_ctl(decoder, SPEEX_GET_SAMPLING_RATE, &rate);
        speex_decoder_destroy(decoder);
        // The samples play at the header's rate (as play() sets it), not the mode's own.
        if (m_speexHeader->rate > 0)
            rate = m_speexHeader->rate;
        uint64_t frames = 0;
        ogg_packet packet;
        // Packets are counted without being decoded: 50 packets of one 160-sample frame at 8000 Hz
        // give 50 * 160 * 1000 / 8000 = 1000 ms.
        while (m_ogg->readPacket(packet))
            frames += uint64_t(m_speexHeader->frames_per_packet);
        m_duration = rate > 0 ? int32_t(std::min<uint64_t>(frames * uint64_t(frameSize) * 1000 / uint64_t(rate),
                                    0x7FFFFFFF))
                              : 0;
    }
    return m_duration;
}

// Returns room for the given bytes in the current device buffer, playing that buffer first when
// they no longer fit. With a 1000-byte buffer and 320-byte frames, three frames fill 960 bytes;
// the fourth would reach 1280, so the 960 are played and a new buffer is fetched. Null means that
// the device gave no buffer or too small a one. Only commit() moves the position, so room that is
// not committed is handed out again.
uint8_t* SamplePlayer::reserve(uint32_t bytes)
{
    if (m_outFill + bytes > m_outCapacity)
        flush();
    if (!m_outBuffer) {
        m_device.buffer(m_outBuffer, m_outCapacity);
        m_outFill = 0;
        if (!m_outBuffer || m_outCapacity < bytes)
            return nullptr;
    }
    return m_outBuffer + m_outFill;
}

void SamplePlayer::commit(uint32_t bytes)
{
    m_outFill += bytes;
    if (m_outFill >= m_outCapacity)
        flush();
}

// Forgetting the buffer makes the next reserve() ask the device for another. A buffer with nothing
// committed is dropped unplayed.
void SamplePlayer::flush()
{
    if (m_outBuffer && m_outFill > 0)
        m_device.play(m_outBuffer, m_outFill);
    m_outBuffer = nullptr;
    m_outCapacity = 0;
    m_outFill = 0;
}

bool SamplePlayer::playWave()
{
    const WaveFormat& f = m_format;
    if (!m_device.hasFormat(f.sampleRate, f.bitsPerSample, f.channels) &&
        m_device.setFormat(f.sampleRate, f.bitsPerSample, f.channels) != 0) {
        close();
        return false;
    }
    // A host that never reports the end cannot hold the thread: the wait is bounded.
    m_device.wait();
    m_device.reserve(minimumWaveBuffer);
    os::InputStream& in = *m_stream;
    // Whole sample frames only: a file cut inside a frame never hands the device half a
    // sample, nor shifts the channels of what follows.
    const uint32_t frame = uint32_t(f.channels) * 2;
    // With 1003 bytes of stereo data, frame is 4 and the end lies 1000 bytes on. The divisor is
    // not zero, because walkWaveChunks() refuses a format without channels.
    const uint64_t end = in.position() + m_dataAvailable / frame * frame;
    try {
        while (!in.isEOF() && in.position() < end) {
            uint8_t* buffer = nullptr;
            uint32_t capacity = 0;
            m_device.buffer(buffer, capacity);
            if (!buffer || capacity < frame)
                break;
            const uint32_t want = uint32_t(std::min<uint64_t>(capacity / frame * frame, end - in.position()));
            uint32_t got = 0;
            // A read may deliver less than asked, so the buffer is filled in several steps, and
            // only a read of 0 ends it early.
            while (got < want) {
                const uint32_t read = in.read(buffer + got, want - got);
                if (read == 0)
                    break;
                got += read;
            }
            const uint32_t whole = got / frame * frame;
            if (whole == 0)
                break;
            m_device.play(buffer, whole);
            if (whole < want)
                break;
        }
    } catch (const os::Exception&) {
    }
    // Reached after a read error too: what was played until then counts as success.
    close();
    return true;
}

bool SamplePlayer::playSpeex()
{
    if (!m_speexHeader || !m_ogg)
        return false;
    const SpeexHeader& h = *m_speexHeader;
    const uint32_t channels = h.nb_channels == 2 ? 2 : 1;
    if (!m_device.hasFormat(uint32_t(h.rate), 16, channels) && m_device.setFormat(uint32_t(h.rate), 16, channels) != 0)
        return false;
    const SpeexMode* mode = speex_lib_get_mode(h.mode);
    if (!mode || mode->bitstream_version != h.mode_bitstream_version)
        return false;
    void* decoder = speex_decoder_init(mode);
    if (!decoder)
        return false;
    SpeexBits bits;
    speex_bits_init(&bits);
    spx_int32_t frameSize = 0;
    speex_decoder_ctl(decoder, SPEEX_GET_FRAME_SIZE, &frameSize);
    spx_int32_t rate = h.rate;
    speex_decoder_ctl(decoder, SPEEX_SET_SAMPLING_RATE, &rate);
    SpeexStereoState stereo = SPEEX_STEREO_STATE_INIT;
    // Intensity stereo comes in band: the decoder hands it to the stereo state.
    SpeexCallback callback;
    callback.callback_id = SPEEX_INBAND_STEREO;
    callback.func = speex_std_stereo_request_handler;
    callback.data = &stereo;
    speex_decoder_ctl(decoder, SPEEX_SET_HANDLER, &callback);

    // The frame size is checked before frameBytes serves as a divisor; the upper limit keeps a
    // stereo frame within 2048 * 2 * 2 = 8192 bytes.
    bool ok = frameSize > 0 && frameSize <= 2048;
    const uint32_t frameBytes = uint32_t(frameSize) * 2 * channels;
    if (ok) {
        m_device.wait();
        // Rounded up to whole frames: for 320-byte frames, (16384 / 320 + 1) * 320 = 16640.
        m_device.reserve((speexBufferBytes / frameBytes + 1) * frameBytes);
        ogg_packet packet;
        while (ok && m_ogg->readPacket(packet)) {
            speex_bits_read_from(&bits, reinterpret_cast<char*>(packet.packet), int(packet.bytes));
            for (int32_t i = 0; i < h.frames_per_packet; ++i) {
                uint8_t* out = reserve(frameBytes);
                if (!out) {
                    ok = false;
                    break;
                }
                auto* samples = reinterpret_cast<spx_int16_t*>(out);
                const int answer = speex_decode_int(decoder, &bits, samples);
                // Speex answers -1 at the end of the data and -2 for a corrupt stream; a negative
                // remainder means that decoding ran past the packet. The frame stays uncommitted,
                // the rest of the packet is dropped and playback goes on with the next one.
                if (answer == -1 || answer == -2 || speex_bits_remaining(&bits) < 0)
                    break;
                // The decoder writes one channel, which is spread in place to two; frameBytes
                // already leaves room for both.
                if (channels == 2)
                    speex_decode_stereo_int(samples, frameSize, &stereo);
                commit(frameBytes);
            }
        }
        // The last buffer may be only partly filled, and its frames would be lost without this.
        flush();
    }
    speex_bits_destroy(&bits);
    speex_decoder_destroy(decoder);
    close();
    return ok;
}
