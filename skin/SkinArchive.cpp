/*
 * Reads the directory of a zip file and opens streams on its stored entries. open() takes a
 * source, finds the end record near the end of the file, then walks the directory headers one
 * after another through m_file. The listing depends on that stream's position, so beginListing()
 * must come before nextEntry(), and nothing else may move the stream in between. openEntry() does
 * not touch m_file: it asks the source for streams of its own, so entries can be opened at any
 * time after open().
 */
#include "skin/SkinArchive.h"

#include "os/core/Exception.h"
#include "os/io/ByteCursor.h"
#include "os/io/FileInputStream.h"
#include "os/io/InputStream.h"
#include "os/io/StreamSource.h"
#include "os/io/WindowInputStream.h"

namespace {

constexpr uint32_t endRecordSignature = 0x06054B50;
constexpr uint32_t directorySignature = 0x02014B50;
constexpr uint32_t localSignature = 0x04034B50;
constexpr uint32_t directoryHeaderSize = 46;
constexpr uint16_t storedMethod = 0;

// The package file read straight from the device, each stream on a descriptor of its own,
// so that a package replaced on the storage is never mixed with blocks of the old one.
class PackageFile : public os::StreamSource {
public:
    explicit PackageFile(const os::String& path)
        : m_path(path)
    {
    }

    // A length of 0 means the rest of the file. The owning pointer frees the file stream if the
    // offset is refused; after release() the window stream has it.
    os::InputStream* openStream(uint64_t offset, uint32_t length) override
    {
        os::OwnedPtr<os::FileInputStream> file(new os::FileInputStream(m_path));
        uint64_t size = file->size();
        if (offset > size)
            throw os::IOException();
        uint64_t window = length ? length : size - offset;
        return new os::WindowInputStream(file.release(), offset, window);
    }
    os::StreamSource* clone() const override { return new PackageFile(m_path); }
    uint64_t size() override
    {
        os::FileInputStream file(m_path);
        return file.size();
    }

private:
    os::String m_path;
};

// A short read counts as failure, so on true the whole buffer is filled.
bool readAt(os::InputStream& stream, uint64_t offset, void* buffer, uint32_t count)
{
    return stream.seek(int64_t(offset), os::seekStart) && stream.read(buffer, count) == count;
}

bool skip(os::InputStream& stream, uint64_t count)
{
    return stream.seek(int64_t(stream.position() + count), os::seekStart);
}

os::String latin1Lowered(const uint8_t* bytes, uint32_t count)
{
    os::String name;
    name.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        // A Latin-1 byte has the same value as its UTF-16 unit, so widening it is the whole
        // conversion.
        os::Char c = bytes[i];
        if (c >= u'A' && c <= u'Z')
            c = os::Char(c + 32);
        name.append(c);
    }
    return name;
}

}

SkinArchive::SkinArchive() = default;
SkinArchive::~SkinArchive() = default;

bool SkinArchive::open(const os::Path& path, os::Vector<Entry>& entries)
{
    return open(path.isValid() ? new PackageFile(path.text()) : nullptr, path, entries);
}

bool SkinArchive::open(os::StreamSource* source, const os::Path& path, os::Vector<Entry>& entries)
{
    entries.resize(0);
    detach();
    // The source is taken even when opening fails. The path is set only after a listing succeeded,
    // so a failed open leaves the archive detached.
    if (!attach(source) || !listAll(entries)) {
        entries.resize(0);
        detach();
        return false;
    }
    m_path = path;
    return true;
}

bool SkinArchive::list(os::Vector<Entry>& entries) const
{
    entries.resize(0);
    if (!m_source)
        return false;
    // A second archive over a clone of the source does the walk, which leaves this object's stream
    // and counters alone. A changed size means the file was replaced, and offsets from the two
    // listings would not agree.
    SkinArchive again;
    try {
        if (!again.attach(m_source->clone()) || again.m_fileSize != m_fileSize || !again.listAll(entries)) {
            entries.resize(0);
            return false;
        }
    } catch (const os::Exception&) {
        entries.resize(0);
        return false;
    }
    return true;
}

void SkinArchive::detach()
{
    m_path = os::Path();
    m_file.reset();
    m_source.reset();
    m_fileSize = m_endOffset = 0;
    m_totalEntries = m_entriesLeft = 0;
    m_directoryOffset = 0;
}

bool SkinArchive::attach(os::StreamSource* source)
{
    // Ownership is taken before anything can fail, so the caller never has to free the source.
    m_source.reset(source);
    if (!m_source)
        return false;
    try {
        m_file.reset(m_source->openStream(0, 0));
        if (!m_file)
            return false;
        m_fileSize = m_file->size();
        // Offsets in the records are 32-bit: a larger file is no package of ours.
        if (m_fileSize > 0xFFFFFFFFull || !findEndRecord()) {
            m_file.reset();
            return false;
        }
    } catch (const os::Exception&) {
        m_file.reset();
        return false;
    }
    return true;
}

bool SkinArchive::findEndRecord()
{
    if (m_fileSize < endRecordSize)
        return false;
    // For a file of 1000 bytes the tail is 277 bytes read from offset 723. The search then starts
    // at 255 within it, which is file offset 978, the last place where 22 bytes fit.
    uint32_t tailSize = uint32_t(m_fileSize < endRecordSize + longestComment ? m_fileSize : endRecordSize + longestComment);
    uint8_t tail[endRecordSize + longestComment];
    if (!readAt(*m_file, m_fileSize - tailSize, tail, tailSize))
        return false;
    // From the last place a record fits back to the one a 255-byte comment leaves.
    for (uint32_t start = tailSize - endRecordSize + 1; start-- > 0;) {
        os::ByteCursor record(tail + start, endRecordSize);
        if (record.u32() != endRecordSignature)
            continue;
        record.seek(10);
        m_totalEntries = record.u16();
        record.seek(16);
        m_directoryOffset = record.u32();
        m_endOffset = m_fileSize - tailSize + start;
        return true;
    }
    return false;
}

