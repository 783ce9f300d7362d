/*
 * Two tests of what an atlas build shares. The first writes fake map files, runs createAtlas over
 * their folder twice with a factory that records the scratch buffer handed to it, and compares the
 * recorded pointers and the state of the memory. The second writes a name index into a file,
 * points a nested atlas record at it, lets writeNestedAtlasSection merge its letters with the
 * atlas's own, and decodes the tail of the section. Registered formats, fake map contents and the
 * index opener outlive a test, so the tests clear or restore the last two.
 */
#include "IndexFixtureWriter.h"
#include "map/MapFolderScan.h"
#include "map/MapFormatRegistry.h"
#include "map/atlas/AtlasFormats.h"
#include "map/atlas/AtlasIndexHeader.h"
#include "map/atlas/FakeMap.h"
#include "map/atlas/indexer/CreateAtlas.h"
#include "map/atlas/indexer/IndexScratchBuffer.h"
#include "map/atlas/indexer/NestedAtlas.h"
#include "os/TempDeviceRoot.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/sys/Progress.h"
#include "search/AddressIndexBuilders.h"
#include "search/IndexBuilder.h"
#include "search/SearchIndexReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace buildsharing {

// The initialiser runs during static initialisation, so both callbacks are handed over before a
// test body starts. The test asserts the flag, which also keeps the constant in use.
const bool formatsForSharing = [] {
    MapFormatRegistry::addRegistrationCallback(&registerAtlasFormats);
    MapFormatRegistry::addRegistrationCallback(&registerFakeMapFormat);
    return true;
}();

// Parent folders are made first because an ofstream does not create them. Binary mode keeps the
// platform from translating newline bytes inside the map data.
void writeNativeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

FakeMapContent::AddressEntry addressEntry(uint32_t id, uint32_t parent, const char16_t* name, uint32_t position,
    gfx::Rect area, uint8_t kind)
{
    return FakeMapContent::AddressEntry::make(id, parent, name, position, area, kind);
}

// Real builders; every builder made for the build is recorded with the work space it got,
// and each first sight of a work space checks that it is zeroed, then dirties it.
class RecordingBuilders : public AddressIndexBuilderFactory {
public:
    AddressIndexBuilder* create(uint32_t fileCount) override { return m_real.create(fileCount); }
    AddressIndexBuilder* createWithScratch(uint32_t fileCount, IndexScratchBuffer* scratch) override
    {
        // A buffer counts as new when its address is not yet in the list, so the check must come
        // before the push below. Filling it with ones afterwards means that a later build given
        // the same memory without clearing would be caught.
        if (scratch && std::find(given.begin(), given.end(), scratch) == given.end()) {
            zeroedWhenMet.push_back(std::all_of(scratch->words(), scratch->words() + scratch->size(),
                [](uint32_t w) { return w == 0; }));
            std::fill(scratch->words(), scratch->words() + scratch->size(), 0xFFFFFFFFu);
        }
        // A null buffer is recorded too, so a builder made without one shows up as a difference in
        // the test.
        given.push_back(scratch);
        // The real builder is made without the buffer, so it never works on the words just
        // dirtied.
        return m_real.create(fileCount);
    }

    std::vector<IndexScratchBuffer*> given;
    std::vector<bool> zeroedWhenMet;

private:
    SearchAddressIndexFactory m_real;
};

// The letter list and the triples (as letter indexes) that end a nested-atlas section.
struct SectionLetters {
    // Character codes in the order stored; the triples below hold positions in this list, not
    // characters.
    std::vector<uint16_t> letters;
    std::vector<std::array<uint32_t, 3>> triples;
};

