/*
 * Merges stored address indexes into one new section, in two ways. FileMergeStage joins the index
 * of the first file with the bit-packed sections of the others; LevelMergeStage rebuilds a tree so
 * that a start-level record leads straight to its settlements. Both hand themselves to a builder's
 * merge and get its groups back in onGroup, which merges the level below before it writes the
 * group's table, so children precede parents in the output. The current level and scheme are
 * members shared by this recursion and must be set before descending. Street lists collect in a
 * temporary file that finishSection appends ahead of the head.
 */
#include "map/atlas/indexer/AddressMergeStages.h"

#include "map/atlas/indexer/CreateAtlasException.h"
#include "os/io/ByteCursor.h"
#include "os/io/CachedFile.h"
#include "os/io/DataWriter.h"
#include "os/io/InputStream.h"
#include "os/io/OutputStream.h"
#include "os/io/StreamSource.h"
#include "os/io/TempFile.h"
#include "os/sys/Progress.h"

#include <algorithm>
#include <bit>

namespace addressmerge {

constexpr uint32_t copyChunk = 16384;
constexpr uint32_t placeMask = (1u << MultiplexedIndexTable::places) - 1;
// Keeps count * 8 within 32 bits when a list is read: 16,777,216 entries take 134,217,728 bytes.
constexpr uint32_t streetListLimit = 1u << 24;

// count bytes of the source from the position; false when they are not all there.
bool readBytes(os::StreamSource& source, uint64_t position, uint32_t count, std::vector<uint8_t>& out)
{
    std::unique_ptr<os::InputStream> in(source.openStream(0, 0));
    // The position is checked first because size() - position would wrap for one past the end.
    // With size 100 and position 96, a count of 4 passes and 5 fails.
    if (!in || position > in->size() || count > in->size() - position)
        return false;
    out.resize(count);
    if (!in->seek(int64_t(position), os::seekStart))
        return false;
    // A count of 0 succeeds with an empty buffer, as an empty street list or a mask of 0 without a
    // trailer needs.
    return count == 0 || os::readFully(*in, out.data(), count);
}

bool readWord(os::StreamSource& source, uint64_t position, uint32_t& value)
{
    std::vector<uint8_t> bytes;
    if (!readBytes(source, position, 4, bytes))
        return false;
    os::ByteCursor cursor(bytes.data(), bytes.size());
    return cursor.tryU32(value);
}

// Reads a street list whose last word is at the position (its start relative to base);
// false when it is cut.
bool readStreetList(os::StreamSource& source, uint64_t base, uint32_t last, std::vector<IndexEntryItem::Entry>& out)
{
    // The list is found from its end: with base 0, two entries and a start of 100, the count is at
    // 100, the entries fill 104 to 119, and the word at 120 holds 100. Callers pass 120.
    uint32_t start = 0;
    uint32_t count = 0;
    if (!readWord(source, base + last, start) || !readWord(source, base + start, count) || count > streetListLimit)
        return false;
    std::vector<uint8_t> bytes;
    if (!readBytes(source, base + start + 4, count * 8, bytes))
        return false;
    os::ByteCursor cursor(bytes.data(), bytes.size());
    for (uint32_t i = 0; i < count; ++i) {
        IndexEntryItem::Entry e;
        e.keyA = cursor.u16();
        e.keyB = cursor.u16();
        e.value = cursor.u32();
        out.push_back(e);
    }
    return true;
}

// Bits of a little-endian, least-significant-bit-first stream.
class SectionBits {
public:
    explicit SectionBits(const std::vector<uint8_t>& bytes)
        : m_bytes(bytes)
    {
    }
    // Takes the next width bits, lowest first, and may cross byte boundaries. From a byte 0x2A,
    // take(5) gives 10 and take(3) then gives 1. When the bytes run out it answers false and the
    // value is incomplete. The width must not exceed 32.
    bool take(uint32_t width, uint32_t& value)
    {
        value = 0;
        for (uint32_t i = 0; i < width; ++i) {
            const size_t byte = m_at >> 3;
            if (byte >= m_bytes.size())
                return false;
            value |= uint32_t((m_bytes[byte] >> (m_at & 7)) & 1) << i;
            ++m_at;
        }
        return true;
    }

private:
    // Held by reference, so the byte vector has to outlive the reader.
    const std::vector<uint8_t>& m_bytes;
    size_t m_at = 0;
};

// A map inside a file: streams start at its location word.
class LocatedSource : public os::StreamSource {
public:
    LocatedSource(const os::String& path, uint32_t location)
        : m_file(path)
        , m_location(location)
    {
    }
    // Moves offset 0 to the map's location, so positions stored relative to the map can be used
    // unchanged.
    os::InputStream* openStream(uint64_t offset, uint32_t length) override
    {
        return m_file.openStream(m_location + offset, length);
    }
    os::StreamSource* clone() const override { return new LocatedSource(m_file.path(), m_location); }
    uint64_t size() override
    {
        // A location at or past the end of the file counts as an empty source instead of wrapping.
        const uint64_t all = m_file.size();
        return all > m_location ? all - m_location : 0;
    }

private:
    os::CachedFile m_file;
    uint32_t m_location;
};

void unite(gfx::Rect& into, const gfx::Rect& r)
{
    // An inverted rectangle such as {0, 0, -1, -1} means nothing collected yet; it is replaced,
    // since taking minima against it would pull the origin into the result.
    if (into.minX > into.maxX) {
        into = r;
        return;
    }
    into.minX = std::min(into.minX, r.minX);
    into.minY = std::min(into.minY, r.minY);
    into.maxX = std::max(into.maxX, r.maxX);
    into.maxY = std::max(into.maxY, r.maxY);
}

}

