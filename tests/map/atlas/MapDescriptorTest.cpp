/*
 * Checks how the indexer sees single map files: header reading, the order of map lists, keys that
 * match equal maps, the state and checksum of a file, the name table, folder listing and the
 * conflict report. Headers are made by hand: a test fills HeaderFields, descriptorWith packs them
 * into a descriptor's raw header bytes, and the methods under test decode them from there. Tests
 * that need real files create them through DescriptorFolder, which gives device paths for the code
 * under test and native paths for system calls. The tests share no state, so their order does not
 * matter.
 */
#include "AtlasFixture.h"
#include "map/atlas/indexer/CreateAtlasException.h"
#include "map/atlas/indexer/FolderFileLister.h"
#include "map/atlas/indexer/MapConflictReport.h"
#include "map/atlas/indexer/MapDescriptor.h"
#include "map/atlas/indexer/IndexNameTable.h"
#include "os/io/BitReader.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/MemoryInputStream.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

namespace {

// Tests fill this by position, so the member order is part of its use: {ownMagic, 16, 0, 11, 10}
// sets magic, version, stamp, minY and maxY. A member put in the middle shifts the later values,
// often without a compile error. The defaults form a header that readHeader accepts.
struct HeaderFields {
    uint32_t magic = MapDescriptor::ownMagic;
    uint32_t version = 16;
    uint32_t stamp = 0;
    int32_t minY = 0, maxY = 10;
    uint16_t mapNumber = 0;
    uint16_t year = 2020;
    uint8_t month = 1, day = 2;
    bool routable = false;
    uint32_t layered = 0;
};

// Numbers go in low byte first: year 2020 (0x07E4) becomes 0xE4 at 40 and 0x07 at 41. Header bytes
// that no field covers keep what the constructor left in them.
MapDescriptor descriptorWith(const HeaderFields& f, const char16_t* path = u"a.qm2", uint32_t offset = 0)
{
    MapDescriptor d(path, offset);
    auto put32 = [&](uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            d.header[at + i] = uint8_t(v >> (8 * i));
    };
    put32(0, f.magic);
    put32(4, f.version);
    put32(12, f.stamp);
    put32(24, uint32_t(f.minY));
    put32(32, uint32_t(f.maxY));
    d.header[38] = uint8_t(f.mapNumber);
    d.header[39] = uint8_t(f.mapNumber >> 8);
    d.header[40] = uint8_t(f.year);
    d.header[41] = uint8_t(f.year >> 8);
    d.header[42] = f.month;
    d.header[43] = f.day;
    // Bit 21 of this word is bit 5 of byte 70. The whole word is written, so the other flags in it
    // become zero.
    put32(68, f.routable ? 1u << 21 : 0);
    put32(92, f.layered);
    return d;
}

// Files under a temporary device root: written natively, named by device paths.
class DescriptorFolder {
public:
    DescriptorFolder()
        : m_folder("descriptors")
    {
    }
    os::String file(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        m_folder.writeFile(name, bytes);
        return m_folder.devicePath(name);
    }
    std::string native(const std::string& name) const { return m_folder.nativePath(name); }
    os::String device(const std::string& name) const { return m_folder.devicePath(name); }

private:
    atlastest::AtlasFolder m_folder;
};

// Bounds are compared as signed numbers and may be equal: -3 to -3 passes, while 11 over 10 is
// refused.
TEST(MapDescriptorTest, ReadHeaderTakesOwnMapsAndGlobePicturesWithOrderedBounds)
{
    struct Case {
        const char* name;
        HeaderFields fields;
        // Bytes the stream offers. The pair 208 and 207 pins the exact length that a header needs.
        uint32_t size;
        bool accepted;
    } cases[] = {
        {"own map", {}, 208, true},
        {"globe picture", {MapDescriptor::globeMagic}, 208, true},
        {"routing data magic", {0x4D545154}, 208, false},
        {"min y above max y", {MapDescriptor::ownMagic, 16, 0, 11, 10}, 208, false},
        {"equal bounds", {MapDescriptor::ownMagic, 16, 0, -3, -3}, 208, true},
        {"207 bytes", {}, 207, false},
    };
    for (const Case& c : cases) {
        const MapDescriptor source = descriptorWith(c.fields);
        MapDescriptor d;
        os::MemoryInputStream stream(source.header, c.size);
        EXPECT_EQ(d.readHeader(stream), c.accepted) << c.name;
    }
}

// A routing map needs the own magic, the routable flag, a version of at least 17 and a zero
// layered value. Version 16 with the flag set is still an ordinary map, and so is version 19 with
// a layered value of 500.
TEST(MapDescriptorTest, RoutingMapsAndTheOrderOfMapLists)
{
    struct Kind {
        HeaderFields fields;
        bool routing;
    } kinds[] = {
        {{MapDescriptor::ownMagic, 17, 0, 0, 1, 0, 2020, 1, 1, true}, true},
        {{MapDescriptor::ownMagic, 16, 0, 0, 1, 0, 2020, 1, 1, true}, false},
        {{MapDescriptor::ownMagic, 18, 0, 0, 1, 0, 2020, 1, 1, true, 0}, true},
        {{MapDescriptor::ownMagic, 19, 0, 0, 1, 0, 2020, 1, 1, true, 500}, false},
        {{MapDescriptor::ownMagic, 17, 0, 0, 1, 0, 2020, 1, 1, false}, false},
        {{MapDescriptor::globeMagic, 17, 0, 0, 1, 0, 2020, 1, 1, true}, false},
    };
    for (const Kind& k : kinds)
        EXPECT_EQ(descriptorWith(k.fields).isRoutingMap(), k.routing) << k.fields.version;

    HeaderFields routable16{MapDescriptor::ownMagic, 16};
    routable16.routable = true;
    HeaderFields routable17 = routable16;
    routable17.version = 17;
    HeaderFields bigNumber = routable16;
    bigNumber.mapNumber = 9;
    HeaderFields plain{MapDescriptor::ownMagic, 16};
    HeaderFields globe{MapDescriptor::globeMagic, 1};
    // The paths work against the expected order wherever another rule has to win: d.qm2 with map
    // number 9 must pass c.qm2 with number 0, so larger numbers lead, and z.qtx must pass a.qm2
    // because it is a globe picture.
    std::vector<MapDescriptor> list = {
        descriptorWith(plain, u"b.qm2"),
        descriptorWith(routable17, u"a.qm2"),
        descriptorWith(globe, u"z.qtx"),
        descriptorWith(plain, u"a.qm2", 5),
        descriptorWith(routable16, u"c.qm2"),
        descriptorWith(plain, u"a.qm2", 2),
        descriptorWith(bigNumber, u"d.qm2"),
    };
    // std::sort does not keep the order of equal elements. No two descriptors here compare equal,
    // so the result is unique.
    std::sort(list.begin(), list.end(), &MapDescriptor::precedes);
    std::vector<std::string> order;
    for (const MapDescriptor& d : list)
        order.push_back(utf8(d.path) + "@" + std::to_string(d.offset));
    // Routable first: the version-16 maps (not routing maps) by map number, then the
    // version-17 one; then the globe picture before the own maps by path and offset.
    EXPECT_EQ(order, (std::vector<std::string>{"d.qm2@0", "c.qm2@0", "a.qm2@0", "z.qtx@0", "a.qm2@2", "a.qm2@5",
                         "b.qm2@0"}));
}

// With both stamps 0 the names decide, without regard to case, and the differing years 2020 and
// 2021 are ignored. With both stamps 7 the dates decide even though the names are equal, so month
// 1 sorts before month 2.
TEST(MapKeyTest, StampsDecideUnlessOneIsUnknown)
{
    HeaderFields a;
    a.stamp = 0;
    a.year = 2020;
    HeaderFields b = a;
    b.year = 2021;
    const MapKey k1(descriptorWith(a, u"Maps/Europe.QM2")), k2(descriptorWith(b, u"maps/europe.qm2"));
    EXPECT_TRUE(MapKey::equals(k1, k2));
    EXPECT_EQ(MapKey::compare(k1, k2), 0);
    HeaderFields c = a;
    c.stamp = 7;
    HeaderFields d = c;
    d.month = 2;
    const MapKey k3(descriptorWith(c, u"x")), k4(descriptorWith(d, u"x"));
    EXPECT_FALSE(MapKey::equals(k3, k4));
    EXPECT_EQ(MapKey::compare(k3, k4), -1);
    EXPECT_EQ(MapKey::compare(k4, k3), 1);
    // One unknown stamp: by name.
    EXPECT_EQ(MapKey::compare(k1, k3), utf8(k1.name) < "x" ? -1 : 1);
    // The path plays no part in sameData; a different month is enough to make it fail.
    EXPECT_TRUE(descriptorWith(c).sameData(descriptorWith(c, u"other")));
    EXPECT_FALSE(descriptorWith(c).sameData(descriptorWith(d)));
    const MapKey fresh;
    EXPECT_EQ(fresh.index, 0xFFFFFFFFu);
}

// The state is 1 for an unchanged file, 0 when only the time differs by more than the tolerance,
// and -1 when the size or the value differs. Two seconds either way still count as the same time;
// three do not.
TEST(MapDescriptorTest, IndexedFileStateComparesSizeValueAndTime)
{
    DescriptorFolder dir;
    const os::String path = dir.file("m.qm2", std::vector<uint8_t>(100, 1));
    const time_t when = 1700000000;
    utimbuf times{when, when};
    // The time is set after the file is written, since writing would replace it with the current
    // time.
    ASSERT_EQ(utime(dir.native("m.qm2").c_str(), &times), 0);
    struct Case {
        const char* name;
        uint32_t size, word, value;
        int32_t offsetSeconds;
        int32_t state;
    } cases[] = {
        {"same", 100, 5, 5, 0, 1},
        {"2 seconds later", 100, 5, 5, 2, 1},
        {"2 seconds earlier", 100, 5, 5, -2, 1},
        {"3 seconds", 100, 5, 5, 3, 0},
        {"size", 101, 5, 5, 0, -1},
        {"value", 100, 5, 6, 0, -1},
    };
    for (const Case& c : cases) {
        uint8_t entry[32] = {};
        auto put32 = [&](uint32_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                entry[at + i] = uint8_t(v >> (8 * i));
        };
        put32(4, c.word);
        put32(8, c.size);
        const time_t stored = when + c.offsetSeconds;
        std::tm t{};
        gmtime_r(&stored, &t);
        // The entry stores UTC with a full year, low byte first, and months from 1. For
        // 1700000000, which is 2023-11-14 22:13:20, tm_year 123 gives 2023 (0xE7, 0x07) and tm_mon
        // 10 gives 11.
        entry[20] = uint8_t(t.tm_year + 1900);
        entry[21] = uint8_t((t.tm_year + 1900) >> 8);
        entry[22] = uint8_t(t.tm_mon + 1);
        entry[23] = uint8_t(t.tm_mday);
        entry[24] = uint8_t(t.tm_hour);
        entry[25] = uint8_t(t.tm_min);
        entry[26] = uint8_t(t.tm_sec);
        EXPECT_EQ(indexedFileState(entry, path, c.value), c.state) << c.name;
    }
}

// The sum is the negated total of the little-endian 32-bit words, modulo 2^32. Word 1 gives
// 0xFFFFFFFF; two words of 0xFFFFFFFF add up to -2 and give 2; the six bytes add up to 0x04030806
// and give 0xFBFCF7FA.
TEST(MapDescriptorTest, FileWordChecksumPadsThePartWord)
{
    DescriptorFolder dir;
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t sum;
    } cases[] = {
        {{}, 0},
        {{1, 0, 0, 0}, 0xFFFFFFFF},
        // Six bytes: two words, the second holding bytes 4 and 5 and two zero bytes.
        {{1, 2, 3, 4, 5, 6}, 0u - (0x04030201u + 0x0605u)},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        const os::String path = dir.file("f" + std::to_string(n++), c.bytes);
        // A start value other than zero shows that the function sets the result and does not add
        // to it.
        uint32_t sum = 12345;
        ASSERT_TRUE(fileWordChecksum(path, sum));
        EXPECT_EQ(sum, c.sum) << c.bytes.size();
    }
    uint32_t sum = 0;
    EXPECT_FALSE(fileWordChecksum(dir.device("missing"), sum));
}

