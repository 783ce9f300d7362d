#pragma once

#include "os/io/InputStream.h"
#include "os/core/String.h"
#include "os/core/Vector.h"

#include <cstdint>

namespace os {

// Reads a file of the device straight from the operating system: one system call per
// operation, no read buffer. Bytes can be pushed back (unread) and are handed out again
// before the file's own; the logical position counts them as unread. The end of the file
// is never an exception: readByte and peekByte return -1, read returns 0 and isEOF is set.
class FileInputStream : public InputStream {
public:
    // Opens an existing file (a device path); throws FileNotFoundException with the path
    // when it cannot be opened or is a folder.
    explicit FileInputStream(const String& path);
    // Takes over an open native descriptor; path is only used in messages.
    FileInputStream(int descriptor, const String& path);
    ~FileInputStream() override;

    FileInputStream(const FileInputStream&) = delete;
    FileInputStream& operator=(const FileInputStream&) = delete;

    void close() override;
    // The size taken when the file was opened.
    uint64_t size() override;
    bool isEOF() override;
    uint32_t read(void* buffer, uint32_t count) override;
    int32_t readByte() override;
    int32_t peekByte() override;
    bool seek(int64_t offset, int origin) override;
    uint64_t position() override;

    // Pushes back up to count bytes (no more than the position) so that the next reads
    // return buffer[0], buffer[1], ...; returns the number pushed back.
    uint32_t unread(const void* buffer, uint32_t count);
    // Pushes one byte back; false at position 0.
    bool unreadByte(uint8_t byte);

private:
    void takeSize();
    uint32_t readFile(void* buffer, uint32_t count);
    void reservePushBack(uint32_t count);
    [[noreturn]] void throwReadError(int error) const;

    String m_path;
    bool m_eof = false;
    int m_handle = -1;
    // The last element is the next byte to be read.
    Vector<uint8_t> m_pushBack;
    uint64_t m_position = 0;
    uint64_t m_size = 0;
};

}
