#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace host {

// Appends 16-bit PCM buffers to a WAV file. The header is rewritten after every buffer, so
// the file is complete whenever the process ends. The first buffer fixes the format; later
// buffers of another rate or channel count are refused.
//
// The file keeps the time line of the run: before each buffer it holds silence for the time
// since the sound written so far ended playing (since the opening before the first), so that
// a buffer starts in the file where it started playing. Gaps shorter than gapThreshold are
// the scheduling between buffers that play back to back and are left out, so that one sound
// cut into buffers stays one run of frames.
class WavWriter {
public:
    // Microseconds of a monotonic clock; the steady clock without one.
    using Clock = std::function<uint64_t()>;
    static constexpr uint64_t gapThreshold = 100000;
    explicit WavWriter(Clock clock = {});
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool open(const std::string& path, std::string& error);
    bool append(const void* samples, uint32_t byteLength, uint32_t sampleRate, uint32_t channels, std::string& error);
    void close();

    bool isOpen() const { return m_file != nullptr; }
    uint32_t dataBytes() const { return m_dataBytes; }

private:
    bool writeHeader();
    bool writeFrames(const void* samples, uint32_t byteLength, std::string& error);
    uint64_t now() const;

    Clock m_clock;
    // When the sound written so far ends playing, on the clock.
    uint64_t m_soundEnd = 0;
    FILE* m_file = nullptr;
    std::string m_path;
    uint32_t m_sampleRate = 0;
    uint32_t m_channels = 0;
    uint32_t m_dataBytes = 0;
};

}
