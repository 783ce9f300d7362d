/*
 * Takes over the finished index of a nested atlas so that its maps need not be opened, and writes
 * what the new index keeps about such atlases. Reading goes from the header to the map table,
 * turns each entry into a key and looks it up among the sorted keys of the build's maps; matches
 * are stored in the NestedAtlas record together with languages and search data. Writing walks the
 * records, reopens each index for its letters and merges these into one shared state. The sorted
 * keys must exist before reading, and the new map indices must be filled in before writing.
 */
#include "map/atlas/indexer/NestedAtlas.h"

#include "map/ValueDictionary.h"
#include "map/atlas/AtlasTextTable.h"
#include "map/atlas/indexer/IndexFileList.h"
#include "map/search/SearchIndex.h"
#include "os/core/Exception.h"
#include "os/io/BitReader.h"
#include "os/io/BitWriter.h"
#include "os/io/CachedFile.h"
#include "os/io/CachedFileInputStream.h"
#include "os/io/DataReader.h"
#include "os/io/InputStream.h"
#include "os/io/OutputStream.h"
#include "os/io/StreamRange.h"
#include "os/io/WindowInputStream.h"
#include "os/text/TextConversion.h"

#include <algorithm>
#include <memory>

namespace nestedatlas {

// Longest component name of a nested index.
constexpr uint32_t maxNestedNameLength = 260;

// The tag of the version-19 search block.
constexpr uint8_t searchBlockTag[4] = {'Q', 'S', 'B', '9'};

// Stores the low 16 bits, low byte first, whatever the machine's byte order; higher bits are
// dropped, so 0x12345 becomes the bytes 45 23.
void writeNestedHalf(os::OutputStream& out, uint32_t value)
{
    const uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
    os::writeAll(out, bytes, 2);
}

void writeNestedWord(os::OutputStream& out, uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    os::writeAll(out, bytes, 4);
}

// Compares against the space left instead of adding, so a huge position or length cannot wrap
// around. With a size of 100, position 90 fits 10 bytes but not 11; with 0 bytes, a position equal
// to the size still passes.
bool nestedFits(os::InputStream& stream, uint64_t at, uint64_t bytes)
{
    const uint64_t size = stream.size();
    return at <= size && bytes <= size - at;
}

// Returns a position in keys, not a map index; the caller goes through that key's index field. The
// binary search relies on keys being ordered by MapKey::less.
int64_t findKey(const std::vector<MapKey>& keys, const MapKey& key)
{
    auto found = std::lower_bound(keys.begin(), keys.end(), key, &MapKey::less);
    if (found != keys.end() && MapKey::equals(*found, key))
        return found - keys.begin();
    // Keys without a stamp order by text among stamped ones: look at every one.
    for (size_t i = 0; i < keys.size(); ++i) {
        if (MapKey::equals(keys[i], key))
            return int64_t(i);
    }
    return -1;
}

void readSearchHead(NestedAtlas& record, os::InputStream& stream)
{
    const uint32_t at = record.header.u32(AtlasIndexHeader::searchSection);
    // Position 0 means there is no search section; the record then keeps its value of 0 and no
    // pairs.
    if (at == 0 || !nestedFits(stream, at, 0) || !stream.seek(at, os::seekStart))
        return;
    if (record.header.u32(AtlasIndexHeader::mapsFormat) == 19 && !skipTaggedSearchBlock(stream))
        return;
    // The first field is variable-length in format 19 and a full word otherwise. It and the next
    // word are read only to reach the value and the pair count.
    os::DataReader reader(stream);
    if (record.header.u32(AtlasIndexHeader::mapsFormat) == 19)
        reader.readVarUInt();
    else
        reader.readUInt32();
    reader.readUInt32();
    const uint32_t value = reader.readUInt32();
    const uint32_t n = reader.readByte();
    // Each pair takes 8 bytes, so 3 pairs need 24. Checking before searchValue is set means that a
    // cut-off list leaves both the value and the pairs untouched.
    if (!nestedFits(stream, stream.position(), uint64_t(n) * 8))
        return;
    record.searchValue = value;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t first = reader.readUInt32();
        record.searchPairs.push_back({first, reader.readUInt32()});
    }
}

