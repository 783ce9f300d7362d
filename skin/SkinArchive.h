#pragma once

#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/core/Vector.h"
#include "os/io/Path.h"
#include "skin/PackageEntry.h"

#include <cstdint>

namespace os {
class InputStream;
class StreamSource;
}

// The directory of a skin package file: a zip archive of stored entries. The end record is
// looked for in the last 277 bytes, so a zip comment of up to 255 bytes is allowed. Names
// are read as Latin-1 with ASCII letters lower-cased.
//
// Listing rules: an entry that is compressed (the reader would hand out its compressed
// bytes), whose data would lie beyond the directory, or whose name is longer than 260 bytes
// is skipped and the listing goes on with the next header. A damaged directory header, or
// one that runs into the end record, ends the listing; the entries before it stay usable.
class SkinArchive {
public:
    using Entry = PackageEntry;

    static constexpr uint32_t endRecordSize = 22;
    static constexpr uint32_t longestComment = 255;
    static constexpr uint32_t longestName = 260;
    static constexpr uint32_t localHeaderSize = 30;

    SkinArchive();
    ~SkinArchive();
    SkinArchive(const SkinArchive&) = delete;
    SkinArchive& operator=(const SkinArchive&) = delete;

    // Lists the package's entries into entries (directory order); true when at least one
    // entry is listed. False, with entries and the path empty, for a file that cannot be
    // read, has no end record or lists nothing.
    bool open(const os::Path& path, os::Vector<Entry>& entries);
    // The same over a source of the file's bytes, which the archive takes; entries are
    // opened through it too. Tests use it to watch the reads.
    bool open(os::StreamSource* source, const os::Path& path, os::Vector<Entry>& entries);
    // Lists the open file again; false when it lists nothing or its size has changed.
    bool list(os::Vector<Entry>& entries) const;
    const os::Path& path() const { return m_path; }

    // Listing by hand: whether the end record names any entry; beginListing gives the
    // number of directory headers to read, nextEntry the next listed entry (false at the
    // end of the listing), endListing stops it.
    bool hasEntries() const;
    uint32_t beginListing();
    bool nextEntry(Entry& entry);
    void endListing();

    // A new stream of the entry's data, owned by the caller; null when the entry's local
    // header is damaged or its data lie beyond the file. The data offset is worked out on
    // the first opening and kept in the entry.
    os::InputStream* openEntry(Entry& entry) const;

private:
    enum class HeaderRead { listed, skipped, broken };

    bool attach(os::StreamSource* source);
    bool findEndRecord();
    HeaderRead readHeader(Entry& entry);
    bool listAll(os::Vector<Entry>& entries);
    void detach();

    os::Path m_path;
    os::OwnedPtr<os::StreamSource> m_source;
    os::OwnedPtr<os::InputStream> m_file;
    uint64_t m_fileSize = 0;
    // Where the end record starts: the directory must end there.
    uint64_t m_endOffset = 0;
    uint16_t m_totalEntries = 0;
    uint32_t m_directoryOffset = 0;
    uint16_t m_entriesLeft = 0;
};
