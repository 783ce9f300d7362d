// Street-level addresses of own maps written from OSM: the map's own search and the atlas
// the program builds over it list exactly the streets a brute force over the OSM file
// finds, with their next letters; a street lists its buildings and its crossings.

#include "IndexFixtureWriter.h"
#include "MapWriter.h"
#include "OsmScene.h"
#include "OwnMapScene.h"
#include "map/FoundObject.h"
#include "map/AddressSource.h"
#include "map/Map.h"
#include "map/MapFolderScan.h"
#include "map/MapFormatRegistry.h"
#include "map/atlas/Atlas.h"
#include "map/atlas/AtlasFormats.h"
#include "map/atlas/indexer/CreateAtlas.h"
#include "map/search/AddressItem.h"
#include "map/search/MultilingualName.h"
#include "map/search/NameSearchContext.h"
#include "map/search/ResultIterators.h"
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
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace streetaddress {

const bool formatsForStreets = [] {
    MapFormatRegistry::addRegistrationCallback(&registerAtlasFormats);
    return true;
}();

std::string sampleOsm()
{
    std::ifstream in(std::string(KESTRUN_SOURCE_DIR) + "/content/maps/sample.osm", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The streets of the OSM file as the oracle reads them: the names of its named highway
// ways and every addr:street, each once.
std::vector<std::string> osmStreets(const std::string& xml)
{
    std::set<std::string> names;
    const std::regex way("<way[^>]*>([\\s\\S]*?)</way>");
    const std::regex name("<tag k=\"name\" v=\"([^\"]*)\"/>");
    for (std::sregex_iterator w(xml.begin(), xml.end(), way), end; w != end; ++w) {
        const std::string body = (*w)[1];
        std::smatch m;
        if (body.find("k=\"highway\"") != std::string::npos && std::regex_search(body, m, name))
            names.insert(m[1]);
    }
    const std::regex street("<tag k=\"addr:street\" v=\"([^\"]*)\"/>");
    for (std::sregex_iterator s(xml.begin(), xml.end(), street), end; s != end; ++s)
        names.insert((*s)[1]);
    return {names.begin(), names.end()};
}

std::string lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct Expected {
    std::multiset<std::string> names;
    std::set<char> next;
};

// The names the typed text finds at a word start, ignoring case, and the letters after it.
Expected bruteForce(const std::vector<std::string>& names, const std::string& typed)
{
    Expected out;
    const std::string t = lower(typed);
    for (const std::string& name : names) {
        const std::string n = lower(name);
        // Nothing typed: every name is listed and any word's first letter may be typed.
        if (t.empty()) {
            out.names.insert(name);
            for (size_t at = 0; at < name.size(); ++at)
                if ((at == 0 || name[at - 1] == ' ') && name[at] != ' ')
                    out.next.insert(name[at]);
            continue;
        }
        for (size_t at = 0; at < n.size(); ++at) {
            if ((at > 0 && n[at - 1] != ' ') || n.compare(at, t.size(), t) != 0)
                continue;
            out.names.insert(name);
            if (at + t.size() < name.size())
                out.next.insert(name[at + t.size()]);
            break;
        }
    }
    return out;
}

// Every 1 to 3 letter start of a word of the names, and texts that start none.
std::set<std::string> typedTexts(const std::vector<std::string>& names)
{
    std::set<std::string> out = {"", "x", "qz", "oak x", "streets"};
    for (const std::string& name : names)
        for (size_t at = 0; at < name.size(); ++at) {
            if (at > 0 && name[at - 1] != ' ')
                continue;
            for (size_t n = 1; n <= 3 && at + n <= name.size(); ++n)
                out.insert(lower(name.substr(at, n)));
        }
    return out;
}

std::multiset<std::string> namesOf(const NameSearchContext* context)
{
    std::multiset<std::string> out;
    for (uint32_t i = 0; context && i < context->levelCount(); ++i)
        for (AddressItem* item : context->resultsAt(i).items())
            out.insert(utf8(item->bestName()));
    return out;
}

std::set<char> hintsOf(const SearchResultInfo& info)
{
    std::set<char> out;
    for (char16_t c : info.nextCharacters)
        out.insert(char(c));
    return out;
}

// The rows of a street's children: part B (the name) of each, in order.
std::vector<std::string> childNames(SearchResultIterator* found)
{
    std::vector<std::string> out;
    std::unique_ptr<SearchResultIterator> owned(found);
    for (AddressItem* item = owned ? owned->current() : nullptr; item; item = owned->next())
        out.push_back(utf8(item->details().defaultName));
    return out;
}

class StreetAddressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AddressItemCache::instance().addUser();
        SearchIndexReader::install();
        m_xml = sampleOsm();
        ASSERT_FALSE(m_xml.empty());
        m_streets = osmStreets(m_xml);
        std::filesystem::create_directories(m_root.native("town"));
        const std::vector<uint8_t> bytes = mapwriter::buildOwnMap(mapwriter::osmScene(m_xml, 19));
        std::ofstream out(m_root.native("town/Sample.qm2"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void TearDown() override
    {
        m_map.reset();
        m_atlas.reset();
        AddressItemCache::instance().releaseUser();
    }

    Map& ownMap()
    {
        if (!m_map) {
            const os::String path(u"\\town\\Sample.qm2");
            m_map.reset(MapFormatRegistry::openMap(new os::CachedFile(path), MapLocation(path, 0, nullptr), 0xFFFF,
                1033));
        }
        return *m_map;
    }

    Map& atlas()
    {
        if (!m_atlas) {
            MapFolderScan scan(os::Path(os::String(u"\\town")));
            os::Progress progress(os::String(), os::String(), 0, 100, nullptr);
            SearchAddressIndexFactory builders(os::Path(os::String(u"\\town")));
            EXPECT_EQ(createAtlas(scan, progress, nullptr, true, &builders), 1);
            std::string index;
            for (const auto& e : std::filesystem::directory_iterator(m_root.native("town")))
                if (e.path().extension() == ".qti")
                    index = e.path().filename().string();
            const os::String path = wide("\\town\\" + index);
            os::FileBlockCache::forgetFile(path);
            m_atlas.reset(
                MapFormatRegistry::openMap(new os::CachedFile(path), MapLocation(path, 0, nullptr), 0xFFFF, 1033));
        }
        return *m_atlas;
    }

    // The only item a search below the parent finds for the text, on the levels given.
    static AddressItem* only(Map& map, AddressItem* parent, const char16_t* text, uint32_t from, uint32_t to)
    {
        SearchResultInfo info;
        std::unique_ptr<NameSearchContext> found(
            map.searchAddress(1, CharPattern(os::String(text)), info, parent, from, to));
        if (!found || namesOf(found.get()).size() != 1)
            return nullptr;
        for (uint32_t i = 0; i < found->levelCount(); ++i)
            if (!found->resultsAt(i).items().empty())
                return found->resultsAt(i).items()[0];
        return nullptr;
    }

    // The town through the atlas: its country, then the town among its settlements.
    AddressItem* atlasTown()
    {
        AddressItem* country = only(atlas(), nullptr, u"kestland", 0, 0);
        EXPECT_TRUE(country);
        return country ? only(atlas(), country, u"kestrel", 3, 3) : nullptr;
    }

    // The town as the map describes it to the atlas indexer: settlement 0 of its address
    // source, with its data position.
    AddressItem* ownTown()
    {
        std::unique_ptr<AddressSource> source(ownMap().addressSource(3));
        AddressObjectRecord record;
        if (!source || source->count(7) == 0 || !source->item(0, record, 0x2F) || record.name != os::String(u"Kestrel"))
            return nullptr;
        return AddressItem::createRoot(3, 0, record.objectId, source->itemPosition(record), &record.point,
            &record.area, 1033, 0x444, 0, 0);
    }

    AddressItem* street(Map& map, AddressItem& town, const char16_t* name)
    {
        return only(map, &town, name, 5, 5);
    }

    TempDeviceRoot m_root;
    std::string m_xml;
    std::vector<std::string> m_streets;
    std::unique_ptr<Map> m_map;
    std::unique_ptr<Map> m_atlas;
};

TEST_F(StreetAddressTest, EveryTypedPrefixListsExactlyTheMatchingStreetsOnTheMapAndThroughTheAtlas)
{
    ASSERT_GE(m_streets.size(), 12u);
    for (const bool throughAtlas : {false, true}) {
        SCOPED_TRACE(throughAtlas ? "atlas" : "map");
        Map& map = throughAtlas ? atlas() : ownMap();
        AddressItem* town = throughAtlas ? atlasTown() : ownTown();
        ASSERT_TRUE(town);
        for (const std::string& typed : typedTexts(m_streets)) {
            SCOPED_TRACE(typed);
            const Expected expected = bruteForce(m_streets, typed);
            SearchResultInfo info;
            std::unique_ptr<NameSearchContext> found(
                map.searchAddress(1, CharPattern(wide(typed)), info, town, 5, 5));
            EXPECT_EQ(namesOf(found.get()), expected.names);
            EXPECT_EQ(hintsOf(info), expected.next);
            // Each street is one level-5 item below the town.
            for (uint32_t i = 0; found && i < found->levelCount(); ++i)
                for (AddressItem* item : found->resultsAt(i).items()) {
                    EXPECT_EQ(item->level, 5);
                    EXPECT_EQ(item->parent, town);
                }
        }
        // Without letters every street is listed once.
        SearchResultInfo info;
        std::unique_ptr<NameSearchContext> all(map.searchAddress(1, CharPattern(), info, town, 5, 5));
        EXPECT_EQ(namesOf(all.get()), std::multiset<std::string>(m_streets.begin(), m_streets.end()));
    }
}

TEST_F(StreetAddressTest, AStreetListsItsBuildingsAndItsCrossings)
{
    struct Case {
        const char16_t* street;
        uint32_t type;
        const char16_t* typed;
        std::vector<std::string> rows;
    };
    // Hand-checked against the OSM file: the buildings are the places and building ways
    // with that addr:street, in house-number order; the crossings are the named roads
    // whose line meets the street's.
    const Case cases[] = {
        {u"Market Road", 0, u"", {"2", "4", "6"}},
        {u"Oak Avenue", 0, u"", {"10", "12"}},
        {u"Oak Avenue", 0, u"1", {"10", "12"}},
        {u"Oak Avenue", 0, u"12", {"12"}},
        {u"Bridge Street", 0, u"", {"21"}},
        {u"Elm Row", 0, u"", {}},
        {u"High Street", 1, u"",
            {"A1", "Bridge Street", "Church Street", "Elm Row", "Mill Lane", "Oak Avenue", "Station Road"}},
        {u"High Street", 1, u"b", {"Bridge Street"}},
    };
    for (const bool throughAtlas : {false, true}) {
        SCOPED_TRACE(throughAtlas ? "atlas" : "map");
        Map& map = throughAtlas ? atlas() : ownMap();
        AddressItem* town = throughAtlas ? atlasTown() : ownTown();
        ASSERT_TRUE(town);
        for (const Case& c : cases) {
            SCOPED_TRACE(utf8(os::String(c.street)) + " " + std::to_string(c.type) + " '" + utf8(os::String(c.typed)) +
                "'");
            AddressItem* s = street(map, *town, c.street);
            ASSERT_TRUE(s);
            SearchResultInfo info;
            std::vector<std::string> rows =
                childNames(map.searchChildren(*s, CharPattern(os::String(c.typed)), info, c.type, false));
            if (c.type == 1)
                std::sort(rows.begin(), rows.end());
            EXPECT_EQ(rows, c.rows);
            EXPECT_EQ(map.hasChildren(*s, c.type), !c.rows.empty() || c.typed[0] != 0);
        }
    }
}

}
