/*
 * Builds type indexes of atlases in memory and compares them with hand-worked bytes, brute-force
 * counts and direct bit reads. The usual path is beginMap, addObject for the map's objects,
 * endMap, which writes their lists, and then finish, which writes the group tables and the type
 * table and returns the position from which MapTypeIndexReader starts. That order matters because
 * the tables hold byte positions of what was written before them. Names take a second path,
 * through pending records to two sinks. Later tests feed the same builder from nested indexes and
 * from maps' own type indexes, and give both damaged input.
 */
#include "IndexNameRecords.h"
#include "map/MapFixtures.h"

#include "map/atlas/AtlasIndexHeader.h"
#include "map/atlas/BitFieldReader.h"
#include "map/atlas/BitRecordSearch.h"
#include "map/atlas/MapTypeIndexReader.h"
#include "map/atlas/indexer/CreateAtlasException.h"
#include "map/atlas/indexer/MapTypeIndexBuilder.h"
#include "os/core/Vector.h"
#include "os/io/BitReader.h"
#include "os/io/BitWriter.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/MemoryInputStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <tuple>

namespace {

// The copy into a std::vector lets tests compare the bytes directly and cut or change them to
// imitate damage.
std::vector<uint8_t> bytesOf(os::ByteBufferOutputStream& out)
{
    os::Vector<uint8_t> taken;
    out.takeBytes(taken);
    return std::vector<uint8_t>(taken.begin(), taken.end());
}

// A type set of (kind, type) pairs.
struct PairSet {
    std::set<std::pair<uint32_t, uint16_t>> pairs;
    bool contains(uint32_t kind, uint16_t type) const { return pairs.count({kind, type}) != 0; }
};

// Records the batches handed over.
class BatchSink : public TypeIndexNameSink {
public:
    void addRecords(const std::vector<TypeIndexNameRecord>& records) override
    {
        batches.push_back(records.size());
        // An empty batch leaves the last record alone, since back() needs at least one element.
        if (!records.empty())
            last = records.back();
    }
    int32_t errorCode() const override { return error; }
    std::vector<size_t> batches;
    TypeIndexNameRecord last;
    // Set by a test before a hand-over to see whether the builder picks the code up.
    int32_t error = 0;
};

// Fields are packed from the lowest bit up. In the first list the byte after the count is 0xA3:
// the low five bits hold the id width 3 and the top three the id 5. The next byte, 0x0E, holds id
// 6 in three bits and then the start of x = 1. The list takes 24 + 5 + 6 + 128 = 163 bits, so 21
// bytes, which is why the next one starts at 21.
TEST(MapTypeIndexTest, TwoGroupsAreWrittenAsHandCheckedBytes)
{
    os::ByteBufferOutputStream out(64);
    MapTypeIndexBuilder builder(nullptr, nullptr);
    builder.beginMap(0);
    builder.addObject(pointObject(5, 1, 2, 0, 0x2A00), {0, 0}, 31, 0);
    builder.addObject(pointObject(6, 3, 4, 0, 0x2A00), {0, 0}, 31, 0);
    builder.endMap(out, 0);
    builder.flushNames();
    builder.beginMap(1);
    builder.addObject(pointObject(3, -1, 7, 0, 0x2A00), {0, 0}, 31, 0);
    builder.addObject(pointObject(9, 10, 20, 1, 5), {0, 0}, 31, 0);
    builder.endMap(out, 1);
    builder.flushNames();
    const uint32_t typeTable = builder.finish(out, 2);
    EXPECT_EQ(typeTable, 54u);
    const std::vector<uint8_t> expected = {
        // Object list of (0, 0x2A00) in map 0: 24-bit count 2, id width 3, ids 5 and 6,
        // points (1, 2) and (3, 4).
        0x02, 0x00, 0x00, 0xA3, 0x0E, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x20, 0x00,
        0x00, 0x00, 0x00,
        // In map 1 (at 21): id 3 in 2 bits, point (-1, 7).
        0x01, 0x00, 0x00, 0xE2, 0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0x00, 0x00, 0x00,
        // (1, 5) in map 1 (at 33): id 9 in 4 bits, point (10, 20).
        0x01, 0x00, 0x00, 0x24, 0x15, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x00,
        // Group table of (0, 0x2A00) at 46: 2 items in 2 bits, count width 2, value width 5;
        // (map 0, 2, kind 2, at 0) and (map 1, 1, kind 2, at 21).
        0x8A, 0x82, 0x82, 0xB2, 0x02,
        // Group table of (1, 5) at 51: 1 item, widths 1 and 6; (map 1, 1, kind 2, at 33).
        0x05, 0x53, 0x43,
        // Type table at 54: 2 groups; widths 3, 16, 2 and 6; (0, 0x2A00, 3, at 46) and
        // (1, 5, 1, at 51).
        0x02, 0x00, 0x00, 0x00, 0x03, 0x0A, 0x03, 0x00, 0x95, 0xDD, 0x14, 0x00, 0x34, 0x03};
    const std::vector<uint8_t> bytes = bytesOf(out);
    EXPECT_EQ(bytes, expected);

    maptest::MemorySource source(bytes);
    MapTypeIndexReader reader(&source, typeTable, 2);
    EXPECT_EQ(reader.groupCount(), 2u);
    MapTypeIndexReader::TypeEntry type;
    ASSERT_TRUE(reader.findType(0, 0x2A00, type));
    EXPECT_EQ(type.objectCount, 3u);
    EXPECT_EQ(type.tablePosition, 46u);
    MapTypeIndexReader::MapEntry item;
    // The argument 46 is the group table's position as findType returned it, so the two lookups
    // form a chain: type, then map, then the position of the object list.
    ASSERT_TRUE(reader.findMap(46, 1, item));
    EXPECT_EQ(item.count, 1u);
    EXPECT_EQ(item.itemKind, 2u);
    EXPECT_EQ(item.value, 21u);
    EXPECT_EQ(reader.count(0, 1, 5), 0u);
    EXPECT_EQ(reader.count(1, 1, 5), 1u);
    EXPECT_EQ(reader.count(MapTypeIndexReader::anyMap, 0, 0x2A00), 3u);
}

// The truth map is filled beside the builder, with the objects in the order they were added, so
// both the counts and the content of the lists can be checked.
TEST(MapTypeIndexTest, CountsAndSetsEqualBruteForceOverRandomMaps)
{
    // A fixed seed with std::mt19937 gives the same numbers on every platform, so a failure can be
    // repeated.
    std::mt19937 random(143);
    const uint32_t maps = 7;
    const std::vector<std::pair<uint32_t, uint16_t>> types = {
        {0, 0x0100}, {0, 0x2F01}, {0, 0xFFFF}, {1, 0x0001}, {1, 0x0016}, {2, 0x0050}, {3, 0x0001}, {3, 0x8000}};
    // (map, kind, type) -> the objects in order.
    std::map<std::tuple<uint32_t, uint32_t, uint16_t>, std::vector<std::pair<uint32_t, gfx::Point>>> truth;
    os::ByteBufferOutputStream out(1024);
    MapTypeIndexBuilder builder(nullptr, nullptr);
    for (uint32_t m = 0; m < maps; ++m) {
        builder.beginMap(uint16_t(m));
        // Map 4 holds nothing; the others a few thousand objects of some of the types.
        const uint32_t n = m == 4 ? 0 : 1000 + random() % 3000;
        for (uint32_t i = 0; i < n; ++i) {
            // Odd maps draw from the first four types only, which leaves types that exist in the
            // atlas but not in the map.
            const auto& t = types[random() % (m % 2 ? 4 : types.size())];
            // The id range grows from 8 bits in map 0 to 26 bits in map 6, so the lists get
            // different id widths.
            const uint32_t id = random() % (1u << (8 + m * 3));
            // x runs from -0x40000000 to 0x3FFFFFFF, which checks that negative coordinates
            // survive the 32-bit fields.
            const gfx::Point p{int32_t(random() % 0x80000000u) - 0x40000000, int32_t(random() % 100000)};
            ASSERT_TRUE(builder.addObject(pointObject(id, p.x, p.y, t.first, t.second), {0, 0}, 31, 0));
            truth[{m, t.first, t.second}].push_back({id, p});
        }
        builder.endMap(out, uint16_t(m));
        builder.flushNames();
    }
    const uint32_t typeTable = builder.finish(out, maps);
    const std::vector<uint8_t> bytes = bytesOf(out);
    maptest::MemorySource source(bytes);
    MapTypeIndexReader reader(&source, typeTable, maps);
    os::MemoryInputStream lists(bytes.data(), uint32_t(bytes.size()));

    std::vector<std::pair<uint32_t, uint16_t>> asked = types;
    // Two types that no map holds, right beside present ones: 0x0101 follows 0x0100 and 0x004F
    // precedes 0x0050. A search that stops at a neighbour would report a count here.
    asked.push_back({0, 0x0101});
    asked.push_back({2, 0x004F});
    for (const auto& [kind, type] : asked) {
        uint32_t total = 0;
        for (uint32_t m = 0; m < maps; ++m) {
            const auto found = truth.find({m, kind, type});
            const uint32_t expected = found == truth.end() ? 0 : uint32_t(found->second.size());
            total += expected;
            EXPECT_EQ(reader.count(uint16_t(m), kind, type), expected) << m << " " << kind << " " << type;
            EXPECT_EQ(reader.anyTypeIn(uint16_t(m), PairSet{{{kind, type}}}), expected != 0);
            if (expected == 0)
                continue;
            // The object list at the item's value holds the objects as they came.
            MapTypeIndexReader::TypeEntry entry;
            MapTypeIndexReader::MapEntry item;
            ASSERT_TRUE(reader.findType(kind, type, entry));
            ASSERT_TRUE(reader.findMap(entry.tablePosition, uint16_t(m), item));
            EXPECT_EQ(item.itemKind, 2u);
            os::BitReader bits(lists, item.value, 0);
            ASSERT_EQ(bits.read(24), expected);
            const uint32_t idBits = bits.read(5);
            // A list stores the ids together and then the points, so reading takes two passes over
            // the same objects.
            for (const auto& [id, p] : found->second)
                ASSERT_EQ(bits.read(idBits), id);
            for (const auto& [id, p] : found->second) {
                ASSERT_EQ(int32_t(bits.read(32)), p.x);
                ASSERT_EQ(int32_t(bits.read(32)), p.y);
            }
        }
        EXPECT_EQ(reader.count(MapTypeIndexReader::anyMap, kind, type), total);
        EXPECT_EQ(reader.anyTypeIn(MapTypeIndexReader::anyMap, PairSet{{{kind, type}}}), total != 0);
    }
    // Sets of several types, of which the odd maps hold only the first four.
    const PairSet late{{{2, 0x0050}, {3, 0x8000}}};
    for (uint32_t m = 0; m < maps; ++m) {
        bool expected = false;
        for (const auto& p : late.pairs)
            expected = expected || truth.count({m, p.first, p.second}) != 0;
        EXPECT_EQ(reader.anyTypeIn(uint16_t(m), late), expected) << m;
    }
    EXPECT_FALSE(reader.anyTypeIn(4, PairSet{{types.begin(), types.end()}}));
}

// Map m adds m objects, so a count also tells which map it came from: 7 and 3, together 10. After
// finish the items stand in map order whatever order the maps reported in, and map 5, between the
// two, must give 0.
TEST(MapTypeIndexTest, GroupTablesOrderMapsAndAnswerAbsentMapsWithZero)
{
    os::ByteBufferOutputStream out(64);
    MapTypeIndexBuilder builder(nullptr, nullptr);
    // Map 7 reports first, then map 3.
    for (uint16_t m : {uint16_t(7), uint16_t(3)}) {
        builder.beginMap(m);
        for (uint32_t i = 0; i < uint32_t(m); ++i)
            builder.addObject(pointObject(i, 0, 0, 2, 0x0013), {0, 0}, 31, 0);
        builder.endMap(out, m);
        builder.flushNames();
    }
    // The map count has to be above the highest map index, so 8 is the least that covers map 7.
    const uint32_t typeTable = builder.finish(out, 8);
    ASSERT_EQ(builder.groups().size(), 1u);
    ASSERT_EQ(builder.groups()[0].items.size(), 2u);
    EXPECT_EQ(builder.groups()[0].items[0].mapIndex, 3u);
    EXPECT_EQ(builder.groups()[0].items[1].mapIndex, 7u);
    const std::vector<uint8_t> bytes = bytesOf(out);
    maptest::MemorySource source(bytes);
    MapTypeIndexReader reader(&source, typeTable, 8);
    EXPECT_EQ(reader.count(7, 2, 0x0013), 7u);
    EXPECT_EQ(reader.count(3, 2, 0x0013), 3u);
    EXPECT_EQ(reader.count(5, 2, 0x0013), 0u);
    EXPECT_EQ(reader.count(MapTypeIndexReader::anyMap, 2, 0x0013), 10u);

    // An atlas whose maps report nothing: a table of no groups.
    os::ByteBufferOutputStream none(16);
    MapTypeIndexBuilder empty(nullptr, nullptr);
    empty.beginMap(0);
    empty.endMap(none, 0);
    const uint32_t emptyTable = empty.finish(none, 1);
    const std::vector<uint8_t> emptyBytes = bytesOf(none);
    maptest::MemorySource emptySource(emptyBytes);
    MapTypeIndexReader emptyReader(&emptySource, emptyTable, 1);
    EXPECT_EQ(emptyReader.groupCount(), 0u);
    EXPECT_EQ(emptyReader.count(MapTypeIndexReader::anyMap, 2, 0x0013), 0u);
    EXPECT_FALSE(emptyReader.anyTypeIn(MapTypeIndexReader::anyMap, PairSet{{{2, 0x0013}}}));
}

// Both sinks get the same batches. A hand-over happens when a named object arrives while more than
// 10,000 records are pending; that object then starts the next batch. The group's count does not
// depend on names: 1 short, 10,000 in the loop and 2 more give 10,003.
TEST(MapTypeIndexTest, NamesGoOutInBatchesAndShortNamesStayOut)
{
    BatchSink a;
    BatchSink b;
    os::ByteBufferOutputStream out(64);
    MapTypeIndexBuilder builder(&a, &b);
    builder.beginMap(2);
    // Two characters: counted and listed, no name record.
    EXPECT_TRUE(builder.addObject(pointObject(1, 0, 0, 0, 7, u"Ab"), {0, 0}, 31, 0));
    EXPECT_TRUE(builder.pendingNames().empty());
    for (uint32_t i = 0; i < 10000; ++i)
        builder.addObject(pointObject(10 + i, 0, 0, 0, 7, u"Name"), {0, 0}, 31, 0);
    // 10,000 pending: the next named object is appended; the one after hands 10,001 over.
    builder.addObject(pointObject(20000, 0, 0, 0, 7, u"Name"), {0, 0}, 31, 0);
    EXPECT_TRUE(a.batches.empty());
    EXPECT_EQ(builder.pendingNames().size(), 10001u);
    // The id base 20000 turns id 20001 into position 1. Precision 27 drops 31 - 27 = 4 bits after
    // the origin is taken off: (0x5000 - 0x1000) >> 4 is 0x400 and (0x3000 - 0x1000) >> 4 is
    // 0x200.
    builder.addObject(pointObject(20001, 0x5000, 0x3000, 0, 7, u"CafE"), {0x1000, 0x1000}, 27, 20000);
    ASSERT_EQ(a.batches, std::vector<size_t>{10001});
    ASSERT_EQ(b.batches, std::vector<size_t>{10001});
    ASSERT_EQ(builder.pendingNames().size(), 1u);
    // Position from the id base, coordinates from the origin at the precision, lower case.
    const TypeIndexNameRecord& record = builder.pendingNames()[0];
    EXPECT_EQ(record.position, 1u);
    EXPECT_EQ(record.point, (gfx::Point{0x400, 0x200}));
    EXPECT_EQ(record.mapIndex, 2u);
    EXPECT_EQ(record.name, u"cafe");
    // The end of the map hands the rest over once; the sink's error code is kept.
    b.error = 7;
    builder.endMap(out, 2);
    // The second call finds nothing pending, so the sinks get no further batch.
    builder.endMap(out, 2);
    EXPECT_EQ(a.batches, (std::vector<size_t>{10001, 1}));
    EXPECT_EQ(builder.errorCode(), 7);
    EXPECT_EQ(builder.groups()[0].objectCount, 10003u);
}

TEST(MapTypeIndexTest, AListPastItsCountWidthEndsTheBuild)
{
    MapTypeIndexBuilder builder(nullptr, nullptr);
    // The real limit is what a 24-bit count can hold, 0xFFFFFF. Lowered to 3, it is reached with
    // the fourth object.
    builder.setListLimit(3);
    builder.beginMap(0);
    for (uint32_t i = 0; i < 3; ++i)
        builder.addObject(pointObject(i, 0, 0, 1, 2), {0, 0}, 31, 0);
    try {
        builder.addObject(pointObject(3, 0, 0, 1, 2), {0, 0}, 31, 0);
        ADD_FAILURE() << "no exception";
    } catch (const CreateAtlasException& e) {
        EXPECT_EQ(e.code(), CreateAtlasException::typeIndexOverflow);
    }
    // Another type, or the same type in the next map, starts a list of its own.
    EXPECT_TRUE(builder.addObject(pointObject(4, 0, 0, 1, 3), {0, 0}, 31, 0));
    builder.beginMap(1);
    EXPECT_TRUE(builder.addObject(pointObject(5, 0, 0, 1, 2), {0, 0}, 31, 0));
    EXPECT_EQ(MapTypeIndexBuilder::maxListCount, 0xFFFFFFu);
}

TEST(MapTypeIndexTest, AGroupPastTheTablesSixteenBitsEndsTheBuild)
{
    // The key table holds a group's number in 16 bits: 65,535 types of kinds 0 and 1 fit,
    // one more type would land on the entry of another group.
    MapTypeIndexBuilder builder(nullptr, nullptr);
    builder.beginMap(0);
    // The loop number is split into kind and type: below 0x8000 the kind is 0, above that it is 1,
    // and the low 15 bits are the type. The last number, 0xFFFE, gives (1, 0x7FFE), the group
    // checked at the end.
    for (uint32_t i = 0; i < 0xFFFF; ++i)
        ASSERT_TRUE(builder.addObject(pointObject(i, 0, 0, i >> 15, uint16_t(i & 0x7FFF)), {0, 0}, 31, 0)) << i;
    ASSERT_EQ(builder.groups().size(), 0xFFFFu);
    try {
        builder.addObject(pointObject(0xFFFF, 0, 0, 3, 9), {0, 0}, 31, 0);
        ADD_FAILURE() << "no exception";
    } catch (const CreateAtlasException& e) {
        EXPECT_EQ(e.code(), CreateAtlasException::typeIndexOverflow);
    }
    // The refused object leaves no group behind.
    EXPECT_EQ(builder.groups().size(), 0xFFFFu);
    // A type that has its group goes on into it.
    EXPECT_TRUE(builder.addObject(pointObject(0x10000, 0, 0, 1, 0x7FFE), {0, 0}, 31, 0));
    EXPECT_EQ(builder.groups().size(), 0xFFFFu);
    EXPECT_EQ(builder.groups().back().type, 0x7FFE);
    EXPECT_EQ(builder.groups().back().kind, 1u);
}

// Neutral means a count of 0 and false for a type set. A damaged field does not have to hide
// everything: with a group count far too high, the one real entry is still found.
TEST(MapTypeIndexTest, DamagedTablesGiveNeutralAnswers)
{
    // A sound one-group table to damage: (1, 2) with 3 objects in map 0 of 1.
    os::ByteBufferOutputStream out(64);
    MapTypeIndexBuilder builder(nullptr, nullptr);
    builder.beginMap(0);
    for (uint32_t i = 0; i < 3; ++i)
        builder.addObject(pointObject(i, 0, 0, 1, 2), {0, 0}, 31, 0);
    builder.endMap(out, 0);
    const uint32_t typeTable = builder.finish(out, 1);
    const std::vector<uint8_t> sound = bytesOf(out);
    const uint32_t groupTable = builder.groups()[0].tablePosition;
    struct Row {
        const char* name;
        // Changes a copy of the bytes, so the rows do not affect one another. The count's top byte
        // is at typeTable + 3; the third width, that of the object count, sits in bits 2 to 6 of
        // typeTable + 5, which the mask 0x7C selects.
        std::function<void(std::vector<uint8_t>&)> damage;
        uint32_t typeTable;
        bool found;
    };
    const Row rows[] = {
        {"sound", [](std::vector<uint8_t>&) {}, typeTable, true},
        {"group count past the file", [&](std::vector<uint8_t>& b) { b[typeTable + 3] = 0x7F; }, typeTable, true},
        // Widths are 5-bit fields: at 31 the entries no longer hold the key.
        {"count width 31", [&](std::vector<uint8_t>& b) { b[typeTable + 5] = uint8_t((b[typeTable + 5] & 0x83) | 0x7C); },
            typeTable, false},
        {"table past the end", [](std::vector<uint8_t>&) {}, 0xFFFFFFF0u, false},
        {"truncated group table", [&](std::vector<uint8_t>& b) { b.resize(groupTable + 1); }, typeTable, false},
    };
    for (const Row& row : rows) {
        std::vector<uint8_t> bytes = sound;
        row.damage(bytes);
        maptest::MemorySource source(bytes);
        MapTypeIndexReader reader(&source, row.typeTable, 1);
        // The type table lies behind the group table: cut off with it, nothing is found.
        EXPECT_EQ(reader.count(0, 1, 2) == 3, row.found) << row.name;
        EXPECT_EQ(reader.anyTypeIn(0, PairSet{{{1, 2}}}), row.found) << row.name;
        EXPECT_EQ(reader.count(0, 1, 9), 0u) << row.name;
    }
}

// Two-field keys of every width pair the type table uses, read as one field where both fit
// in 32 bits: sorted (first, second) records packed at an odd bit, each present key found at
// its index and absent ones (between, below and above all, equal first with another second)
// not, in a table small enough to scan; through the stream and through a held field reader.
TEST(MapTypeIndexTest, TwoFieldKeysOfEveryWidthFindWhatAScanFinds)
{
    const std::pair<uint8_t, uint8_t> widths[] = {{0, 16}, {1, 1}, {2, 16}, {5, 11}, {16, 16}, {16, 0}, {4, 20}};
    std::mt19937 random(4134);
    for (const auto& [firstWidth, secondWidth] : widths) {
        SCOPED_TRACE(testing::Message() << int(firstWidth) << "+" << int(secondWidth));
        // The 9 random bits behind the key are payload: a comparison that took in bits beyond the
        // key would go wrong on them.
        const uint32_t width = firstWidth + secondWidth + 9;
        // Key values are 16 bits wide, so a 20-bit field still tops out at 0xFFFF, and a field of
        // no width holds only 0.
        auto maxOf = [](uint8_t w) { return w == 0 ? 0u : w >= 16 ? 0xFFFFu : (1u << w) - 1; };
        std::set<std::pair<uint16_t, uint16_t>> keySet;
        for (int i = 0; i < 60; ++i)
            keySet.insert({uint16_t(random() % (maxOf(firstWidth) + 1)), uint16_t(random() % (maxOf(secondWidth) + 1))});
        // The set gives the keys sorted by first and then second value and without duplicates. The
        // search needs that order, and with it the index of a key is unique. Narrow widths yield
        // few keys: 1+1 has four at most.
        const std::vector<std::pair<uint16_t, uint16_t>> keys(keySet.begin(), keySet.end());
        os::ByteBufferOutputStream out(256);
        os::BitWriter writer(out);
        // Five leading bits put the first record off a byte boundary; the searches below are given
        // the same 5.
        writer.write(5, 0);
        for (const auto& [first, second] : keys) {
            writer.write(firstWidth, first);
            writer.write(secondWidth, second);
            writer.write(9, uint32_t(random() & 0x1FF));
        }
        // The zero bits at the end keep a 32-bit read that starts in the last record inside the
        // buffer.
        writer.write(32, 0);
        writer.flush();
        os::Vector<uint8_t> bytes;
        out.takeBytes(bytes);
        os::MemoryInputStream in(bytes.data(), uint32_t(bytes.size()));
        BitFieldReader fields(in);
        for (uint32_t a = 0; a <= std::min(maxOf(firstWidth), 40u); ++a) {
            // Some of these values do not fit the field and must count as absent, not be cut down
            // to it: 2 in a 1-bit field gives -1, not the index of 0. For width 0, the maximum
            // less one wraps and becomes 0xFFFF as a key, which is absent too.
            for (uint32_t b : {0u, 1u, 2u, maxOf(secondWidth) / 2, maxOf(secondWidth) - 1, maxOf(secondWidth)}) {
                const BitRecordKey2 key{uint16_t(a), uint16_t(b), firstWidth, secondWidth};
                const auto at = std::find(keys.begin(), keys.end(), std::make_pair(uint16_t(a), uint16_t(b)));
                const int64_t expected = at == keys.end() ? -1 : int64_t(at - keys.begin());
                EXPECT_EQ(findBitRecord(in, 0, 5, width, uint32_t(keys.size()), key), expected) << a << "," << b;
                EXPECT_EQ(findBitRecord(fields, bytes.size(), 0, 5, width, uint32_t(keys.size()), key), expected)
                    << a << "," << b;
            }
        }
        // The loop above asks for first values up to 40 only, which random 16-bit keys seldom hit,
        // so the keys that are present are asked for one by one.
        for (size_t i = 0; i < keys.size(); ++i) {
            const BitRecordKey2 key{keys[i].first, keys[i].second, firstWidth, secondWidth};
            EXPECT_EQ(findBitRecord(fields, bytes.size(), 0, 5, width, uint32_t(keys.size()), key), int64_t(i));
        }
    }
}

TEST(MapTypeIndexTest, BitRecordSearchBounds)
{
    // Records of 7 bits, key in the first 5, from bit 3 of byte 1.
    auto table = [](const std::vector<uint16_t>& keys) {
        // Room for two leading bytes, the packed records and four zero bytes behind them. Key 9
        // (bits 0 and 3) as the first record sets bits 11 and 14, so byte 1 becomes 0x48.
        std::vector<uint8_t> bytes(2 + (keys.size() * 7 + 3 + 7) / 8 + 4, 0);
        uint64_t bit = 8 + 3;
        for (uint16_t k : keys) {
            for (uint32_t i = 0; i < 7; ++i, ++bit) {
                if ((uint32_t(k) >> i) & 1)
                    bytes[bit / 8] |= uint8_t(1u << (bit % 8));
            }
        }
        return bytes;
    };
    struct Row {
        std::vector<uint16_t> keys;
        uint16_t key;
        int64_t index;
    };
    const Row rows[] = {
        {{}, 3, -1},
        {{9}, 9, 0},
        {{9}, 8, -1},
        {{9}, 10, -1},
        {{1, 4, 9, 13, 20, 31}, 1, 0},
        {{1, 4, 9, 13, 20, 31}, 31, 5},
        {{1, 4, 9, 13, 20, 31}, 13, 3},
        {{1, 4, 9, 13, 20, 31}, 0, -1},
        {{1, 4, 9, 13, 20, 31}, 10, -1},
        {{1, 4, 9, 13, 20, 31}, 21, -1},
    };
    for (const Row& row : rows) {
        const std::vector<uint8_t> bytes = table(row.keys);
        os::MemoryInputStream in(bytes.data(), uint32_t(bytes.size()));
        EXPECT_EQ(findBitRecord(in, 1, 3, 7, uint32_t(row.keys.size()), BitRecordKey1{row.key, 5}), row.index)
            << row.key;
    }
    // Two-field keys compare the second field on equal first fields: (kind 2, type) pairs.
    std::vector<uint8_t> pairs = table({2 | 0 << 2, 2 | 3 << 2, 3 | 1 << 2});
    os::MemoryInputStream in(pairs.data(), uint32_t(pairs.size()));
    EXPECT_EQ(findBitRecord(in, 1, 3, 7, 3, BitRecordKey2{2, 3, 2, 5}), 1);
    EXPECT_EQ(findBitRecord(in, 1, 3, 7, 3, BitRecordKey2{2, 1, 2, 5}), -1);
    // A count past the stream reads no record beyond it.
    EXPECT_EQ(findBitRecord(in, 1, 3, 7, 0xFFFFFFFF, BitRecordKey2{3, 1, 2, 5}), -1);
}

}

