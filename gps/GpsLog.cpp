/*
 * Writes the diagnostic log through one process-wide holder, whose file stays unopened until the
 * first line arrives. A formatted line passes the enabled test, is built as text, then goes
 * through GpsLog::write to the holder, which stamps it and encodes it. The holder lock is taken
 * first and the file's own lock second; new code must keep that order. Creating a log destroys the
 * earlier one first.
 */
#include "gps/GpsLog.h"

#include "os/core/OwnedPtr.h"
#include "os/io/BufferedOutputStream.h"
#include "os/io/FileOutputStream.h"
#include "os/io/FileSystem.h"
#include "os/io/Path.h"
#include "os/io/IOExceptions.h"
#include "os/core/Mutex.h"
#include "os/core/ScopedLock.h"
#include "os/text/DateTime.h"

#include <atomic>
#include <cstdio>

namespace {

constexpr uint32_t logBufferSize = 4096;

class GpsLogFile {
public:
    GpsLogFile(bool enabled, const os::String& version, const os::String& path)
        : m_enabled(enabled)
        , m_version(version)
        , m_path(path)
    {
    }

    bool enabled() const { return m_enabled; }

    // The file is opened on demand, so the header written by open() precedes the first text. A
    // line whose opening fails is dropped.
    void writeLine(const os::String& text)
    {
        os::ScopedLock lock(m_lock);
        if (!m_enabled)
            return;
        if (!m_stream && !open())
            return;
        writeStamped(text);
    }

private:
    bool open()
    {
        try {
            const uint64_t size = os::FileSystem::fileSize(os::Path(m_path));
            // A size of 0 and the error value both count as a new file, which needs the byte order
            // mark.
            const bool empty = size == 0 || size == os::FileSystem::fileSizeError;
            auto* file = new os::FileOutputStream(m_path, false);
            m_stream.reset(new os::BufferedOutputStream(file, logBufferSize));
            if (empty) {
                static const uint8_t byteOrderMark[2] = {0xFF, 0xFE};
                m_stream->write(byteOrderMark, 2);
            } else {
                // Existing content is kept and the new session goes after it, without a second
                // mark.
                m_stream->seek(0, SEEK_END);
            }
        } catch (const os::IOException&) {
            // A file that cannot be created leaves the log silent; the next line tries again.
            m_stream.reset();
            return false;
        }
        // The header uses the unlocked writers directly, because writeLine already holds the lock
        // and m_stream is set by now.
        writeText(os::String(u"-----------------------"));
        const os::DateTime today = os::DateTime::now(false);
        writeStamped(os::String::format(u"Version: %ls", m_version));
        writeStamped(os::String::format(u"Today: %d-%d-%02d", today.year, today.month, today.day));
        return true;
    }

    void writeStamped(const os::String& text)
    {
        const os::DateTime now = os::DateTime::now(false);
        // For example, 9:05:07 and 42 ms give "09:05:07@0042> ".
        os::String line = os::String::format(u"%02d:%02d:%02d@%04d> ", now.hour, now.minute, now.second,
            now.milliseconds);
        line.append(text);
        writeText(line);
    }

    // The text and CR LF as UTF-16 little-endian.
    void writeText(const os::String& text)
    {
        uint8_t pair[2];
        // Low byte first on any processor: 'A' (0x0041) becomes 41 00.
        auto put = [&](os::Char c) {
            pair[0] = uint8_t(c & 0xFF);
            pair[1] = uint8_t(c >> 8);
            m_stream->write(pair, 2);
        };
        const os::Char* chars = text.c_str();
        for (uint32_t i = 0; i < text.length(); ++i)
            put(chars[i]);
        put(u'\r');
        put(u'\n');
    }

    os::Mutex m_lock;
    const bool m_enabled;
    const os::String m_version;
    const os::String m_path;
    os::OwnedPtr<os::OutputStream> m_stream;
};

// The process's holder: made and destroyed on the application thread, read by every
// reporting thread.
std::atomic<GpsLogFile*> logHolder{nullptr};
// Being local to the function, the mutex is constructed at the first call, whichever thread makes
// it.
os::Mutex& holderLock()
{
    static os::Mutex lock;
    return lock;
}

}

void GpsLog::create(bool enabled, const os::String& versionText, const os::String& path)
{
    destroy();
    os::ScopedLock lock(holderLock());
    logHolder.store(new GpsLogFile(enabled, versionText, path));
}

void GpsLog::destroy()
{
    os::ScopedLock lock(holderLock());
    // Swapping and deleting under the lock means a writer either finishes its line first or finds
    // null.
    delete logHolder.exchange(nullptr);
}

void GpsLog::write(const os::String& text)
{
    os::ScopedLock lock(holderLock());
    // The holder lock stays held during the write, so destroy() cannot delete the file object
    // halfway through a line.
    if (GpsLogFile* file = logHolder.load())
        file->writeLine(text);
}

bool isGpsLogEnabled()
{
    GpsLogFile* file = logHolder.load();
    return file && file->enabled();
}

void gpsLogFormatted(const os::Char* format, os::FormatArgs args)
{
    if (!isGpsLogEnabled())
        return;
    GpsLog::write(os::String::format(format, args));
}
