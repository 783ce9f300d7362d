/*
 * Manages the life of one track file while derived classes produce its contents. The first
 * addPoint opens the file, writes the header and starts a track; later points go through a buffer
 * that is flushed at intervals. close finishes the contents, whereas the destructor only lets go
 * of the file.
 */
#include "exchange/TrackWriter.h"

#include "gps/GpsFix.h"
#include "os/core/Exception.h"
#include "os/io/BufferedOutputStream.h"
#include "os/io/DataReader.h"
#include "os/io/DataWriter.h"
#include "os/io/FileOutputStream.h"
#include "os/io/FileSystem.h"

TrackWriter::TrackWriter(TrackWriterHost& host)
    : m_host(host)
{
}

TrackWriter::~TrackWriter()
{
    // The derived part is already destroyed here, so finishFile can no longer be reached.
    release();
}

os::Path TrackWriter::freeFileName(const os::Path& folder, const os::DateTime& t, const os::String& extension)
{
    os::Path path(folder, os::String::format(u"%d-%02d-%02d_%02d-%02d-%02d.%ls", t.year, t.month, t.day, t.hour,
                              t.minute, t.second, extension));
    for (int32_t counter = 1; os::FileSystem::exists(path); ++counter) {
        path = os::Path(folder, os::String::format(u"%d-%02d-%02d_%02d-%02d-%02d_%d.%ls", t.year, t.month, t.day,
                                    t.hour, t.minute, t.second, counter, extension));
    }
    return path;
}

void TrackWriter::open(const GpsFix& fix)
{
    const os::DateTime start = fix.has(GpsFix::TimeValid) ? fix.time.toLocal() : os::DateTime::now(false);
    const os::Path folder = m_host.tracksFolder();
    if (!folder.isValid())
        throw os::IOException(os::String(u"No folder for track files"));
    const os::Path path = freeFileName(folder, start, extension());
    os::OwnedPtr<os::OutputStream> file(new os::FileOutputStream(path.text(), true));
    // Reached only once the file exists; if creating it throws, isOpen stays false and the next
    // point opens anew.
    m_path = path;
    m_stream.reset(new os::BufferedOutputStream(file.release(), bufferSize));
    m_data.reset(new os::DataWriter(*m_stream));
    m_data->setBomPending(false);
    m_data->setEncoding(os::encodingUtf16LE);
    m_lastFlush = m_host.ticks();
    writeHeader(start.toUtc());
    m_anyPoint = false;
    uint32_t& running = m_host.runningTrackNumber();
    running = uint32_t(m_host.storedTrackNumber());
    // A negative stored number turns into a huge unsigned one and also restarts at 0. The limit
    // applies only on opening: a file that reaches 999 goes on with "Track 1000".
    if (running >= 1000)
        running = 0;
    startNewTrack();
}

void TrackWriter::addPoint(const GpsFix& fix)
{
    if (!m_data)
        open(fix);
    const bool first = !m_anyPoint;
    // Set before writing, so the file is kept even if writing this point fails.
    m_anyPoint = true;
    ++m_pointCount;
    writePoint(fix);
    // The unsigned difference survives a wrap of the tick count: from 4294966496 to 200 is 1000,
    // and a flush is due.
    const uint32_t now = m_host.ticks();
    if (first || now - m_lastFlush >= flushInterval) {
        m_lastFlush = now;
        beforeFlush();
        m_stream->flush();
    }
}

void TrackWriter::startNewTrack()
{
    if (!m_data)
        return;
    uint32_t& running = m_host.runningTrackNumber();
    beginTrack(os::String::format(u"Track %03d", int32_t(running)));
    m_pointCount = 0;
    ++running;
    m_host.storeTrackNumber(int32_t(running));
}

void TrackWriter::close()
{
    if (!m_data)
        return;
    finishFile();
    // The data writer refers to the stream, so it goes first. If the flush then throws, the stream
    // is still held and release frees it.
    m_data.reset();
    m_stream->flush();
    m_stream.reset();
    if (!m_anyPoint)
        os::FileSystem::remove(m_path, false);
}

void TrackWriter::release()
{
    if (!m_stream)
        return;
    m_data.reset();
    // A stream that cannot take its last bytes drops them; close is where that is reported.
    m_stream.reset();
    if (!m_anyPoint)
        os::FileSystem::remove(m_path, false);
}