using namespace addressmerge;

// Reads a mask word, then one word per set bit in ascending order, then a trailer if one is asked
// for. Mask 5 followed by 500, 900 and 40 gives positions[0] = 500, positions[2] = 900 and trailer
// 40. A failed read answers 0 and leaves the trailer untouched, so callers preset it. A stored
// mask of 0 also answers 0 but still delivers its trailer, which collectStreets relies on.
uint32_t readIndexTable(os::StreamSource& source, uint32_t position, uint32_t* positions, uint32_t* trailer)
{
    std::fill(positions, positions + MultiplexedIndexTable::places, 0u);
    uint32_t mask = 0;
    if (!readWord(source, position, mask))
        return 0;
    const uint32_t n = uint32_t(std::popcount(mask));
    std::vector<uint8_t> bytes;
    if (!readBytes(source, uint64_t(position) + 4, (n + (trailer ? 1 : 0)) * 4, bytes))
        return 0;
    os::ByteCursor cursor(bytes.data(), bytes.size());
    for (uint32_t k = 0; k < 32; ++k) {
        if ((mask >> k & 1) == 0)
            continue;
        // The word is consumed even for a bit beyond the known places; otherwise the trailer would
        // be read from the wrong word.
        const uint32_t value = cursor.u32();
        if (k < MultiplexedIndexTable::places)
            positions[k] = value;
    }
    if (trailer)
        *trailer = cursor.u32();
    return mask & placeMask;
}

// Reads a component file's block: a count byte, then up to two table offsets relative to base. The
// tables store distances back from their own start, which are turned into positions here. With
// base 1000, offset 200 and a stored 150, the table is at 1200 and the index at 1050.
uint32_t readFileIndexTables(os::StreamSource& source, uint32_t position, uint32_t base, MultiplexedIndexTable* tables)
{
    tables[0] = MultiplexedIndexTable();
    tables[1] = MultiplexedIndexTable();
    std::vector<uint8_t> bytes;
    const uint64_t block = uint64_t(base) + position;
    if (!readBytes(source, block, 1, bytes))
        return 0;
    const uint32_t count = std::min<uint32_t>(bytes[0], 2);
    if (!readBytes(source, block + 1, count * 4, bytes))
        return 0;
    uint32_t offsets[2] = {};
    os::ByteCursor cursor(bytes.data(), bytes.size());
    for (uint32_t j = 0; j < count; ++j)
        offsets[j] = cursor.u32();
    uint32_t good = 0;
    for (uint32_t j = 0; j < count; ++j) {
        const uint64_t at = uint64_t(base) + offsets[j];
        // readIndexTable takes a 32-bit position, so a sum beyond that is skipped rather than
        // truncated.
        if (at > 0xFFFFFFFFu)
            continue;
        uint32_t stored[MultiplexedIndexTable::places];
        const uint32_t mask = readIndexTable(source, uint32_t(at), stored, nullptr);
        if (mask == 0)
            continue;
        tables[j].mask = mask;
        for (uint32_t k = 0; k < MultiplexedIndexTable::places; ++k) {
            if (mask >> k & 1)
                tables[j].positions[k] = uint32_t(at) - stored[k];
        }
        ++good;
    }
    // The count is returned even if just one table could be read, so callers must still look at
    // the mask of the table they use.
    return good == 0 ? 0 : count;
}

