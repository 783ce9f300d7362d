#pragma once

#include <cstdint>

namespace os {

class OutputStream;

// Turns the data of one zip entry into its file, writing each piece it is given or inflates
// straight to the file, which should therefore be unbuffered. Each writer
// holds the entry's declared size and CRC-32: output beyond the size is refused, and finish
// tells whether exactly that much came out with that CRC.
class ZipEntryWriter {
public:
    // Writes to file, which it owns.
    ZipEntryWriter(os::OutputStream* file, uint32_t declaredSize, uint32_t declaredCrc);
    virtual ~ZipEntryWriter();

    ZipEntryWriter(const ZipEntryWriter&) = delete;
    ZipEntryWriter& operator=(const ZipEntryWriter&) = delete;

    // Takes the next count bytes of the entry's data; false when they are bad or would
    // make the file larger than declared.
    virtual bool write(const uint8_t* bytes, uint32_t count) = 0;
    // Whether the data was complete and whole; then closes the file, which commits it.
    virtual bool finish();

    uint64_t written() const { return m_written; }

protected:
    // Writes decoded bytes to the file; false when they pass the declared size.
    bool output(const uint8_t* bytes, uint32_t count);

private:
    os::OutputStream* m_file;
    uint32_t m_declaredSize;
    uint32_t m_declaredCrc;
    uint32_t m_crc;
    uint64_t m_written = 0;
};

// Method 0: the data is the file.
class ZipStoredWriter : public ZipEntryWriter {
public:
    using ZipEntryWriter::ZipEntryWriter;
    bool write(const uint8_t* bytes, uint32_t count) override;
};

// Method 8: raw deflate data, inflated by zlib.
class ZipInflateWriter : public ZipEntryWriter {
public:
    ZipInflateWriter(os::OutputStream* file, uint32_t declaredSize, uint32_t declaredCrc);
    ~ZipInflateWriter() override;

    bool write(const uint8_t* bytes, uint32_t count) override;
    // Also requires the end of the deflate stream.
    bool finish() override;

private:
    struct Stream;
    Stream* m_stream;
    bool m_ended = false;
};

}  // namespace os
