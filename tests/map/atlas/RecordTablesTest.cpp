/*
 * Checks the binary layouts of the atlas tables against bytes made by the mapwriter builders. For
 * the readers, a scene is built into bytes, sometimes damaged by a changed byte, a cut or an
 * oversized count, and then read back through an in-memory source. For the writers, the output is
 * compared byte by byte with a built block or a literal list. Many tests put extra bytes before a
 * table, so that offsets counted from the stream's start and from the table's start differ.
 * Refused input must give a plain miss or false, or for container headers an exception.
 */
#include "RecordTableWriter.h"
#include "map/Qm3Container.h"
#include "map/atlas/AtlasLinkTable.h"
#include "map/atlas/IndexTableHeaders.h"
#include "map/atlas/RecordBlockReader.h"
#include "map/atlas/indexer/IndexEntryItem.h"
#include "os/io/BitWriter.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/IOExceptions.h"
#include "os/io/MemoryInputStream.h"
#include "os/io/StreamSource.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A source of streams over bytes it shares.
class TableBytesSource : public os::StreamSource {
public:
    explicit TableBytesSource(std::vector<uint8_t> bytes)
        : m_bytes(std::make_shared<std::vector<uint8_t>>(std::move(bytes)))
    {
    }
    // Both arguments are ignored: a stream spans the whole table from its first byte.
    os::InputStream* openStream(uint64_t, uint32_t) override
    {
        return new os::MemoryInputStream(m_bytes->data(), uint32_t(m_bytes->size()));
    }
    // The constructor takes a vector by value, so a clone gets its own copy of the bytes and does
    // not depend on the source it came from.
    os::StreamSource* clone() const override { return new TableBytesSource(*m_bytes); }
    uint64_t size() override { return m_bytes->size(); }

private:
    std::shared_ptr<std::vector<uint8_t>> m_bytes;
};

// Copies the written bytes into a std::vector, so that they compare directly with what the
// builders return.
std::vector<uint8_t> tableBytesOf(os::ByteBufferOutputStream& out)
{
    os::Vector<uint8_t> taken;
    out.takeBytes(taken);
    return std::vector<uint8_t>(taken.begin(), taken.end());
}

// --- container header ---

TEST(Qm3ContainerTest, HeaderFormsPutTheContentWhereTheirSkipWordSays)
{
    // The qm3 column is the expected answer of accepts(2) and qm7 that of accepts(3), so version 3
    // passes only the second. The content offset is the header size plus the skip: 12 + 100 = 112
    // for version 0, 24 + 9 = 33 for version 1.
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        bool valid;
        bool qm3;
        bool qm7;
        uint32_t content;
    };
    // Twelve bytes hold a complete version 0 header but only half of a version 2 one, so the
    // version has to be known before the length can be judged.
    std::vector<uint8_t> shortV2 = mapwriter::buildQm3Header(2, 0);
    shortV2.resize(12);
    std::vector<uint8_t> v4 = mapwriter::buildQm3Header(4, 0);
    std::vector<uint8_t> foreign = mapwriter::buildQm3Header(1, 0);
    foreign[3] = 'x';
    // One byte short of the smallest header, the 12 bytes of version 0.
    std::vector<uint8_t> eleven = mapwriter::buildQm3Header(0, 0);
    eleven.resize(11);
    const Case cases[] = {
        {"version 0, skip 100", mapwriter::buildQm3Header(0, 100), true, true, true, 112},
        {"version 2, skip 0", mapwriter::buildQm3Header(2, 0), true, true, true, 24},
        {"version 1, skip 9", mapwriter::buildQm3Header(1, 9, 5, 6), true, true, true, 33},
        {"version 3", mapwriter::buildQm3Header(3, 4), true, false, true, 28},
        {"version 2 in 12 bytes", shortV2, false, false, false, 0},
        {"version 4", v4, false, false, false, 0},
        {"foreign magic", foreign, false, false, false, 0},
        {"11 bytes", eleven, false, false, false, 0},
    };
    for (const Case& c : cases) {
        os::MemoryInputStream stream(c.file.data(), uint32_t(c.file.size()));
        const Qm3Container header(stream);
        EXPECT_EQ(header.valid(), c.valid) << c.name;
        EXPECT_EQ(header.accepts(2), c.qm3) << c.name;
        EXPECT_EQ(header.accepts(3), c.qm7) << c.name;
        // For a bad header the static helpers throw, while the constructor only reports it through
        // valid(). There is no content to seek to, so the remaining checks are skipped.
        if (!c.valid) {
            EXPECT_THROW(Qm3Container::check(stream), os::IOException) << c.name;
            EXPECT_THROW(Qm3Container::headerSize(stream), os::IOException) << c.name;
            continue;
        }
        EXPECT_TRUE(Qm3Container::check(stream)) << c.name;
        // The skip is not part of the header size: version 1 with skip 9 answers 24 here, though
        // its content starts at 33.
        EXPECT_EQ(Qm3Container::headerSize(stream), header.version() == 0 ? 12u : 24u) << c.name;
        EXPECT_TRUE(header.seekContent(stream)) << c.name;
        EXPECT_EQ(stream.position(), c.content) << c.name;
    }
}

