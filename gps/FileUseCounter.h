#pragma once

#include "os/core/Mutex.h"
#include "os/core/String.h"

#include <cstdint>
#include <map>
#include <string>

namespace os {
class Event;
class DigestListener;
class InputStream;
}

// How many users hold each file of the content and download code. When the last one lets
// go the file is deleted, or moved to its final name; a sweep deletes the files of a
// folder that nobody holds. Every operation takes the counter's lock itself, so it may be
// used from any thread; paths are kept as plain characters for the same reason.
class FileUseCounter {
public:
    // A holder's record of one file; it stays valid until the holder's release.
    struct Entry {
        std::u16string path;
        uint32_t count = 0;
        // Set by users; cleared when the count reaches 0.
        bool mark = false;
    };

    virtual ~FileUseCounter() = default;

    bool isUsed(const os::String& path);
    // A new entry with count 1, or the existing one with its count raised.
    Entry& acquire(const os::String& path);
    // At count 0 the file, when it exists, is deleted when target exists, else moved
    // there; the entry goes either way.
    void releaseAndMove(const os::String& path, const os::String& target);
    // At count 0 the file is deleted and the entry goes. Unknown paths are ignored.
    void release(const os::String& path);
    // Deletes every file below folder whose name ends with suffix, unless it has an entry.
    void sweep(const os::String& folder, const os::String& suffix);
    os::Mutex& mutex() { return m_lock; }

private:
    // The entry's count lowered; true (and the entry gone) when it reached 0.
    bool lowerCount(const std::u16string& key);

    os::Mutex m_lock;
    std::map<std::u16string, Entry> m_entries;
};

// The SHA-1 of a whole file as 40 lower-case hex digits; empty when it could not be read
// or the cancel event was set.
os::String fileSha1Hex(const os::String& path, os::DigestListener* observer, os::Event* cancel);
// The same for the bytes [offset, offset + length) of a stream.
os::String streamSha1Hex(os::InputStream& stream, uint32_t offset, uint32_t length, os::DigestListener* observer);