// Fills each empty one of the three low hex digits with its default: 0x003 becomes 0x443 and 0x200
// becomes 0x24F. A word of 0 gives the default 1103, which is 0x44F, the same digits.
uint32_t normalizeAddressScheme(const AddressIndexRecord& record)
{
    uint32_t s = record.levelWord;
    if (s == 0)
        return AddressIndexer::defaultScheme;
    if ((s & 0xF00) == 0)
        s |= 0x400;
    if ((s & 0xF0) == 0)
        s |= 0x40;
    if ((s & 0xF) == 0)
        s |= 0xF;
    return s;
}

void copyStream(os::OutputStream& writer, os::InputStream& reader, uint64_t count, std::vector<uint8_t>& buffer)
{
    // The caller's buffer grows once and is reused by later copies; each read stays within
    // copyChunk even if the buffer is larger.
    if (buffer.size() < copyChunk)
        buffer.resize(copyChunk);
    while (count != 0) {
        const uint32_t n = uint32_t(std::min<uint64_t>(count, copyChunk));
        if (!os::readFully(reader, buffer.data(), n))
            return;
        os::writeAll(writer, buffer.data(), n);
        count -= n;
    }
}

IndexTempFiles::IndexTempFiles(const os::Path& folder)
    : m_folder(folder)
{
}

IndexTempFiles::~IndexTempFiles() = default;

// Creates the slot's file on first use and keeps it until this object goes. Slots past the last
// share the last file.
os::TempFile& IndexTempFiles::addressFile(uint32_t slot)
{
    slot = std::min(slot, slots - 1);
    if (!m_files[slot])
        m_files[slot].reset(new os::TempFile(m_folder, os::String::format(u"address%d.tmp", int32_t(slot))));
    return *m_files[slot];
}

HierarchyMergeStage::HierarchyMergeStage(const AddressBuildContext& context, uint32_t startLevel)
    : m_context(context)
    , m_tempFiles(context.folder)
    , m_currentLevel(startLevel)
    , m_startLevel(startLevel)
    , m_streets(new os::TempFile(context.folder, u"street.tmp"))
{
    m_streets->writer(true);
}

HierarchyMergeStage::~HierarchyMergeStage() = default;

void HierarchyMergeStage::checkBuilder(const AddressIndexBuilder& builder) const
{
    if (builder.errorCode() != 0)
        throw CreateAtlasException(builder.errorCode());
}

void HierarchyMergeStage::checkCancel() const
{
    // Progress is optional; without one the merge cannot be cancelled.
    if (m_progress && m_progress->isCancelled())
        throw CreateAtlasException(CreateAtlasException::cancelled);
}

AddressIndexBuilder* HierarchyMergeStage::createBuilder()
{
    return m_context.builders->createWithScratch(m_context.fileCount, m_context.scratch);
}

// Appends a list in the layout readStreetList expects and answers the position of its last word,
// not its start. The position counts from the start of the street file, so it stays valid once
// finishSection has copied that file behind the indexes.
uint32_t HierarchyMergeStage::writeStreetList(const std::vector<IndexEntryItem::Entry>& references)
{
    os::DataWriter& w = m_streets->writer(false);
    const uint32_t start = uint32_t(w.stream().position());
    w.writeInt32(int32_t(references.size()));
    for (const IndexEntryItem::Entry& e : references) {
        w.writeInt16(e.keyA);
        w.writeInt16(e.keyB);
        w.writeInt32(int32_t(e.value));
    }
    const uint32_t last = uint32_t(w.stream().position());
    w.writeInt32(int32_t(start));
    return last;
}

// Must run after the merge, when no more indexes or street lists will be added. The street block's
// start is taken before copying, as the base for the list positions in the records.
uint32_t HierarchyMergeStage::finishSection(uint32_t indexPosition)
{
    const uint32_t streets = uint32_t(m_output->position());
    os::CachedFile& file = m_streets->reader();
    const uint64_t size = file.size();
    if (size != 0) {
        std::unique_ptr<os::InputStream> in(file.openStream(0, 0));
        copyStream(*m_output, *in, size, m_copyBuffer);
    }
    const uint32_t head = uint32_t(m_output->position());
    os::DataWriter w(*m_output);
    // The head has the shape of an index table: mask 1, one position for place 0, and the street
    // base as trailer. mergeLevels reads its root table in this form.
    w.writeInt32(1);
    w.writeInt32(int32_t(indexPosition));
    w.writeInt32(int32_t(streets));
    return head;
}

FileMergeStage::FileMergeStage(const AddressBuildContext& context, uint32_t startLevel)
    : HierarchyMergeStage(context, startLevel)
{
}

FileMergeStage::~FileMergeStage() = default;