// --- index entry items ---

TEST(IndexEntryItemTest, AddStoresRecordsWithAValueAndNoReader)
{
    IndexEntryItem item;
    // Serves only as a non-null pointer. It does not point to a reader, so add must not call
    // through it.
    IndexRecordReader* someReader = reinterpret_cast<IndexRecordReader*>(&item);
    struct Step {
        IndexSourceRecord record;
        IndexRecordReader* reader;
        bool answer;
        uint32_t size;
    } steps[] = {
        {{1, 2, 0, 0, 0}, nullptr, false, 0},       // value 0 on an empty item
        {{1, 2, 9, 9, 5}, someReader, false, 0},   // a reader given
        {{1, 2, 0, 0, 7}, nullptr, true, 1},
        {{3, 65535, 0, 0, 8}, nullptr, true, 2},   // keyB + 1 wraps to 0
        {{1, 2, 0, 0, 0}, nullptr, true, 2},       // value 0 on an item with entries
        {{1, 2, 0, 0, 9}, someReader, true, 2},
    };
    // The steps share one item, so their order matters and the sizes build up. The answer tells
    // whether the item holds entries after the call, not whether this record was stored: the last
    // step stores nothing and still gets true.
    for (const Step& s : steps) {
        EXPECT_EQ(item.add(11, 12, s.record, s.reader), s.answer);
        EXPECT_EQ(item.entries().size(), s.size);
    }
    // An entry keeps keyB + 1 in 16 bits, so 2 is stored as 3 and 65535 as 0.
    EXPECT_EQ(item.entries()[0].keyB, 3);
    EXPECT_EQ(item.entries()[1].keyB, 0);
    EXPECT_FALSE(item.isEmpty());
    item.clear();
    EXPECT_TRUE(item.isEmpty());
}

TEST(IndexEntryItemTest, WriteGivesTheBlockEndingWithItsStart)
{
    IndexEntryItem item;
    os::ByteBufferOutputStream out(16);
    // The five bytes move the block off offset 0, so a start written relative to the block would
    // show up as a mismatch.
    const uint8_t lead[5] = {9, 9, 9, 9, 9};
    os::writeAll(out, lead, sizeof lead);
    // An empty item writes nothing at all, not even a block with no entries, and answers 0.
    EXPECT_EQ(item.write(out), 0u);
    EXPECT_EQ(out.position(), 5u);

    item.add(0, 0, {0x0102, 0x0304, 0, 0, 0xA0B0C0D0}, nullptr);
    item.add(0, 0, {7, 8, 0, 0, 1}, nullptr);
    // The block takes 24 bytes from offset 5 and ends at 29. The answer, 25, is the offset of its
    // last four bytes, the word that leads back to the start.
    EXPECT_EQ(item.write(out), 5u + 4 + 16);
    const std::vector<uint8_t> written = tableBytesOf(out);
    std::vector<uint8_t> expected(lead, lead + 5);
    // The builder takes keys as stored, so keyB is already one higher than in the records added:
    // 0x0305 for 0x0304 and 9 for 8.
    const std::vector<uint8_t> block = mapwriter::buildIndexEntryBlock({{0x0102, 0x0305, 0xA0B0C0D0}, {7, 9, 1}}, 5);
    expected.insert(expected.end(), block.begin(), block.end());
    EXPECT_EQ(written, expected);
    EXPECT_EQ(block.size(), 8u + 8 * 2);
}

