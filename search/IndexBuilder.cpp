/*
 * Turns collected name records into a stored search section, reads such sections back, and builds
 * and reads the table of entry types below each trie node. Records enter an IndexBuilder in
 * batches, from stored sections or from an IndexBuilderInput. IndexMerger sorts them, cuts them at
 * the process-wide limit, lets a listener rewrite each group of one name and passes the result to
 * nameindex::write. That build fills a PatternIndexBuilder when one is set;
 * PatternIndexBuilder::write comes after it, because it closes the bit writers the build uses. An
 * unreadable section, or an os::Exception while writing, becomes the builder's error code.
 */
#include "search/IndexBuilder.h"

#include "os/core/Exception.h"
#include "os/core/FastMath.h"
#include "os/core/ByteOrder.h"
#include "os/io/BitReader.h"
#include "os/io/BitWriter.h"
#include "os/io/CachedFile.h"
#include "os/io/DataWriter.h"
#include "os/io/IOExceptions.h"
#include "os/io/InputStream.h"
#include "os/io/OutputStream.h"
#include "os/io/StreamSource.h"
#include "os/io/TempFile.h"
#include "search/SearchIndexBuilder.h"
#include "search/SearchIndexReader.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <tuple>

namespace {

// Atomic, so that a merge on another thread reads a whole value; relaxed order is enough because
// no other data is published through it.
std::atomic<uint32_t> s_mergeLimit{IndexMerger::noLimit};

// The order of the section's entries: the builder's name order over the names as the trie
// keeps them.
bool entryOrderBefore(const SearchNameRecord& a, const SearchNameRecord& b)
{
    const int c = compareNames(a.name.data(), a.name.size(), b.name.data(), b.name.size());
    if (c != 0)
        return c < 0;
    // Records equal in name and language tie, so the stable sort in write leaves them in the order
    // the caller gave.
    return a.language < b.language;
}

// The printed address keeps apart the files of two builders alive at the same time. Widening char
// by char is enough for the ASCII stems; snprintf cuts a result longer than 63 characters.
os::String markedName(const char* stem, const void* mark)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s%p.tmp", stem, mark);
    const std::u16string text(name, name + std::strlen(name));
    return os::String(text.data(), uint32_t(text.size()));
}

}