bool SkinArchive::hasEntries() const
{
    return m_file && m_totalEntries != 0;
}

// Returns 0 as well when the seek to the directory fails, so a loop over nextEntry() simply ends
// at once.
uint32_t SkinArchive::beginListing()
{
    m_entriesLeft = m_file ? m_totalEntries : 0;
    if (m_entriesLeft && !m_file->seek(int64_t(m_directoryOffset), os::seekStart))
        m_entriesLeft = 0;
    return m_entriesLeft;
}

// Passes over skipped headers until one is listed. A broken header or an exception sets the
// remaining count to zero, because without a good header the start of the next one is unknown;
// later calls then return false too.
bool SkinArchive::nextEntry(Entry& entry)
{
    while (m_entriesLeft) {
        HeaderRead read = HeaderRead::broken;
        try {
            read = readHeader(entry);
        } catch (const os::Exception&) {
        }
        if (read == HeaderRead::broken) {
            m_entriesLeft = 0;
            return false;
        }
        --m_entriesLeft;
        if (read == HeaderRead::listed)
            return true;
    }
    return false;
}

void SkinArchive::endListing()
{
    m_entriesLeft = 0;
}

// Expects the stream at the start of a header and leaves it at the next one when the result is
// listed or skipped. The entry is written only when the result is listed.
SkinArchive::HeaderRead SkinArchive::readHeader(Entry& entry)
{
    uint64_t start = m_file->position();
    // Every header, with its name, extra field and comment, lies before the end record.
    if (start > m_endOffset || m_endOffset - start < directoryHeaderSize)
        return HeaderRead::broken;
    uint8_t bytes[directoryHeaderSize];
    if (m_file->read(bytes, directoryHeaderSize) != directoryHeaderSize)
        return HeaderRead::broken;
    os::ByteCursor header(bytes, directoryHeaderSize);
    if (header.u32() != directorySignature)
        return HeaderRead::broken;
    header.seek(10);
    uint16_t method = header.u16();
    header.seek(20);
    uint32_t storedSize = header.u32();
    header.seek(28);
    uint16_t nameLength = header.u16();
    uint16_t extraLength = header.u16();
    uint16_t commentLength = header.u16();
    header.seek(42);
    uint32_t headerOffset = header.u32();
    uint64_t recordEnd = start + directoryHeaderSize + nameLength + extraLength + commentLength;
    if (recordEnd > m_endOffset)
        return HeaderRead::broken;

    // The data must end before the directory begins, counting at least the fixed local header. The
    // sum is taken in 64 bits so that large sizes cannot wrap round and pass.
    bool listed = nameLength <= longestName && method == storedMethod &&
                  uint64_t(headerOffset) + localHeaderSize + storedSize <= m_directoryOffset;
    if (!listed)
        return skip(*m_file, recordEnd - m_file->position()) ? HeaderRead::skipped : HeaderRead::broken;
    uint8_t name[longestName];
    if (m_file->read(name, nameLength) != nameLength || !skip(*m_file, uint32_t(extraLength) + commentLength))
        return HeaderRead::broken;
    entry = Entry();
    entry.name = latin1Lowered(name, nameLength);
    entry.size = storedSize;
    entry.headerOffset = headerOffset;
    return HeaderRead::listed;
}

// Also false when the vector cannot grow; the entries may then be partly filled, and the callers
// empty them.
bool SkinArchive::listAll(os::Vector<Entry>& entries)
{
    beginListing();
    Entry entry;
    while (nextEntry(entry)) {
        if (!entries.push_back(entry)) {
            endListing();
            return false;
        }
    }
    endListing();
    return !entries.empty();
}

os::InputStream* SkinArchive::openEntry(Entry& entry) const
{
    if (!m_source)
        return nullptr;
    try {
        uint64_t dataOffset = entry.dataOffset;
        // The local header is read only while the offset is unknown. Its name and extra field can
        // differ in length from those in the directory, so the data start is computed from the
        // local lengths.
        if (entry.dataOffset == Entry::unknownOffset) {
            if (uint64_t(entry.headerOffset) + localHeaderSize > m_fileSize)
                return nullptr;
            os::OwnedPtr<os::InputStream> headerStream(m_source->openStream(entry.headerOffset, localHeaderSize));
            uint8_t local[localHeaderSize];
            if (!headerStream || !readAt(*headerStream, 0, local, localHeaderSize))
                return nullptr;
            os::ByteCursor cursor(local, localHeaderSize);
            if (cursor.u32() != localSignature)
                return nullptr;
            cursor.seek(26);
            // A header at 100 with an 8-byte name and a 4-byte extra field puts the data at 100 +
            // 30 + 8 + 4 = 142. The two reads are separate statements because each one moves the
            // cursor.
            dataOffset = uint64_t(entry.headerOffset) + localHeaderSize + cursor.u16();
            dataOffset += cursor.u16();
        }
        // An offset equal to the unknown mark could not be stored as known. The size is compared
        // with the remaining bytes, after the offset was checked, so the subtraction cannot go
        // below zero.
        if (dataOffset >= Entry::unknownOffset || dataOffset > m_fileSize || entry.size > m_fileSize - dataOffset)
            return nullptr;
        entry.dataOffset = uint32_t(dataOffset);
        return new os::WindowInputStream(m_source->openStream(0, 0), dataOffset, entry.size);
    } catch (const os::Exception&) {
        return nullptr;
    }
}