// Walks the tail in stored order: a little-endian letter count, two bytes for each letter, a
// triple count, then the triples packed as bit fields. Reads go through at(), so a section that
// ends early throws and fails the test instead of reading past the vector.
SectionLetters lettersAtEnd(const std::vector<uint8_t>& section, size_t lettersAt)
{
    SectionLetters out;
    size_t at = lettersAt;
    auto u32 = [&] {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(section.at(at++)) << (8 * i);
        return v;
    };
    const uint32_t count = u32();
    for (uint32_t i = 0; i < count; ++i) {
        out.letters.push_back(uint16_t(section.at(at) | section.at(at + 1) << 8));
        at += 2;
    }
    const uint32_t triples = u32();
    // The width is the smallest that can hold the letter count itself, not the largest index. Ten
    // letters take 4 bits, and eight letters also take 4 although their indexes stop at 7.
    uint32_t bits = 0;
    while ((count >> bits) != 0)
        ++bits;
    // Packed triples start on the byte boundary after the count, and from there the position is
    // kept in bits. With 4-bit indexes a triple takes 12 bits, so the second one starts in the
    // middle of a byte.
    uint64_t bit = uint64_t(at) * 8;
    auto read = [&] {
        uint32_t v = 0;
        for (uint32_t b = 0; b < bits; ++b, ++bit)
            v |= uint32_t((section.at(size_t(bit / 8)) >> (bit % 8)) & 1) << b;
        return v;
    };
    // The three reads advance one shared bit position. A braced list evaluates its items from left
    // to right, which keeps the indexes in stored order.
    for (uint32_t t = 0; t < triples; ++t)
        out.triples.push_back({read(), read(), read()});
    return out;
}

}

using namespace buildsharing;

TEST(IndexScratchBufferTest, OneZeroedBufferIsSharedByEveryBuilderOfABuild)
{
    ASSERT_TRUE(formatsForSharing);
    const IndexScratchBuffer fresh;
    EXPECT_EQ(fresh.size(), 65536u);
    EXPECT_TRUE(std::all_of(fresh.words(), fresh.words() + fresh.size(), [](uint32_t w) { return w == 0; }));

    TempDeviceRoot root;
    FakeMapContent content;
    // The four entries form a chain through their parent ids: 4 lies under 3, 3 under 2 and 2
    // under 1, one entry in each level's list.
    content.addressItems[0].push_back(addressEntry(1, 0, u"Land", 0, {0, 0, 100, 100}, 0));
    content.addressItems[1].push_back(addressEntry(2, 1, u"North", 0, {10, 10, 20, 20}, 20));
    content.addressItems[2].push_back(addressEntry(3, 2, u"District", 0, {10, 10, 20, 20}, 19));
    content.addressItems[3].push_back(addressEntry(4, 3, u"Town", 0x100, {30, 30, 40, 40}, 3));
    for (uint32_t k = 0; k < 2; ++k) {
        mapwriter::FakeMapScene scene;
        // Contents are registered by data stamp, so the two maps need different stamps even though
        // they share one content.
        scene.dataStamp = 0x5C00 + k;
        scene.minX2 = 0;
        scene.maxX2 = 200;
        scene.maxY2 = 200;
        scene.languages = {1033};
        FakeMap::setContent(scene.dataStamp, content);
        writeNativeFile(root.native("shared/m" + std::to_string(k) + ".qm2"), mapwriter::buildFakeMap(scene));
    }
    RecordingBuilders builders;
    // Two builds: each makes its own buffer, zeroed again, though the first was dirtied.
    for (int build = 0; build < 2; ++build) {
        // Emptying the list makes the second build's buffer count as new even if it lands at the
        // address of the first. The zero checks are kept, so they add up over both builds.
        builders.given.clear();
        MapFolderScan scan(os::Path(os::String(u"\\shared")));
        os::Progress progress(os::String(), os::String(), 0, 100);
        ASSERT_EQ(createAtlas(scan, progress, nullptr, true, &builders), 2) << build;
        ASSERT_FALSE(builders.given.empty()) << build;
        EXPECT_NE(builders.given.front(), nullptr) << build;
        EXPECT_TRUE(std::all_of(builders.given.begin(), builders.given.end(),
            [&](IndexScratchBuffer* s) { return s == builders.given.front(); }))
            << build;
    }
    // Exactly one entry for each build: a second buffer within a build would add a third, and a
    // dirty one would show as false.
    EXPECT_EQ(builders.zeroedWhenMet, (std::vector<bool>{true, true}));
    FakeMap::clearContents();
}

