/*
 * Gives the drawing tests their common tools: files and commands for comparing with outside
 * programs, in-memory streams, and raw pixel reads. A test can create a TempDir, write its input
 * there, run a tool on it through the shell and read the result back as a byte string. The folder
 * goes away with the TempDir object, so its paths must not be used later.
 */
#pragma once

#include "support/TempFolder.h"
#include "gfx/Canvas.h"
#include "os/io/MemoryInputStream.h"
#include "os/io/OutputStream.h"
#include "support/Tools.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace gfxtest {

using ::onPath;
using ::quote;
using ::run;

// A Python that has Pillow, or empty.
inline std::string pillowPython()
{
    // The static makes the probe run once per process; later calls return the remembered answer.
    // The first candidate that imports PIL with exit status 0 wins.
    static const std::string found = [] {
        for (std::string candidate : {std::string(KESTRUN_PYTHON), std::string("/usr/bin/python3")}) {
            if (!candidate.empty() && run(quote(candidate) + " -c 'import PIL' >/dev/null 2>&1") == 0)
                return candidate;
        }
        return std::string();
    }();
    return found;
}

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // A file that can't be opened gives an empty string, not an error.
    out << in.rdbuf();
    return out.str();
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Output of a command, run through the shell.
inline std::string capture(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[65536];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// A fresh folder for one test, removed with it.
class TempDir {
public:
    TempDir()
    {
        m_path = makeTempFolder((std::filesystem::temp_directory_path() / "kestrun-gfx-XXXXXX").string());
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    const std::filesystem::path& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// Bytes to read through a memory stream that owns them.
class BytesStream {
public:
    explicit BytesStream(std::string bytes)
        : m_bytes(std::move(bytes))
        , m_stream(m_bytes.data(), uint32_t(m_bytes.size()))
    {
    }
    os::MemoryInputStream& stream() { return m_stream; }

private:
    // Has to stay declared before m_stream: members are built in this order, and the stream is
    // given the address and size of these bytes.
    std::string m_bytes;
    os::MemoryInputStream m_stream;
};

// Collects what is written into a string.
class StringOutputStream : public os::OutputStream {
public:
    void close() override {}
    void flush() override {}
    void writeByte(uint8_t byte) override { m_bytes.push_back(char(byte)); }
    uint32_t write(const void* buffer, uint32_t count) override
    {
        m_bytes.append(static_cast<const char*>(buffer), count);
        return count;
    }
    // Writing only appends, so the position is the length, and seek() refuses.
    uint64_t position() override { return m_bytes.size(); }
    bool seek(int64_t, int) override { return false; }
    const std::string& bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

inline uint32_t pixel32(const os::Bitmap& bitmap, int32_t x, int32_t y)
{
    return bitmap.rowOf<uint32_t>(y)[x];
}

inline uint16_t pixel16(const os::Bitmap& bitmap, int32_t x, int32_t y)
{
    return bitmap.rowOf<uint16_t>(y)[x];
}

// The stored value of any format as 32 bits.
inline uint32_t stored(const os::Bitmap& bitmap, int32_t x, int32_t y)
{
    // Pixels that are not 4 bytes wide are read as 16-bit values and widened with zeros.
    return bitmap.bytesPerPixel() == 4 ? pixel32(bitmap, x, y) : pixel16(bitmap, x, y);
}

}
