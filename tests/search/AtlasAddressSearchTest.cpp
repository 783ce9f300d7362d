/*
 * Writes small maps into a temporary device folder, has createAtlas index them, opens the
 * resulting .qti file and compares its address searches with expectations worked out from the same
 * content. Searches go by level number: 0 for countries, 1 for regions, 2 for districts, 3 for
 * settlements and 5 for house numbers, and an item found at one level is passed in as the parent
 * of the next search. The items live in a shared AddressItemCache, so their pointers outlast the
 * search context that gave them but not a clear() of the cache. Before an atlas can be opened, the
 * formats must be registered, the index reader installed and a user of the item cache added.
 */
#include "IndexFixtureWriter.h"
#include "map/MapFolderScan.h"
#include "map/MapFormatRegistry.h"
#include "map/atlas/Atlas.h"
#include "map/atlas/AtlasAddressSearch.h"
#include "map/atlas/AtlasFormats.h"
#include "map/atlas/FakeMap.h"
#include "map/atlas/indexer/CreateAtlas.h"
#include "map/search/AddressItem.h"
#include "map/search/NameSearchContext.h"
#include "map/search/SearchResultList.h"
#include "os/TempDeviceRoot.h"
#include "os/io/CachedFile.h"
#include "os/io/FileBlockCache.h"
#include "os/io/Path.h"
#include "os/sys/Progress.h"
#include "search/AddressIndexBuilders.h"
#include "search/SearchIndexReader.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace atlasaddress {

// The lambda runs for its side effect while this file's globals are initialised, ahead of the test
// registrations further down, so openMap knows both formats by the time a test body starts. The
// stored true only gives the set-up code something to assert on.
const bool formatsForAddresses = [] {
    MapFormatRegistry::addRegistrationCallback(&registerAtlasFormats);
    MapFormatRegistry::addRegistrationCallback(&registerFakeMapFormat);
    return true;
}();

std::string utf8Of(const std::u16string& t) { return utf8(os::String(t.c_str(), uint32_t(t.size()))); }

std::u16string utf16Of(const std::string& t) { return text(wide(t)); }

// Case-folds the texts with ICU through the system interpreter, one per line; empty when
// python3-icu is missing.
std::vector<std::u16string> icuFolded(const TempDeviceRoot& root, const std::vector<std::u16string>& texts)
{
    const std::string in = root.native("fold-in.txt");
    const std::string out = root.native("fold-out.txt");
    {
        // The inner scope closes the stream, which flushes the texts to disk before the
        // interpreter opens the same file.
        std::ofstream file(in, std::ios::binary);
        for (const std::u16string& t : texts)
            file << utf8Of(t) << '\n';
    }
    // Every text is followed by a newline, so splitting on newlines leaves one empty piece at the
    // end, which [:-1] drops. The texts "" and "l" are written as an empty line and "l", split
    // into "", "l" and "", and come back as two lines, so an empty text keeps its place.
    const std::string command = "/usr/bin/python3 -c \"import icu,sys\n"
                                "src=open(sys.argv[1],encoding='utf-8').read().split('\\n')[:-1]\n"
                                "open(sys.argv[2],'w',encoding='utf-8').write(''.join(str(icu.UnicodeString(s).foldCase())+'\\n' for s in src))\" " +
        in + " " + out;
    // A failed run gives an empty vector; foldAll notices it because the size no longer equals the
    // number of texts sent.
    if (std::system(command.c_str()) != 0)
        return {};
    std::ifstream file(out, std::ios::binary);
    std::vector<std::u16string> folded;
    std::string line;
    // Lines are taken in file order, so folded[i] belongs to texts[i]. Callers pair them by index
    // alone.
    while (std::getline(file, line))
        folded.push_back(utf16Of(line));
    return folded;
}

// The parent is the id of the entry one level up, 0 for a country. For a settlement the position
// stands for its street data: it is the key under which house numbers are stored in
// FakeMapContent, and 0 means the settlement has none.
FakeMapContent::AddressEntry place(uint32_t id, uint32_t parent, const char16_t* name, uint32_t position,
    uint8_t kind, gfx::Rect area = {10, 10, 20, 20})
{
    return FakeMapContent::AddressEntry::make(id, parent, name, position, area, kind);
}

// A country, a region, a district and its settlements (kind 3) with their street data.
FakeMapContent country(const char16_t* name, const char16_t* region,
    const std::vector<std::pair<const char16_t*, uint32_t>>& settlements)
{
    // The index into addressItems is the search level. Ids 1, 2 and 3 always go to the country,
    // region and district, and settlements count up from 4, so Oakham in the first map is 4 and
    // Old Mill is 5. The scale test relies on this when it adds its own settlements with parent 3
    // and ids from 4.
    FakeMapContent c;
    c.addressItems[0].push_back(place(1, 0, name, 0, 0, {0, 0, 100, 100}));
    c.addressItems[1].push_back(place(2, 1, region, 0, 20));
    c.addressItems[2].push_back(place(3, 2, u"Centre", 0, 19));
    uint32_t id = 4;
    for (const auto& [settlement, streets] : settlements)
        c.addressItems[3].push_back(place(id++, 3, settlement, streets, 3, {30, 30, 40, 40}));
    return c;
}

std::u16string textOf(const os::String& s) { return text(s); }

