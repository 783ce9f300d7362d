#include "skin/SkinArchive.h"

#include "os/core/ByteBuffer.h"
#include "os/io/ByteCursor.h"
#include "os/core/Exception.h"
#include "os/io/FileInputStream.h"
#include "os/core/OwnedPtr.h"
#include "os/io/WindowInputStream.h"

namespace {

constexpr uint32_t endRecordSize = 22;
constexpr uint32_t endRecordSignature = 0x06054B50;
constexpr uint32_t directorySignature = 0x02014B50;
constexpr uint32_t localSignature = 0x04034B50;
constexpr uint32_t directoryHeaderSize = 46;
constexpr uint32_t localHeaderSize = 30;
constexpr uint32_t longestName = 259;
constexpr uint16_t storedMethod = 0;

bool readAt(os::InputStream& stream, uint64_t offset, void* buffer, uint32_t count)
{
    return stream.seek(int64_t(offset), os::seekStart) && stream.read(buffer, count) == count;
}

os::String latin1Lowered(const uint8_t* bytes, uint32_t count)
{
    os::String name;
    name.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        os::Char c = bytes[i];
        if (c >= u'A' && c <= u'Z')
            c = os::Char(c + 32);
        name.append(c);
    }
    return name;
}

}

bool SkinArchive::open(const os::Path& path, os::Vector<Entry>& entries)
{
    m_path = os::Path();
    if (!readDirectory(path, entries, m_fileSize)) {
        entries.resize(0);
        return false;
    }
    m_path = path;
    return true;
}

bool SkinArchive::list(os::Vector<Entry>& entries) const
{
    uint64_t fileSize = 0;
    if (m_path.isValid() && readDirectory(m_path, entries, fileSize) && fileSize == m_fileSize)
        return true;
    entries.resize(0);
    return false;
}

bool SkinArchive::readDirectory(const os::Path& path, os::Vector<Entry>& entries, uint64_t& fileSizeOut) const
{
    entries.resize(0);
    try {
        os::FileInputStream file(path.text());
        uint64_t fileSize = file.size();
        if (fileSize < endRecordSize || fileSize > 0xFFFFFFFFull)
            return false;
        uint8_t end[endRecordSize];
        if (!readAt(file, fileSize - endRecordSize, end, endRecordSize))
            return false;
        os::ByteCursor endCursor(end, endRecordSize);
        if (endCursor.u32() != endRecordSignature)
            return false;
        endCursor.seek(10);
        uint16_t count = endCursor.u16();
        uint32_t directorySize = endCursor.u32();
        uint32_t directoryOffset = endCursor.u32();
        uint64_t directoryLimit = fileSize - endRecordSize;
        if (count == 0 || directoryOffset > directoryLimit || directorySize > directoryLimit - directoryOffset)
            return false;
        os::Vector<uint8_t> directory;
        if (!directory.resize(directorySize))
            return false;
        if (directorySize && !readAt(file, directoryOffset, directory.data(), directorySize))
            return false;
        os::ByteCursor cursor(directory.data(), directorySize);
        for (uint32_t i = 0; i < count; ++i) {
            os::ByteCursor header;
            if (!cursor.trySub(header, directoryHeaderSize) || header.u32() != directorySignature)
                return false;
            header.seek(10);
            uint16_t method = header.u16();
            header.seek(20);
            uint32_t compressedSize = header.u32();
            uint32_t size = header.u32();
            uint16_t nameLength = header.u16();
            uint16_t extraLength = header.u16();
            uint16_t commentLength = header.u16();
            header.seek(42);
            uint32_t headerOffset = header.u32();
            const uint8_t* name = nullptr;
            if (nameLength > longestName || !cursor.tryTake(name, nameLength) ||
                !cursor.trySkip(uint32_t(extraLength) + commentLength) || method != storedMethod ||
                compressedSize != size || headerOffset > directoryOffset ||
                compressedSize > directoryOffset - headerOffset) {
                entries.resize(0);
                return false;
            }
            Entry entry;
            entry.name = latin1Lowered(name, nameLength);
            entry.size = compressedSize;
            entry.headerOffset = headerOffset;
            if (!entries.push_back(entry)) {
                entries.resize(0);
                return false;
            }
        }
        fileSizeOut = fileSize;
    } catch (const os::Exception&) {
        entries.resize(0);
        return false;
    }
    return true;
}

os::InputStream* SkinArchive::openEntry(Entry& entry) const
{
    if (!m_path.isValid())
        return nullptr;
    try {
        os::OwnedPtr<os::FileInputStream> file(new os::FileInputStream(m_path.text()));
        uint64_t dataOffset = entry.dataOffset;
        if (entry.dataOffset == Entry::unknownOffset) {
            uint8_t local[localHeaderSize];
            if (!readAt(*file, entry.headerOffset, local, localHeaderSize))
                return nullptr;
            os::ByteCursor cursor(local, localHeaderSize);
            if (cursor.u32() != localSignature)
                return nullptr;
            cursor.seek(26);
            dataOffset = uint64_t(entry.headerOffset) + localHeaderSize + cursor.u16();
            dataOffset += cursor.u16();
        }
        if (dataOffset >= Entry::unknownOffset || dataOffset > m_fileSize || entry.size > m_fileSize - dataOffset)
            return nullptr;
        entry.dataOffset = uint32_t(dataOffset);
        return new os::WindowInputStream(file.release(), dataOffset, entry.size);
    } catch (const os::Exception&) {
        return nullptr;
    }
}