namespace {

// An index file's bytes behind a header whose type table, map count and name index are set.
struct NestedIndex {
    std::vector<uint8_t> bytes;
    AtlasIndexHeader header;
};

// The header is filled apart from the bytes, whose own first 128 stay zero, so an import has to
// work from the header it is given.
NestedIndex nestedIndex()
{
    // Type (0, 0x0200) in both nested maps, (3, 1) in map 1 only; lists after a 128-byte
    // header.
    os::ByteBufferOutputStream out(256);
    const std::vector<uint8_t> head(128, 0);
    out.write(head.data(), 128);
    MapTypeIndexBuilder builder(nullptr, nullptr);
    builder.beginMap(0);
    builder.addObject(pointObject(11, 100, 200, 0, 0x0200), {0, 0}, 31, 0);
    builder.addObject(pointObject(12, 101, 201, 0, 0x0200), {0, 0}, 31, 0);
    builder.endMap(out, 0);
    builder.beginMap(1);
    builder.addObject(pointObject(40, -5, -6, 0, 0x0200), {0, 0}, 31, 0);
    builder.addObject(pointObject(41, 7, 8, 3, 1), {0, 0}, 31, 0);
    builder.endMap(out, 1);
    const uint32_t typeTable = builder.finish(out, 2);
    NestedIndex nested;
    nested.bytes = bytesOf(out);
    auto set = [&](uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            nested.header.bytes[at + uint32_t(i)] = uint8_t(v >> (8 * i));
    };
    set(AtlasIndexHeader::typeTable, typeTable);
    set(AtlasIndexHeader::mapCount, 2);
    return nested;
}

// Nested map 0 becomes map 5 and nested map 1 becomes map 9 through the list {5, 9}. The shared
// type then has 1 + 2 + 1 = 4 objects in all.
TEST(MapTypeIndexTest, NestedListsAreWrittenIntoTheNewIndex)
{
    const NestedIndex nested = nestedIndex();
    os::ByteBufferOutputStream out(256);
    // With 64 bytes in front, a position carried over or computed without regard to the stream's
    // start would show up in the checks below.
    const std::vector<uint8_t> head(64, 0xEE);
    out.write(head.data(), 64);
    MapTypeIndexBuilder builder(nullptr, nullptr);
    builder.beginMap(0);
    builder.addObject(pointObject(1, 1, 1, 0, 0x0200), {0, 0}, 31, 0);
    builder.endMap(out, 0);
    builder.beginMap(0);
    builder.importNested(new maptest::MemorySource(nested.bytes), nested.header, {5, 9});
    // Has to come before finish: it writes the imported lists, whose new positions the group
    // tables then hold.
    builder.endNested(out);
    const uint32_t typeTable = builder.finish(out, 10);
    const std::vector<uint8_t> bytes = bytesOf(out);
    maptest::MemorySource source(bytes);
    MapTypeIndexReader reader(&source, typeTable, 10);
    EXPECT_EQ(reader.count(0, 0, 0x0200), 1u);
    EXPECT_EQ(reader.count(5, 0, 0x0200), 2u);
    EXPECT_EQ(reader.count(9, 0, 0x0200), 1u);
    EXPECT_EQ(reader.count(9, 3, 1), 1u);
    EXPECT_EQ(reader.count(MapTypeIndexReader::anyMap, 0, 0x0200), 4u);
    // Both imported lists of the shared type lie in the new index and hold the objects.
    os::MemoryInputStream lists(bytes.data(), uint32_t(bytes.size()));
    MapTypeIndexReader::TypeEntry type;
    ASSERT_TRUE(reader.findType(0, 0x0200, type));
    const struct {
        uint16_t map;
        std::vector<uint32_t> ids;
        std::vector<gfx::Point> points;
    } expected[] = {{5, {11, 12}, {{100, 200}, {101, 201}}}, {9, {40}, {{-5, -6}}}};
    for (const auto& e : expected) {
        MapTypeIndexReader::MapEntry item;
        ASSERT_TRUE(reader.findMap(type.tablePosition, e.map, item));
        // The list lies behind the leading bytes and before the group table, so it is a list in
        // the new file and not a reference into the nested one.
        EXPECT_GE(item.value, 64u);
        EXPECT_LT(item.value, type.tablePosition);
        os::BitReader bits(lists, item.value, 0);
        ASSERT_EQ(bits.read(24), e.ids.size());
        const uint32_t idBits = bits.read(5);
        for (uint32_t id : e.ids)
            EXPECT_EQ(bits.read(idBits), id);
        for (const gfx::Point& p : e.points) {
            EXPECT_EQ(int32_t(bits.read(32)), p.x);
            EXPECT_EQ(int32_t(bits.read(32)), p.y);
        }
    }
}

// The rows make no claim about how much is imported. What must hold is that the build ends without
// an exception and that no item carries a map index from outside the list.
TEST(MapTypeIndexTest, DamagedNestedIndexesImportWhatTheyHold)
{
    const NestedIndex sound = nestedIndex();
    struct Row {
        const char* name;
        // Bytes left of the nested index. table + 6 leaves the group count and 16 of the 20 width
        // bits; 140 lies inside the first object list, which runs from 128 to 148.
        size_t keep;
        // With {5} alone, nested map 1 has no new index, so none of its items may appear.
        std::vector<uint16_t> newMapIndex;
        uint32_t typeTable;
    };
    const uint32_t table = sound.header.u32(AtlasIndexHeader::typeTable);
    const Row rows[] = {
        {"map index outside the list", sound.bytes.size(), {5}, table},
        {"cut inside the type table", table + 6, {5, 9}, table},
        {"cut inside the lists", 140, {5, 9}, table},
        {"type table past the end", sound.bytes.size(), {5, 9}, 0xFFFFFF00u},
    };
    for (const Row& row : rows) {
        NestedIndex nested = sound;
        nested.bytes.resize(std::min(row.keep, nested.bytes.size()));
        for (int i = 0; i < 4; ++i)
            nested.header.bytes[AtlasIndexHeader::typeTable + uint32_t(i)] = uint8_t(row.typeTable >> (8 * i));
        os::ByteBufferOutputStream out(256);
        MapTypeIndexBuilder builder(nullptr, nullptr);
        builder.beginMap(0);
        builder.importNested(new maptest::MemorySource(nested.bytes), nested.header, row.newMapIndex);
        builder.endNested(out);
        builder.finish(out, 10);
        for (const TypeGroup& group : builder.groups()) {
            for (const TypeItem& item : group.items)
                EXPECT_TRUE(item.mapIndex == 5 || item.mapIndex == 9) << row.name;
        }
    }
}

}