// Three FakeMaps: one city in the first two (under a region named in two letter cases),
// Latin and Cyrillic names, house numbers below the shared city in both maps.
class AtlasAddressSearchTest : public ::testing::Test {
protected:
    // The order matters: the reader and the cache user come first, then the map files with their
    // contents, then the index built from them, and last the opening of that index. The ASSERT
    // lines stop the set-up at the first step that fails, before later steps use its result.
    void SetUp() override
    {
        ASSERT_TRUE(formatsForAddresses);
        SearchIndexReader::install();
        AddressItemCache::instance().addUser();
        std::filesystem::create_directories(m_root.native("addr"));
        m_contents.push_back(country(u"Land", u"North",
            {{u"Oakham", 0x100}, {u"Old Mill", 0}, {u"Millbrook", 0x140}, {u"Upper Oakley", 0x180}}));
        // The key 0x100 is the position given to Oakham above, which ties these three numbers to
        // that city. Old Mill has position 0 and so serves as the settlement without street data.
        m_contents[0].houseNumbers[0x100] = {u"1", u"12", u"2A"};
        // The same country and city as in the first map, with the region spelled in capitals: the
        // index has to fold case to see one hierarchy. Oakham has its own street position here,
        // 0x200, so its house numbers are split over two maps.
        m_contents.push_back(country(u"Land", u"NORTH", {{u"Oakham", 0x200}, {u"Ashby", 0x240}}));
        m_contents[1].houseNumbers[0x200] = {u"3", u"14"};
        m_contents.push_back(country(u"Россия", u"Московская область",
            {{u"Москва", 0x300}, {u"Мытищи", 0x340}, {u"Малая Вишера", 0x380}, {u"МОЖАЙСК", 0x3C0}}));
        // 0x44E is 1102, one off the default of 1103 that the scheme test expects for an item
        // without a known scheme, so a value read from the map can be told from the default.
        m_contents[2].addressSchemes[0] = 0x44E;
        for (uint32_t k = 0; k < m_contents.size(); ++k) {
            mapwriter::FakeMapScene f;
            // The stamp ties a map file to its content: the same number is written into the file
            // and used as the key for setContent. Each map therefore needs its own, here 0x5100 to
            // 0x5102.
            f.dataStamp = 0x5100 + k;
            // Maps are 300 wide and placed 400 apart, so they cover 0 to 300, 400 to 700 and 800
            // to 1100 and never overlap.
            f.minX2 = int32_t(k) * 400;
            f.minY2 = 0;
            f.maxX2 = f.minX2 + 300;
            f.maxY2 = 300;
            f.languages = {1033};
            FakeMap::setContent(f.dataStamp, m_contents[k]);
            writeNative("addr/m" + std::to_string(k) + ".qm2", mapwriter::buildFakeMap(f));
        }
        MapFolderScan scan(os::Path(os::String(u"\\addr")));
        os::Progress progress(os::String(), os::String(), 0, 100, nullptr);
        SearchAddressIndexFactory builders;
        ASSERT_EQ(createAtlas(scan, progress, nullptr, true, &builders), 3);
        // The test does not choose the name of the index file, so it is picked out by its
        // extension. The name is kept without its folder because it is needed both as a native
        // path and as a device path.
        for (const auto& e : std::filesystem::directory_iterator(m_root.native("addr")))
            if (e.path().extension() == ".qti")
                m_indexName = e.path().filename().string();
        ASSERT_FALSE(m_indexName.empty());
        reopen();
        ASSERT_TRUE(m_atlas);
    }

    // Closes the current map and opens the index file afresh. Also called after the file has been
    // patched on disk, so nothing read earlier may survive it.
    void reopen()
    {
        m_map.reset();
        const std::u16string device = u"\\addr\\" + std::u16string(m_indexName.begin(), m_indexName.end());
        const os::String path(device.c_str());
        // Drops the blocks cached for this path. Without it the newly opened map could be given
        // the bytes from before a patch.
        os::FileBlockCache::forgetFile(path);
        m_map.reset(MapFormatRegistry::openMap(new os::CachedFile(path), MapLocation(path, 0, nullptr), 0xFFFF, 0xFFFF));
        // Gives null both when opening failed and when the map is not an atlas, so callers assert
        // m_atlas before using it.
        m_atlas = dynamic_cast<Atlas*>(m_map.get());
    }

