/*
 * Records which files went into an atlas index and later decides whether the index is still up to
 * date. Writing turns each map descriptor into a fixed-size record and folds its stamp and date
 * into the CRC that becomes the index data stamp. Checking reads the records back with their
 * names, pairs them with a new folder scan, and then compares stamps with the files on disk. Both
 * directions rely on the same byte layout and on the same rule for telling whole containers from
 * single maps.
 */
#include "map/atlas/indexer/IndexFileList.h"

#include "map/AtlasIndex.h"
#include "map/MapFolderScan.h"
#include "map/MapFormatRegistry.h"
#include "map/Qm3Container.h"
#include "map/ValueDictionary.h"
#include "map/atlas/AtlasIndexHeader.h"
#include "map/atlas/indexer/IndexNameTable.h"
#include "os/core/ByteOrder.h"
#include "os/io/BitReader.h"
#include "os/io/CachedFileInputStream.h"
#include "os/io/Crc32.h"
#include "os/io/FileSystem.h"
#include "os/io/IOExceptions.h"
#include "os/io/InputStream.h"
#include "os/io/OutputStream.h"
#include "os/text/DateTime.h"

#include <algorithm>

namespace filelist {

// Stores the low byte first whatever the machine's own byte order, so the records read the same
// everywhere.
void storeWord(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
    at[2] = uint8_t(value >> 16);
    at[3] = uint8_t(value >> 24);
}

os::String loweredExtension(const os::Path& path)
{
    os::String extension = path.extension();
    extension.toLower();
    return extension;
}

// The lower-cased extension of a path text, without making it a Path.
os::String loweredExtensionOfText(const os::String& path)
{
    const uint32_t dot = path.rfind(u'.');
    const uint32_t slash = path.rfind(u'\\');
    // A dot before the last back-slash belongs to a folder name: "a.b\c" has no extension, and the
    // answer is empty.
    if (dot == os::npos || (slash != os::npos && slash > dot))
        return os::String();
    return path.substr(dot + 1).lowered();
}

bool isOwnFormatExtension(const os::String& lowered)
{
    return MapFormatRegistry::instance().isOwnMap(lowered.c_str());
}

// A location equal to one of the two container header sizes points just behind the header, which
// marks a record for the whole container instead of a map inside it.
bool isContainerLocation(uint32_t location)
{
    return location == 12 || location == 24;
}

// Packs year, month and day into one word that compares by date. The bytes E5 07 03 05 (5 March
// 2021) give 0x07E50305.
uint32_t dateWordOf(const uint8_t* record)
{
    return uint32_t(os::loadU16(record + 20)) << 16 | uint32_t(record[22]) << 8 | record[23];
}

struct ListKey {
    MapKey key;
    const uint8_t* record = nullptr;
    os::String path;
};

bool embeddedStampDiffers(const os::String& path, uint32_t location, uint32_t stamp)
{
    os::CachedFileInputStream stream(path);
    AtlasIndexHeader header;
    // An embedded index whose header cannot be read counts as changed.
    if (!stream.seek(location, os::seekStart) || !header.read(stream))
        return true;
    return header.u32(AtlasIndexHeader::dataStamp) != stamp;
}

}

using namespace filelist;

bool readIndexFileName(os::InputStream& stream, const ValueDictionary& chars, uint32_t namesAt, uint32_t nameId,
    uint32_t maxLength, os::String& out)
{
    out.clear();
    if (nameId == IndexNameTable::noName)
        return false;
    const uint64_t totalBits = stream.size() * 8;
    const uint32_t width = chars.indexBits();
    // A name id counts characters, each width bits wide. With namesAt 100, id 10 and 5-bit
    // characters the name starts at bit 850, which is byte 106, bit 2.
    const uint64_t start = uint64_t(namesAt) * 8 + uint64_t(nameId) * width;
    // The reader takes a 32-bit byte position, so a start beyond that is refused before the cast
    // could cut it.
    if (start > totalBits || start / 8 > 0xFFFFFFFFull)
        return false;
    os::BitReader reader(stream, uint32_t(start / 8), uint32_t(start % 8));
    // Goes on only while a whole character is left. Running out before the closing 0 answers
    // false, with the characters read so far still in out.
    for (uint64_t at = start; at + width <= totalBits; at += width) {
        const uint32_t c = chars.lookup(reader);
        if (c == 0)
            return true;
        // Tested after the closing 0, so a name of exactly maxLength characters is accepted.
        if (out.length() >= maxLength)
            return false;
        out.append(c == u'/' ? u'\\' : c <= 0xFFFF ? char16_t(c) : u'\uFFFD');
    }
    return false;
}