// --- link table ---

mapwriter::LinkTableScene linkScene(uint32_t elementCount)
{
    // Rows refer to each other by first index and count. Element 0 owns links 0 to 2, element 1
    // owns link 3 and element 2 none. Ids carry the map index above bit 26 and the local id below
    // it.
    mapwriter::LinkTableScene s;
    s.elementCount = elementCount;
    s.elements = {{0, 3, 100, 200}, {3, 1, 7, 8}, {4, 0, 0, 0}};
    // Element 0 links into maps 1 and 2, sorted by map, then key.
    s.links = {{1u << 26 | 50, 2, 0}, {1u << 26 | 60, 5, 1}, {2u << 26 | 5, 1, 0}, {3u << 26 | 9, 0, 1}};
    // Map 0 has no groups, map 1 owns groups 0 and 1, and map 2 owns group 2. A sub-group number
    // in a lookup counts from the map's own first group.
    s.maps = {{0, 0}, {0, 2}, {2, 1}};
    s.groups = {{0, 0, 2}, {1, 2, 3}, {2, 5, 1}};
    // Members are sorted by id within a group only: members 0 and 1 belong to map 1's first group,
    // 2 to 4 to its second, and 5 to map 2.
    s.members = {{1u << 26 | 10, 999, 1}, {1u << 26 | 20, 4, 0}, {1u << 26 | 5, 11, 0}, {1u << 26 | 6, 12, 1},
        {1u << 26 | 9, 13, 1}, {2u << 26 | 3, 14, 0}};
    return s;
}

class CollectMembers : public LinkMemberVisitor {
public:
    explicit CollectMembers(uint32_t limit = 100)
        : m_limit(limit)
    {
    }
    // The member is recorded before the limit is tested, so a limit of 1 still collects one member
    // and then stops the walk by answering false.
    bool visitMember(uint32_t local) override
    {
        seen.push_back(local);
        return seen.size() < m_limit;
    }
    std::vector<uint32_t> seen;

private:
    uint32_t m_limit;
};