namespace {

// A map's own type index by hand: the type pairs, the positions of the per-type tables
// and the tables, each part bit-packed from a 4-byte boundary.
struct OwnTypeIndex {
    uint32_t pairs = 0;
    uint32_t positions = 0;
    uint32_t base = 0;
    std::vector<uint8_t> bytes;
};

struct OwnTypeSpec {
    uint32_t kind;
    uint16_t type;
    uint32_t itemKind;
    uint32_t count;
};

// Writes a padding byte, then the tables, their positions and the pairs. The last two parameters
// make damaged indexes: announced replaces the real number of pairs unless it is 0, and
// positionShift moves the stored table offsets. Offsets have 8 bits, so the shift plus the largest
// offset must stay below 256.
OwnTypeIndex ownTypeIndex(const std::vector<OwnTypeSpec>& types, uint32_t kindBits = 2, uint32_t announced = 0,
    uint32_t positionShift = 0)
{
    os::ByteBufferOutputStream out(256);
    auto align = [&out] {
        while (out.position() % 4 != 0)
            out.writeByte(0);
    };
    OwnTypeIndex index;
    out.writeByte(0xAB);
    align();
    // The tables: item kind, then a count of 10 bits (kind 0) or 12 bits (kind 1).
    index.base = uint32_t(out.position());
    std::vector<uint32_t> offsets;
    for (const OwnTypeSpec& t : types) {
        // A table takes at most 14 bits, so with this alignment the tables lie 4 bytes apart.
        align();
        offsets.push_back(uint32_t(out.position()) - index.base + positionShift);
        os::BitWriter bits(out);
        bits.write(2, t.itemKind);
        if (t.itemKind < 2)
            bits.write(t.itemKind == 0 ? 10 : 12, t.count);
        bits.flush();
    }
    align();
    index.positions = uint32_t(out.position());
    {
        os::BitWriter bits(out);
        // The widths that the other parts rely on: 8 for the offsets below, 10 and 12 for the
        // counts of item kinds 0 and 1 above. A change here has to be made there too.
        bits.write(5, 8);
        bits.write(5, 10);
        bits.write(5, 0);
        bits.write(5, 12);
        for (uint32_t o : offsets)
            bits.write(8, o);
        bits.flush();
    }
    align();
    index.pairs = uint32_t(out.position());
    {
        os::BitWriter bits(out);
        bits.write(32, 0);
        bits.write(15, 0);
        bits.write(5, kindBits);
        bits.write(5, 16);
        // The count is as wide as one pair. With kinds of 2 bits that is 18 bits, which still
        // holds the 200,000 used in the damage test.
        bits.write(kindBits + 16, announced ? announced : uint32_t(types.size()));
        for (const OwnTypeSpec& t : types) {
            bits.write(kindBits, t.kind);
            bits.write(16, t.type);
        }
        bits.flush();
    }
    index.bytes = bytesOf(out);
    return index;
}

// Notes the map indexes handed over whole, next to the record batches that the base class notes.
class MapIndexSink : public BatchSink {
public:
    void addMapIndex(os::StreamSource&, uint32_t position, uint16_t mapIndex) override
    {
        added.push_back({position, mapIndex});
    }
    std::vector<std::pair<uint32_t, uint16_t>> added;
};

}

