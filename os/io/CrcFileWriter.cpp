/*
 * Stacks a CRC stream on a buffer on a temporary file, then swaps that file in for the target on
 * commit. A non-null m_stream means the write is still pending.
 */
#include "os/io/CrcFileWriter.h"

#include "os/io/BufferedOutputStream.h"
#include "os/io/CrcWriteStream.h"
#include "os/core/Exception.h"
#include "os/io/FileOutputStream.h"
#include "os/io/FileSystem.h"

namespace os {

namespace {

constexpr uint32_t bufferSize = 4096;

}

CrcFileWriter::CrcFileWriter(const Path& target, uint32_t permissions)
    : m_target(target)
    , m_temporary(FileSystem::temporaryFor(target))
{
    m_stream = new CrcWriteStream(
        new BufferedOutputStream(FileSystem::createTemporary(m_temporary, permissions), bufferSize));
}

CrcFileWriter::~CrcFileWriter()
{
    if (m_stream)
        discard();
}

OutputStream& CrcFileWriter::stream()
{
    if (!m_stream)
        throw IOException();
    return *m_stream;
}

void CrcFileWriter::commit()
{
    if (!m_stream)
        throw IOException();
    try {
        // Must finish before the rename, or an incomplete file could replace the target.
        m_stream->close();
    } catch (const Exception&) {
        discard();
        throw;
    }
    // Deleting the stream closes the file; the flush of close has already reached it.
    delete m_stream;
    // Marks the writer as finished: stream and a second commit throw, and the destructor discards
    // nothing.
    m_stream = nullptr;
    FileSystem::replaceWithTemporary(m_temporary, m_target);
}

void CrcFileWriter::discard()
{
    // Closes the file before it is removed.
    delete m_stream;
    m_stream = nullptr;
    FileSystem::remove(m_temporary, false);
}

}