TEST(AtlasLinkTableTest, LookupsFindMembersAndLinks)
{
    TableBytesSource source(mapwriter::buildLinkTable(linkScene(1000)));
    AtlasLinkTable table;
    ASSERT_TRUE(table.init(&source, 16));
    // F = 1000: a 10-bit atlas element field.
    EXPECT_EQ(table.memberRowBits(), 43u);

    // 0xFFFFFFFF means not found. Local id 9 of map 1 is a miss in sub-group 0 but 13 in sub-group
    // 1, so a search that strays into the neighbouring group fails here.
    struct Member {
        uint32_t component, subGroup, atlas;
    } members[] = {
        {1u << 26 | 10, 0, 999}, {1u << 26 | 20, 0, 4}, {1u << 26 | 15, 0, 0xFFFFFFFF},  // between two members
        {1u << 26 | 9, 0, 0xFFFFFFFF},                                                   // below the first
        {1u << 26 | 21, 0, 0xFFFFFFFF}, {1u << 26 | 5, 1, 11}, {1u << 26 | 6, 1, 12}, {1u << 26 | 9, 1, 13},
        {1u << 26 | 7, 1, 0xFFFFFFFF}, {1u << 26 | 10, 2, 0xFFFFFFFF},                  // no such sub-group
        {2u << 26 | 3, 0, 14}, {0u << 26 | 3, 0, 0xFFFFFFFF},                           // map without groups
        {3u << 26 | 3, 0, 0xFFFFFFFF},                                                  // map past the count
    };
    for (const Member& m : members)
        EXPECT_EQ(table.atlasElementOf(m.component, m.subGroup), m.atlas) << std::hex << m.component;

    // Link row 3, to map 3, directly follows element 0's rows but belongs to element 1. Asking
    // element 0 for it must miss, which checks the end of the range.
    struct Link {
        uint32_t element, map, key, component;
    } links[] = {{0, 1, 2, 1u << 26 | 50}, {0, 1, 5, 1u << 26 | 60}, {0, 2, 1, 2u << 26 | 5}, {0, 1, 3, 0xFFFFFFFF},
        {0, 3, 0, 0xFFFFFFFF}, {1, 3, 0, 3u << 26 | 9}, {2, 1, 2, 0xFFFFFFFF}};
    for (const Link& l : links)
        EXPECT_EQ(table.findLink(l.element, l.map, l.key), l.component) << l.element << " " << l.map << " " << l.key;

    EXPECT_EQ(table.elementValues(0).value0, 100u);
    EXPECT_EQ(table.elementValues(0).value1, 200u);
    // Only the low 26 bits choose the element row; the map index in the upper bits, here 63, has
    // no effect.
    EXPECT_EQ(table.elementValues(63u << 26 | 1).value0, 7u);

    LinkRowIterator it = table.elementLinks(0);
    std::vector<uint32_t> keys;
    while (const LinkRow* row = it.current()) {
        keys.push_back(row->key);
        it.advance();
    }
    // Links come in row order. Keys rise only within one map, so key 1 of map 2 follows key 5 of
    // map 1.
    EXPECT_EQ(keys, (std::vector<uint32_t>{2, 5, 1}));
    LinkRowIterator post = table.elementLinks(1);
    // The copy must keep its row after post has moved on. Element 1 has a single link, so post is
    // then at its end.
    const LinkRowIterator before = post++;
    ASSERT_NE(before.current(), nullptr);
    EXPECT_EQ(before.current()->flag, 1);
    EXPECT_EQ(post.current(), nullptr);

    // The third argument of forEachMember limits the walk to members whose flag is 1, which drops
    // local id 5. Visitors get local ids without the map bits.
    CollectMembers all, flagged, first(1);
    table.forEachMember(1, 1, false, all);
    table.forEachMember(1, 1, true, flagged);
    table.forEachMember(1, 0, false, first);
    EXPECT_EQ(all.seen, (std::vector<uint32_t>{5, 6, 9}));
    EXPECT_EQ(flagged.seen, (std::vector<uint32_t>{6, 9}));
    EXPECT_EQ(first.seen, (std::vector<uint32_t>{10}));
}

TEST(AtlasLinkTableTest, AnEmptyTableAnswersNothing)
{
    TableBytesSource source(mapwriter::buildLinkTable(linkScene(0)));
    AtlasLinkTable table;
    // Lookups stay callable after init has failed and answer as for a miss, with zeros for element
    // values.
    EXPECT_FALSE(table.init(&source, 0));
    EXPECT_EQ(table.atlasElementOf(1u << 26 | 10, 0), 0xFFFFFFFFu);
    EXPECT_EQ(table.findLink(0, 1, 2), 0xFFFFFFFFu);
    EXPECT_EQ(table.elementValues(0).value0, 0u);
    EXPECT_EQ(table.elementValues(0).value1, 0u);
    EXPECT_EQ(table.elementLinks(0).current(), nullptr);
    CollectMembers none;
    table.forEachMember(1, 0, false, none);
    EXPECT_TRUE(none.seen.empty());
}