// Feeds the version first and then stamp and date of each record, the same order as
// writeIndexFileList. The two must stay in step, or equal lists would give different stamps.
uint32_t fileListStamp(const std::vector<std::pair<uint32_t, uint32_t>>& stampsAndDates)
{
    uint32_t crc = 0;
    os::Crc32::init(crc);
    os::Crc32::updateUInt32(crc, uint32_t(atlasIndexVersion));
    for (const auto& [stamp, date] : stampsAndDates) {
        os::Crc32::updateUInt32(crc, stamp);
        os::Crc32::updateUInt32(crc, date);
    }
    return os::Crc32::finish(crc);
}

// The names must have been written before this call, since their ids are set then; until that,
// nameIdOf answers noName and a later check cannot read the name. Each path is looked up relative
// to baseFolder, so it must have been added to the table in that form.
void writeIndexFileList(AtlasIndexHeader& header, os::OutputStream& stream, const IndexNameTable& names,
    const os::Path& baseFolder, const std::vector<MapDescriptor>& maps)
{
    uint32_t crc = 0;
    os::Crc32::init(crc);
    os::Crc32::updateUInt32(crc, uint32_t(atlasIndexVersion));
    uint32_t count = 0;
    for (const MapDescriptor& map : maps) {
        uint8_t record[IndexFileRecord::size] = {};
        const os::Path path(map.path);
        storeWord(record, names.nameIdOf(path.relativeTo(baseFolder).text()));
        storeWord(record + 4, map.offset);
        const os::String extension = loweredExtension(path);
        const bool own = isOwnFormatExtension(extension);
        const bool container = isAtlasMapExtension(extension.c_str());
        uint32_t stamp = map.dataStamp();
        uint32_t kind = IndexFileRecord::kindDataStamp;
        // Files that are neither own maps, containers nor nested indexes get a checksum of their
        // contents as stamp; the kind word tells the check which comparison to make.
        if (!own && !container && extension != u"qti") {
            kind = IndexFileRecord::kindChecksum;
            stamp = 0;
            fileWordChecksum(map.path, stamp);
        }
        os::Crc32::updateUInt32(crc, stamp);
        storeWord(record + 8, uint32_t(os::FileSystem::fileSize(path)));
        storeWord(record + 12, stamp);
        storeWord(record + 16, kind);
        uint32_t dateWord = 0;
        // Own maps and single maps in a container carry their own date, and the time bytes stay 0.
        // For the rest the file's last write time in UTC is stored, so a change of time zone does
        // not alter it.
        if (own || (container && !isContainerLocation(map.offset))) {
            dateWord = map.packedDate();
            record[20] = uint8_t(dateWord >> 16);
            record[21] = uint8_t(dateWord >> 24);
            record[22] = uint8_t(dateWord >> 8);
            record[23] = uint8_t(dateWord);
        } else {
            const os::DateTime time = os::FileSystem::lastWriteTime(path).toUtc();
            record[20] = uint8_t(time.year);
            record[21] = uint8_t(time.year >> 8);
            record[22] = uint8_t(time.month);
            record[23] = uint8_t(time.day);
            record[24] = uint8_t(time.hour);
            record[25] = uint8_t(time.minute);
            record[26] = uint8_t(time.second);
            // Taken back from the bytes just stored, so both branches feed the CRC a word of the
            // same layout.
            dateWord = dateWordOf(record);
        }
        os::Crc32::updateUInt32(crc, dateWord);
        os::writeAll(stream, record, IndexFileRecord::size);
        ++count;
    }
    storeWord(header.bytes + AtlasIndexHeader::fileCount, count);
    storeWord(header.bytes + AtlasIndexHeader::dataStamp, os::Crc32::finish(crc));
}