// Ids are character offsets in the order in which names were first added, terminators included:
// "bab" takes 0 to 3, "a" starts at 4 and "c" at 6. Adding "bab" again creates no second entry.
TEST(IndexNameTableTest, WritesNamesAsDictionaryIndexesWithRunningOffsets)
{
    IndexNameTable pool;
    pool.add(u"bab");
    pool.add(u"a");
    EXPECT_EQ(pool.add(u"bab"), os::String(u"bab"));
    pool.add(u"c");
    EXPECT_EQ(pool.count(), 3u);
    // Ids exist only after writeNames; until then even a name in the pool gives the all-ones
    // value, as an unknown name does.
    EXPECT_EQ(pool.nameIdOf(u"a"), 0xFFFFFFFFu);
    os::ByteBufferOutputStream out(8);
    const uint8_t lead = 7;
    os::writeAll(out, &lead, 1);
    // The result is the byte position where the names begin, here 1 because of the lead byte.
    EXPECT_EQ(pool.writeNames(out), 1u);
    EXPECT_EQ(pool.nameIdOf(u"bab"), 0u);
    EXPECT_EQ(pool.nameIdOf(u"a"), 4u);
    EXPECT_EQ(pool.nameIdOf(u"c"), 6u);
    EXPECT_EQ(pool.nameIdOf(u"d"), 0xFFFFFFFFu);
    // Dictionary 0, a, b, c: 2-bit indexes.
    ASSERT_EQ(pool.dictionary().count(), 4u);
    os::Vector<uint8_t> bytes;
    out.takeBytes(bytes);
    os::MemoryInputStream in(bytes.data(), bytes.size());
    os::BitReader reader(in, 1, 0);
    std::u16string decoded;
    for (int i = 0; i < 8; ++i)
        decoded.push_back(char16_t(pool.dictionary().value(reader.read(2))));
    // The length is given because the text holds zero characters, at which a plain literal would
    // end.
    EXPECT_EQ(decoded, std::u16string(u"bab\0a\0c\0", 8));
}