TEST(AtlasLinkTableTest, CountsPastTheFileEndTheWalk)
{
    mapwriter::LinkTableScene s = linkScene(3);
    // A 31-bit field is just wide enough for the count 0x7FFFFFFF. The header itself still fits
    // the file, so init accepts the table and the walks have to find the end on their own.
    s.wLinkCount = 31;
    s.wMemberCount = 31;
    s.elements[0].linkCount = 0x7FFFFFFF;
    s.groups[0].memberCount = 0x7FFFFFFF;
    TableBytesSource source(mapwriter::buildLinkTable(s));
    AtlasLinkTable table;
    ASSERT_TRUE(table.init(&source, 16));
    uint32_t rows = 0;
    for (LinkRowIterator it = table.elementLinks(0); it.current(); it.advance())
        ++rows;
    // The scene holds four links and six members. The limit is loose because bits after the real
    // rows may still be read as rows before the file ends.
    EXPECT_LT(rows, 100u);
    CollectMembers walked;
    table.forEachMember(1, 0, false, walked);
    EXPECT_LT(walked.seen.size(), 100u);
    EXPECT_EQ(table.atlasElementOf(1u << 26 | 0x3FFFFFF, 0), 0xFFFFFFFFu);
    // A header that does not fit the file.
    TableBytesSource tiny(std::vector<uint8_t>(40, 0));
    // This reuses the table that was filled above; after the failed init it must answer misses
    // again.
    EXPECT_FALSE(table.init(&tiny, 16));
    EXPECT_EQ(table.findLink(0, 0, 0), 0xFFFFFFFFu);
}

// --- record blocks ---

RecordBlockReader* readerOver(const std::vector<uint8_t>& bytes)
{
    // The caller ends the reader with release(), which gives up the one reference it is created
    // with.
    return new RecordBlockReader(new TableBytesSource(bytes));
}

TEST(RecordBlockReaderTest, RecordsReadAsTheBlockFlagsLayThemOut)
{
    // Bit 0 of the flags adds a point to each record and bit 1 a rectangle. A coordinate width of
    // 0 stands for the full 32 bits.
    struct Case {
        const char* name;
        uint32_t flags;
        uint32_t xBits, yBits;
        bool point, rect;
    } cases[] = {
        {"no coordinates", 0, 8, 8, false, false},
        {"point", 1, 8, 8, true, false},
        {"rectangle", 2, 8, 8, false, true},
        {"both", 3, 8, 8, true, true},
        {"32-bit coordinates", 3, 0, 0, true, true},
    };
    for (const Case& c : cases) {
        mapwriter::RecordBlockScene s;
        s.blockFlags = c.flags;
        s.xBase = 1000;
        s.yBase = 2000;
        s.xBits = c.xBits;
        s.yBits = c.yBits;
        s.kindBase = 3;
        s.kindBits = 2;
        s.valueBase = 500;
        const bool wide = c.xBits == 0;
        // Fields are stored as offsets from their base. With base 1000 and 8 bits, 1255 is the
        // largest x that fits; the wide case uses a value far beyond that. The kinds 5 and 3
        // become 2 and 0 in two bits.
        s.records = {{1010, 2020, 1001, 2002, 1100, 2200, 5, 9, 200, 510},
            {wide ? int32_t(0x7FFFFFF0) : 1255, 2255, 1000, 2000, 1001, 2001, 3, 15, 1, 500}};
        // Seven bytes before the block and one after it make the reader start at an odd offset and
        // find the block's end from its header, not from the end of the file.
        std::vector<uint8_t> bytes(7, 0xEE);
        const std::vector<uint8_t> block = mapwriter::buildRecordBlock(s);
        bytes.insert(bytes.end(), block.begin(), block.end());
        bytes.push_back(0x77);
        RecordBlockReader* reader = readerOver(bytes);
        BlockRecord record;
        // No record can be read before a header has been accepted.
        EXPECT_FALSE(reader->readRecord(0, record)) << c.name;
        ASSERT_TRUE(reader->readHeader(7)) << c.name;
        // A point has two coordinates and a rectangle four, so the flags value itself is the
        // factor: with 8-bit coordinates 1 gives 16 bits, 2 gives 32 and 3 gives 48. The other
        // fields add 22, so the last of these records takes 70 bits.
        const uint32_t coordinateBits = c.flags * (wide ? 64 : 16);
        EXPECT_EQ(reader->recordBits(), coordinateBits + 2 + 4 + 8 + 8) << c.name;
        for (uint32_t i = 0; i < 2; ++i) {
            const mapwriter::BlockRecordScene& r = s.records[i];
            ASSERT_TRUE(reader->readRecord(i, record)) << c.name;
            const gfx::Point point = c.point ? gfx::Point{r.x, r.y} : gfx::Point{0, 0};
            EXPECT_EQ(record.point, point) << c.name;
            const gfx::Rect empty{0x7FFFFFFF, 0x7FFFFFFF, int32_t(0x80000000), int32_t(0x80000000)};
            const gfx::Rect rect = c.rect ? gfx::Rect{r.minX, r.minY, r.maxX, r.maxY} : empty;
            EXPECT_EQ(record.rect, rect) << c.name;
            EXPECT_EQ(record.kind, r.kind) << c.name;
            EXPECT_EQ(record.mapIndex, r.mapIndex) << c.name;
            EXPECT_EQ(record.entryIndex, r.entryIndex) << c.name;
            EXPECT_EQ(record.entryValue, r.value) << c.name;
        }
        EXPECT_FALSE(reader->readRecord(2, record)) << c.name;
        ASSERT_TRUE(reader->skip(7)) << c.name;
        EXPECT_EQ(reader->stream()->position(), 7 + block.size()) << c.name;
        reader->release();
    }
}