// A map that brings its own type index is not listed again: the groups refer to the map's own
// tables. The three types cover the item kinds 0, 1 and 2, and the count 4000 needs the 12 bits of
// kind 1, as 10 bits end at 1023.
TEST(MapTypeIndexTest, OwnTypeIndexesOfMapsBecomeTypeReferences)
{
    const std::vector<OwnTypeSpec> types = {{0, 0x200, 0, 300}, {2, 0x45, 1, 4000}, {1, 7, 2, 0}};
    const OwnTypeIndex own = ownTypeIndex(types);
    maptest::MemorySource source(own.bytes);
    MapIndexSink a;
    MapIndexSink b;
    b.error = 17;
    MapTypeIndexBuilder builder(&a, &b);
    os::ByteBufferOutputStream out(256);
    // The map's bytes go to the start of the output, so positions inside the map are also
    // positions in the atlas.
    out.write(own.bytes.data(), uint32_t(own.bytes.size()));
    builder.beginMap(6);
    // Through the collector, as a map that carries its own index hands it over.
    IndexNameCollector& collector = builder;
    collector.addNameIndex(source, own.positions, own.pairs, own.base, 4444, 1033);
    collector.addTypeCount(1033, 0, 0x300, 25, 1, 0);
    builder.endMap(out, 6);
    EXPECT_EQ(a.added, (std::vector<std::pair<uint32_t, uint16_t>>{{4444, 6}}));
    EXPECT_EQ(b.added, a.added);
    // The names went over as the map's own index, so no record batch follows.
    EXPECT_TRUE(a.batches.empty());
    EXPECT_EQ(builder.errorCode(), 17);

    const uint32_t typeTable = builder.finish(out, 7);
    const std::vector<uint8_t> bytes = bytesOf(out);
    maptest::MemorySource written(bytes);
    MapTypeIndexReader reader(&written, typeTable, 7);
    uint32_t offset = 0;
    for (const OwnTypeSpec& t : types) {
        SCOPED_TRACE(t.type);
        MapTypeIndexReader::TypeEntry entry;
        ASSERT_TRUE(reader.findType(t.kind, t.type, entry));
        MapTypeIndexReader::MapEntry item;
        ASSERT_TRUE(reader.findMap(entry.tablePosition, 6, item));
        EXPECT_EQ(item.count, t.count);
        EXPECT_EQ(item.itemKind, t.itemKind);
        // References into the map's own tables keep their position there.
        if (t.itemKind != 2) {
            // The base is 4, so the first two types must point to 4 and 8.
            EXPECT_EQ(item.value, own.base + offset);
        }
        // The step is the distance between two tables in ownTypeIndex.
        offset += 4;
    }
    EXPECT_EQ(reader.count(6, 0, 0x300), 25u);
    EXPECT_EQ(reader.count(MapTypeIndexReader::anyMap, 2, 0x45), 4000u);
}