// Opens a file's source on first use and keeps it in m_tables, so references to it hold until
// mergeFiles clears the tables.
os::StreamSource* FileMergeStage::fileSource(uint32_t file)
{
    FileTables& t = m_tables[file];
    if (!t.source) {
        const ComponentIndexFile& f = (*m_files)[file];
        t.source.reset(new LocatedSource(f.path, f.location));
    }
    return t.source.get();
}

// Gathers the top indexes of all files into one builder and merges them; the deeper levels follow
// from onGroup. The list must not be empty, as files[0] is read without a check. That file holds a
// plain index table, while the others hold a tagged bit-packed section. The files and pairs are
// kept by pointer during the merge.
uint32_t FileMergeStage::mergeFiles(const std::vector<ComponentIndexFile>& files,
    std::vector<AddressSchemeEntry>& pairs, os::OutputStream& out, os::Progress* progress)
{
    m_files = &files;
    m_pairs = &pairs;
    m_output = &out;
    m_progress = progress;
    m_tables.clear();
    m_tables.resize(files.size());
    std::unique_ptr<AddressIndexBuilder> builder(createBuilder());
    checkBuilder(*builder);
    m_tempFiles.addressFile(m_currentLevel);
    for (uint32_t i = 1; i < files.size(); ++i) {
        const uint32_t b = files[i].sectionPosition;
        if (b == 0)
            continue;
        os::StreamSource& source = *fileSource(i);
        std::vector<uint8_t> bytes;
        // The tag, three 5-bit widths and five offsets of at most 31 bits.
        if (!readBytes(source, b, 4, bytes))
            continue;
        std::vector<uint8_t> more;
        const uint64_t size = source.size();
        const uint64_t after = size > uint64_t(b) + 4 ? size - (uint64_t(b) + 4) : 0;
        // Three 5-bit widths and five 31-bit offsets make 170 bits, hence 22 bytes. Near the end
        // of the source fewer are read, and take() then fails if the fields need more.
        readBytes(source, uint64_t(b) + 4, uint32_t(std::min<uint64_t>(after, 22)), more);
        uint32_t tag = 0;
        os::ByteCursor(bytes.data(), 4).tryU32(tag);
        if (tag != fileAddressSectionTag)
            continue;
        SectionBits bits(more);
        uint32_t skip = 0;
        uint32_t w = 0;
        uint32_t a = 0;
        uint32_t bOffset = 0;
        uint32_t c = 0;
        if (!bits.take(5, skip) || !bits.take(5, skip) || !bits.take(5, w) || !bits.take(w, skip) ||
            !bits.take(w, a) || !bits.take(w, skip) || !bits.take(w, bOffset) || !bits.take(w, c))
            continue;
        // The offsets are distances back from the section position, so a larger one would wrap the
        // subtractions below.
        if (a > b || bOffset > b || c > b)
            continue;
        uint32_t length = 0;
        if (!readWord(source, uint64_t(b - a) + 4, length) || length > b - a)
            continue;
        m_tables[i].streetBase = b - bOffset;
        m_tables[i].tableBase = b - c;
        // The index ends where its length is noted: with b = 5000, a = 100 and a length of 1200 it
        // starts at 3700. The number passed is one less than the file's place in the list, which
        // onGroup adds back.
        builder->addMapIndex(source, (b - a) - length, uint16_t(i - 1));
        if (builder->errorCode() != 0)
            return 0;
    }
    if (files[0].sectionPosition != 0) {
        uint32_t positions[MultiplexedIndexTable::places];
        os::StreamSource& source = *fileSource(0);
        const uint32_t mask = readIndexTable(source, files[0].sectionPosition, positions, nullptr);
        if (mask == 0)
            return 0;
        for (uint32_t k = 0; k < MultiplexedIndexTable::places; ++k) {
            if ((mask >> k & 1) && positions[k] != 0)
                builder->addIndex(source, positions[k]);
        }
    }
    const uint32_t p = builder->merge(6, out, this);
    checkBuilder(*builder);
    if (p == 0)
        throw CreateAtlasException(builder->errorCode());
    return finishSection(p);
}