// Any doubt counts as a change: an unreadable dictionary, list or name answers true. The index and
// the scan are compared first, and the stamps and files on disk are looked at only when the two
// lists agree.
bool fileListChanged(const AtlasIndexHeader& header, os::InputStream& stream, const os::Path& folder,
    const MapFolderScan& scan)
{
    const uint64_t size = stream.size();
    const uint32_t dictionaryAt = header.u32(AtlasIndexHeader::fileNameChars);
    if (uint64_t(dictionaryAt) + 2 > size)
        return true;
    ValueDictionary chars;
    {
        os::BitReader bits(stream, dictionaryAt, 0);
        if (!chars.read(bits, false))
            return true;
    }
    const uint32_t n = header.u32(AtlasIndexHeader::fileCount);
    const uint64_t listAt = header.u32(AtlasIndexHeader::fileList);
    const uint64_t listBytes = uint64_t(n) * IndexFileRecord::size;
    // Comparing with the space left behind listAt also bounds the allocation below, so a damaged
    // count cannot ask for more memory than the index is long.
    if (listAt > size || listBytes > size - listAt)
        return true;
    std::vector<uint8_t> records(static_cast<size_t>(listBytes));
    if (!stream.seek(int64_t(listAt), os::seekStart) ||
        (n != 0 && !os::readFully(stream, records.data(), uint32_t(listBytes))))
        return true;

    const uint32_t namesAt = header.u32(AtlasIndexHeader::fileNames);
    std::vector<ListKey> mapGroup;
    std::vector<ListKey> wholeFiles;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* record = records.data() + size_t(i) * IndexFileRecord::size;
        os::String name;
        if (!readIndexFileName(stream, chars, namesAt, os::loadU32(record), maxFileListNameLength, name))
            return true;
        ListKey key;
        key.record = record;
        key.path = os::Path::joinRaw(folder.text(), name);
        key.key.dataStamp = os::loadU32(record + 12);
        key.key.date = dateWordOf(record);
        key.key.index = i;
        const os::String extension = loweredExtensionOfText(key.path);
        // Nested indexes and whole containers are set apart because they are checked directly on
        // disk, while the other records must pair up with the maps of the scan.
        if (extension == u"qti" || (isAtlasMapExtension(extension.c_str()) && isContainerLocation(os::loadU32(record + 4)))) {
            key.path = os::Path(key.path).text();
            key.key.name = key.path;
            wholeFiles.push_back(key);
        } else {
            key.key.name = key.path.lowered();
            mapGroup.push_back(key);
        }
    }
    // A map was added or removed, and pairing by position below needs lists of equal length.
    if (mapGroup.size() != scan.maps.size())
        return true;

    std::vector<MapKey> scanKeys;
    for (uint32_t i = 0; i < scan.maps.size(); ++i)
        scanKeys.push_back(MapKey(scan.maps[i], i));
    // Both lists are sorted by the same order, so equal sets line up item by item. The index in
    // each scan key leads back to its descriptor after the sort.
    std::stable_sort(scanKeys.begin(), scanKeys.end(), &MapKey::less);
    std::stable_sort(mapGroup.begin(), mapGroup.end(),
        [](const ListKey& a, const ListKey& b) { return MapKey::less(a.key, b.key); });
    for (size_t i = 0; i < mapGroup.size(); ++i) {
        if (!MapKey::equals(mapGroup[i].key, scanKeys[i]))
            return true;
    }
    for (size_t i = 0; i < mapGroup.size(); ++i) {
        const uint8_t* record = mapGroup[i].record;
        const MapDescriptor& map = scan.maps[scanKeys[i].index];
        // A negative state means the file changed, a positive one settles the record without a
        // stamp comparison, and 0 leaves the decision to the stamp.
        const int32_t state = indexedFileState(record, map.path, map.offset);
        if (state < 0)
            return true;
        if (state > 0)
            continue;
        const uint32_t stamp = os::loadU32(record + 12);
        const uint32_t kind = os::loadU32(record + 16);
        if (kind == IndexFileRecord::kindDataStamp && stamp != map.dataStamp())
            return true;
        // The checksum is worked out last because it needs the file's contents, while the data
        // stamp comes from the descriptor. A file whose checksum fails counts as changed.
        uint32_t sum = 0;
        if (kind == IndexFileRecord::kindChecksum && (!fileWordChecksum(map.path, sum) || sum != stamp))
            return true;
    }
    for (const ListKey& whole : wholeFiles) {
        if (!os::FileSystem::isFile(os::Path(whole.path)))
            return true;
        // The embedded index header lies at 0 in a nested index and right behind the container
        // header otherwise.
        const uint32_t location = isAtlasMapExtension(loweredExtensionOfText(whole.path).c_str())
                                      ? containerHeaderSizeOf(whole.path)
                                      : 0;
        const int32_t state = indexedFileState(whole.record, whole.path, location);
        if (state < 0)
            return true;
        if (state == 0 && embeddedStampDiffers(whole.path, location, os::loadU32(whole.record + 12)))
            return true;
    }
    return false;
}

uint32_t containerHeaderSizeOf(const os::String& path)
{
    os::CachedFileInputStream stream(path);
    return Qm3Container::headerSize(stream);
}