    // Overwrites a word of the index file.
    void patchIndexWord(uint64_t at, uint32_t value)
    {
        // Opening for both reading and writing keeps the existing contents; an output-only stream
        // would truncate the index to nothing before the four bytes are written.
        std::fstream file(m_root.native("addr/" + m_indexName), std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(std::streamoff(at));
        // The bytes go out lowest first whatever the host's byte order, matching indexWord:
        // 0x00010007 is stored as 07 00 01 00.
        const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
        file.write(reinterpret_cast<const char*>(bytes), 4);
    }

    uint32_t indexWord(uint64_t at)
    {
        std::ifstream file(m_root.native("addr/" + m_indexName), std::ios::binary);
        file.seekg(std::streamoff(at));
        // Starting from zeros makes a read beyond the end of the file give 0 instead of leftover
        // stack contents.
        uint8_t bytes[4] = {};
        file.read(reinterpret_cast<char*>(bytes), 4);
        return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    }

    // Looks for a settlement below Land and gives null unless exactly one item in one level
    // matches. The context is destroyed on return, but the item belongs to the item cache and
    // stays usable until that is cleared.
    AddressItem* findCity(const char16_t* typed)
    {
        AddressItem* land = onlyCountry(u"land");
        if (!land)
            return nullptr;
        SearchResultInfo info;
        std::unique_ptr<NameSearchContext> cities(
            m_atlas->searchAddress(0, CharPattern(os::String(typed)), info, land, 3, 3));
        return cities && cities->levelCount() == 1 && cities->resultsAt(0).items().size() == 1
            ? cities->resultsAt(0).items()[0]
            : nullptr;
    }

    // Counts the level 5 items below the city over all result levels, with an empty pattern so
    // that no number is filtered out. A search that gives no context counts as 0, which is what
    // the damaged-table cases with no houses expect.
    size_t houseCount(AddressItem& city)
    {
        SearchResultInfo info;
        std::unique_ptr<NameSearchContext> found(m_atlas->searchAddress(0, CharPattern(), info, &city, 5, 5));
        size_t n = 0;
        for (uint32_t i = 0; found && i < found->levelCount(); ++i)
            n += found->resultsAt(i).items().size();
        return n;
    }

    void TearDown() override
    {
        // The map goes first, while the contents and the cache user it was working with are still
        // there. Tests that have already reset it lose nothing, as a second reset does nothing.
        m_map.reset();
        FakeMap::clearContents();
        AddressItemCache::instance().releaseUser();
    }

    void writeNative(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream out(m_root.native(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // The names of every item a search found, in order.
    static std::vector<std::u16string> namesOf(const NameSearchContext* context)
    {
        // A null context gives an empty list, so tests can compare a search without a result to an
        // empty expectation without caring which form the emptiness took.
        std::vector<std::u16string> names;
        if (!context)
            return names;
        for (uint32_t i = 0; i < context->levelCount(); ++i)
            for (AddressItem* item : context->resultsAt(i).items())
                names.push_back(textOf(item->bestName()));
        return names;
    }

    // Folds every text with ICU in one run of the interpreter.
    void foldAll(const std::vector<std::u16string>& texts)
    {
        const std::vector<std::u16string> folded = icuFolded(m_root, texts);
        // A missing ICU module is reported here as a failure, not skipped, and the message names
        // the package to install.
        ASSERT_EQ(folded.size(), texts.size()) << "python3-icu";
        for (size_t i = 0; i < texts.size(); ++i)
            m_folded[texts[i]] = folded[i];
    }

    // Word-start prefix matches over the ICU-folded names, each distinct name once: those
    // matching at the start first, then the others, each group in code-unit order.
    std::vector<std::u16string> bruteForce(const std::vector<std::u16string>& names, const std::u16string& typed)
    {
        // Both the typed text and the names are looked up with operator[], which quietly adds an
        // empty string for an unknown key. An unfolded pattern would then match every name, so
        // foldAll must have been given all of these texts beforehand.
        const std::u16string pattern = m_folded[typed];
        // The sets remove duplicates and sort by code unit in one go. Typing "o" below Land puts
        // "oakham" and "old mill" in the first set, the second map's Oakham adding nothing, and
        // "upper oakley" in the other, which gives the order oakham, old mill, upper oakley.
        std::set<std::u16string> atStart;
        std::set<std::u16string> later;
        for (const std::u16string& original : names) {
            const std::u16string& name = m_folded[original];
            for (size_t at = 0; at < name.size(); ++at) {
                // Only position 0 and positions right after a space count as word starts, so "ham"
                // would not find "oakham".
                if (at > 0 && name[at - 1] != u' ')
                    continue;
                // compare stops at the end of the name, so a pattern longer than what is left
                // simply differs. An empty pattern equals the empty piece at position 0, which
                // places every name in the first group. The break lets the earliest matching word
                // decide the group.
                if (name.compare(at, pattern.size(), pattern) == 0) {
                    (at == 0 ? atStart : later).insert(name);
                    break;
                }
            }
        }
        std::vector<std::u16string> out(atStart.begin(), atStart.end());
        for (const std::u16string& name : later)
            if (!atStart.count(name))
                out.push_back(name);
        return out;
    }

    // Searches level 0 without a parent and gives null unless exactly one country matches. That
    // "l" succeeds at all depends on the Land of the first two maps being a single item.
    AddressItem* onlyCountry(const char16_t* name)
    {
        SearchResultInfo info;
        std::unique_ptr<NameSearchContext> top(
            m_atlas->searchAddress(0, CharPattern(os::String(name)), info, nullptr, 0, 0));
        if (!top || top->levelCount() != 1 || top->resultsAt(0).items().size() != 1)
            return nullptr;
        return top->resultsAt(0).items()[0];
    }

    // Declared before m_map and so destroyed after it: the folder with the index file outlives the
    // open map.
    TempDeviceRoot m_root;
    std::vector<FakeMapContent> m_contents;
    // Maps an original text to its ICU-folded form. Filled by foldAll and read by bruteForce and
    // the fragment checks.
    std::map<std::u16string, std::u16string> m_folded;
    std::string m_indexName;
    std::unique_ptr<Map> m_map;
    // The same object as m_map, seen as an Atlas and not owned. It dangles from the moment m_map
    // is reset until reopen assigns it again.
    Atlas* m_atlas = nullptr;
};

// Checks three things against the generated content: the countries found, the settlements below a
// country including their order, and the fragments and next letters reported with a keystroke.
TEST_F(AtlasAddressSearchTest, EveryLevelListsEachPlaceOnceAsABruteForceSearchWould)
{
    std::vector<std::u16string> countries;
    std::map<std::u16string, std::vector<std::u16string>> settlements;
    std::vector<std::u16string> texts;
    // Settlements are gathered under the country's original spelling, so both Land maps add to one
    // list and Oakham stands in it twice. The expected result still has it once, which is what
    // makes a duplicate in the search visible.
    for (const FakeMapContent& c : m_contents) {
        const std::u16string name = textOf(c.addressItems[0][0].record.name);
        countries.push_back(name);
        texts.push_back(name);
        for (const auto& e : c.addressItems[3]) {
            settlements[name].push_back(textOf(e.record.name));
            texts.push_back(textOf(e.record.name));
        }
    }
    // These are the typed texts of both loops below. One added there must be added here as well,
    // since bruteForce needs its folded form.
    for (const char16_t* typed : {u"", u"l", u"р", u"x", u"o", u"mi", u"OA", u"z", u"м", u"МЫ", u"ви"})
        texts.push_back(typed);
    foldAll(texts);
    for (const char16_t* typed : {u"", u"l", u"р", u"x"}) {
        SearchResultInfo info;
        std::unique_ptr<NameSearchContext> top(
            m_atlas->searchAddress(0, CharPattern(os::String(typed)), info, nullptr, 0, 0));
        std::vector<std::u16string> found = namesOf(top.get());
        // Both sides are sorted, so for countries only the set of names is checked. The
        // settlements further down are compared unsorted, order included.
        std::sort(found.begin(), found.end());
        std::vector<std::u16string> expected = bruteForce(countries, typed);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected) << utf8Of(typed);
    }
    // The rows cover an empty text, matches at the first and at a later word, capitals and no
    // match at all. "м" has all four Russian settlements starting with it, in code-unit order
    // малая вишера, можайск, москва, мытищи, while "ви" is found only in the second word of Малая
    // Вишера.
    const struct {
        const char16_t* country;
        const char16_t* typed;
    } cases[] = {
        {u"l", u""},
        {u"l", u"o"},
        {u"l", u"mi"},
        {u"l", u"OA"},
        {u"l", u"z"},
        {u"р", u"м"},
        {u"р", u"МЫ"},
        {u"р", u"ви"},
    };
    for (const auto& c : cases) {
        AddressItem* parent = onlyCountry(c.country);
        ASSERT_TRUE(parent) << utf8Of(c.country);
        SearchResultInfo info;
        std::unique_ptr<NameSearchContext> below(
            m_atlas->searchAddress(0, CharPattern(os::String(c.typed)), info, parent, 3, 3));
        // Names come back from the index folded, whereas the settlements are keyed by the original
        // spelling, so the found name is turned back into its key.
        const std::u16string countryName = textOf(parent->bestName()) == u"land" ? u"Land" : u"Россия";
        EXPECT_EQ(namesOf(below.get()), bruteForce(settlements[countryName], c.typed))
            << utf8Of(c.country) << " " << utf8Of(c.typed);
        if (below)
            for (uint32_t i = 0; i < below->levelCount(); ++i)
                for (AddressItem* item : below->resultsAt(i).items()) {
                    // The search goes from level 0 straight to level 3, and the parent of a result
                    // is the country that was passed in, not the district or region between them.
                    EXPECT_EQ(item->parent, parent);
                    EXPECT_EQ(item->level, 3);
                }
        // The keystroke's fragments and next letters are its rows' names': the part the
        // typed text matched at the first word start it matches, and the letter after it.
        if (below && *c.typed) {
            const std::u16string pattern = m_folded[c.typed];
            std::vector<std::u16string> rowNames;
            for (uint32_t i = 0; i < below->levelCount(); ++i)
                for (AddressItem* item : below->resultsAt(i).items())
                    rowNames.push_back(textOf(item->bestName()));
            // Folds the row names as well, since m_folded knows only the original spellings so
            // far. With no rows this is an empty round trip and both expected lists stay empty.
            foldAll(rowNames);
            std::vector<std::u16string> fragments;
            std::u16string next;
            for (const std::u16string& name : rowNames) {
                const std::u16string& folded = m_folded[name];
                // Offsets found in the folded text are used to cut the unfolded one, which only
                // works if folding kept the length. A letter such as "ß", which folds to "ss",
                // would shift everything after it.
                ASSERT_EQ(folded.size(), name.size()) << utf8Of(name);
                for (size_t at = 0; at < name.size(); ++at) {
                    if ((at > 0 && name[at - 1] != u' ') || folded.compare(at, pattern.size(), pattern) != 0)
                        continue;
                    // Every row adds its own fragment, repeated or not. For "OA" the rows "oakham"
                    // and "upper oakley" give the fragment "oa" twice and the next letter "k"
                    // twice.
                    fragments.push_back(name.substr(at, pattern.size()));
                    // A name that ends where the typed text ends has a fragment but no next
                    // letter, so the two lists can differ in length.
                    if (at + pattern.size() < name.size())
                        next.push_back(name[at + pattern.size()]);
                    break;
                }
            }
            std::vector<std::u16string> foundFragments;
            for (const os::String& f : info.fragments)
                foundFragments.push_back(textOf(f));
            std::u16string foundNext(info.nextCharacters.begin(), info.nextCharacters.end());
            // Sorting both sides leaves the order of fragments and letters open but still compares
            // how often each occurs.
            std::sort(fragments.begin(), fragments.end());
            std::sort(foundFragments.begin(), foundFragments.end());
            std::sort(next.begin(), next.end());
            std::sort(foundNext.begin(), foundNext.end());
            EXPECT_EQ(foundFragments, fragments) << utf8Of(c.country) << " " << utf8Of(c.typed);
            EXPECT_EQ(foundNext, next) << utf8Of(c.country) << " " << utf8Of(c.typed);
        }
    }
    // No scratch file is left behind by the build.
    for (const auto& e : std::filesystem::recursive_directory_iterator(m_root.native("addr")))
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

// A keystroke again takes the items the last one gave; once the item cache has been
// emptied (or its groups relinked) they are the cache's items of the new search, never
// the ones it gave before.
TEST_F(AtlasAddressSearchTest, AKeystrokeAgainGivesTheItemCachesItemsAfterItChanged)
{
    // Returns bare item pointers although the context dies with the call; they stay valid because
    // the item cache holds the items.
    auto search = [&](AddressItem& parent, const char16_t* typed) {
        SearchResultInfo info;
        std::unique_ptr<NameSearchContext> found(
            m_atlas->searchAddress(0, CharPattern(os::String(typed)), info, &parent, 3, 3));
        std::vector<AddressItem*> items;
        for (uint32_t i = 0; found && i < found->levelCount(); ++i)
            for (AddressItem* item : found->resultsAt(i).items())
                items.push_back(item);
        return items;
    };
    // Each result is what a look-up of its key in the cache gives, below the parent.
    auto expectCacheItems = [](const std::vector<AddressItem*>& items, AddressItem& parent) {
        for (AddressItem* item : items) {
            EXPECT_EQ(item->parent, &parent);
            // Starts as true so that the look-up has to turn it to false. An item the cache did
            // not hold would be created instead, and would show up both as a different pointer and
            // through this flag.
            bool made = true;
            EXPECT_EQ(AddressItemCache::instance().findOrCreate(
                          &parent, item->mapIndex, item->entry, item->houseIndexOffset, item->level, 0, made),
                item);
            EXPECT_FALSE(made);
        }
    };
    auto namesOfItems = [](const std::vector<AddressItem*>& items) {
        std::vector<std::u16string> names;
        for (AddressItem* item : items)
            names.push_back(textOf(item->bestName()));
        return names;
    };
    AddressItem* land = onlyCountry(u"l");
    ASSERT_TRUE(land);
    const std::vector<AddressItem*> first = search(*land, u"o");
    ASSERT_FALSE(first.empty());
    // The names are copied out now because the clear() below frees the items, after which the
    // pointers in first and land must not be followed.
    const std::vector<std::u16string> names = namesOfItems(first);
    // Compares pointers, not names: with the cache untouched, the repeated search has to give the
    // very same items.
    EXPECT_EQ(search(*land, u"o"), first);
    EXPECT_EQ(namesOfItems(search(*land, u"oa")), namesOfItems(search(*land, u"oa")));

    AddressItemCache::instance().clear();
    AddressItem* again = onlyCountry(u"l");
    ASSERT_TRUE(again);
    const std::vector<AddressItem*> afterClear = search(*again, u"o");
    // Only names can be compared across the clear. A pointer proves nothing here, as a new item
    // may be placed at the address of a freed one.
    EXPECT_EQ(namesOfItems(afterClear), names);
    expectCacheItems(afterClear, *again);

    // The country joins another group: its search parent key is that group now.
    AddressItem* other = onlyCountry(u"р");
    ASSERT_TRUE(other);
    other->mergeSideChain(*again);
    const std::vector<AddressItem*> afterMerge = search(*again, u"o");
    EXPECT_FALSE(afterMerge.empty());
    expectCacheItems(afterMerge, *again);
}

// A keystroke's rows are made as a list reads them: read in any order, twice, and after
// other searches of the same indexes, they are the items, names, languages and schemes a
// search that read every row at once gives, and the keystroke's fragments and next letters
// are known before any row is read.
TEST_F(AtlasAddressSearchTest, RowsReadOutOfOrderAndTwiceAreTheRowsOfAWholeRead)
{
    // Holds copies of the values a row is judged by, not the item, so the rows of the first
    // reading can still be compared after the cache has been cleared.
    struct Row {
        std::u16string name;
        uint16_t language = 0;
        uint32_t code = 0;
        bool operator==(const Row&) const = default;
    };
    auto rowOf = [](const AddressItem& item) { return Row{textOf(item.bestName()), item.language, item.code}; };
    // Puts the fragments and, as one last text, the next letters into a single list, so one
    // comparison covers both, this time in their given order.
    auto infoOf = [](const SearchResultInfo& info) {
        std::vector<std::u16string> texts;
        for (const os::String& f : info.fragments)
            texts.push_back(textOf(f));
        texts.emplace_back(info.nextCharacters.begin(), info.nextCharacters.end());
        return texts;
    };
    // The second pair is the search run in between. In the first and third rows it goes below the
    // other country, in the second and fourth below the same one.
    const struct {
        const char16_t* country;
        const char16_t* typed;
        const char16_t* otherCountry;
        const char16_t* otherTyped;
    } cases[] = {
        {u"l", u"o", u"р", u"м"},
        {u"l", u"mi", u"l", u"o"},
        {u"р", u"м", u"l", u"o"},
        {u"р", u"ви", u"р", u"мы"},
    };
    for (const auto& c : cases) {
        const std::string label = utf8Of(c.country) + " " + utf8Of(c.typed);
        // Every row read at once, from an empty item cache.
        AddressItemCache::instance().clear();
        AddressItem* parent = onlyCountry(c.country);
        ASSERT_TRUE(parent) << label;
        SearchResultInfo wholeInfo;
        std::unique_ptr<NameSearchContext> whole(
            m_atlas->searchAddress(0, CharPattern(os::String(c.typed)), wholeInfo, parent, 3, 3));
        ASSERT_TRUE(whole) << label;
        std::vector<std::vector<Row>> expected;
        for (uint32_t i = 0; i < whole->levelCount(); ++i) {
            expected.emplace_back();
            // items() reads the whole list at once; the rows are kept by level and row number to
            // be matched with single reads later.
            for (AddressItem* item : whole->resultsAt(i).items())
                expected.back().push_back(rowOf(*item));
        }
        // The context is let go before the cache that holds its rows and parent is emptied.
        whole.reset();

        AddressItemCache::instance().clear();
        // The earlier parent was freed by the clear, so it has to be searched for again; the rows
        // below are expected to have this new item as parent.
        parent = onlyCountry(c.country);
        ASSERT_TRUE(parent) << label;
        SearchResultInfo info;
        std::unique_ptr<NameSearchContext> lazy(
            m_atlas->searchAddress(0, CharPattern(os::String(c.typed)), info, parent, 3, 3));
        ASSERT_TRUE(lazy) << label;
        // Compared before the first itemAt call, which shows that fragments and next letters do
        // not depend on rows having been made.
        EXPECT_EQ(infoOf(info), infoOf(wholeInfo)) << label;
        // Another keystroke, below the same or another country, before any row is read.
        {
            AddressItem* other = onlyCountry(c.otherCountry);
            ASSERT_TRUE(other) << label;
            SearchResultInfo otherInfo;
            std::unique_ptr<NameSearchContext> between(
                m_atlas->searchAddress(0, CharPattern(os::String(c.otherTyped)), otherInfo, other, 3, 3));
            ASSERT_TRUE(between) << label;
            EXPECT_FALSE(namesOf(between.get()).empty()) << label;
        }
        ASSERT_EQ(lazy->levelCount(), expected.size()) << label;
        // The test i-- > 0 compares before it decrements, so the unsigned counter visits the last
        // level down to 0 and an empty context ends the loop at once instead of wrapping round.
        for (uint32_t i = lazy->levelCount(); i-- > 0;) {
            const SearchResultList& list = lazy->resultsAt(i);
            ASSERT_EQ(list.itemCount(), expected[i].size()) << label;
            // The last row first, then the others backwards, then all again forwards.
            std::vector<AddressItem*> backwards(list.itemCount());
            for (uint32_t r = list.itemCount(); r-- > 0;)
                backwards[r] = list.itemAt(r);
            for (uint32_t r = 0; r < list.itemCount(); ++r) {
                AddressItem* item = list.itemAt(r);
                ASSERT_TRUE(item) << label << " row " << r;
                // A second read must hand out the item the first one made, so a list can be
                // scrolled back and forth without its pointers changing.
                EXPECT_EQ(item, backwards[r]) << label << " row " << r;
                EXPECT_EQ(item->parent, parent) << label;
                EXPECT_TRUE(rowOf(*item) == expected[i][r]) << label << " row " << r << ": " << utf8Of(rowOf(*item).name)
                                                            << " for " << utf8Of(expected[i][r].name);
            }
            // After the single reads, items() has to give the same pointers in list order, even
            // though they were made from the last to the first.
            const std::vector<AddressItem*> all(list.items().begin(), list.items().end());
            EXPECT_EQ(all, backwards) << label;
        }
    }
}

// Emptying the item cache frees the parent of a keystroke's unread rows: the rows read
// before stay, and no row is made below the freed parent afterwards.
TEST_F(AtlasAddressSearchTest, RowsUnreadWhenTheItemCacheEmptiesAreNeverMade)
{
    AddressItem* land = onlyCountry(u"l");
    ASSERT_TRUE(land);
    SearchResultInfo info;
    std::unique_ptr<NameSearchContext> found(m_atlas->searchAddress(0, CharPattern(os::String(u"o")), info, land, 3, 3));
    ASSERT_TRUE(found && found->levelCount() >= 1);
    const SearchResultList& list = found->resultsAt(0);
    ASSERT_GE(list.itemCount(), 2u);
    // Reads exactly one row before the cache is emptied. This is the one row items() is expected
    // to count at the end, while the others must come back as null because their parent, land, no
    // longer exists.
    EXPECT_TRUE(list.itemAt(0));
    AddressItemCache::instance().clear();
    for (uint32_t r = 1; r < list.itemCount(); ++r)
        EXPECT_EQ(list.itemAt(r), nullptr) << r;
    EXPECT_EQ(list.items().size(), 1u);
}

// Oakham has street data at 0x100 in map 0 and at 0x200 in map 1 but is one item in the results. A
// house search below it has to follow the links to both maps and join 1, 12 and 2A with 3 and 14.
TEST_F(AtlasAddressSearchTest, HouseNumbersOfACityInTwoMapsComeThroughItsLinkTable)
{
    AddressItem* land = onlyCountry(u"land");
    ASSERT_TRUE(land);
    SearchResultInfo info;
    std::unique_ptr<NameSearchContext> cities(m_atlas->searchAddress(0, CharPattern(os::String(u"oakh")), info, land, 3, 3));
    ASSERT_EQ(namesOf(cities.get()), std::vector<std::u16string>{u"oakham"});
    AddressItem* oakham = cities->resultsAt(0).items()[0];
    // Numbers match from their first character: "1" finds 1, 12 and 14, and "2" finds 2A but not
    // 12. For "9" a null context and an empty one are both accepted.
    const struct {
        const char16_t* typed;
        std::set<std::u16string> numbers;
    } cases[] = {
        {u"", {u"1", u"12", u"2A", u"3", u"14"}},
        {u"1", {u"1", u"12", u"14"}},
        {u"2", {u"2A"}},
        {u"9", {}},
    };
    for (const auto& c : cases) {
        SearchResultInfo houses;
        std::unique_ptr<NameSearchContext> found(
            m_atlas->searchAddress(0, CharPattern(os::String(c.typed)), houses, oakham, 5, 5));
        const std::vector<std::u16string> names = namesOf(found.get());
        EXPECT_EQ(std::set<std::u16string>(names.begin(), names.end()), c.numbers) << utf8Of(c.typed);
        // The set comparison above would hide a number listed twice; the count shows it.
        EXPECT_EQ(names.size(), c.numbers.size());
        if (found)
            for (AddressItem* house : found->resultsAt(0).items()) {
                ASSERT_TRUE(house->parent);
                // Each linked street item names its own map's data.
                EXPECT_EQ(house->parent->houseIndexOffset, house->parent->mapIndex == 0 ? 0x100u : 0x200u);
            }
    }
    // A settlement without street data has no link table to follow.
    std::unique_ptr<NameSearchContext> mill(m_atlas->searchAddress(0, CharPattern(os::String(u"old")), info, land, 3, 3));
    ASSERT_EQ(namesOf(mill.get()), std::vector<std::u16string>{u"old mill"});
    SearchResultInfo none;
    // Old Mill was given position 0, so here the search must return null itself, not a context
    // without rows.
    EXPECT_EQ(m_atlas->searchAddress(0, CharPattern(), none, mill->resultsAt(0).items()[0], 5, 5), nullptr);
}

TEST_F(AtlasAddressSearchTest, SchemesComeFromTheSectionHeadAndDefaultTo1103)
{
    AddressItem* russia = onlyCountry(u"р");
    ASSERT_TRUE(russia);
    // Countries carry the index of the map they came from. Map 2 is the one whose content was
    // given the scheme 0x44E.
    EXPECT_EQ(russia->mapIndex, 2);
    uint32_t scheme = 0;
    EXPECT_EQ(*m_atlas->recordTypeScheme(scheme, *russia), 0x44Eu);
    EXPECT_EQ(russia->code, 0x44Eu);
    // This item is made by hand and did not come out of a search. The scheme variable is used
    // again on purpose-neutral terms: a 1102 left over from the previous call would fail the
    // comparison with 1103.
    AddressItem* unknown = AddressItem::create(nullptr, 1, 77, 0, nullptr, nullptr, 0xFFFF, 0, 0, 0, 0);
    EXPECT_EQ(*m_atlas->recordTypeScheme(scheme, *unknown), 1103u);
}

// Finds Oakham's link table in the index, damages one word of it at a time and checks that the
// city is still found while only its house list gets shorter. The word is put back after each
// case, so the damage never adds up.
TEST_F(AtlasAddressSearchTest, DamagedLinkTablesEndTheirListNotTheSearch)
{
    AddressItem* oakham = findCity(u"oakh");
    ASSERT_TRUE(oakham);
    ASSERT_EQ(houseCount(*oakham), 5u);
    const uint64_t base = m_atlas->searchSectionValue();
    // Offsets in the index count from the search section's start. The city's houseIndexOffset
    // leads to a word that holds the offset of the link table, and the table begins with its
    // number of links, 2 here for the two maps, followed by the links.
    const uint64_t lastWord = base + oakham->houseIndexOffset;
    const uint64_t countAt = base + indexWord(lastWord);
    ASSERT_EQ(indexWord(countAt), 2u);
    // The whole city has five houses, three from the first map and two from the second. A count of
    // 4 exceeds the atlas's three maps and gives no houses. With one link spoiled, two remain,
    // which can only be 3 and 14 of the second map. A start word beyond the file gives none.
    const struct {
        const char* what;
        uint64_t at;
        uint32_t value;
        size_t houses;
    } cases[] = {
        {"more links than the atlas has maps", countAt, 4, 0},
        {"a link to a map the atlas does not have", countAt + 4, 0x00010007, 2},
        {"a start word pointing past the file", lastWord, 0x7FFFFFF0, 0},
    };
    for (const auto& c : cases) {
        const uint32_t kept = indexWord(c.at);
        // The map is closed and the item cache emptied before the file is changed, and reopen then
        // drops the cached blocks. Otherwise items or bytes from before the patch could answer the
        // search. The oakham pointer is dead from here on, and only the offsets taken from it
        // earlier are used.
        m_map.reset();
        AddressItemCache::instance().clear();
        patchIndexWord(c.at, c.value);
        reopen();
        ASSERT_TRUE(m_atlas) << c.what;
        AddressItem* city = findCity(u"oakh");
        ASSERT_TRUE(city) << c.what;
        EXPECT_EQ(houseCount(*city), c.houses) << c.what;
        m_map.reset();
        AddressItemCache::instance().clear();
        patchIndexWord(c.at, kept);
        reopen();
    }
}

// Sub-folders "nest/a", "nest/b" ..., each an atlas of one map with its own address
// hierarchy (a country, and one settlement below it), taken over by the atlas of "nest".
std::unique_ptr<Map> nestedAtlas(const TempDeviceRoot& root, const std::vector<const char16_t*>& towns,
    const std::vector<uint16_t>& languages)
{
    // Needs a language for each town, since both lists are read with the same index. Town 0 goes
    // to "nest/a", town 1 to "nest/b" and so on, and each folder is indexed before the next is
    // written.
    for (uint32_t k = 0; k < towns.size(); ++k) {
        const std::string sub = std::string("nest/") + char('a' + k);
        std::filesystem::create_directories(root.native(sub));
        FakeMapContent content = country(u"Land", u"North", {{towns[k], 0x100}});
        mapwriter::FakeMapScene f;
        // Stamps run from 0x5200 in folder order, which lets a test recognise a folder's map
        // later: 0x5202 is the third.
        f.dataStamp = 0x5200 + k;
        f.minX2 = int32_t(k) * 400;
        f.maxX2 = f.minX2 + 300;
        f.maxY2 = 300;
        f.languages = {languages[k]};
        FakeMap::setContent(f.dataStamp, content);
        const std::vector<uint8_t> bytes = mapwriter::buildFakeMap(f);
        // The stream is a temporary that closes at the end of the statement, so the map file is
        // complete before the folder is scanned.
        std::ofstream(root.native(sub + "/m.qm2"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        const std::u16string device = u"\\nest\\" + std::u16string(1, char16_t(u'a' + k));
        MapFolderScan scan(os::Path(os::String(device.c_str())));
        os::Progress progress(os::String(), os::String(), 0, 100, nullptr);
        SearchAddressIndexFactory builders;
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void and
        // this one returns the map.
        EXPECT_EQ(createAtlas(scan, progress, nullptr, true, &builders), 1);
    }
    MapFolderScan scan(os::Path(os::String(u"\\nest")));
    os::Progress progress(os::String(), os::String(), 0, 100, nullptr);
    // No index builders are passed this time, so the addresses found through the outer atlas are
    // those the sub-folder atlases bring along. The returned number counts their maps, one for
    // each town.
    EXPECT_EQ(createAtlas(scan, progress, nullptr, false), int32_t(towns.size()));
    std::string name;
    // The iterator does not go down into sub-folders, so the index files of "nest/a" and the
    // others are not mistaken for the outer one.
    for (const auto& e : std::filesystem::directory_iterator(root.native("nest")))
        if (e.path().extension() == ".qti")
            name = e.path().filename().string();
    const std::u16string device = u"\\nest\\" + std::u16string(name.begin(), name.end());
    const os::String path(device.c_str());
    return std::unique_ptr<Map>(
        MapFormatRegistry::openMap(new os::CachedFile(path), MapLocation(path, 0, nullptr), 0xFFFF, 0xFFFF));
}

// Flattens the result levels in order and gives an empty list for a null context. The pointers
// belong to the item cache and may be used after the context is gone.
std::vector<AddressItem*> itemsOf(const NameSearchContext* context)
{
    std::vector<AddressItem*> items;
    for (uint32_t i = 0; context && i < context->levelCount(); ++i)
        for (AddressItem* item : context->resultsAt(i).items())
            items.push_back(item);
    return items;
}

// Counts the item itself plus its chain, whether the chain ends in null or leads back to the item.
// A lone item gives 1, two linked ones give 2. The limit of 100 ends the walk if a chain circles
// without passing the start again.
uint32_t sideChainLength(AddressItem& item)
{
    uint32_t n = 1;
    for (AddressItem* at = item.sideChain; at && at != &item && n < 100; at = at->sideChain)
        ++n;
    return n;
}

// Sets up only the shared parts; each test builds its own atlas with nestedAtlas. That map is a
// local of the test body and so is closed before TearDown clears the contents and releases the
// cache user.
class NestedAtlasAddressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(formatsForAddresses);
        SearchIndexReader::install();
        AddressItemCache::instance().addUser();
    }
    void TearDown() override
    {
        FakeMap::clearContents();
        AddressItemCache::instance().releaseUser();
    }
    TempDeviceRoot m_root;
};

// The country both files name is one place of the two; below it the settlements of both
// files are found.
TEST_F(NestedAtlasAddressTest, APlaceOfTwoComponentFilesIsOneItemWithBothInItsSideChain)
{
    std::unique_ptr<Map> map = nestedAtlas(m_root, {u"Oakham", u"Ashby"}, {1033, 1033});
    auto* atlas = dynamic_cast<Atlas*>(map.get());
    ASSERT_TRUE(atlas);
    // Confirms that both sub-folder atlases kept a search section of their own; a position of 0
    // marks a component without one. Otherwise the checks below would not be about two files at
    // all.
    uint32_t filesWithAddresses = 0;
    for (const ComponentFile& file : atlas->components())
        filesWithAddresses += file.searchSectionPosition != 0 ? 1 : 0;
    ASSERT_EQ(filesWithAddresses, 2u);

    SearchResultInfo info;
    std::unique_ptr<NameSearchContext> top(atlas->searchAddress(0, CharPattern(), info, nullptr, 0, 0));
    const std::vector<AddressItem*> countries = itemsOf(top.get());
    ASSERT_EQ(countries.size(), 1u);
    AddressItem* land = countries[0];
    EXPECT_EQ(sideChainLength(*land), 2u);
    // The two linked items come from different maps, so the chain joins the files instead of
    // listing one country twice.
    EXPECT_NE(land->mapIndex, land->sideChain->mapIndex);

    // Only one of the two linked countries is passed as parent, yet both towns must be found, so
    // the search has to go through its whole side chain.
    std::unique_ptr<NameSearchContext> below(atlas->searchAddress(0, CharPattern(), info, land, 3, 3));
    std::vector<std::u16string> names;
    for (AddressItem* item : itemsOf(below.get()))
        names.push_back(textOf(item->bestName()));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"ashby", u"oakham"}));
}

// Loading a city's details merges the city of the same name in the other files that share
// a language with its name; a file of another language is not searched.
TEST_F(NestedAtlasAddressTest, LoadingACitysDetailsMergesItAcrossFilesSharingALanguage)
{
    // The names differ only in case, so language is the only thing that sets the third file apart
    // from the others.
    std::unique_ptr<Map> map = nestedAtlas(m_root, {u"Oakham", u"OAKHAM", u"Oakham"}, {1033, 1033, 1049});
    auto* atlas = dynamic_cast<Atlas*>(map.get());
    ASSERT_TRUE(atlas);
    SearchResultInfo info;
    std::unique_ptr<NameSearchContext> top(atlas->searchAddress(0, CharPattern(), info, nullptr, 0, 0));
    const std::vector<AddressItem*> countries = itemsOf(top.get());
    ASSERT_EQ(countries.size(), 1u);
    // Countries are joined over all three files, including the one in another language. The cities
    // below stay separate at first and are joined by loadObjectDetails alone.
    EXPECT_EQ(sideChainLength(*countries[0]), 3u);
    std::unique_ptr<NameSearchContext> below(
        atlas->searchAddress(0, CharPattern(os::String(u"oak")), info, countries[0], 3, 3));
    std::vector<AddressItem*> cities = itemsOf(below.get());
    // Below a parent each file's city is its own result until its details are loaded.
    ASSERT_EQ(cities.size(), 3u);
    // The starting city has to be from one of the two files in language 1033; the city of the
    // third shares its language with no other file and would have nothing to merge with. The
    // comparison with english further down includes the starting city's own map.
    AddressItem* city = cities[0];
    for (AddressItem* c : cities)
        if (c->mapIndex < city->mapIndex)
            city = c;
    atlas->loadObjectDetails(*city, 0);
    EXPECT_EQ(sideChainLength(*city), 2u);
    std::set<uint16_t> maps;
    // Visits the start before testing for the end, and stops at null as well as on returning to
    // the start, so it handles open and circular chains.
    for (AddressItem* at = city;;) {
        maps.insert(at->mapIndex);
        at = at->sideChain;
        if (!at || at == city)
            break;
    }
    // The maps of the files of language 1033: the first two sub-folders' maps.
    std::set<uint16_t> english;
    // 0x5202 is the stamp of the third sub-folder, the one in language 1049. Going by stamp avoids
    // assuming in which order the outer atlas numbers its maps.
    for (uint32_t k = 0; k < atlas->mapCount(); ++k)
        if (atlas->entry(k)->u32(IndexMapEntry::dataStamp) != 0x5202)
            english.insert(uint16_t(k));
    EXPECT_EQ(maps, english);
    // The merge has to be finished when loadObjectDetails returns, not left running.
    EXPECT_FALSE(atlas->mergeActive());
    // Merged once: loading again changes nothing.
    atlas->loadObjectDetails(*city, 0);
    EXPECT_EQ(sideChainLength(*city), 2u);
}

// A district of 70,000 settlements of one map, numbered past 2^16 in the map's address
// source: a keystroke below the country finds every settlement with a word starting so,
// each its own item (settlements numbered 2^16 apart are different places), in the order
// a scan of the generated names gives.
TEST(AtlasAddressScaleTest, AKeystrokeFindsEachOfItsPlacesAmongSeventyThousandSettlements)
{
    ASSERT_TRUE(formatsForAddresses);
    SearchIndexReader::install();
    AddressItemCache::instance().addUser();
    TempDeviceRoot root;
    // More than 65,536, so the last 4,464 settlements share their low 16 bits with the first ones,
    // for example number 65,536 with number 0. A key cut to 16 bits would give such a pair one
    // item.
    constexpr uint32_t count = 70000;
    // Without settlements, country still makes ids 1 to 3, so the entries added below hang from
    // district 3 and start at id 4.
    FakeMapContent content = country(u"Land", u"North", {});
    // The distinct names (the indexer keeps one place per name below a parent).
    std::set<std::u16string> names;
    // The fixed seed and plain remainders give the same names on every run and with every standard
    // library, which the library's distributions would not promise.
    std::mt19937 random(41);
    for (uint32_t i = 0; i < count; ++i) {
        // There are 24 letters; the remainder by 24 never reaches the terminating zero at index
        // 24. Names are lower-case ASCII from the start, so this test needs no ICU folding.
        static const char16_t letters[] = u"abcdefghijklmnoprstuvwyz";
        std::u16string name;
        // One or two words of 4 to 9 letters, so matches occur at the start of names and at the
        // start of a second word.
        const uint32_t words = 1 + random() % 2;
        for (uint32_t w = 0; w < words; ++w) {
            if (w)
                name.push_back(u' ');
            const uint32_t n = 4 + random() % 6;
            for (uint32_t k = 0; k < n; ++k)
                name.push_back(letters[random() % 24]);
        }
        names.insert(name);
        content.addressItems[3].push_back(place(4 + i, 3, name.c_str(), 0x100 + i, 3, {30, 30, 40, 40}));
    }
    std::filesystem::create_directories(root.native("big"));
    mapwriter::FakeMapScene f;
    f.dataStamp = 0x5300;
    f.maxX2 = 300;
    f.maxY2 = 300;
    f.languages = {1033};
    FakeMap::setContent(f.dataStamp, content);
    // Lets go of the 70,000 local entries before the indexing begins; nothing below reads content
    // again.
    content = FakeMapContent();
    {
        const std::vector<uint8_t> bytes = mapwriter::buildFakeMap(f);
        std::ofstream(root.native("big/m.qm2"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    MapFolderScan scan(os::Path(os::String(u"\\big")));
    os::Progress progress(os::String(), os::String(), 0, 100, nullptr);
    SearchAddressIndexFactory builders{os::Path(os::String(u"\\big"))};
    ASSERT_EQ(createAtlas(scan, progress, nullptr, true, &builders), 1);
    std::string indexName;
    for (const auto& e : std::filesystem::directory_iterator(root.native("big")))
        if (e.path().extension() == ".qti")
            indexName = e.path().filename().string();
    ASSERT_FALSE(indexName.empty());
    const std::u16string device = u"\\big\\" + std::u16string(indexName.begin(), indexName.end());
    const os::String path(device.c_str());
    std::unique_ptr<Map> map(
        MapFormatRegistry::openMap(new os::CachedFile(path), MapLocation(path, 0, nullptr), 0xFFFF, 0xFFFF));
    auto* atlas = dynamic_cast<Atlas*>(map.get());
    ASSERT_TRUE(atlas);
    SearchResultInfo info;
    std::unique_ptr<NameSearchContext> top(atlas->searchAddress(0, CharPattern(os::String(u"land")), info, nullptr, 0, 0));
    ASSERT_TRUE(top && top->levelCount() == 1 && top->resultsAt(0).items().size() == 1);
    AddressItem* land = top->resultsAt(0).items()[0];
    // Some tens, some hundreds and some thousands of matches.
    for (const std::u16string typed : {u"kar", u"zo", u"b"}) {
        // The names come out of a sorted set, so both groups are already in code-unit order and
        // need only be joined: matches at the start of the name first, then those at a later word.
        std::vector<std::u16string> expected;
        std::vector<std::u16string> later;
        for (const std::u16string& name : names) {
            for (size_t at = 0; at < name.size(); ++at) {
                if ((at == 0 || name[at - 1] == u' ') && name.compare(at, typed.size(), typed) == 0) {
                    (at == 0 ? expected : later).push_back(name);
                    break;
                }
            }
        }
        expected.insert(expected.end(), later.begin(), later.end());
        std::unique_ptr<NameSearchContext> below(
            atlas->searchAddress(0, CharPattern(os::String(typed.c_str())), info, land, 3, 3));
        std::vector<std::u16string> found;
        std::set<AddressItem*> items;
        for (uint32_t i = 0; below && i < below->levelCount(); ++i)
            for (AddressItem* item : below->resultsAt(i).items()) {
                found.push_back(textOf(item->bestName()));
                items.insert(item);
                EXPECT_EQ(item->parent, land);
            }
        EXPECT_EQ(found.size(), expected.size()) << utf8Of(typed);
        // Compares the order as well as the names. Being a plain truth check, it prints only the
        // typed text on failure and not thousands of names.
        EXPECT_TRUE(found == expected) << utf8Of(typed);
        // Counts distinct pointers against rows. If two settlements were given the same item, the
        // set would be smaller than the list.
        EXPECT_EQ(items.size(), found.size()) << utf8Of(typed) << ": places that share one item";
    }
    // This test has no fixture, so it undoes its set-up by hand, closing the map before the
    // contents and the cache user go.
    map.reset();
    FakeMap::clearContents();
    AddressItemCache::instance().releaseUser();
}

}
