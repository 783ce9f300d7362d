#pragma once

#include "os/io/FileIterator.h"
#include "os/io/FileSystem.h"
#include "os/io/Path.h"
#include "os/core/RefPtr.h"
#include "os/core/String.h"
#include "os/core/Vector.h"
#include "os/text/DateTime.h"

#include <cstdint>

namespace os {

// The entries of one folder that match a wildcard name, all read when it is made, so that
// iterating needs no lock and no file-system call. Entries come in name order (ignoring
// case, then exact); "." and ".." and symbolic links that lead out of the device root are
// left out.
class DirectoryIterator : public FileIterator {
public:
    // Lists the folder of pattern (its parent) with its file name as the wildcard; with
    // foldersOnly set only the matching folders.
    static RefPtr<FileIterator> create(const Path& pattern, bool foldersOnly);
    // The same listing with the entries' sizes and times (see size and lastWriteTime).
    static RefPtr<DirectoryIterator> list(const Path& pattern, bool foldersOnly);

    Path next() override;
    // Always false: the end shows as an empty path from next().
    bool atEnd() const override { return false; }
    bool isFile() const override { return m_currentIsFile != 0; }
    bool isDirectory() const override { return m_currentIsFile == 0; }
    // The size and last-write time of the entry returned last, as FileSystem::fileSize and
    // FileSystem::lastWriteTime gave them when the folder was read (a link's those of
    // its target): the listing's own look-up, with no second walk of the path.
    uint64_t size() const { return m_currentSize; }
    DateTime lastWriteTime() const { return m_currentTime; }

    uint32_t count() const { return m_names.size(); }

private:
    struct Facts {
        uint64_t size = 0;
        int64_t seconds = 0;
        int64_t nanoseconds = 0;
    };

    DirectoryIterator(const Path& pattern, bool foldersOnly);
    void readEntries(bool foldersOnly);

    Path m_pattern;
    Path m_current;
    uint8_t m_currentIsFile = 1;
    uint64_t m_currentSize = FileSystem::fileSizeError;
    DateTime m_currentTime;
    Vector<String> m_names;
    Vector<uint8_t> m_isFile;
    Vector<Facts> m_facts;
    uint32_t m_nextIndex = 0;
};

}