TEST(RecordBlockReaderTest, BadBlocksAreRefused)
{
    mapwriter::RecordBlockScene sound;
    sound.records = {{0, 0, 0, 0, 0, 0, 1, 2, 3, 4}};
    // Each change works on a fresh copy of the sound scene, so the cases do not affect each other.
    auto with = [&](auto change) {
        mapwriter::RecordBlockScene s = sound;
        change(s);
        return mapwriter::buildRecordBlock(s);
    };
    std::vector<uint8_t> badTag = mapwriter::buildRecordBlock(sound);
    badTag[3] = 'X';
    std::vector<uint8_t> cut = mapwriter::buildRecordBlock(sound);
    cut.resize(cut.size() - 2);
    // The stream ends inside the second variable-length integer.
    mapwriter::RecordBlockScene longCount = sound;
    // The large count needs several bytes in its variable-length form, which leaves room for the
    // cut to fall inside it.
    longCount.countOverride = 0x7FFFFFFF;
    std::vector<uint8_t> endsInCount = mapwriter::buildRecordBlock(longCount);
    endsInCount.resize(7);
    // What counts is the space the records need, not their number. Three records with two 31-bit
    // fields each need over 186 bits that are not there and are refused, while 50000 records of
    // zero width need none and are accepted.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool accepted;
    } cases[] = {
        {"sound", mapwriter::buildRecordBlock(sound), true},
        {"tag", badTag, false},
        {"first integer 0", with([](auto& s) { s.firstVarUInt = 0; }), false},
        {"count past the file", with([](auto& s) { s.countOverride = 1000000; }), false},
        {"31-bit fields past the file", with([](auto& s) { s.kindBits = s.valueBits = 31; s.records.clear();
                                                           s.countOverride = 3; }),
            false},
        {"cut", cut, false},
        {"ends inside the count", endsInCount, false},
        {"zero-width records", with([](auto& s) { s.kindBits = s.mapIndexBits = s.entryIndexBits = s.valueBits = 0;
                                                  s.records.clear(); s.countOverride = 50000; }),
            true},
    };
    for (const Case& c : cases) {
        RecordBlockReader* reader = readerOver(c.bytes);
        EXPECT_EQ(reader->readHeader(0), c.accepted) << c.name;
        // Asked again for the same position: the same answer.
        EXPECT_EQ(reader->readHeader(0), c.accepted) << c.name;
        // skip and readRecord must agree with the header's answer, so a refused block yields
        // neither an end position nor a record.
        EXPECT_EQ(reader->skip(0), c.accepted) << c.name;
        BlockRecord record;
        EXPECT_EQ(reader->readRecord(0, record), c.accepted) << c.name;
        reader->release();
    }
    // The cast selects the stream constructor, since a bare nullptr would also match the one
    // taking a source.
    RecordBlockReader* none = new RecordBlockReader(static_cast<os::InputStream*>(nullptr));
    EXPECT_FALSE(none->readHeader(0));
    none->addRef();
    none->release();
    // The extra reference has been returned, leaving the initial one; the next release gives that
    // up, and the reader must not be used afterwards.
    EXPECT_EQ(none->refCount(), 1u);
    none->release();
}