// The types are listed in the order of their groups, so the result shows which pairs were taken
// before the import stopped. A count of 200,000 does no harm to the two real pairs, while table
// offsets shifted past the end leave nothing to import.
TEST(MapTypeIndexTest, DamagedOwnTypeIndexesGiveWhatTheyHold)
{
    const std::vector<OwnTypeSpec> types = {{0, 1, 0, 5}, {0, 2, 0, 6}};
    struct Row {
        const char* name;
        OwnTypeIndex index;
        // Bytes taken off the end. The pairs part has 47 + 10 + 18 bits of head and 18 bits for a
        // pair, 111 in all; without the last two bytes 96 remain, so the first pair ends in time
        // at bit 93 and the second does not.
        uint32_t cut;
        std::vector<uint16_t> imported;
    };
    const Row rows[] = {
        {"sound", ownTypeIndex(types), 0, {1, 2}},
        {"kinds of 5 bits", ownTypeIndex(types, 5), 0, {}},
        {"a count past the pairs", ownTypeIndex(types, 2, 200000), 0, {1, 2}},
        {"tables past the end", ownTypeIndex(types, 2, 0, 200), 0, {}},
        {"pairs cut short", ownTypeIndex(types), 2, {1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> bytes = row.index.bytes;
        bytes.resize(bytes.size() - row.cut);
        maptest::MemorySource source(bytes);
        MapTypeIndexBuilder builder(nullptr, nullptr);
        builder.beginMap(1);
        builder.importMapTypeIndex(source, row.index.positions, row.index.pairs, row.index.base, 0, 1);
        std::vector<uint16_t> imported;
        for (const TypeGroup& g : builder.groups())
            imported.push_back(g.type);
        EXPECT_EQ(imported, row.imported);
    }
    // Heads past the end import nothing.
    maptest::MemorySource tiny(std::vector<uint8_t>(6, 0xFF));
    MapTypeIndexBuilder builder(nullptr, nullptr);
    // The pairs start at byte 4 of 6, so their head alone runs past the end.
    builder.importMapTypeIndex(tiny, 0, 4, 0, 0, 1);
    EXPECT_TRUE(builder.groups().empty());
}

// Coordinates are taken from the rectangle's left top corner and lose 31 - 26 = 5 bits: the point
// becomes (3, 9) and the area's far corner (18, 18). The id base 1000 makes position 4000 of id
// 5000. The name also adds its object to the type's group for map 2.
TEST(MapTypeIndexTest, CollectedNamesArePlacedInTheMapsPrecision)
{
    BatchSink sink;
    MapTypeIndexBuilder builder(&sink, nullptr);
    builder.beginMap(2);
    IndexNameRecord record = pointObject(5000, 1100, 2300, 1, 0x10, u"Main Street");
    record.area = {1000, 2000, 1600, 2600};
    IndexNameCollector& collector = builder;
    collector.addName(record, gfx::Rect{1000, 2000, 9000, 9000}, 26, 1000);
    ASSERT_EQ(builder.pendingNames().size(), 1u);
    const TypeIndexNameRecord& name = builder.pendingNames().front();
    EXPECT_EQ(name.position, 4000u);
    EXPECT_EQ(name.point, (gfx::Point{100 >> 5, 300 >> 5}));
    EXPECT_EQ(name.area, (gfx::Rect{0, 0, 600 >> 5, 600 >> 5}));
    EXPECT_EQ(name.mapIndex, 2u);
    EXPECT_EQ(name.name, u"main street");
    ASSERT_EQ(builder.groups().size(), 1u);
    EXPECT_EQ(builder.groups()[0].items[0].mapIndex, 2u);
}

// The letters of the names handed over, as the nested-atlas section takes them for the
// atlas's own maps: distinct code units, and the first three units of each word.
TEST(MapTypeIndexTest, HandedOverNamesGiveTheirLettersAndWordTriples)
{
    // Names are put in lower case before their letters are taken, and the letters and triples come
    // out sorted without duplicates. Space and hyphen end a word but count as letters themselves.
    os::ByteBufferOutputStream out(64);
    MapTypeIndexBuilder builder(nullptr, nullptr);
    builder.beginMap(0);
    builder.addObject(pointObject(1, 0, 0, 0, 7, u"Old Mill-Lane"), {0, 0}, 31, 0);
    builder.addObject(pointObject(2, 0, 0, 0, 7, u"Oak"), {0, 0}, 31, 0);
    // Too short for a name record: no letters.
    builder.addObject(pointObject(3, 0, 0, 0, 7, u"Qx"), {0, 0}, 31, 0);
    EXPECT_TRUE(builder.nameLetters().empty()) << "counted before the names are handed over";
    // The letters are gathered at the hand-over, even though this builder has no sinks.
    builder.endMap(out, 0);
    builder.flushNames();
    EXPECT_EQ(builder.nameLetters(), (std::vector<uint16_t>{' ', '-', 'a', 'd', 'e', 'i', 'k', 'l', 'm', 'n', 'o'}));
    // "old" and "oak" start words; "mil" and "lan" follow separators.
    EXPECT_EQ(builder.nameTriples(),
        (std::vector<LetterTriple>{{'l', 'a', 'n'}, {'m', 'i', 'l'}, {'o', 'a', 'k'}, {'o', 'l', 'd'}}));
}
