#pragma once

#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/io/Path.h"
#include "os/text/DateTime.h"

#include <cstdint>

struct GpsFix;

namespace os {
class DataWriter;
class OutputStream;
}

// What a track writer asks of its recorder: the folder for track files, the running track
// number (shared by every writer of one recorder) and the stored next track number.
class TrackWriterHost {
public:
    virtual ~TrackWriterHost() = default;
    // The folder for track files; the invalid path when there is none.
    virtual os::Path tracksFolder() = 0;
    virtual uint32_t& runningTrackNumber() = 0;
    virtual int32_t storedTrackNumber() = 0;
    virtual void storeTrackNumber(int32_t number) = 0;
    // The tick count in milliseconds, for the periodic flush.
    virtual uint32_t ticks() = 0;
};

// The writer of one track file: names it by the time of its first point, opens it then,
// numbers its tracks "Track 000" ... and removes it when no point reached it. A format
// derives from it and produces the file's contents. Stream errors (os::IOException and its
// kinds) pass to the caller of addPoint, startNewTrack and close.
class TrackWriter {
public:
    // The buffered bytes go to the file with the first point and then at least this often
    // while points arrive, so that a program killed while driving leaves the track up to
    // about a second before.
    static constexpr uint32_t flushInterval = 1000;
    static constexpr uint32_t bufferSize = 16384;

    explicit TrackWriter(TrackWriterHost& host);
    // Releases the file without finishing it (close finishes); a file without points is
    // removed.
    virtual ~TrackWriter();
    TrackWriter(const TrackWriter&) = delete;
    TrackWriter& operator=(const TrackWriter&) = delete;

    // Opens the file at the first point (os::IOException when it cannot be opened; the
    // point is then lost) and writes the point into the current track.
    void addPoint(const GpsFix& fix);
    // Starts the next track of an open file; nothing while no file is open.
    void startNewTrack();
    // Finishes the contents (finishFile), flushes and closes the file.
    void close();

    bool isOpen() const { return m_data.get() != nullptr; }
    const os::Path& path() const { return m_path; }
    uint32_t pointCount() const { return m_pointCount; }

    // "2012-07-05_08-03-09.gpx", or with "_1", "_2" ... when taken.
    static os::Path freeFileName(const os::Path& folder, const os::DateTime& localStart, const os::String& extension);

protected:
    virtual void writeHeader(const os::DateTime& utcStart) = 0;
    // Closes the previous track if one is open and starts one with the name.
    virtual void beginTrack(const os::String& name) = 0;
    // The point count already counts the point.
    virtual void writePoint(const GpsFix& fix) = 0;
    // The file name's extension without the dot.
    virtual os::String extension() const = 0;
    // Closing elements and end records; called by close while the file is open.
    virtual void finishFile() {}
    // Before the periodic flush, so that the bytes flushed make a readable file.
    virtual void beforeFlush() {}

    // Valid while the file is open.
    os::DataWriter& data() { return *m_data; }
    os::OutputStream& stream() { return *m_stream; }

private:
    void open(const GpsFix& fix);
    void release();

    TrackWriterHost& m_host;
    os::OwnedPtr<os::OutputStream> m_stream;
    os::OwnedPtr<os::DataWriter> m_data;
    uint32_t m_pointCount = 0;
    bool m_anyPoint = false;
    uint32_t m_lastFlush = 0;
    os::Path m_path;
};