TEST(FolderFileListerTest, ListsTheFolderOfAFileRecursively)
{
    DescriptorFolder dir;
    const os::String a = dir.file("a.qm2", {1});
    dir.file("sub/b.qm2", {1});
    dir.file("sub/c.txt", {1});
    const os::String top = dir.device("");
    // The device path of the empty name ends in a separator, which is dropped so that the text
    // equals what the lister reports.
    const os::Path topFolder(os::String(top.c_str(), top.length() - 1));
    for (const os::Path& from : {topFolder, os::Path(a)}) {
        FolderFileLister lister(from);
        os::Path folder;
        lister.folder(folder);
        EXPECT_EQ(utf8(folder.text()), utf8(topFolder.text()));
        os::Vector<os::Path> found;
        ASSERT_TRUE(lister.listFiles(u"*.qm2", found));
        std::vector<std::string> names;
        for (const os::Path& p : found)
            names.push_back(utf8(p.fileName()));
        // Sorted because the test does not rely on the order in which a folder is listed.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"a.qm2", "b.qm2"}));
    }
}

TEST(CreateAtlasExceptionTest, TooManyRoutingMapsCarriesThePath)
{
    try {
        throw TooManyRoutingMapsException(u"/maps/extra.qm2");
    } catch (const CreateAtlasException& e) {
        EXPECT_EQ(e.code(), 1);
        EXPECT_EQ(e.message(), os::String(u"/maps/extra.qm2"));
    }
}

