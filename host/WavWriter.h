#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace host {

// Appends 16-bit PCM buffers to a WAV file. The header is rewritten after every buffer, so
// the file is complete whenever the process ends. The first buffer fixes the format; later
// buffers of another rate or channel count are refused.
class WavWriter {
public:
    WavWriter() = default;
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

    FILE* m_file = nullptr;
    std::string m_path;
    uint32_t m_sampleRate = 0;
    uint32_t m_channels = 0;
    uint32_t m_dataBytes = 0;
};

}
