/*
 * Answers questions about a map file from its stored header bytes, without parsing them into
 * fields: readHeader fills the bytes, and the ordering, comparing and routing tests decode what
 * they need through u32 and u16. Until a header is read, those fields are 0. MapKey copies the
 * values that matching needs, so it stays usable apart from its descriptor. The free functions go
 * to the disk instead, to compare a file with its index entry, sum its words or test its format.
 */
#include "map/atlas/indexer/MapDescriptor.h"

#include "map/MapFormatRegistry.h"
#include "os/core/ByteOrder.h"
#include "os/core/Heap.h"
#include "os/core/OwnedPtr.h"
#include "os/io/CachedFileInputStream.h"
#include "os/io/FileSystem.h"
#include "os/io/InputStream.h"
#include "os/io/Path.h"
#include "os/io/StreamSource.h"
#include "os/text/DateTime.h"

#include <cstring>

MapDescriptor::MapDescriptor(const os::String& path, uint32_t offset)
    : path(path)
    , offset(offset)
{
}

uint32_t MapDescriptor::u32(uint32_t at) const
{
    // A field that would cross the end of the header reads as 0; the last whole word starts at
    // 204.
    return at + 4 <= headerSize ? os::loadU32(header + at) : 0;
}

uint16_t MapDescriptor::u16(uint32_t at) const
{
    return at + 2 <= headerSize ? os::loadU16(header + at) : 0;
}

bool MapDescriptor::readHeader(os::InputStream& stream)
{
    if (!os::readFully(stream, header, headerSize))
        return false;
    const uint32_t magic = u32(0);
    // The bounds are compared as signed words: -5 to 3 is in order, while unsigned the -5 would be
    // the larger.
    return (magic == ownMagic || magic == globeMagic) && int32_t(u32(24)) <= int32_t(u32(32));
}

bool MapDescriptor::readHeaderFrom(os::StreamSource& source)
{
    os::OwnedPtr<os::InputStream> stream;
    // Only the opening is guarded, so a source that throws counts as having no header. readHeader
    // runs outside the try block.
    try {
        stream.reset(source.openStream(offset, headerSize));
    } catch (...) {
        return false;
    }
    return stream && readHeader(*stream);
}

bool MapDescriptor::isRoutingMap() const
{
    if (!isOwnMap() || !isRoutable())
        return false;
    return version() == 17 || (version() >= 18 && u32(92) == 0);
}

bool MapDescriptor::sameData(const MapDescriptor& other) const
{
    return dataStamp() == other.dataStamp() && packedDate() == other.packedDate();
}

bool MapDescriptor::precedes(const MapDescriptor& a, const MapDescriptor& b)
{
    // Each test decides only when the two maps differ in it, so the later ones break ties. Equal
    // path and offset give false both ways, as a sort needs.
    if (a.isRoutable() != b.isRoutable())
        return a.isRoutable();
    if (a.isOwnMap() != b.isOwnMap())
        return !a.isOwnMap();
    if (a.isRoutable()) {
        if (a.isRoutingMap() != b.isRoutingMap())
            return !a.isRoutingMap();
        if (a.mapNumber() != b.mapNumber())
            return a.mapNumber() > b.mapNumber();
    }
    if (a.path != b.path)
        return a.path < b.path;
    return a.offset < b.offset;
}

MapKey::MapKey(const MapDescriptor& descriptor, uint32_t index)
    : name(descriptor.path)
    , dataStamp(descriptor.dataStamp())
    , date(descriptor.packedDate())
    , index(index)
{
    // Paths that differ only in case then give the same name, and compare equal when a stamp is 0.
    name.toLower();
}

bool MapKey::less(const MapKey& a, const MapKey& b)
{
    if (a.dataStamp == 0 || b.dataStamp == 0)
        return a.name < b.name;
    if (a.dataStamp != b.dataStamp)
        return a.dataStamp < b.dataStamp;
    return a.date < b.date;
}

bool MapKey::equals(const MapKey& a, const MapKey& b)
{
    if (a.dataStamp == 0 || b.dataStamp == 0)
        return a.name == b.name;
    return a.dataStamp == b.dataStamp && a.date == b.date;
}

int MapKey::compare(const MapKey& a, const MapKey& b)
{
    if (less(a, b))
        return -1;
    return equals(a, b) ? 0 : 1;
}

int32_t indexedFileState(const uint8_t* entry, const os::String& path, uint32_t value)
{
    const os::Path file(path);
    const uint64_t size = os::FileSystem::fileSize(file);
    // The entry holds 32 bits of size, so a file of 4 GB or more does not match.
    if (size != os::loadU32(entry + 8) || value != os::loadU32(entry + 4))
        return -1;
    const os::DateTime stored(os::loadU16(entry + 20), entry[22], entry[23], entry[24], entry[25], entry[26], 0, true);
    // The disk time is turned into UTC first, because the entry's fields are UTC.
    const int64_t diskTime = os::FileSystem::lastWriteTime(file).toUtc().fieldsToTimeT();
    const int64_t difference = diskTime - stored.fieldsToTimeT();
    return difference >= -2 && difference <= 2 ? 1 : 0;
}

bool fileWordChecksum(const os::String& path, uint32_t& out)
{
    const os::Path file(path);
    const uint64_t size = os::FileSystem::fileSize(file);
    if (size == os::FileSystem::fileSizeError || size >= 0xFFFFFFF0ull)
        return false;
    // There is one word more than the whole ones: 10 bytes take 3 words, the last with 2 file
    // bytes, and 8 bytes also take 3, the last adding 0.
    const uint32_t words = uint32_t(size / 4 + 1);
    auto* buffer = static_cast<uint32_t*>(os::allocate(size_t(words) * 4, true));
    if (!buffer)
        return false;
    // Zeroed before the read, which may fill only part of this word.
    buffer[words - 1] = 0;
    bool whole = false;
    try {
        os::CachedFileInputStream stream(path);
        whole = os::readFully(stream, buffer, uint32_t(size));
    } catch (...) {
        whole = false;
    }
    uint32_t sum = 0;
    for (uint32_t i = 0; whole && i < words; ++i)
        sum += os::loadU32(reinterpret_cast<const uint8_t*>(buffer + i));
    os::free(buffer);
    if (!whole)
        return false;
    // The sum and the result add up to 0 modulo 2^32: a sum of 5 gives 0xFFFFFFFB.
    out = 0u - sum;
    return true;
}

bool isKnownMapFile(const os::String& path)
{
    if (path.isEmpty())
        return false;
    const os::Path file(path);
    if (!os::FileSystem::isFile(file))
        return false;
    MapFormatRegistry& registry = MapFormatRegistry::instance();
    if (registry.count() == 0)
        return false;
    MapFormatEntry* format = nullptr;
    try {
        os::CachedFileInputStream stream(path);
        format = registry.findFormat(&stream);
    } catch (...) {
        return false;
    }
    if (!format)
        return false;
    os::String extension = file.extension();
    os::String own = format->description();
    // The format's description serves as its extension here. An empty one matches nothing, not
    // even a file without an extension.
    return !own.isEmpty() && extension.toLower() == own.toLower();
}
