#include "os/io/CrcWriteStream.h"

#include "os/io/Crc32.h"
#include "os/core/Exception.h"

namespace os {

CrcWriteStream::CrcWriteStream(OutputStream* target) : m_target(target)
{
    const uint8_t tag[4] = {'C', 'R', 'C', '2'};
    writeAll(*this, tag, 4);
}

CrcWriteStream::~CrcWriteStream()
{
    try {
        close();
    } catch (const IOException&) {
        // A destructor cannot report; callers that must know call close first.
    }
    delete m_target;
}

void CrcWriteStream::close()
{
    if (m_closed)
        return;
    // Closed first, so that a failing trailer is not written twice.
    m_closed = true;
    uint32_t crc = m_crc;
    Crc32::finish(crc);
    const uint8_t trailer[4] = {uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16), uint8_t(crc >> 24)};
    writeAll(*m_target, trailer, 4);
    m_target->flush();
}

void CrcWriteStream::flush()
{
}

void CrcWriteStream::writeByte(uint8_t byte)
{
    if (m_closed)
        throw IOException();
    Crc32::updateByte(m_crc, byte);
    m_target->writeByte(byte);
}

uint32_t CrcWriteStream::write(const void* buffer, uint32_t count)
{
    if (m_closed || count == 0)
        return 0;
    uint32_t taken = m_target->write(buffer, count);
    // Only what the target took enters the CRC: the caller writes the rest again.
    if (taken > count)
        taken = count;
    Crc32::update(m_crc, buffer, taken);
    return taken;
}

uint64_t CrcWriteStream::position()
{
    uint64_t position = m_target->position();
    return position >= 4 ? position - 4 : 0;
}

bool CrcWriteStream::seek(int64_t, int)
{
    return false;
}

}
