#pragma once

#include "os/io/Path.h"
#include "os/core/String.h"

#include <cstdint>

namespace os {

class Event;
class InputStream;

class ZipProgressListener;

// Reads a zip archive (one disk, no ZIP64, no encryption) from a stream that can seek: it
// walks the central directory entry by entry and extracts stored and deflated entries,
// each checked against its CRC-32.
// Bad archives raise os::IOException with "Not a valid zip archive", "Zip file is
// corrupted" or "I/O error. Seek failed.".
class ZipArchive {
public:
    // Finds the directory, checks the whole of it and reads the first entry, so a damaged
    // archive is refused before anything is extracted: the directory must lie before its
    // end record and hold as many headers as that counts, and each entry's local header
    // and data must lie before the directory. The source is borrowed.
    explicit ZipArchive(os::InputStream& source);
    ~ZipArchive();

    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    bool hasEntry() const { return m_remaining > 0; }
    // Moves to the next entry; false when there is none.
    bool next();

    uint32_t entryCount() const { return m_entryCount; }
    // The entries not yet passed, the current one included.
    uint32_t remaining() const { return m_remaining; }

    // Of the current entry, as the central directory gives them. Names use '/'.
    const os::String& entryName() const { return m_entryName; }
    // Folders and empty files.
    bool isEmptyEntry() const { return m_uncompressedSize == 0; }
    uint16_t method() const { return m_method; }
    bool isEncrypted() const { return (m_flags & 1) != 0; }
    // Stored or deflated, and not encrypted.
    bool isSupported() const;
    uint32_t compressedSize() const { return m_compressedSize; }
    uint32_t uncompressedSize() const { return m_uncompressedSize; }

    // Writes the current entry to target, through "<target>.tmp" that replaces target once
    // the entry came out whole. False, with target as it was and no scratch file left, for
    // an unsupported entry, a cancellation, data that ends early or is bad, or output that
    // differs from the declared size or CRC-32. File errors raise os::IOException.
    bool extract(const os::Path& target, os::Event* cancel, ZipProgressListener* progress);
    // Extracts the current entry below folder under its whole name, creating the folders
    // on the way; an entry whose name ends in '/' only creates its folder. False, with
    // nothing written, for a name that would leave the folder; otherwise as extract.
    bool extractInto(const os::Path& folder, os::Event* cancel, ZipProgressListener* progress);

    // Where an entry of this name lands below folder. False for names that would leave it
    // or are not plain relative names: empty, starting with '/', holding '\', ':', a
    // control character, or an empty, "." or ".." component.
    static bool targetInFolder(const os::Path& folder, const os::String& name, os::Path& target);

    static constexpr uint16_t methodStored = 0;
    static constexpr uint16_t methodDeflated = 8;

private:
    bool findEndRecord();
    void checkDirectory();
    // Reads the central header at the offset into the entry fields (and the name); returns
    // where the next header starts.
    uint64_t readCentralHeader(uint64_t at, bool withName);
    void readName(uint16_t nameLength);
    void readEntryHeader();
    bool copy(uint32_t count, class ZipEntryWriter& writer, os::Event* cancel, ZipProgressListener* progress);

    os::InputStream& m_source;
    uint32_t m_entryCount = 0;
    uint32_t m_remaining = 0;
    uint64_t m_directoryOffset = 0;
    uint64_t m_directoryEnd = 0;
    // Where the header after the current one starts.
    uint64_t m_nextHeader = 0;

    os::String m_entryName;
    uint16_t m_flags = 0;
    uint16_t m_method = 0;
    uint32_t m_crc = 0;
    uint32_t m_compressedSize = 0;
    uint32_t m_uncompressedSize = 0;
    uint32_t m_localHeaderOffset = 0;
};

}  // namespace os
