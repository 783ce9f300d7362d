#pragma once

#include "os/io/OutputStream.h"
#include "os/io/Path.h"
#include "os/core/Vector.h"

#include <cstdint>

namespace os {

class BufferedOutputStream;
class CachedFile;
class InputStream;

// An output stream that keeps its bytes in memory up to a limit; the first write that
// would pass the limit moves them to the scratch file "swap<address>.tmp" in a folder,
// where the rest goes. reader reads everything back from wherever it ended up.
class SwapStream : public OutputStream {
public:
    // Nothing is created on disk yet.
    SwapStream(const Path& folder, uint32_t memoryLimit);
    // Closes, which removes the scratch file.
    ~SwapStream() override;

    SwapStream(const SwapStream&) = delete;
    SwapStream& operator=(const SwapStream&) = delete;

    void close() override;
    void flush() override;
    void writeByte(uint8_t byte) override;
    // After reader took a spilled stream nothing more is taken (0).
    uint32_t write(const void* buffer, uint32_t count) override;
    uint64_t position() override;
    // In memory only a seek to the current end succeeds; after a spill the file stream's.
    bool seek(int64_t offset, int origin) override;

    // A new stream over everything written, owned by the caller; null after close. In
    // memory it reads the swap stream's own bytes (delete it before the swap stream) and
    // further writes stay possible: it keeps reading the bytes it was made over, which a
    // later spill leaves in memory until close. After a spill the file is closed for
    // writing. Delete the streams before closing the swap stream.
    InputStream* reader();

    const Path& swapPath() const { return m_swapPath; }
    bool isInMemory() const { return m_inMemory; }

private:
    void spill();

    bool m_readerTaken = false;
    uint32_t m_memoryLimit;
    // The bytes while the stream is in memory, reserved at the limit.
    Vector<uint8_t> m_memory;
    bool m_inMemory = true;
    Path m_swapPath;
    BufferedOutputStream* m_file = nullptr;
    CachedFile* m_cachedFile = nullptr;
};

}
