/*
 * Bundles a cached file with one reader over all of it and passes the calls on to that reader.
 */
#include "os/io/CachedFileInputStream.h"

namespace os {

CachedFileInputStream::CachedFileInputStream(const String& path)
    : m_file(path)
    , m_reader(m_file.openStream(0, 0))
{
}

CachedFileInputStream::~CachedFileInputStream()
{
    // Runs before m_file is destroyed, which the reader needs to give its block back.
    delete m_reader;
}

void CachedFileInputStream::close()
{
    // Only the block is given back; the file stays open and reading can go on.
    m_reader->close();
}

uint64_t CachedFileInputStream::size()
{
    return m_reader->size();
}

bool CachedFileInputStream::isEOF()
{
    return m_reader->isEOF();
}

uint32_t CachedFileInputStream::read(void* buffer, uint32_t count)
{
    return m_reader->read(buffer, count);
}

int32_t CachedFileInputStream::readByte()
{
    return m_reader->readByte();
}

int32_t CachedFileInputStream::peekByte()
{
    return m_reader->peekByte();
}

bool CachedFileInputStream::seek(int64_t offset, int origin)
{
    return m_reader->seek(offset, origin);
}

uint64_t CachedFileInputStream::position()
{
    return m_reader->position();
}

InPlaceView CachedFileInputStream::inPlaceView()
{
    return m_reader->inPlaceView();
}

}