// Turns one group of same-level records into one record per file, all leading to a common table or
// street list. It first converts coordinates, then collects the indexes and streets below, and
// finally merges those indexes, which calls this method again for the next level.
void FileMergeStage::onGroup(std::vector<AddressIndexRecord>& group, const std::u16string*)
{
    checkCancel();
    // Nothing lies below the street level, whatever a file's tables say.
    if (m_currentLevel > 4) {
        for (AddressIndexRecord& r : group)
            r.position = 0;
        return;
    }
    const bool startLevel = m_currentLevel == m_startLevel;
    // Starts inverted so that unite takes the first rectangle as it is.
    gfx::Rect area{0, 0, -1, -1};
    gfx::Point point;
    bool havePoint = false;
    std::vector<uint32_t> fileOf(group.size());
    for (size_t i = 0; i < group.size(); ++i) {
        AddressIndexRecord& e = group[i];
        // A number that leads to no listed file with a section falls back to file 0.
        uint32_t f = uint32_t(e.fileNumber) + 1;
        if (f >= m_files->size() || (*m_files)[f].sectionPosition == 0)
            f = 0;
        fileOf[i] = f;
        const ComponentIndexFile& file = (*m_files)[f];
        // Scales coordinates of lower precision to 31 bits: precision 28 shifts by 3, so 100 with
        // an origin of 5000 becomes 5800. The arithmetic is unsigned, which keeps negative values
        // and wrap-around defined.
        const uint32_t shift = 31 - std::min<uint32_t>(file.precision, 31);
        auto convertX = [&](int32_t v) { return int32_t(uint32_t(file.originX) + (uint32_t(v) << shift)); };
        auto convertY = [&](int32_t v) { return int32_t(uint32_t(file.originY) + (uint32_t(v) << shift)); };
        if (e.point.x != 0 || e.point.y != 0) {
            const gfx::Point converted{convertX(e.point.x), convertY(e.point.y)};
            // The first point found stands until a record with flag 0 brings one; among several
            // such records the last wins. A raw point of (0, 0) counts as none.
            if (!havePoint || e.flag == 0)
                point = converted;
            havePoint = true;
        }
        if (e.area != gfx::Rect{} && e.area.minX <= e.area.maxX && e.area.minY <= e.area.maxY)
            unite(area, gfx::Rect{convertX(e.area.minX), convertY(e.area.minY), convertX(e.area.maxX),
                            convertY(e.area.maxY)});
    }
    if (startLevel)
        m_scheme = 0;
    // Without bit 8 in the scheme, streets begin at level 3 instead of 4. At the start level the
    // scheme has just been cleared and cannot be consulted yet.
    const uint32_t streetLevel = (m_scheme & 8) == 0 && !startLevel ? 3 : 4;
    std::unique_ptr<AddressIndexBuilder> builders[MultiplexedIndexTable::places];
    std::vector<IndexEntryItem::Entry> streets;
    uint32_t groupMask = 0;
    std::vector<bool> counted(group.size(), false);
    for (size_t i = 0; i < group.size(); ++i) {
        AddressIndexRecord& e = group[i];
        const uint32_t f = fileOf[i];
        FileTables& tables = m_tables[f];
        if (e.position == 0)
            continue;
        if (startLevel) {
            // A file keeps the scheme of its first usable start-level record, and records with
            // another scheme are left out. The group's scheme is the union of those accepted:
            // 0x443 and 0x44F give 0x44F.
            const uint32_t s = normalizeAddressScheme(e);
            if (tables.scheme == 0)
                tables.scheme = s;
            else if (s != tables.scheme)
                continue;
            m_scheme |= tables.scheme;
        } else {
            // Level 3 is tested with bit 4 and level 4 with bit 8. A file whose scheme disagrees
            // with the merged one about this level would mix different kinds of levels, so its
            // record is skipped.
            const uint32_t bit = 1u << (m_currentLevel - 1);
            if (m_currentLevel != e.levelWord + 1 || (tables.scheme & bit) != (m_scheme & bit))
                continue;
        }
        counted[i] = true;
        os::StreamSource& source = *fileSource(f);
        // At street level the record's block has no indexes to merge. The + 1 steps over the count
        // byte to the first offset, which locates the street data relative to streetBase.
        if (!startLevel && m_currentLevel >= streetLevel && f != 0) {
            uint32_t list = 0;
            if (readWord(source, uint64_t(tables.tableBase) + e.position + 1, list))
                streets.push_back({e.fileNumber, uint16_t(e.itemNumber), tables.streetBase + list});
            continue;
        }
        MultiplexedIndexTable read[2];
        if (f == 0) {
            uint32_t trailer = 0;
            read[0].mask = readIndexTable(source, e.position, read[0].positions, &trailer);
            // The trailer is presented as a second table with one position, so the street step
            // below treats both file forms alike.
            if (trailer != 0) {
                read[1].mask = 1;
                read[1].positions[0] = trailer;
            }
        } else if (readFileIndexTables(source, e.position, tables.tableBase, read) == 0 || read[0].mask == 0) {
            continue;
        }
        for (uint32_t k = 0; k < MultiplexedIndexTable::places; ++k) {
            if ((read[0].mask >> k & 1) == 0 || read[0].positions[k] == 0)
                continue;
            // Kinds 0 and 1 share one index.
            const uint32_t place = k <= 1 ? 0 : k;
            if (!builders[place])
                builders[place].reset(createBuilder());
            m_tempFiles.addressFile(m_currentLevel + 1);
            if (f == 0)
                builders[place]->addIndex(source, read[0].positions[k]);
            else
                builders[place]->addMapIndex(source, read[0].positions[k], e.fileNumber);
            checkBuilder(*builders[place]);
            // Marks the original kind, not the shared place, so the table can later list kind 1
            // beside kind 0.
            groupMask |= 1u << k;
        }
        // The third hex digit marks the level from which a record's own street data counts. For
        // 0x44F it is 4: level 2 gives 2 and is refused, level 3 gives 4 and is accepted.
        const uint32_t settlements = tables.scheme >> 8 & 0xF;
        if (!startLevel && settlements <= (1u << (m_currentLevel - 1)) && read[1].mask != 0 &&
            read[1].positions[0] != 0) {
            if (f == 0)
                readStreetList(source, 0, read[1].positions[0], streets);
            else
                streets.push_back({e.fileNumber, uint16_t(e.itemNumber), read[1].positions[0]});
        }
    }
    if (startLevel && m_scheme == 0)
        m_scheme = AddressIndexer::defaultScheme;

    // One record per file, the first.
    std::vector<size_t> order(group.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // The sort must be stable, so that the first record of each file in group order is the one
    // kept.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return fileOf[a] < fileOf[b]; });
    std::vector<AddressIndexRecord> kept;
    uint32_t groupFlag = 1;
    for (const AddressIndexRecord& e : group)
        groupFlag = std::min(groupFlag, e.flag);
    for (size_t at = 0; at < order.size(); ++at) {
        if (at > 0 && fileOf[order[at]] == fileOf[order[at - 1]])
            continue;
        AddressIndexRecord r = std::move(group[order[at]]);
        r.point = point;
        r.area = area;
        r.flag = groupFlag;
        kept.push_back(std::move(r));
    }
    group.swap(kept);

    uint32_t streetList = 0;
    if (!streets.empty())
        streetList = writeStreetList(streets);
    if (streets.empty() && groupMask == 0) {
        for (AddressIndexRecord& r : group)
            r.position = 0;
    } else if (groupMask == 0) {
        // At street level the records point directly at the list; above it, readers expect a
        // table, so the list is wrapped in one. collectStreets makes the same distinction.
        uint32_t at = streetList;
        if (m_currentLevel < streetLevel) {
            // A table with mask 0 whose trailer is the street list, as the tree writes it.
            at = uint32_t(m_output->position());
            os::DataWriter w(*m_output);
            w.writeInt32(0);
            w.writeInt32(int32_t(streetList));
        }
        for (AddressIndexRecord& r : group)
            r.position = at;
    }
    // Recorded before the descent, while m_scheme belongs to this group, and after the reduction,
    // so the key comes from the lowest-numbered file.
    if (startLevel && !group.empty())
        m_pairs->push_back({group.front().itemNumber & 0xFFFF, m_scheme});
    if (groupMask == 0)
        return;

    // The merges below re-enter onGroup, which reads m_currentLevel, so it is changed for them and
    // put back afterwards.
    const uint32_t saved = m_currentLevel;
    uint32_t next = m_currentLevel + 1;
    // Level 2 is left out when the scheme lacks bit 2.
    if (m_currentLevel == 1 && (m_scheme & 2) == 0)
        next = 3;
    m_currentLevel = next;
    const uint32_t kind = next == 3 || next == 4 ? 7 : 6;
    uint32_t written[MultiplexedIndexTable::places] = {};
    // Runs downwards so that place 0 is merged last, after the higher places have handed it their
    // set-aside records.
    for (uint32_t k = MultiplexedIndexTable::places; k-- > 0;) {
        if (!builders[k])
            continue;
        written[k] = builders[k]->merge(k == 0 ? 7 : kind, *m_output, this);
        checkBuilder(*builders[k]);
        if (k >= 2) {
            // What the merge limit left over joins the first index.
            if (!builders[0])
                builders[0].reset(createBuilder());
            builders[0]->addSetAside(*builders[k]);
        }
    }
    m_currentLevel = saved;
    // Place 0 may have been filled by set-aside records alone, in which case no record has marked
    // it yet.
    if (written[0] != 0)
        groupMask |= 1;
    // Kinds 0 and 1 were gathered in one builder, so both entries of the table lead to the same
    // index.
    written[1] = written[0];
    uint32_t mask = 0;
    for (uint32_t k = 0; k < MultiplexedIndexTable::places; ++k) {
        if ((groupMask >> k & 1) && written[k] != 0)
            mask |= 1u << k;
    }
    // The table follows the merged indexes because it needs their positions. Mask, positions in
    // ascending bit order and street trailer match what readIndexTable reads; a place whose merge
    // wrote nothing loses its bit.
    const uint32_t table = uint32_t(m_output->position());
    os::DataWriter w(*m_output);
    w.writeInt32(int32_t(mask));
    for (uint32_t k = 0; k < MultiplexedIndexTable::places; ++k) {
        if (mask >> k & 1)
            w.writeInt32(int32_t(written[k]));
    }
    w.writeInt32(int32_t(streetList));
    for (AddressIndexRecord& r : group)
        r.position = table;
}

LevelMergeStage::LevelMergeStage(const AddressBuildContext& context, uint32_t startLevel)
    : HierarchyMergeStage(context, startLevel)
{
}

LevelMergeStage::~LevelMergeStage() = default;

// Reads the root table, whose trailer is the base of the tree's street lists, and merges its
// indexes into the output. It answers 0 when the root has no index. The tree and the output are
// kept by pointer, so both must last for the whole call.
uint32_t LevelMergeStage::mergeLevels(
    os::StreamSource& tree, uint32_t rootPosition, os::OutputStream& out, os::Progress* progress)
{
    uint32_t positions[MultiplexedIndexTable::places];
    uint32_t streetBase = 0;
    const uint32_t mask = readIndexTable(tree, rootPosition, positions, &streetBase);
    if (mask == 0)
        return 0;
    m_tree = &tree;
    m_output = &out;
    m_progress = progress;
    m_streetBase = streetBase;
    m_levelMode = false;
    m_streetsPaused = false;
    std::unique_ptr<AddressIndexBuilder> builder(createBuilder());
    m_tempFiles.addressFile(m_startLevel);
    for (uint32_t k = 0; k < MultiplexedIndexTable::places; ++k) {
        if ((mask >> k & 1) && positions[k] != 0)
            builder->addIndex(tree, positions[k]);
    }
    checkBuilder(*builder);
    const uint32_t p = builder->merge(6, out, this);
    checkBuilder(*builder);
    if (p == 0)
        throw CreateAtlasException(builder->errorCode());
    return finishSection(p);
}

// Serves two passes. In the walk it descends to gather the records of the marked levels; in level
// mode, while those are merged into the output, it replaces their positions with those of newly
// written street lists.
void LevelMergeStage::onGroup(std::vector<AddressIndexRecord>& group, const std::u16string* name)
{
    checkCancel();
    if (group.size() >= 2 && name && *name == u"   ") {
        group.resize(1);
        group[0].position = 0;
        return;
    }
    // Records of one group that share a table (merged from several files) descend once.
    std::vector<std::pair<uint32_t, const AddressIndexRecord*>> done;
    // A record's position is rewritten while it is handled, so the old one is remembered with a
    // pointer to the result. If two records hold 700 and the first ends at 1500, the second takes
    // 1500 without another walk. The pointers hold because the group is not resized here.
    for (AddressIndexRecord& r : group) {
        if (r.position == 0)
            continue;
        auto same = std::find_if(done.begin(), done.end(), [&](const auto& d) { return d.first == r.position; });
        if (same != done.end()) {
            r.position = same->second->position;
            r.levelWord = same->second->levelWord;
            continue;
        }
        done.push_back({r.position, &r});
        // Gathered records may come from different levels, so level mode uses the level stored in
        // the record instead of the current one.
        const uint32_t level = m_levelMode ? r.levelWord + 1 : m_currentLevel;
        const bool masked = level < 32 && (m_levelMask >> level & 1) != 0;
        const bool street = level == 4 || (level == 3 && (m_scheme & 8) == 0);
        // The walk passes through marked levels, as further marked ones may lie below, but stops
        // at unmasked street records.
        if (street || masked) {
            if (m_levelMode)
                collectStreets(r, masked);
            else if (masked)
                descend(r, level);
            continue;
        }
        descend(r, level);
    }
}

// Copies a record's street list into the new street file. A masked record points at a table whose
// trailer is the list; otherwise its position is the list itself.
void LevelMergeStage::collectStreets(AddressIndexRecord& record, bool masked)
{
    uint32_t x = record.position;
    if (masked) {
        uint32_t positions[MultiplexedIndexTable::places];
        uint32_t trailer = 0;
        readIndexTable(*m_tree, record.position, positions, &trailer);
        x = trailer;
    }
    // Cleared first, so a record without a readable list leads nowhere instead of keeping a
    // position in the old tree.
    record.position = 0;
    std::vector<IndexEntryItem::Entry> references;
    if (x == 0 || !readStreetList(*m_tree, m_streetBase, x, references))
        return;
    if (!m_streetsPaused)
        record.position = writeStreetList(references);
}

// Walks the indexes below a record. For a start-level record it also collects the settlements met
// on the way, merges them into new indexes and points the record at their table; deeper calls just
// contribute to that collection.
void LevelMergeStage::descend(AddressIndexRecord& record, uint32_t level)
{
    const bool atStart = m_currentLevel == m_startLevel && !m_levelMode;
    if (atStart) {
        m_scheme = normalizeAddressScheme(record);
        // Shifts the settlement digit so that its bits can be tested by level number: 0x44F gives
        // 4 << 1 = 8, which marks level 3.
        m_levelMask = (m_scheme >> 8 & 0xF) << 1;
        record.levelWord = 0;
    }
    uint32_t positions[MultiplexedIndexTable::places];
    uint32_t trailer = 0;
    const uint32_t mask =
        readIndexTable(*m_tree, record.position, positions, m_currentLevel > m_startLevel ? &trailer : nullptr);
    if (mask == 0)
        return;
    os::TempFile scratch(m_context.folder, os::String::format(u"level%d.tmp", int32_t(m_currentLevel)));
    std::unique_ptr<AddressIndexBuilder> builders[MultiplexedIndexTable::places];
    uint32_t below = (m_levelMode ? level : m_currentLevel) + 1;
    if (below == 2 && (m_scheme & 2) == 0)
        below = 3;
    // Only the marked level's items are settlements (not the streets below them).
    const bool gather = !m_levelMode && below < 32 && (m_levelMask >> below & 1) != 0;
    for (uint32_t k = 0; k < MultiplexedIndexTable::places; ++k) {
        if ((mask >> k & 1) == 0 || positions[k] == 0)
            continue;
        if (!builders[k])
            builders[k].reset(createBuilder());
        builders[k]->addIndex(*m_tree, positions[k]);
        checkBuilder(*builders[k]);
        if (gather) {
            if (!m_startBuilders[k])
                m_startBuilders[k].reset(createBuilder());
            m_tempFiles.addressFile(m_startLevel + 1);
            // The records as read, before the walk below rewrites them.
            m_startBuilders[k]->addRecordsOf(*builders[k]);
        }
    }
    // The walk only descends: the indexes below the start level are not written here.
    const bool paused = m_streetsPaused;
    const uint32_t saved = m_currentLevel;
    // While paused, collectStreets writes no lists. Both members are restored afterwards because
    // descend is re-entered through mergeGroups.
    m_streetsPaused = true;
    m_currentLevel = below;
    for (std::unique_ptr<AddressIndexBuilder>& b : builders) {
        if (!b)
            continue;
        b->mergeGroups(*this);
        checkBuilder(*b);
    }
    m_streetsPaused = paused;
    m_currentLevel = saved;
    if (!atStart)
        return;

    bool any = false;
    for (const std::unique_ptr<AddressIndexBuilder>& b : m_startBuilders)
        any = any || (b && b->hasRecords());
    // Without settlements the record keeps no table, and the builders are dropped so the next
    // start-level record begins empty.
    if (!any) {
        record.position = 0;
        for (std::unique_ptr<AddressIndexBuilder>& b : m_startBuilders)
            b.reset();
        return;
    }
    // Switches onGroup to level mode for the merges below, which write the gathered records and
    // their street lists.
    m_levelMode = true;
    m_currentLevel = 3;
    uint32_t tableMask = 0;
    std::vector<uint32_t> written;
    for (uint32_t k = 0; k < MultiplexedIndexTable::places; ++k) {
        if (!m_startBuilders[k])
            continue;
        const uint32_t p = m_startBuilders[k]->merge(7, *m_output, this);
        checkBuilder(*m_startBuilders[k]);
        if (p == 0)
            continue;
        tableMask |= 1u << k;
        written.push_back(p);
    }
    // The indexes were written in ascending place order, so their words match the mask bits. No
    // trailer follows, and none is read at the start level.
    record.position = uint32_t(m_output->position());
    os::DataWriter w(*m_output);
    w.writeInt32(int32_t(tableMask));
    for (uint32_t p : written)
        w.writeInt32(int32_t(p));
    m_currentLevel = m_startLevel;
    m_levelMode = false;
    // Clears the gathered records; otherwise the next start-level record would take over these
    // settlements.
    for (std::unique_ptr<AddressIndexBuilder>& b : m_startBuilders)
        b.reset();
}
