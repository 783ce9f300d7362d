/*
 * Opens a zip archive from a seekable stream, walks its entries and extracts the current one to
 * disk. The constructor finds the end record, passes over the directory and the local headers once
 * as a check, then loads the first entry if there is one; next loads each later one. One set of
 * entry fields serves all of this and is overwritten by each central header read. Both next and
 * extract seek to absolute offsets first, so entries may be extracted or skipped freely.
 * Extraction passes the data through a ZipEntryWriter into a temporary file.
 */
#include "os/formats/ZipArchive.h"

#include "os/sys/Event.h"
#include "os/core/Exception.h"
#include "os/io/ByteCursor.h"
#include "os/io/FileSystem.h"
#include "os/io/FileOutputStream.h"
#include "os/io/InputStream.h"
#include "os/core/OwnedPtr.h"
#include "os/text/TextConversion.h"
#include "os/text/Translator.h"
#include "os/core/Vector.h"
#include "os/formats/ZipEntryWriter.h"
#include "os/formats/ZipProgressListener.h"

namespace os {

namespace {

// Sizes of the fixed parts only; names, extra fields and comments follow them, with their lengths
// stored inside.
constexpr uint32_t endRecordSize = 22;
constexpr uint32_t centralHeaderSize = 46;
constexpr uint32_t localHeaderSize = 30;
// The end record, a comment of up to 65,535 bytes and one byte more.
constexpr uint32_t endSearchSize = 65558;
// Entry data is read in pieces of this size: fewer calls, progress still fine-grained.
constexpr uint32_t copyPieceSize = 128 * 1024;

// Zip numbers are little-endian, so this one lies in the file as the bytes 50 4B 05 06.
constexpr uint32_t endSignature = 0x06054B50;
constexpr uint32_t centralSignature = 0x02014B50;
constexpr uint32_t localSignature = 0x04034B50;

constexpr uint16_t flagUtf8Name = 1u << 11;

[[noreturn]] void fail(const os::Char* text)
{
    throw os::IOException(os::Translator::instance().translate(text, nullptr));
}

[[noreturn]] void corrupted()
{
    fail(u"Zip file is corrupted");
}

// Used by extract alone; a failed seek elsewhere is reported as an invalid or corrupted archive.
[[noreturn]] void seekFailed()
{
    fail(u"I/O error. Seek failed.");
}

// Whether the bytes are UTF-8 throughout and hold at least one non-ASCII character.
bool looksLikeUtf8(const uint8_t* bytes, uint32_t length)
{
    // Stays false for plain ASCII, which reads the same as Latin-1, so readName may take either
    // branch for it.
    bool wide = false;
    for (uint32_t i = 0; i < length;) {
        uint32_t sequence = 1 + os::utf8TrailingBytes(bytes[i]);
        // The length is tested first, so isLegalUtf8 is not handed bytes past the end. A name
        // ending in a lone E9 announces three bytes and fails here; C3 A9 passes as one two-byte
        // character.
        if (sequence > length - i || !os::isLegalUtf8(bytes + i, sequence))
            return false;
        wide = wide || sequence > 1;
        i += sequence;
    }
    return wide;
}

// A null event means the work cannot be cancelled. The listener is told on each call that returns
// true, so callers return at once to report a cancellation only once.
bool isCancelled(os::Event* cancel, ZipProgressListener* progress)
{
    if (!cancel || !cancel->isSet())
        return false;
    if (progress)
        progress->cancelled();
    return true;
}

}

ZipArchive::ZipArchive(os::InputStream& source) : m_source(source)
{
    if (!findEndRecord())
        fail(u"Not a valid zip archive");
    // This leaves the fields of the last entry behind, so the first header is read again below.
    checkDirectory();
    m_nextHeader = m_directoryOffset;
    m_remaining = m_entryCount;
    if (m_remaining > 0)
        readEntryHeader();
}

ZipArchive::~ZipArchive() = default;

bool ZipArchive::findEndRecord()
{
    uint64_t size = m_source.size();
    if (size < endRecordSize)
        return false;
    uint32_t n = size < endSearchSize ? uint32_t(size) : endSearchSize;
    Vector<uint8_t> tail;
    if (!tail.resize(n))
        return false;
    if (!m_source.seek(int64_t(size - n), os::seekStart) || !os::readFully(m_source, tail.data(), n))
        return false;
    // The record nearest the end wins.
    for (uint32_t at = n - endRecordSize + 1; at-- > 0;) {
        // The position runs from n - 22 down to 0: in a 100-byte file without a comment the record
        // is found at 78 on the first try.
        os::ByteCursor record(tail.data() + at, endRecordSize, &corrupted);
        if (record.u32() != endSignature)
            continue;
        // The numbers of this disk and of the directory's, and the entries on this disk.
        record.skip(6);
        m_entryCount = record.u16();
        uint32_t directorySize = record.u32();
        m_directoryOffset = record.u32();
        // The sum is made in 64 bits and cannot wrap. Below, size - n + at is the record's
        // position in the whole file rather than in the tail.
        m_directoryEnd = m_directoryOffset + directorySize;
        // The directory lies before its end record.
        if (m_directoryEnd > size - n + at)
            corrupted();
        return true;
    }
    return false;
}

uint64_t ZipArchive::readCentralHeader(uint64_t at, bool withName)
{
    uint8_t bytes[centralHeaderSize];
    if (at + centralHeaderSize > m_directoryEnd || !m_source.seek(int64_t(at), os::seekStart) ||
        !os::readFully(m_source, bytes, centralHeaderSize))
        corrupted();
    os::ByteCursor header(bytes, centralHeaderSize, &corrupted);
    if (header.u32() != centralSignature)
        corrupted();
    // The versions that made the entry and that it needs.
    header.skip(4);
    // From here on the previous entry's fields are overwritten, even if a later check throws.
    m_flags = header.u16();
    m_method = header.u16();
    // The modification time and date.
    header.skip(4);
    m_crc = header.u32();
    m_compressedSize = header.u32();
    m_uncompressedSize = header.u32();
    uint16_t nameLength = header.u16();
    uint16_t extraLength = header.u16();
    uint16_t commentLength = header.u16();
    // The disk number and the file attributes.
    header.skip(8);
    m_localHeaderOffset = header.u32();
    uint64_t next = at + centralHeaderSize + nameLength + extraLength + commentLength;
    if (next > m_directoryEnd)
        corrupted();
    // The stream stands just behind the fixed header, where the name begins, so no other seek or
    // read may come between.
    if (withName)
        readName(nameLength);
    return next;
}

void ZipArchive::checkDirectory()
{
    uint64_t at = m_directoryOffset;
    for (uint32_t i = 0; i < m_entryCount; ++i) {
        at = readCentralHeader(at, false);
        uint8_t bytes[localHeaderSize];
        if (!m_source.seek(int64_t(m_localHeaderOffset), os::seekStart) ||
            !os::readFully(m_source, bytes, localHeaderSize))
            corrupted();
        os::ByteCursor local(bytes, localHeaderSize, &corrupted);
        if (local.u32() != localSignature)
            corrupted();
        // A local header has its own name and extra lengths, which can differ from the central
        // ones.
        local.seek(26);
        uint16_t nameLength = local.u16();
        uint16_t extraLength = local.u16();
        // A header at 0 with a 5-byte name, no extra field and 100 compressed bytes ends at 30 + 5
        // + 100 = 135, so the directory may start at 135 or later.
        uint64_t dataEnd = uint64_t(m_localHeaderOffset) + localHeaderSize + nameLength + extraLength + m_compressedSize;
        // Every entry's data lies before the directory.
        if (dataEnd > m_directoryOffset)
            corrupted();
    }
}

void ZipArchive::readEntryHeader()
{
    m_nextHeader = readCentralHeader(m_nextHeader, true);
}

void ZipArchive::readName(uint16_t nameLength)
{
    Vector<uint8_t> name;
    if (!name.resize(nameLength))
        corrupted();
    if (!os::readFully(m_source, name.data(), nameLength))
        corrupted();

    // A NUL would end the name early; as a control character it keeps the entry from
    // being taken for a shorter name.
    for (uint8_t& byte : name) {
        // Being below 0x20, the replacement also makes targetInFolder refuse the name.
        if (byte == 0)
            byte = 0x01;
    }
    const char* text = reinterpret_cast<const char*>(name.data());
    // Archivers on UTF-8 systems store UTF-8 names without setting the flag; bytes that
    // are not UTF-8 throughout are Latin-1.
    if ((m_flags & flagUtf8Name) || looksLikeUtf8(name.data(), nameLength))
        os::fromUtf8(m_entryName, text, nameLength);
    else
        os::fromLatin1(m_entryName, text, nameLength);
}

// The count includes the current entry: with two entries it goes from 2 to 1 (true), then to 0
// (false). After false the fields still hold the last entry, so hasEntry tells whether they count.
bool ZipArchive::next()
{
    if (m_remaining > 0)
        --m_remaining;
    if (m_remaining == 0)
        return false;
    readEntryHeader();
    return true;
}

bool ZipArchive::isSupported() const
{
    return !isEncrypted() && (m_method == methodStored || m_method == methodDeflated);
}

bool ZipArchive::extract(const os::Path& target, os::Event* cancel, ZipProgressListener* progress)
{
    if (!hasEntry())
        return false;
    if (!m_source.seek(int64_t(m_localHeaderOffset), os::seekStart))
        seekFailed();
    uint8_t bytes[localHeaderSize];
    if (!os::readFully(m_source, bytes, localHeaderSize))
        corrupted();
    os::ByteCursor header(bytes, localHeaderSize, &corrupted);
    if (header.u32() != localSignature)
        corrupted();
    // Flags and method are read from the local header, but sizes and CRC-32 stay those of the
    // central directory, since an archive written as a stream may leave them zero here.
    header.skip(2);
    uint16_t localFlags = header.u16();
    uint16_t method = header.u16();
    header.seek(26);
    uint16_t nameLength = header.u16();
    uint16_t extraLength = header.u16();
    int64_t skip = int64_t(nameLength) + extraLength;
    if (skip > 0 && !m_source.seek(skip, os::seekCurrent))
        corrupted();
    if (isCancelled(cancel, progress))
        return false;

    // Encrypted data would be written out as if it were the file.
    if (isEncrypted() || (localFlags & 1))
        return false;
    // Stored data is written unchanged, so unequal sizes could not pass the writer's check; this
    // refuses them before a temporary file exists.
    if (method == methodStored && m_compressedSize != m_uncompressedSize)
        return false;
    if (method != methodStored && method != methodDeflated)
        return false;

    // The entry goes to "<target>.tmp" and replaces target only once it came out whole, so
    // a failure leaves an existing file as it was.
    os::Path temporary = os::FileSystem::temporaryFor(target);
    OwnedPtr<ZipEntryWriter> writer;
    bool done = false;
    try {
        os::OutputStream* file = os::FileSystem::createTemporary(temporary);
        if (method == methodStored)
            writer.reset(new ZipStoredWriter(file, m_uncompressedSize, m_crc));
        else
            writer.reset(new ZipInflateWriter(file, m_uncompressedSize, m_crc));
        done = copy(m_compressedSize, *writer, cancel, progress) && writer->finish();
    } catch (...) {
        // The writer owns the file, so it must go before the temporary is removed.
        writer.reset();
        // A folder of that name was not made here.
        if (os::FileSystem::isFile(temporary))
            os::FileSystem::remove(temporary, false);
        throw;
    }
    writer.reset();
    if (!done) {
        os::FileSystem::remove(temporary, false);
        return false;
    }
    os::FileSystem::replaceWithTemporary(temporary, target);
    return true;
}

// Progress is counted in compressed bytes. An entry of 300,000 bytes is read in at least three
// pieces: 131,072 twice, then 37,856. The listener's end is called only when all bytes were taken.
bool ZipArchive::copy(uint32_t count, ZipEntryWriter& writer, os::Event* cancel, ZipProgressListener* progress)
{
    if (progress)
        progress->begin(count);
    os::Vector<uint8_t> buffer;
    if (!buffer.resize(count < copyPieceSize ? count : copyPieceSize))
        throw os::IOException();
    uint8_t* piece = buffer.data();
    while (count > 0) {
        uint32_t want = count < copyPieceSize ? count : copyPieceSize;
        uint32_t got = m_source.read(piece, want);
        if (isCancelled(cancel, progress))
            return false;
        // Zero means the data ended early; the upper bound keeps count from wrapping below zero.
        if (got == 0 || got > want)
            return false;
        count -= got;
        if (!writer.write(piece, got))
            return false;
        if (progress)
            progress->advance(got);
        // Asked again after the write, so a cancellation during the last piece still stops the
        // entry.
        if (isCancelled(cancel, progress))
            return false;
    }
    if (progress)
        progress->end();
    return true;
}

bool ZipArchive::targetInFolder(const os::Path& folder, const os::String& name, os::Path& target)
{
    uint32_t length = name.length();
    if (!folder.isValid() || length == 0)
        return false;
    const os::Char* text = name.c_str();
    if (text[0] == u'/')
        return false;
    os::String relative;
    uint32_t start = 0;
    for (uint32_t i = 0; i <= length; ++i) {
        // A separator is assumed after the last character, so the last component passes the same
        // checks as the others.
        os::Char c = i < length ? text[i] : u'/';
        // Components are joined with a backslash below, so one inside a name would act as a
        // separator.
        if (c < 0x20 || c == 0x7F || c == u'\\' || c == u':')
            return false;
        if (c != u'/')
            continue;
        // "a/b/" gives "a\b", its empty end being allowed; "a//b" is refused for the empty
        // component in the middle.
        uint32_t componentLength = i - start;
        const os::Char* component = text + start;
        start = i + 1;
        // A folder entry ends with its separator.
        if (componentLength == 0 && i == length && i > 0 && text[i - 1] == u'/')
            break;
        if (componentLength == 0)
            return false;
        if (component[0] == u'.' && (componentLength == 1 || (componentLength == 2 && component[1] == u'.')))
            return false;
        if (relative.length() > 0)
            relative.append(u'\\');
        relative.append(name.substr(uint32_t(component - text), componentLength));
    }
    if (relative.length() == 0)
        return false;
    os::Path joined(folder, relative);
    // Checks the joined path itself as well; target is set only when this passes too.
    if (!joined.isInside(folder) || joined == folder)
        return false;
    target = joined;
    return true;
}

bool ZipArchive::extractInto(const os::Path& folder, os::Event* cancel, ZipProgressListener* progress)
{
    os::Path target;
    if (!hasEntry() || !targetInFolder(folder, m_entryName, target))
        return false;
    // targetInFolder has refused an empty name, so length - 1 is in range.
    uint32_t length = m_entryName.length();
    bool folderEntry = m_entryName.c_str()[length - 1] == u'/';
    if (folderEntry) {
        if (m_uncompressedSize != 0)
            return false;
        // An existing folder counts as success, as files extracted earlier may have created it.
        return os::FileSystem::isDirectory(target) || os::FileSystem::createDirectory(target, true);
    }
    os::Path parent = target.parentPath();
    // An archive need not list a folder before its files, so parents are made here; they stay if
    // extract then fails.
    if (!os::FileSystem::isDirectory(parent) && !os::FileSystem::createDirectory(parent, true))
        return false;
    return extract(target, cancel, progress);
}

}  // namespace os