void readNested(NestedAtlas& record, os::InputStream& stream, const std::vector<MapKey>& keys,
    const std::vector<MapDescriptor>& maps)
{
    if (!stream.seek(0, os::seekStart) || !record.header.read(stream))
        return;
    const AtlasIndexHeader& header = record.header;
    const uint32_t count = header.u32(AtlasIndexHeader::mapCount);
    const uint32_t tableAt = header.u32(AtlasIndexHeader::mapTable);
    // Entries are read as fixed-size blocks, so another entry size cannot be used. The 64-bit size
    // check also comes before the allocation, which keeps a damaged count from requesting far more
    // memory than the file could fill.
    if (header.u8(AtlasIndexHeader::entrySize) != IndexMapEntry::size || !nestedFits(stream, tableAt, uint64_t(count) * IndexMapEntry::size))
        return;
    std::vector<IndexMapEntry> entries(count);
    stream.seek(tableAt, os::seekStart);
    for (IndexMapEntry& entry : entries) {
        if (!os::readFully(stream, entry.bytes, IndexMapEntry::size))
            return;
    }
    // Sized only once the whole table has been read, with 0xFFFF standing for a map without a new
    // index. Matching below does not change these values.
    record.newMapIndex.assign(count, 0xFFFF);

    AtlasTextTable texts;
    const uint32_t poolAt = header.u32(AtlasIndexHeader::textPool);
    if (poolAt != 0 && nestedFits(stream, poolAt, 0)) {
        stream.seek(poolAt, os::seekStart);
        texts.read(stream);
    }
    ValueDictionary chars;
    // With a separate index file every map has its own file name, decoded through this dictionary.
    // In a container all entries share the container's path, so neither names nor dictionary are
    // needed.
    if (record.headerSize == 0) {
        const uint32_t at = header.u32(AtlasIndexHeader::fileNameChars);
        if (!nestedFits(stream, at, 2))
            return;
        os::BitReader bits(stream, at, 0);
        if (!chars.read(bits, false))
            return;
    }
    const os::Path folder = os::Path(record.indexPath).parentPath();
    for (uint32_t i = 0; i < count; ++i) {
        const IndexMapEntry& entry = entries[i];
        MapKey key;
        if (record.headerSize == 0) {
            os::String name;
            // An unreadable name costs just this entry; the loop goes on with the next.
            if (!readIndexFileName(stream, chars, header.u32(AtlasIndexHeader::fileNames), entry.u32(IndexMapEntry::nameId),
                    maxNestedNameLength, name))
                continue;
            key.name = os::Path(folder, name).text().lowered();
        } else {
            key.name = record.indexPath.lowered();
        }
        key.dataStamp = entry.u32(IndexMapEntry::dataStamp);
        // Packs the date into one word, year on top: 2004, month 3, day 15 gives 0x07D4030F. It
        // has to match the date word of the keys made from the maps.
        key.date = uint32_t(entry.u16(IndexMapEntry::year)) << 16 | uint32_t(entry.u8(IndexMapEntry::month)) << 8 |
                   entry.u8(IndexMapEntry::day);
        key.index = 0;
        const int64_t found = findKey(keys, key);
        if (found < 0)
            continue;
        NestedMapEntry taken;
        taken.entry = entry;
        taken.descriptorIndex = keys[size_t(found)].index;
        if (taken.descriptorIndex < maps.size())
            taken.descriptor = maps[taken.descriptorIndex];
        texts.row(int32_t(entry.u32(IndexMapEntry::titleRow)), taken.titleText);
        texts.row(int32_t(entry.u32(IndexMapEntry::copyrightRow)), taken.noticeText);
        // The entry points back at its record, so the record must keep its address for as long as
        // its entries are used.
        taken.nested = &record;
        taken.indexInNested = i;
        record.entries.push_back(taken);
    }
    const uint32_t languagesAt = header.u32(AtlasIndexHeader::languageTable);
    if (languagesAt != 0 && nestedFits(stream, languagesAt, 0)) {
        stream.seek(languagesAt, os::seekStart);
        os::DataReader reader(stream);
        record.languages.read(reader);
    }
    readSearchHead(record, stream);
}

// Appends the letters and letter triples of the nested atlas's object name index, opened
// as the atlas opens its own; an index that is absent or cannot be read adds nothing.
void appendNestedLetters(const NestedAtlas& record, NestedSectionState& state)
{
    const uint32_t position = record.header.u32(AtlasIndexHeader::nameIndex);
    if (position == 0)
        return;
    try {
        std::unique_ptr<os::StreamSource> source(new os::CachedFile(record.indexPath));
        // The file is released before reset runs, so reset does not delete the stream that the
        // range now reads from. Positions in the index count from the end of the container header.
        if (record.headerSize != 0)
            source.reset(new os::StreamRange(source.release(), record.headerSize, 0, true));
        // Declared after source, so the index is destroyed before the stream it was opened on.
        std::unique_ptr<SearchIndex> index(
            SearchIndex::open(*source, position, record.header.u32(AtlasIndexHeader::fileCount)));
        if (!index)
            return;
        index->characterTable(state.characters);
        index->letterTriples(state.triples);
    } catch (const os::Exception&) {
        // No letters from this one.
    }
}

}

using namespace nestedatlas;

// Sorts just the keys added by this call. The sort is stable, so maps with equal keys keep their
// order and findKey's binary search meets the first of them.
void makeMapKeys(const std::vector<MapDescriptor>& maps, std::vector<MapKey>& out)
{
    const size_t first = out.size();
    for (uint32_t i = 0; i < maps.size(); ++i)
        out.push_back(MapKey(maps[i], i));
    std::stable_sort(out.begin() + first, out.end(), &MapKey::less);
}

