#pragma once

#include "os/io/Path.h"
#include "os/core/String.h"
#include "os/core/Vector.h"
#include "skin/PackageEntry.h"

#include <cstdint>

namespace os {
class InputStream;
}

// The directory of a skin package file: a zip archive of stored entries whose end record
// is the last 22 bytes of the file. Names are read as Latin-1 and lower-cased.
class SkinArchive {
public:
    using Entry = PackageEntry;

    // Reads the directory into entries (directory order); false, with entries empty, when
    // the file cannot be read, is no such archive, holds no entry or a compressed one, or
    // has offsets, sizes or names beyond its end or beyond reason.
    bool open(const os::Path& path, os::Vector<Entry>& entries);
    // Reads the directory of the open file again.
    bool list(os::Vector<Entry>& entries) const;
    const os::Path& path() const { return m_path; }

    // A new stream of the entry's data, owned by the caller, reading a file of its own;
    // null when the entry's local header is damaged or the file cannot be opened. The data
    // offset is worked out on the first opening and kept in the entry.
    os::InputStream* openEntry(Entry& entry) const;

private:
    bool readDirectory(const os::Path& path, os::Vector<Entry>& entries, uint64_t& fileSize) const;

    os::Path m_path;
    uint64_t m_fileSize = 0;
};