namespace nameindex {

bool storedBefore(const SearchNameRecord& a, const SearchNameRecord& b)
{
    // Compares names by their code units, unlike entryOrderBefore, which asks compareNames. Equal
    // names therefore end up side by side, as takeGroups needs; within one name, map 2 at position
    // 9 comes before map 3 at position 1.
    return std::tie(a.name, a.mapIndex, a.position) < std::tie(b.name, b.mapIndex, b.position);
}

os::Path defaultScratchFolder()
{
    // A device path: the tools that build without a folder of their own run with the device
    // root at "/", where the native folder's path is the device path with backslashes.
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; the fallback then comes out as \tmp.
    const std::string text = dir && *dir ? dir : "/tmp";
    std::u16string wide(text.begin(), text.end());
    std::replace(wide.begin(), wide.end(), u'/', u'\\');
    return os::Path(os::String(wide.data(), uint32_t(wide.size())));
}

uint32_t write(os::OutputStream& out, std::vector<SearchNameRecord> records, uint32_t fileCount,
    const os::Path& folder, PatternIndexBuilder* nodeTypes)
{
    // The side table names the map index's width, so a map index past the file count
    // widens it rather than being cut.
    uint32_t extraMaximum = fileCount;
    // Names are cut before the sort, since two names that differ only past the limit become equal
    // and are then ordered by language. With a file count of 10 and a record of map index 300,
    // extraMaximum becomes 300.
    for (SearchNameRecord& r : records) {
        extraMaximum = std::max<uint32_t>(extraMaximum, r.mapIndex);
        if (r.name.size() > NameTableRecord::maxNameLength)
            r.name.resize(NameTableRecord::maxNameLength);
    }
    std::stable_sort(records.begin(), records.end(), entryOrderBefore);
    SectionSideTable side;
    // The side table and the SearchIndexBuilder below must get the same maximum, or the stored
    // width would not match the entries.
    side.mapIndexWidth = os::highestBit(extraMaximum);
    std::vector<NameTableRecord> batch;
    batch.reserve(records.size());
    for (SearchNameRecord& r : records) {
        // A short-named record goes whole into the side table and gets no row in side.entries. The
        // rows of side.entries and batch grow together, so row i of one belongs to row i of the
        // other.
        if (r.name.size() < SectionSideTable::shortNameLimit) {
            side.shortRecords.push_back(std::move(r));
            continue;
        }
        NameTableRecord t;
        t.objectId = r.position;
        t.x = uint32_t(r.point.x);
        t.y = uint32_t(r.point.y);
        t.x1 = uint32_t(r.area.minX);
        t.y1 = uint32_t(r.area.minY);
        t.x2 = uint32_t(r.area.maxX);
        t.y2 = uint32_t(r.area.maxY);
        t.type = r.type;
        t.typeClass = r.kind;
        t.mapIndex = r.mapIndex;
        t.language = r.language;
        t.name = std::move(r.name);
        side.entries.push_back({r.itemNumber, r.levelWord, r.flag, r.mapIndex});
        batch.push_back(std::move(t));
    }
    // The object ids are noted before the batch is moved into the builder, to check afterwards
    // that the entries came out in the same order.
    std::vector<uint32_t> ids;
    ids.reserve(batch.size());
    for (const NameTableRecord& t : batch)
        ids.push_back(t.objectId);
    SearchIndexBuilder builder(extraMaximum);
    builder.setNodeTypeTable(nodeTypes);
    builder.addBatch(std::move(batch), nullptr);
    std::vector<SearchEntry> written;
    const uint64_t header = builder.build(SearchIndexBuilder::withPoint | SearchIndexBuilder::withRectangle, out,
        nullptr, folder.isValid() ? folder : defaultScratchFolder(), &written);
    // The side table follows the entries' order, which the builder keeps from the batch.
    if (written.size() != ids.size())
        throw os::IOException(u"Name index: the entries do not follow their records");
    // Rows of the side table carry no key and are matched to entries by index alone; one entry out
    // of place would give its neighbours the wrong item number and level word.
    for (size_t i = 0; i < written.size(); ++i) {
        if (written[i].objectId != ids[i])
            throw os::IOException(u"Name index: the entries do not follow their records");
    }
    side.write(out);
    // Callers store positions in 32 bits. The check comes after the section is written, so the
    // stream already holds its bytes when this throws.
    if (header > 0xFFFFFFFFu)
        throw IndexLimitException(u"Name index: past 4 GiB");
    return uint32_t(header);
}

bool read(const os::StreamSource& source, uint64_t position, uint32_t fileCount, std::vector<SearchNameRecord>& out)
{
    os::OwnedPtr<SearchIndexReader> index(SearchIndexReader::create(source, position, fileCount));
    if (!index)
        return false;
    // Records are read into a local list first, so a section that fails halfway leaves out
    // unchanged.
    std::vector<SearchNameRecord> records;
    if (!index->readNameRecords(records))
        return false;
    out.insert(out.end(), std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
    return true;
}

}

IndexBuilder::IndexBuilder(uint32_t fileCount)
    : m_fileCount(fileCount)
{
}

// The records arrive already in storedBefore order, and the input is empty afterwards.
IndexBuilder::IndexBuilder(IndexBuilderInput& input, uint32_t fileCount)
    : m_fileCount(fileCount)
    , m_records(input.take())
{
}

IndexBuilder::~IndexBuilder() = default;

IndexMergeListener::~IndexMergeListener() = default;

void IndexBuilder::addIndex(os::StreamSource& source, uint32_t position)
{
    // A failure adds no records and collecting goes on; the code stays set through later
    // successful reads, so one check of errorCode at the end is enough.
    if (!nameindex::read(source, position, m_fileCount, m_records))
        m_errorCode = unreadableIndex;
}

void IndexBuilderInput::addRecords(std::vector<SearchNameRecord> records)
{
    // An empty batch does not count as a source, so hasSources stays false until a record has
    // really arrived.
    if (records.empty())
        return;
    ++m_sources;
    m_records.insert(m_records.end(), std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
}

void IndexBuilderInput::addSetAside(IndexBuilder& builder)
{
    addRecords(std::move(builder.setAsideRecords()));
    // The explicit clear guarantees an empty list after the move, so the same records cannot be
    // added a second time.
    builder.setAsideRecords().clear();
}

std::vector<SearchNameRecord> IndexBuilderInput::take()
{
    // Swapping with a new vector leaves the input empty and reusable, with hasSources false again.
    std::vector<SearchNameRecord> out;
    out.swap(m_records);
    std::stable_sort(out.begin(), out.end(), nameindex::storedBefore);
    m_sources = 0;
    return out;
}

void IndexBuilder::addRecordsOf(const IndexBuilder& other)
{
    m_records.insert(m_records.end(), other.m_records.begin(), other.m_records.end());
}

void IndexBuilder::addRecords(const std::vector<TypeIndexNameRecord>& records)
{
    m_records.reserve(m_records.size() + records.size());
    for (const TypeIndexNameRecord& in : records) {
        SearchNameRecord r;
        // Only the part shared with TypeIndexNameRecord is filled; the fields SearchNameRecord
        // adds keep their defaults.
        static_cast<TypeIndexNameRecord&>(r) = in;
        m_records.push_back(std::move(r));
    }
}

void IndexBuilder::addMapIndex(os::StreamSource& source, uint32_t position, uint16_t mapIndex)
{
    // The pair is noted before the read, so an index that failed is not tried again. The source is
    // not part of the key: the same position and map from another source count as added.
    if (!m_addedIndexes.insert({position, mapIndex}).second)
        return;
    std::vector<SearchNameRecord> records;
    if (!nameindex::read(source, position, m_fileCount, records)) {
        m_errorCode = unreadableIndex;
        return;
    }
    for (SearchNameRecord& r : records) {
        // The caller's map index replaces the one stored with the record.
        r.mapIndex = mapIndex;
        m_records.push_back(std::move(r));
    }
}

uint32_t IndexMerger::mergeLimit()
{
    return s_mergeLimit.load(std::memory_order_relaxed);
}

uint32_t IndexMerger::setMergeLimit(uint32_t limit)
{
    return s_mergeLimit.exchange(limit, std::memory_order_relaxed);
}

uint32_t IndexMerger::merge(IndexBuilder& builder, uint32_t, os::OutputStream& out)
{
    // Works on a copy, so the builder keeps its records and can be merged again. Records past the
    // limit are left out of this section and are not set aside: with a limit of 2, five records
    // give the first two in order.
    std::vector<SearchNameRecord> records = builder.m_records;
    std::stable_sort(records.begin(), records.end(), nameindex::storedBefore);
    if (records.size() > mergeLimit())
        records.resize(mergeLimit());
    builder.m_lastMergeCount = uint32_t(records.size());
    if (records.empty())
        return 0;
    return writeMerged(builder, out, std::move(records));
}

uint32_t IndexMerger::merge(
    IndexBuilder& builder, uint32_t, os::OutputStream& out, IndexMergeListener* listener, IndexBuilderInput* input)
{
    std::vector<SearchNameRecord> records = takeGroups(builder, listener, input);
    // Counted after the listener, which may have dropped records, and before the write, so the
    // number stays set even when the write fails; the error code tells the two cases apart.
    builder.m_lastMergeCount = uint32_t(records.size());
    if (records.empty())
        return 0;
    return writeMerged(builder, out, std::move(records));
}

void IndexMerger::mergeGroups(IndexBuilder& builder, IndexMergeListener& listener, IndexBuilderInput* input)
{
    // The returned records are dropped, but the builder and the input are emptied and the
    // set-aside list is filled just as in a real merge.
    takeGroups(builder, &listener, input);
}

std::vector<SearchNameRecord> IndexMerger::takeGroups(
    IndexBuilder& builder, IndexMergeListener* listener, IndexBuilderInput* input)
{
    // The builder's records are merged once: they are taken, not copied with their names.
    std::vector<SearchNameRecord> records;
    records.swap(builder.m_records);
    if (input) {
        std::vector<SearchNameRecord> more = input->take();
        records.insert(records.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    // Sorting again is needed because the input's records are appended behind the builder's; on a
    // full tie the builder's come first.
    std::stable_sort(records.begin(), records.end(), nameindex::storedBefore);
    if (records.size() > mergeLimit()) {
        // With a limit of 100 and 103 records, the last three move to the set-aside list,
        // replacing what it held. The cut goes by count, so it can split the records of one name
        // between two merges.
        builder.m_setAside.assign(std::make_move_iterator(records.begin() + mergeLimit()),
            std::make_move_iterator(records.end()));
        records.resize(mergeLimit());
    }
    if (!listener)
        return records;
    IndexHeaderParams params;
    listener->configureIndex(params);
    std::vector<SearchNameRecord> kept;
    kept.reserve(records.size());
    const bool named = listener->wantsName();
    std::vector<SearchNameRecord> group;
    std::u16string name;
    for (size_t at = 0; at < records.size();) {
        size_t end = at + 1;
        // Names are compared in full here, since the cut to the trie's length comes later in
        // write. For the names A, A, B the groups are records 0 to 1 and record 2.
        while (end < records.size() && records[end].name == records[at].name)
            ++end;
        group.assign(std::make_move_iterator(records.begin() + at), std::make_move_iterator(records.begin() + end));
        // The name is copied because the listener may rewrite or empty the group while it still
        // uses the name.
        if (named)
            name = group.front().name;
        listener->onGroup(group, named ? &name : nullptr);
        kept.insert(kept.end(), std::make_move_iterator(group.begin()), std::make_move_iterator(group.end()));
        at = end;
    }
    return kept;
}

uint32_t IndexMerger::writeMerged(IndexBuilder& builder, os::OutputStream& out, std::vector<SearchNameRecord> records)
{
    // When the default is used, the const reference keeps the temporary path alive until the
    // function returns.
    const os::Path& folder = builder.m_folder.isValid() ? builder.m_folder : nameindex::defaultScratchFolder();
    try {
        return nameindex::write(out, std::move(records), builder.m_fileCount, folder, builder.m_patternIndex);
    } catch (const os::Exception&) {
        // A build the section cannot hold, a full disk, a failed stream: the caller's error
        // code says so (its scratch files are gone with the builder).
        builder.m_errorCode = IndexBuilder::unwritableIndex;
    }
    // The records were moved into the write and are gone after a failure, and part of the section
    // may already be on the stream.
    return 0;
}

PatternIndexBuilder::PatternIndexBuilder(const os::Path& folder)
    : m_typeLists(new os::TempFile(folder, markedName("pttindex", this)))
    , m_nodeRecords(new os::TempFile(folder, markedName("ptnindex", this)))
{
}

// Defined here, where TempFile and BitWriter are complete types, as unique_ptr needs. Members go
// in reverse order, so the bit writers end before the files they write to.
PatternIndexBuilder::~PatternIndexBuilder() = default;

void PatternIndexBuilder::beginBuild(uint32_t typeCount)
{
    if (m_begun)
        throw os::IOException(u"Node type table: filled twice");
    m_begun = true;
    m_typeIndexWidth = os::highestBit(typeCount);
    m_countWidth = os::highestBit(typeCount);
    m_typeBits.reset(new os::BitWriter(m_typeLists->writer(true).stream()));
    m_nodeBits.reset(new os::BitWriter(m_nodeRecords->writer(true).stream()));
    // These three widths take 15 bits, and the node records follow without padding;
    // NodeTypeTableReader counts on exactly that.
    m_nodeBits->write(5, offsetWidth);
    m_nodeBits->write(5, m_countWidth);
    m_nodeBits->write(5, m_typeIndexWidth);
}

PatternIndexBuilder::TypeList PatternIndexBuilder::closeNode(
    uint32_t firstEntry, uint32_t entryCount, const std::vector<uint32_t>& types)
{
    if (!m_begun)
        throw os::IOException(u"Node type table: no build");
    // A node with the same entry range as the one just closed has the same types below it, so the
    // list is shared instead of stored twice. Only the latest list is remembered.
    if (m_haveLast && m_lastFirst == firstEntry && m_lastCount == entryCount)
        return m_lastList;
    if (m_nextOffset + types.size() > (uint64_t(1) << offsetWidth))
        throw IndexLimitException(u"Node type table: more than 4,194,304 listed types");
    TypeList list;
    list.offset = uint32_t(m_nextOffset);
    list.count = uint32_t(types.size());
    for (uint32_t t : types)
        m_typeBits->write(m_typeIndexWidth, t);
    // Offsets count type indexes, not bytes: lists of 3 and 2 types get offsets 0 and 3, and the
    // next starts at 5.
    m_nextOffset += types.size();
    m_haveLast = true;
    m_lastFirst = firstEntry;
    m_lastCount = entryCount;
    m_lastList = list;
    return list;
}

void PatternIndexBuilder::writeNodeRecord(const TypeList& list)
{
    // Records have a fixed size and no node number, so the reader finds them by position: one is
    // needed for each node, in node order, between beginBuild and write.
    m_nodeBits->write(1, 0);
    m_nodeBits->write(offsetWidth, list.offset);
    m_nodeBits->write(m_countWidth, list.count);
}

uint32_t PatternIndexBuilder::write(os::OutputStream& out)
{
    if (!m_begun)
        return 0;
    // The last bits must reach the scratch files before these are read back. The bit writers end
    // here, so this runs once, after the last node record.
    m_typeBits->flush();
    m_nodeBits->flush();
    m_typeBits.reset();
    m_nodeBits.reset();
    auto copy = [&out](os::TempFile& file) {
        os::OwnedPtr<os::InputStream> in(file.reader().openStream(0, 0));
        if (!in)
            throw os::IOException(u"Node type table: scratch file unreadable");
        uint64_t total = 0;
        std::vector<uint8_t> block(16384);
        while (true) {
            const uint32_t n = in->read(block.data(), uint32_t(block.size()));
            if (n == 0)
                break;
            if (out.write(block.data(), n) != n)
                throw os::IOException(u"Node type table: short write");
            total += n;
        }
        return total;
    };
    const uint64_t lists = copy(*m_typeLists);
    // The size word comes after the lists, so the reader must step back by its value to find their
    // start.
    const uint64_t at = out.position();
    if (lists > 0xFFFFFFFFu || at > 0xFFFFFFFFu)
        throw IndexLimitException(u"Node type table: past 4 GiB");
    // Lowest byte first: 300 bytes are stored as 2C 01 00 00.
    const uint8_t size[4] = {uint8_t(lists), uint8_t(lists >> 8), uint8_t(lists >> 16), uint8_t(lists >> 24)};
    out.write(size, 4);
    copy(*m_nodeRecords);
    return uint32_t(at);
}

NodeTypeTableReader::NodeTypeTableReader(const os::StreamSource& source, uint64_t position)
    : m_source(source.clone())
{
    m_stream.reset(m_source->openStream(0, 0));
    if (!m_stream)
        return;
    const uint64_t size = m_stream->size();
    uint8_t word[4];
    // Six bytes are the 4-byte size word and the 15 bits of widths rounded up to 2 bytes.
    if (position + 6 > size || !m_stream->seek(int64_t(position), os::seekStart) || !os::readFully(*m_stream, word, 4))
        return;
    m_size = os::loadU32(word);
    // The lists lie before the size word, so they cannot be longer than its position. The stream
    // size is limited because BitReader is given 32-bit byte offsets.
    if (m_size > position || size > 0xFFFFFFF0u)
        return;
    m_typeStart = position - m_size;
    os::BitReader head(*m_stream, uint32_t(position + 4), 0);
    m_offsetWidth = head.read(5);
    m_countWidth = head.read(5);
    m_typeIndexWidth = head.read(5);
    // A bit position: for a size word at byte 100 the records start at 104 * 8 + 15 = 847.
    m_records = (position + 4) * 8 + 15;
    m_valid = true;
}

bool NodeTypeTableReader::typesOf(uint32_t node, std::vector<uint32_t>& out)
{
    out.clear();
    if (!m_valid)
        return false;
    const uint64_t streamBits = m_stream->size() * 8;
    const uint64_t recordBits = 1 + uint64_t(m_offsetWidth) + m_countWidth;
    // With widths 22 and 5 a record takes 28 bits, so node 3 of a table whose records start at bit
    // 847 is at bit 931, which is byte 116, bit 3.
    const uint64_t at = m_records + uint64_t(node) * recordBits;
    if (at + recordBits > streamBits)
        return false;
    os::BitReader record(*m_stream, uint32_t(at / 8), uint32_t(at % 8));
    const uint32_t absent = record.read(1);
    const uint32_t offset = record.read(m_offsetWidth);
    const uint32_t count = record.read(m_countWidth);
    const uint64_t first = m_typeStart * 8 + uint64_t(offset) * m_typeIndexWidth;
    const uint64_t end = first + uint64_t(count) * m_typeIndexWidth;
    // The list must end before the size word. Checking this before the reserve below also keeps a
    // damaged count from asking for more than the table can hold.
    if (absent != 0 || end > (m_typeStart + m_size) * 8)
        return false;
    // With a width of zero no bits are stored for the indexes, so each listed type is index 0.
    if (m_typeIndexWidth == 0) {
        out.assign(count, 0);
        return true;
    }
    os::BitReader list(*m_stream, uint32_t(first / 8), uint32_t(first % 8));
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(list.read(m_typeIndexWidth));
    return true;
}
