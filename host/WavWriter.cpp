/*
 * Writes 16-bit PCM to a WAV file that also keeps the pauses between sounds. After open, the first
 * append fixes rate and channels; each append adds silence if the clock has run well past the last
 * sound, then its frames, then rewrites the header, so the file is complete after every successful
 * call. m_dataBytes gives both the next write position and the sizes in the header, and m_soundEnd
 * is the time at which the sound written so far ends.
 */
#include "host/WavWriter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace host {

namespace {

constexpr uint32_t headerSize = 44;

void putU16(uint8_t* out, uint32_t value)
{
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
}

void putU32(uint8_t* out, uint32_t value)
{
    putU16(out, value);
    putU16(out + 2, value >> 16);
}

}

WavWriter::WavWriter(Clock clock)
    : m_clock(std::move(clock))
{
}

// Counts in microseconds, which the arithmetic in append relies on, so a clock passed in must use
// the same unit.
uint64_t WavWriter::now() const
{
    if (m_clock)
        return m_clock();
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

WavWriter::~WavWriter()
{
    close();
}

bool WavWriter::open(const std::string& path, std::string& error)
{
    // Ends a file still open, so one writer can serve several files in turn.
    close();
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    m_path = path;
    m_sampleRate = 0;
    m_channels = 0;
    m_dataBytes = 0;
    // Silence before the first sound is measured from here.
    m_soundEnd = now();
    if (!writeHeader()) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        close();
        return false;
    }
    return true;
}

void WavWriter::close()
{
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
}

bool WavWriter::append(const void* samples, uint32_t byteLength, uint32_t sampleRate, uint32_t channels,
                       std::string& error)
{
    if (!m_file) {
        error = "no WAV file is open";
        return false;
    }
    if (sampleRate == 0 || channels == 0 || channels > 8 || byteLength % (2 * channels) != 0) {
        error = "not 16-bit PCM frames";
        return false;
    }
    // Rate 0 marks that no buffer has been accepted yet; the check above keeps it from being a
    // real rate.
    if (m_sampleRate == 0) {
        m_sampleRate = sampleRate;
        m_channels = channels;
    } else if (sampleRate != m_sampleRate || channels != m_channels) {
        error = "format differs from the first buffer's";
        return false;
    }
    // Written as a subtraction because the sum could wrap. It keeps header and data within 32
    // bits, so the right side cannot go below zero on later calls.
    if (byteLength > UINT32_MAX - headerSize - m_dataBytes) {
        error = "WAV file full";
        return false;
    }
    // The silence since the sound written so far ended, as far as the file can hold it.
    const uint32_t frameBytes = 2 * m_channels;
    const uint64_t start = now();
    if (start > m_soundEnd + gapThreshold) {
        // A gap of 2 s at 22050 Hz is 2000000 * 22050 / 1000000 = 44100 frames. Whole frames keep
        // the channels aligned.
        const uint64_t gapFrames = (start - m_soundEnd) * m_sampleRate / 1000000;
        // The coming sound is taken off the room first, so silence cannot crowd it out.
        const uint64_t room = (uint64_t(UINT32_MAX) - headerSize - m_dataBytes - byteLength) / frameBytes;
        if (!writeFrames(nullptr, uint32_t(std::min(gapFrames, room) * frameBytes), error))
            return false;
    }
    if (!writeFrames(samples, byteLength, error))
        return false;
    // A buffer that comes before the last one's time is over counts from that one's end: with
    // m_soundEnd at 3000000 and start at 2900000, half a second of sound ends at 3500000.
    m_soundEnd = std::max(start, m_soundEnd) + uint64_t(byteLength / frameBytes) * 1000000 / m_sampleRate;
    if (!writeHeader()) {
        error = "cannot write " + m_path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Writes byteLength bytes of frames at the end of the data: the machine's 16-bit samples
// little-endian, or silence without samples.
bool WavWriter::writeFrames(const void* samples, uint32_t byteLength, std::string& error)
{
    const auto* bytes = static_cast<const uint8_t*>(samples);
    uint8_t chunk[4096];
    for (uint32_t done = 0; done < byteLength;) {
        uint32_t count = byteLength - done < sizeof chunk ? byteLength - done : uint32_t(sizeof chunk);
        // append passes whole frames and the chunk size is even, so no sample is split between
        // chunks.
        for (uint32_t i = 0; i < count; i += 2) {
            int16_t sample = 0;
            if (bytes)
                std::memcpy(&sample, bytes + done + i, 2);
            putU16(chunk + i, uint16_t(sample));
        }
        // writeHeader leaves the file position just behind the header, so the place is set anew.
        if (std::fseek(m_file, long(headerSize + m_dataBytes + done), SEEK_SET) != 0 ||
            std::fwrite(chunk, 1, count, m_file) != count) {
            error = "cannot write " + m_path + ": " + std::strerror(errno);
            return false;
        }
        done += count;
    }
    // Counted only after all chunks are written; after a failure the next write starts at the same
    // place again.
    m_dataBytes += byteLength;
    return true;
}

bool WavWriter::writeHeader()
{
    // Before the first append no format is known, and these values give the empty file a valid
    // header.
    uint32_t rate = m_sampleRate ? m_sampleRate : 22050;
    uint32_t channels = m_channels ? m_channels : 1;
    uint8_t header[headerSize];
    std::memcpy(header, "RIFF", 4);
    // The RIFF size leaves out the first 8 bytes of the file: 1000 bytes of data give 1036.
    putU32(header + 4, headerSize - 8 + m_dataBytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    putU32(header + 16, 16);
    putU16(header + 20, 1);
    putU16(header + 22, channels);
    putU32(header + 24, rate);
    putU32(header + 28, rate * channels * 2);
    putU16(header + 32, channels * 2);
    putU16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    putU32(header + 40, m_dataBytes);
    // The flush hands everything to the system, so the file is usable even if the process ends
    // without close.
    return std::fseek(m_file, 0, SEEK_SET) == 0 && std::fwrite(header, 1, headerSize, m_file) == headerSize &&
           std::fflush(m_file) == 0;
}

}