void readNestedAtlas(NestedAtlas& record, const os::String& indexPath, uint32_t headerSize,
    const std::vector<MapKey>& keys, const std::vector<MapDescriptor>& maps)
{
    // Set before any reading, because readNested builds the map keys from the path and the header
    // size.
    record.indexPath = indexPath;
    record.headerSize = headerSize;
    try {
        auto file = std::make_unique<os::CachedFileInputStream>(indexPath);
        if (headerSize == 0) {
            readNested(record, *file, keys, maps);
            return;
        }
        const uint64_t size = file->size();
        // A file shorter than its header would make the subtraction below wrap to a huge window
        // length.
        if (size < headerSize)
            return;
        // The window owns the file.
        os::WindowInputStream window(file.release(), headerSize, size - headerSize);
        readNested(record, window, keys, maps);
    } catch (const os::Exception&) {
        // What was read stays.
    }
}

bool skipTaggedSearchBlock(os::InputStream& stream)
{
    uint8_t tag[4];
    const uint64_t start = stream.position();
    if (!os::readFully(stream, tag, 4) || !std::equal(tag, tag + 4, searchBlockTag)) {
        // Without the tag the stream goes back to where it was; the later failures leave it
        // wherever reading stopped.
        stream.seek(int64_t(start), os::seekStart);
        return false;
    }
    uint64_t length = 0;
    // Seven bits per byte, lowest first, in at most five bytes: 0x96 0x01 gives 22 + 128 = 150. A
    // fifth byte that still has its high bit set ends in false.
    for (uint32_t shift = 0; shift < 35; shift += 7) {
        const int32_t byte = stream.readByte();
        if (byte < 0)
            return false;
        length |= uint64_t(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) {
            const uint64_t at = stream.position();
            if (!nestedFits(stream, at, length))
                return false;
            return stream.seek(int64_t(at + length), os::seekStart);
        }
    }
    return false;
}

// Works in place: on return, state holds the merged letters and triples, sorted and without
// duplicates.
void writeNestedAtlasSection(NestedSectionState& state, const std::vector<std::unique_ptr<NestedAtlas>>& records,
    os::OutputStream& writer)
{
    writeNestedHalf(writer, uint32_t(records.size()));
    for (const std::unique_ptr<NestedAtlas>& record : records) {
        const os::Path relative = os::Path(record->indexPath).relativeTo(state.baseFolder);
        char path[1040];
        const uint32_t written = os::toUtf8(relative.text(), path, sizeof path);
        os::writeAll(writer, path, written > 0 ? written : 1);
        writeNestedWord(writer, record->headerSize);
        writeNestedHalf(writer, record->header.u32(AtlasIndexHeader::fileCount) & 0xFFFF);
        // The loop runs to the same 16-bit count that is written, so the list length always agrees
        // with it. Where reading stopped before newMapIndex was sized, 0xFFFF fills the places.
        const uint32_t mapCount = record->header.u32(AtlasIndexHeader::mapCount) & 0xFFFF;
        writeNestedHalf(writer, mapCount);
        for (uint32_t i = 0; i < mapCount; ++i)
            writeNestedHalf(writer, i < record->newMapIndex.size() ? record->newMapIndex[i] : 0xFFFF);
        writeNestedWord(writer, record->header.u32(AtlasIndexHeader::nameIndex));
        writeNestedWord(writer, record->header.u32(AtlasIndexHeader::patternIndex));
        writeNestedWord(writer, record->header.u32(AtlasIndexHeader::searchSection));
        writeNestedWord(writer, record->searchValue);
        appendNestedLetters(*record, state);
    }
    // Letters of all records must be in before this point, since the triples are stored as
    // positions in the final sorted letter list.
    std::sort(state.triples.begin(), state.triples.end());
    state.triples.erase(std::unique(state.triples.begin(), state.triples.end()), state.triples.end());
    std::sort(state.characters.begin(), state.characters.end());
    state.characters.erase(std::unique(state.characters.begin(), state.characters.end()), state.characters.end());
    const auto letters = uint32_t(state.characters.size());
    writeNestedWord(writer, letters);
    for (uint16_t c : state.characters)
        writeNestedHalf(writer, c);
    writeNestedWord(writer, uint32_t(state.triples.size()));
    if (state.triples.empty())
        return;
    // Finds the width that holds the letter count itself, not just the highest index: 5 letters
    // take 3 bits, 8 letters take 4. The width is not written, so a reader has to derive it from
    // the count in the same way.
    uint32_t bits = 0;
    while (bits < 32 && (letters >> bits) != 0)
        ++bits;
    os::BitWriter packed(writer);
    for (const auto& triple : state.triples) {
        for (uint16_t c : triple) {
            // Each code unit of a triple has to be in the letter list; for others lower_bound
            // would give the position of the next larger letter.
            const auto at = std::lower_bound(state.characters.begin(), state.characters.end(), c);
            packed.write(bits, uint32_t(at - state.characters.begin()));
        }
    }
    // Triples are not byte-aligned: at 3 bits per letter one takes 9 bits, so the last byte may be
    // only partly used.
    packed.flush();
}
