#include "os/formats/ZipArchive.h"

#include "os/core/ByteOrder.h"
#include "os/sys/Event.h"
#include "os/core/Exception.h"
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

constexpr uint32_t endRecordSize = 22;
constexpr uint32_t centralHeaderSize = 46;
constexpr uint32_t localHeaderSize = 30;
// The end record, a comment of up to 65,535 bytes and one byte more.
constexpr uint32_t endSearchSize = 65558;
constexpr uint32_t copyPieceSize = 16384;

constexpr uint8_t endSignature[4] = {0x50, 0x4B, 0x05, 0x06};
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

[[noreturn]] void seekFailed()
{
    fail(u"I/O error. Seek failed.");
}

// Whether the bytes are UTF-8 throughout and hold at least one non-ASCII character.
bool looksLikeUtf8(const uint8_t* bytes, uint32_t length)
{
    bool wide = false;
    for (uint32_t i = 0; i < length;) {
        uint32_t sequence = 1 + os::utf8TrailingBytes(bytes[i]);
        if (sequence > length - i || !os::isLegalUtf8(bytes + i, sequence))
            return false;
        wide = wide || sequence > 1;
        i += sequence;
    }
    return wide;
}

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
        const uint8_t* record = tail.data() + at;
        if (record[0] != endSignature[0] || record[1] != endSignature[1] || record[2] != endSignature[2] ||
            record[3] != endSignature[3])
            continue;
        m_entryCount = os::loadU16(record + 10);
        m_directoryOffset = os::loadU32(record + 16);
        return m_source.seek(int64_t(m_directoryOffset), os::seekStart);
    }
    return false;
}

void ZipArchive::readEntryHeader()
{
    if (!m_source.seek(int64_t(m_nextHeader), os::seekStart))
        corrupted();
    uint8_t header[centralHeaderSize];
    if (!os::readFully(m_source, header, centralHeaderSize) || os::loadU32(header) != centralSignature)
        corrupted();
    m_flags = os::loadU16(header + 8);
    m_method = os::loadU16(header + 10);
    m_compressedSize = os::loadU32(header + 20);
    m_uncompressedSize = os::loadU32(header + 24);
    uint16_t nameLength = os::loadU16(header + 28);
    uint16_t extraLength = os::loadU16(header + 30);
    uint16_t commentLength = os::loadU16(header + 32);
    m_localHeaderOffset = os::loadU32(header + 42);

    Vector<uint8_t> name;
    if (!name.resize(nameLength))
        corrupted();
    if (!os::readFully(m_source, name.data(), nameLength))
        corrupted();
    int64_t skip = int64_t(extraLength) + commentLength;
    if (skip > 0 && !m_source.seek(skip, os::seekCurrent))
        corrupted();
    // Both fields must lie inside the archive, even when nothing follows them.
    uint64_t after = m_source.position();
    if (after > m_source.size())
        corrupted();
    m_nextHeader = after;

    // A NUL would end the name early; as a control character it keeps the entry from
    // being taken for a shorter name.
    for (uint8_t& byte : name) {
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
    uint8_t header[localHeaderSize];
    if (!os::readFully(m_source, header, localHeaderSize) || os::loadU32(header) != localSignature)
        corrupted();
    int64_t skip = int64_t(os::loadU16(header + 26)) + os::loadU16(header + 28);
    if (skip > 0 && !m_source.seek(skip, os::seekCurrent))
        corrupted();
    if (isCancelled(cancel, progress))
        return false;

    // Encrypted data would be written out as if it were the file.
    uint16_t method = os::loadU16(header + 8);
    if (isEncrypted() || (os::loadU16(header + 6) & 1))
        return false;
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
            writer.reset(new ZipStoredWriter(file, m_uncompressedSize));
        else
            writer.reset(new ZipInflateWriter(file, m_uncompressedSize));
        done = copy(m_compressedSize, *writer, cancel, progress) && writer->finish();
    } catch (...) {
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

bool ZipArchive::copy(uint32_t count, ZipEntryWriter& writer, os::Event* cancel, ZipProgressListener* progress)
{
    if (progress)
        progress->begin(count);
    uint8_t piece[copyPieceSize];
    while (count > 0) {
        uint32_t want = count < copyPieceSize ? count : copyPieceSize;
        uint32_t got = m_source.read(piece, want);
        if (isCancelled(cancel, progress))
            return false;
        if (got == 0 || got > want)
            return false;
        count -= got;
        if (!writer.write(piece, got))
            return false;
        if (progress)
            progress->advance(got);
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
        os::Char c = i < length ? text[i] : u'/';
        if (c < 0x20 || c == 0x7F || c == u'\\' || c == u':')
            return false;
        if (c != u'/')
            continue;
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
    uint32_t length = m_entryName.length();
    bool folderEntry = m_entryName.c_str()[length - 1] == u'/';
    if (folderEntry) {
        if (m_uncompressedSize != 0)
            return false;
        return os::FileSystem::isDirectory(target) || os::FileSystem::createDirectory(target, true);
    }
    os::Path parent = target.parentPath();
    if (!os::FileSystem::isDirectory(parent) && !os::FileSystem::createDirectory(parent, true))
        return false;
    return extract(target, cancel, progress);
}

}  // namespace os
