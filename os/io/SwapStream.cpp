#include "os/io/SwapStream.h"

#include "os/io/BufferedOutputStream.h"
#include "os/io/CachedFile.h"
#include "os/core/Exception.h"
#include "os/io/FileOutputStream.h"
#include "os/io/FileSystem.h"
#include "os/io/MemoryInputStream.h"
#include "os/core/OwnedPtr.h"

namespace os {

SwapStream::SwapStream(const Path& folder, uint32_t memoryLimit)
    : m_memoryLimit(memoryLimit)
    , m_swapPath(folder, String::format(u"swap%p.tmp", static_cast<const void*>(this)))
{
    // Writes below the limit then need no further memory.
    m_memory.reserve(memoryLimit);
}

SwapStream::~SwapStream()
{
    try {
        close();
    } catch (const Exception&) {
        // A destructor cannot report; the scratch file is removed all the same.
        FileSystem::remove(m_swapPath, false);
    }
}

void SwapStream::close()
{
    Vector<uint8_t> released;
    m_memory.swap(released);
    m_inMemory = false;
    BufferedOutputStream* file = m_file;
    m_file = nullptr;
    delete file;
    delete m_cachedFile;
    m_cachedFile = nullptr;
    FileSystem::remove(m_swapPath, false);
}

void SwapStream::flush()
{
    if (m_file)
        m_file->flush();
}

void SwapStream::writeByte(uint8_t byte)
{
    writeAll(*this, &byte, 1);
}

void SwapStream::spill()
{
    // Built aside, so that a failure leaves the stream in memory as it was.
    OwnedPtr<BufferedOutputStream> file(
        new BufferedOutputStream(new FileOutputStream(m_swapPath.text(), true), m_memoryLimit));
    if (m_memory.size() > 0)
        writeAll(*file, m_memory.data(), m_memory.size());
    m_file = file.release();
    // A reader taken in memory still reads the block: it is kept until close.
    if (!m_readerTaken) {
        Vector<uint8_t> released;
        m_memory.swap(released);
    }
    m_inMemory = false;
}

uint32_t SwapStream::write(const void* buffer, uint32_t count)
{
    if (count == 0)
        return 0;
    if (m_inMemory) {
        // Growing the block would move the bytes under a reader taken in memory (only when
        // reserving the limit failed); the stream spills instead.
        bool fits = uint64_t(m_memory.size()) + count <= m_memoryLimit
            && (!m_readerTaken || count <= m_memory.freeCapacity());
        if (fits) {
            if (!m_memory.append(static_cast<const uint8_t*>(buffer), count))
                throw IOException();
            return count;
        }
        spill();
    }
    if (m_file)
        return m_file->write(buffer, count);
    return 0;
}

uint64_t SwapStream::position()
{
    if (m_inMemory)
        return m_memory.size();
    if (m_file)
        return m_file->position();
    if (m_readerTaken && m_cachedFile) {
        uint64_t size = FileSystem::fileSize(m_swapPath);
        return size == FileSystem::fileSizeError ? 0 : size;
    }
    return 0;
}

bool SwapStream::seek(int64_t offset, int origin)
{
    if (m_inMemory) {
        int64_t end = m_memory.size();
        int64_t base = origin == seekCurrent || origin == seekEnd ? end : 0;
        return base + offset == end;
    }
    if (m_file)
        return m_file->seek(offset, origin);
    return false;
}

InputStream* SwapStream::reader()
{
    m_readerTaken = true;
    flush();
    if (m_inMemory)
        return new MemoryInputStream(m_memory.data(), m_memory.size());
    if (m_cachedFile)
        return m_cachedFile->openStream(0, 0);
    if (!m_file)
        return nullptr;
    BufferedOutputStream* file = m_file;
    m_file = nullptr;
    file->close();
    delete file;
    m_cachedFile = new CachedFile(m_swapPath.text());
    return m_cachedFile->openStream(0, 0);
}

}
