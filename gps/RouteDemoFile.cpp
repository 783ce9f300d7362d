/*
 * Stores route points as fixed 24-byte records in a scratch file and reads them back by index.
 * append keeps a buffered writer open, while read and count first flush and close it so that they
 * see every record appended. The next append drops the reader again, so at most one stream holds
 * the file. The encoding is done byte by byte, and encode and decode must keep to the same
 * offsets.
 */
#include "gps/RouteDemoFile.h"

#include "os/core/Exception.h"
#include "os/io/BufferedOutputStream.h"
#include "os/io/CachedFileInputStream.h"
#include "os/io/FileOutputStream.h"
#include "os/io/FileSystem.h"
#include "os/io/InputStream.h"
#include "os/io/OutputStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Writes the lowest byte first whatever the machine's own order: 0x12345678 becomes 78 56 34 12.
void putWord(uint8_t* out, uint32_t value)
{
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
    out[2] = uint8_t(value >> 16);
    out[3] = uint8_t(value >> 24);
}

uint32_t word(const uint8_t* in)
{
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign.
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

// Copying the bytes is the defined way to see a float's bits; reading it through a cast pointer
// would break the aliasing rules.
uint32_t floatBits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return bits;
}

float floatOf(uint32_t bits)
{
    float value = 0;
    std::memcpy(&value, &bits, 4);
    return value;
}

}  // namespace

void RouteDemoRecord::encode(uint8_t out[size]) const
{
    putWord(out, uint32_t(x));
    putWord(out + 4, uint32_t(y));
    putWord(out + 8, uint32_t(z));
    out[12] = speed;
    out[13] = turn;
    out[14] = routePoint;
    out[15] = extraFlag;
    putWord(out + 16, floatBits(distance));
    putWord(out + 20, floatBits(bearing));
}

RouteDemoRecord RouteDemoRecord::decode(const uint8_t in[size])
{
    RouteDemoRecord record;
    record.x = int32_t(word(in));
    record.y = int32_t(word(in + 4));
    record.z = int32_t(word(in + 8));
    record.speed = in[12];
    record.turn = in[13];
    record.routePoint = in[14];
    record.extraFlag = in[15];
    record.distance = floatOf(word(in + 16));
    record.bearing = floatOf(word(in + 20));
    return record;
}

RouteDemoFile::RouteDemoFile(const os::Path& path)
    : m_path(path)
{
}

RouteDemoFile::~RouteDemoFile()
{
    try {
        clear();
    } catch (const os::Exception&) {
        // A scratch file that cannot be closed or removed is left to the next clear.
    }
}

void RouteDemoFile::closeOutput()
{
    // If the flush throws, m_output stays set and the next call tries again.
    if (m_output) {
        // Writes out what the buffer holds.
        m_output->flush();
        m_output.reset();
    }
}

void RouteDemoFile::append(const RouteDemoRecord& record)
{
    if (!m_path.isValid())
        return;
    m_input.reset();
    if (!m_output) {
        os::OwnedPtr<os::FileOutputStream> file(new os::FileOutputStream(m_path.text(), false));
        // Writing goes on behind the records already there, since a read in between will have
        // closed the earlier writer.
        file->seek(0, os::seekEnd);
        // The buffered stream owns the file stream.
        m_output.reset(new os::BufferedOutputStream(file.release(), 4096));
    }
    uint8_t bytes[RouteDemoRecord::size];
    record.encode(bytes);
    os::writeAll(*m_output, bytes, RouteDemoRecord::size);
}

uint32_t RouteDemoFile::count()
{
    if (!m_path.isValid())
        return 0;
    // Records still in the buffer are not yet part of the file's size.
    closeOutput();
    const uint64_t bytes = os::FileSystem::fileSize(m_path);
    if (bytes == os::FileSystem::fileSizeError)
        return 0;
    return uint32_t(std::min<uint64_t>(bytes / RouteDemoRecord::size, 0xFFFFFFFFu));
}

bool RouteDemoFile::read(uint32_t index, RouteDemoRecord& record)
{
    if (!m_path.isValid())
        return false;
    closeOutput();
    if (!m_input)
        m_input.reset(new os::CachedFileInputStream(m_path.text()));
    // Computed in 64 bits, as an index of 200000000 already lies 4800000000 bytes in. On each
    // false return the caller's record is left unchanged.
    const uint64_t offset = uint64_t(index) * RouteDemoRecord::size;
    if (offset + RouteDemoRecord::size > m_input->size() || !m_input->seek(int64_t(offset), os::seekStart))
        return false;
    uint8_t bytes[RouteDemoRecord::size];
    if (!os::readFully(*m_input, bytes, RouteDemoRecord::size))
        return false;
    record = RouteDemoRecord::decode(bytes);
    return true;
}

void RouteDemoFile::clear()
{
    // Both streams close before the removal, so neither keeps the file open or writes to it
    // afterwards.
    m_input.reset();
    closeOutput();
    if (m_path.isValid() && os::FileSystem::exists(m_path))
        os::FileSystem::remove(m_path, false);
}