TEST(RecordBlockReaderTest, LanguageBitsFollowTheLanguageList)
{
    RecordBlockReader* reader = readerOver({});
    // The width is the fewest bits that can number the list: none for a single language, 1 for
    // two, 2 for three or four, 3 for five. Each call replaces the previous list.
    const struct {
        uint32_t count;
        uint32_t bits;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}};
    for (const auto& c : cases) {
        os::Vector<uint16_t> languages;
        for (uint32_t i = 0; i < c.count; ++i)
            languages.push_back(uint16_t(i));
        reader->setLanguages(languages);
        EXPECT_EQ(reader->languageBits(), c.bits) << c.count;
    }
    reader->release();
}

// --- small table headers and writers ---

TEST(IndexTableHeadersTest, BackReferencedHeaderAndTwoPartAssembly)
{
    // The header at offset 12 is a four-byte distance followed by the packed widths at 16. The
    // data starts at 12 - 8 = 4.
    std::vector<uint8_t> bytes(20, 0);
    bytes[12] = 8;  // distance 8 from offset 12
    os::ByteBufferOutputStream widths(8);
    os::BitWriter writer(widths);
    writeWidthTriple(writer, 3, 17, 31);
    writer.flush();
    const std::vector<uint8_t> packed = tableBytesOf(widths);
    std::copy(packed.begin(), packed.end(), bytes.begin() + 16);
    os::MemoryInputStream stream(bytes.data(), uint32_t(bytes.size()));
    BackReferencedTable table;
    uint32_t w2 = 0;
    ASSERT_TRUE(readBackReferencedHeader(stream, 12, table, w2));
    EXPECT_EQ(w2, 31u);
    EXPECT_EQ(table.dataStart, 4u);
    // A row is made of the first two widths and one more bit, 21 in all; the third width is handed
    // back separately through w2.
    EXPECT_EQ(table.rowBits, 3u + 17 + 1);
    bytes[12] = 13;  // before the stream's start
    os::MemoryInputStream behind(bytes.data(), uint32_t(bytes.size()));
    EXPECT_FALSE(readBackReferencedHeader(behind, 12, table, w2));
    // From offset 17 only three of the 20 bytes remain, fewer than the distance needs.
    EXPECT_FALSE(readBackReferencedHeader(stream, 17, table, w2));

    os::ByteBufferOutputStream first(4), second(4), output(4);
    os::BitWriter firstBits(first), secondBits(second);
    firstBits.write(8, 0xAA);
    secondBits.write(16, 0xCCBB);
    const uint8_t lead = 0x11;
    os::writeAll(output, &lead, 1);
    // The second part is written first, then its length as a four-byte distance back, then the
    // first part. The answer, 3, is the offset of that distance, and 3 - 2 = 1 is where the second
    // part starts. Neither writer is flushed here, so the call has to do it.
    EXPECT_EQ(assembleTwoParts(output, firstBits, first, secondBits, second), 3u);
    EXPECT_EQ(tableBytesOf(output), (std::vector<uint8_t>{0x11, 0xBB, 0xCC, 2, 0, 0, 0, 0xAA}));

    os::Vector<uint32_t> list;
    os::Vector<uint8_t> seen;
    // Four slots allow indices 0 to 3. A repeated index is accepted but not listed again, index 4
    // is refused, and the list keeps the order of first appearance.
    seen.resize(4);
    for (uint32_t index : {2u, 1u, 2u, 3u, 1u})
        EXPECT_TRUE(addUniqueIndex(list, seen, index));
    EXPECT_FALSE(addUniqueIndex(list, seen, 4));
    EXPECT_EQ(std::vector<uint32_t>(list.begin(), list.end()), (std::vector<uint32_t>{2, 1, 3}));
    EXPECT_EQ(compareKeys16(1, 2), -1);
    // Keys compare as unsigned: as a signed 16-bit value 0xFFFF would be -1 and sort before 2.
    EXPECT_EQ(compareKeys16(0xFFFF, 2), 1);
    EXPECT_EQ(compareKeys16(7, 7), 0);
}

}
