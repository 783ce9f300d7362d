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

    // Reads the directory; false when the file cannot be read, is no such archive, holds a
    // compressed entry, or has offsets or sizes beyond its end.
    bool open(const os::Path& path);
    const os::Path& path() const { return m_path; }
    const os::Vector<Entry>& entries() const { return m_entries; }

    // A new stream of the entry's data, owned by the caller; null when the entry's local
    // header is damaged or the file cannot be opened.
    os::InputStream* openEntry(const Entry& entry) const;

private:
    os::Path m_path;
    uint64_t m_fileSize = 0;
    os::Vector<Entry> m_entries;
};
