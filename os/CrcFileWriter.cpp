/*
 * Writes a file through a temporary one, so the target is touched only after everything has been
 * written. Callers write to stream and then call commit, which closes the stream and moves the
 * temporary over the target. A non-null m_stream marks the writer as open; if it is still open at
 * destruction, the temporary is discarded.
 */
#include "os/CrcFileWriter.h"

#include "os/BufferedOutputStream.h"
#include "os/CrcWriteStream.h"
#include "os/Exception.h"
#include "os/FileOutputStream.h"
#include "os/FileSystem.h"
#include "os/Translator.h"

namespace os {

namespace {

constexpr uint32_t bufferSize = 4096;

Path temporaryPathOf(const Path& target)
{
    return Path(String::format(u"%ls.tmp", target.text()));
}

}

CrcFileWriter::CrcFileWriter(const Path& target) : m_target(target), m_temporary(temporaryPathOf(target))
{
    auto* file = new FileOutputStream(m_temporary.text(), true);
    m_stream = new CrcWriteStream(new BufferedOutputStream(file, bufferSize));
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
        m_stream->close();
    } catch (const Exception&) {
        // discard also nulls m_stream, so the destructor does not clean up a second time.
        discard();
        throw;
    }
    // Deleting the stream closes the file; the flush of close has already reached it.
    delete m_stream;
    m_stream = nullptr;
    if (!FileSystem::move(m_temporary, m_target)) {
        // m_stream is already null here, so the destructor would leave the temporary behind.
        FileSystem::remove(m_temporary, false);
        String text = Translator::instance().translate(u"Couldn't rename file %ls to %ls", nullptr);
        throw IOException(String::format(text.c_str(), m_temporary.text(), m_target.text()));
    }
}

void CrcFileWriter::discard()
{
    delete m_stream;
    m_stream = nullptr;
    FileSystem::remove(m_temporary, false);
}

}
