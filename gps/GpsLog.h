#pragma once

#include "os/core/String.h"
#include "os/core/FormatArg.h"

// The GPS diagnostic log: when enabled, every status a source reports and every report
// without position are appended, time-stamped, to a UTF-16 little-endian file with CR LF
// line ends. The holder is made at start-up and destroyed at shut-down; the file is
// opened at the first line. Lines may come from any thread: each is written whole under
// the log's own lock, so lines of several threads never interleave.
class GpsLog {
public:
    static constexpr const os::Char* defaultPath = u"\\gps_log.txt";

    // Makes the process's holder (replacing an earlier one). With enabled false (the
    // LogCOMPorts setting off) nothing is ever written, not even an empty file. The
    // version text goes into the header written at every opening.
    static void create(bool enabled, const os::String& versionText, const os::String& path = os::String(defaultPath));
    // Flushes and closes the file and deletes the holder.
    static void destroy();

    // One line: the local-time prefix "HH:MM:SS@mmmm> ", the text, CR LF.
    static void write(const os::String& text);
};

// Formats one line into the GPS log; nothing without a holder or with logging off.
template <typename... Args>
void gpsLog(const os::Char* format, const Args&... args)
{
    const os::FormatArg list[] = {os::FormatArg(args)..., os::FormatArg()};
    void gpsLogFormatted(const os::Char* format, os::FormatArgs args);
    gpsLogFormatted(format, os::FormatArgs(list, sizeof...(Args)));
}

// Whether a holder exists and writes; a cheap test before formatting.
bool isGpsLogEnabled();
void gpsLogFormatted(const os::Char* format, os::FormatArgs args);
