/*
 * Writes the decoded bytes of one zip entry to its file while counting them and running a CRC-32
 * over them. Both kinds of writer pass their bytes through output: stored data as it is, deflated
 * data after zlib has inflated it. After the last write, finish compares count and CRC-32 with the
 * declared values and closes the file only if they match.
 */
#include "os/formats/ZipEntryWriter.h"

#include "os/core/Exception.h"
#include "os/io/Crc32.h"
#include "os/io/OutputStream.h"

#include <zlib.h>

namespace os {

namespace {

// Inflated data goes to the file in pieces of this size, one write each.
constexpr uint32_t inflateBufferSize = 256 * 1024;

}

ZipEntryWriter::ZipEntryWriter(os::OutputStream* file, uint32_t declaredSize, uint32_t declaredCrc)
    : m_file(file)
    , m_declaredSize(declaredSize)
    , m_declaredCrc(declaredCrc)
{
    os::Crc32::init(m_crc);
}

ZipEntryWriter::~ZipEntryWriter()
{
    delete m_file;
}

bool ZipEntryWriter::output(const uint8_t* bytes, uint32_t count)
{
    // The count written never passes the declared size, so the subtraction cannot wrap. With 10
    // declared and 8 written, 3 more bytes are refused whole.
    if (count > m_declaredSize - m_written)
        return false;
    os::writeAll(*m_file, bytes, count);
    os::Crc32::update(m_crc, bytes, count);
    m_written += count;
    return true;
}

bool ZipEntryWriter::finish()
{
    if (m_written != m_declaredSize || os::Crc32::finish(m_crc) != m_declaredCrc)
        return false;
    // Closing commits the data to the storage once.
    m_file->close();
    return true;
}

bool ZipStoredWriter::write(const uint8_t* bytes, uint32_t count)
{
    return output(bytes, count);
}

struct ZipInflateWriter::Stream {
    // Zeroed because inflateInit2 reads the allocator fields; null ones select zlib's own
    // allocator.
    z_stream z{};
    uint8_t out[inflateBufferSize];
};

ZipInflateWriter::ZipInflateWriter(os::OutputStream* file, uint32_t declaredSize, uint32_t declaredCrc)
    : ZipEntryWriter(file, declaredSize, declaredCrc)
    , m_stream(new Stream)
{
    // Negative window bits: raw deflate data without a zlib header.
    if (inflateInit2(&m_stream->z, -MAX_WBITS) != Z_OK) {
        // The destructor does not run when its constructor throws, so the stream is freed here;
        // the base destructor still deletes the file.
        delete m_stream;
        m_stream = nullptr;
        throw os::IOException();
    }
}

ZipInflateWriter::~ZipInflateWriter()
{
    if (m_stream)
        inflateEnd(&m_stream->z);
    delete m_stream;
}

bool ZipInflateWriter::write(const uint8_t* bytes, uint32_t count)
{
    // Bytes after the end of the deflate stream are not part of the file.
    if (m_ended)
        return true;
    z_stream& z = m_stream->z;
    z.next_in = const_cast<Bytef*>(bytes);
    z.avail_in = count;
    do {
        z.next_out = m_stream->out;
        z.avail_out = inflateBufferSize;
        int result = inflate(&z, Z_SYNC_FLUSH);
        if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_STREAM_ERROR || result == Z_MEM_ERROR)
            return false;
        uint32_t produced = inflateBufferSize - z.avail_out;
        if (!output(m_stream->out, produced))
            return false;
        if (result == Z_STREAM_END) {
            m_ended = true;
            break;
        }
        // No progress was possible, which is normal when the last round filled the buffer exactly
        // and no input is left.
        if (result == Z_BUF_ERROR)
            break;
    } while (z.avail_out == 0 || z.avail_in > 0);
    return true;
}

bool ZipInflateWriter::finish()
{
    return m_ended && ZipEntryWriter::finish();
}

}  // namespace os