MapConflicts conflictScene()
{
    MapConflicts scan;
    const char16_t* names[] = {u"Alpha", u"Beta", u"Gamma", u"Delta", u"Epsilon"};
    for (const char16_t* n : names) {
        MapScanEntry e;
        // The names are stored under 9, the same number the tests pass to reportMapConflicts.
        e.name.set(9, n);
        e.keyText = u"k";
        scan.entries.push_back(e);
    }
    scan.loaded.push_back(0);
    scan.loaded.push_back(1);
    return scan;
}

// A pair holds the index of a loaded map and then that of the map in conflict with it. Pairs with
// the same second map share one line, so {0, 2} and {1, 2} give "Gamma conflicted with Alpha,
// Beta".
TEST(MapConflictReportTest, ReportsLoadedConflictingAndDeletedMaps)
{
    os::String text, names;
    MapConflicts none = conflictScene();
    // Loaded maps alone are no reason for a report: the result is false and the text stays empty.
    EXPECT_FALSE(reportMapConflicts(none, 9, text, names));
    EXPECT_TRUE(text.isEmpty());

    MapConflicts scan = conflictScene();
    // Gamma conflicts with Alpha and Beta (one group), Delta with Alpha; Epsilon goes.
    scan.pairs.push_back({0, 2});
    scan.pairs.push_back({1, 2});
    scan.pairs.push_back({0, 3});
    scan.pairs.push_back({1, 4});
    // A group other than Gamma's puts Delta on a line of its own.
    scan.entries[3].group0 = 5;
    scan.toDelete.push_back(4);
    ASSERT_TRUE(reportMapConflicts(scan, 9, text, names));
    EXPECT_EQ(utf8(text), "The following maps were loaded: Alpha, Beta\n"
                          "Map conflicts was detected: Gamma conflicted with Alpha, Beta\n"
                          "Delta conflicted with Alpha\n"
                          "Following maps will be deleted: Epsilon\n");
    EXPECT_EQ(utf8(names), "Gamma, Delta");

    // A map marked for deletion appears in the deletion line only. The report is still made, but
    // the conflict line is left out and the list of names stays empty.
    MapConflicts deletedOnly = conflictScene();
    deletedOnly.pairs.push_back({0, 4});
    deletedOnly.toDelete.push_back(4);
    os::String text2, names2;
    ASSERT_TRUE(reportMapConflicts(deletedOnly, 9, text2, names2));
    EXPECT_EQ(utf8(text2), "The following maps were loaded: Alpha, Beta\nFollowing maps will be deleted: Epsilon\n");
    EXPECT_TRUE(names2.isEmpty());
}

}
