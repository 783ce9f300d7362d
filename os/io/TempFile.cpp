/*
 * Switches a scratch file between writing and reading. writer closes the reader source before it
 * opens the file, and reader closes the writer before it opens the cached file, so the two are not
 * held together.
 */
#include "os/io/TempFile.h"

#include "os/io/BufferedOutputStream.h"
#include "os/io/CachedFile.h"
#include "os/io/DataWriter.h"
#include "os/core/Exception.h"
#include "os/io/FileOutputStream.h"
#include "os/io/FileSystem.h"

namespace os {

namespace {

constexpr uint32_t bufferSize = 65536;

}

TempFile::TempFile(const Path& folder, const String& prefix) : m_path(FileSystem::uniqueName(folder, prefix))
{
}

TempFile::~TempFile()
{
    // Both sides are closed before the file is removed.
    closeWriter();
    closeReader();
    if (m_path.isValid())
        FileSystem::remove(m_path, false);
}

DataWriter& TempFile::writer(bool truncate)
{
    closeReader();
    // truncate matters only when the file is opened here; while it is already open the argument
    // has no effect.
    if (!m_output) {
        if (!m_path.isValid())
            throw IOException();
        m_output = new BufferedOutputStream(new FileOutputStream(m_path.text(), truncate), bufferSize);
        m_writer = new DataWriter(*m_output);
        m_writer->setEncoding(encodingUtf16LE);
        m_writer->setBomPending(false);
    }
    return *m_writer;
}

CachedFile& TempFile::reader()
{
    if (m_output) {
        // Written out first, so that a full storage is reported here rather than lost.
        m_output->flush();
        closeWriter();
    }
    if (!m_reader)
        m_reader = new CachedFile(m_path.text());
    return *m_reader;
}

void TempFile::closeReader()
{
    delete m_reader;
    m_reader = nullptr;
}

void TempFile::closeWriter()
{
    // The data writer was built on m_output, so it goes first.
    delete m_writer;
    m_writer = nullptr;
    BufferedOutputStream* output = m_output;
    m_output = nullptr;
    delete output;
}

}