// The letters of a nested atlas's object name index join the atlas's own in the section:
// one sorted letter list and the sorted, distinct word-start triples as its indexes, for an
// index file and for an index in a container.
TEST(NestedAtlasSectionTest, NestedNameIndexLettersJoinTheAtlasOwn)
{
    TempDeviceRoot root;
    std::vector<SearchNameRecord> records(3);
    records[0].name = u"mill lane";
    records[1].name = u"oak";
    records[2].name = u"mi";
    os::ByteBufferOutputStream index(256);
    // The filler moves the index away from position 0, so a reader that ignored the stored
    // position would meet zeros.
    for (int i = 0; i < 128; ++i)
        index.writeByte(0);
    const uint32_t position = nameindex::write(index, records);
    os::Vector<uint8_t> written;
    index.takeBytes(written);
    const std::vector<uint8_t> indexBytes(written.begin(), written.end());

    // The opener is process-wide, so the previous one is kept before install and put back at the
    // end.
    const SearchIndex::Opener previous = SearchIndex::setOpener(nullptr);
    SearchIndexReader::install();
    for (const uint32_t headerSize : {0u, 24u}) {
        std::vector<uint8_t> file(headerSize, 0x5A);
        file.insert(file.end(), indexBytes.begin(), indexBytes.end());
        // A folder of its own per case: the block cache keeps what it read of a path.
        const std::string sub = "s" + std::to_string(headerSize);
        writeNativeFile(root.native("base/" + sub + "/Index.059.qti"), file);
        auto record = std::make_unique<NestedAtlas>();
        const std::string devicePath = "\\base\\" + sub + "\\Index.059.qti";
        record->indexPath = os::String(std::u16string(devicePath.begin(), devicePath.end()).c_str());
        record->headerSize = headerSize;
        // Both header fields are stored low byte first. The position counts from the end of the
        // container's leading bytes, and headerSize carries the rest.
        for (int i = 0; i < 4; ++i) {
            record->header.bytes[AtlasIndexHeader::nameIndex + i] = uint8_t(position >> (8 * i));
            record->header.bytes[AtlasIndexHeader::fileCount + i] = uint8_t(1 >> (8 * i));
        }
        std::vector<std::unique_ptr<NestedAtlas>> nested;
        nested.push_back(std::move(record));
        NestedSectionState state;
        state.baseFolder = os::Path(u"\\base");
        // The atlas's own names: "zoo".
        state.characters = {'z', 'o'};
        // Triples go in as characters and come out as indexes into the merged list: z, o, o
        // becomes 9, 8, 8.
        state.triples = {{'z', 'o', 'o'}};
        os::ByteBufferOutputStream out(64);
        writeNestedAtlasSection(state, nested, out);
        os::Vector<uint8_t> taken;
        out.takeBytes(taken);
        const std::vector<uint8_t> section(taken.begin(), taken.end());
        // Count, the relative path and its 0, header size, two u16 counts, four u32.
        const size_t lettersAt = 2 + (sub.size() + 1 + 13 + 1) + 4 + 2 + 2 + 16;
        // For "s0" the path takes 17 bytes and the letters begin at 43; for "s24" they begin at
        // 44.
        const SectionLetters got = lettersAtEnd(section, lettersAt);
        const std::vector<uint16_t> letters{' ', 'a', 'e', 'i', 'k', 'l', 'm', 'n', 'o', 'z'};
        EXPECT_EQ(got.letters, letters) << headerSize;
        auto at = [&](char16_t c) { return uint32_t(std::find(letters.begin(), letters.end(), c) - letters.begin()); };
        // The order follows the indexes: lan is 5, 1, 7 and comes before mil at 6, 3, 5. The name
        // "mi" is too short to give a triple.
        const std::vector<std::array<uint32_t, 3>> triples{
            {at('l'), at('a'), at('n')}, {at('m'), at('i'), at('l')}, {at('o'), at('a'), at('k')}, {at('z'), at('o'), at('o')}};
        EXPECT_EQ(got.triples, triples) << headerSize;
    }
    SearchIndex::setOpener(previous);
}
