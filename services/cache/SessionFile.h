#pragma once

#include "os/io/Path.h"

#include <cstdint>

namespace cache {

class SessionClock;

// The id of a client's services session and the time of its last exchange, kept in
// "<client>.session" in the cache folder so that a restart can resume the session. The
// 13-byte file holds "ASDS", version 1, the id and the last activity as UTC seconds; in
// memory the last activity is a tick count (0 = unknown). The file is private to the user
// (mode 0600), and its contents are never logged.
class SessionFile {
public:
    static constexpr uint32_t magic = 0x53445341;
    static constexpr uint8_t version = 1;
    static constexpr uint32_t fileSize = 13;

    SessionFile(const os::Path& path, const SessionClock& clock);

    const os::Path& path() const { return m_path; }
    uint32_t sessionId = 0;
    uint32_t lastActivity = 0;

    // Reads the file when it exists; a missing file changes nothing. A damaged file (wrong
    // magic or version, too short) is deleted and both fields become 0; when it cannot be
    // deleted the os::IOException goes to the caller.
    void load();
    // Replaces the file with the fields. Throws os::IOException when it cannot.
    void save();

private:
    void parse(const uint8_t* bytes, size_t size);

    os::Path m_path;
    const SessionClock& m_clock;
};

}
