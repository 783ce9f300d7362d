#pragma once

#include "os/io/OutputStream.h"
#include "os/core/String.h"

#include <cstdint>

namespace os {

// Writes a file of the device straight to the operating system: one system call per
// operation, no buffer. A full storage (or exhausted memory) throws
// OutOfFreeSpaceIOException; every other failure an IOException with the error code.
class FileOutputStream : public OutputStream {
public:
    // Opens or creates the file (a device path). With truncate the file starts empty;
    // without it an existing file keeps its contents and writing starts at its beginning.
    // A link in the file's place is not followed. Throws IOException when the file cannot
    // be opened.
    FileOutputStream(const String& path, bool truncate);
    // Takes over an open native descriptor; path is only used in messages.
    FileOutputStream(int descriptor, const String& path);
    // Closes the stream, dropping any error, and forgets the file's cached blocks.
    ~FileOutputStream() override;

    FileOutputStream(const FileOutputStream&) = delete;
    FileOutputStream& operator=(const FileOutputStream&) = delete;

    // Flushes and closes; a second call does nothing.
    void close() override;
    // Commits the written bytes to the storage. A flush with nothing written since the last
    // commit returns at once: there is nothing to commit, and each commit waits for the disk.
    void flush() override;
    void writeByte(uint8_t byte) override;
    uint32_t write(const void* buffer, uint32_t count) override;
    uint64_t position() override;
    bool seek(int64_t offset, int origin) override;

private:
    uint32_t writeFile(const void* buffer, uint32_t count);
    [[noreturn]] void throwWriteError(int error) const;

    String m_path;
    int m_handle = -1;
    // Set until the first commit and by every write after one.
    bool m_uncommitted = true;
};

}
