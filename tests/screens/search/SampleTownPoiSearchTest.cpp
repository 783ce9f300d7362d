// The point-of-interest search on the program's own content: the atlas built over the
// sample town answers each category with the town's amenities nearest first, at the metres
// GeodSolve measures from the search centre, and a typed filter keeps the names that hold
// it at a word start.

#include "map/FoundObject.h"
#include "map/Map.h"
#include "screens/search/PoiSearchPages.h"
#include "search/PoiTypeCatalogue.h"
#include "support/NullPoiSearchServices.h"
#include "support/PageContextFixture.h"
#include "support/SampleTownAtlas.h"
#include "support/Text.h"
#include "ui/SkinFixture.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include "support/TempPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace sampletownpoisearchtest {

using search::PoiResultsPage;

struct Amenity {
    std::string kind;
    std::string name;
    double lat = 0;
    double lon = 0;
};

// The named amenity nodes of the sample town's OSM file.
std::vector<Amenity> sampleAmenities()
{
    std::ifstream in(KESTRUN_SAMPLE_OSM);
    std::stringstream text;
    text << in.rdbuf();
    const std::string xml = text.str();
    const std::regex node(R"re(<node id="\d+" lat="([-\d.]+)" lon="([-\d.]+)">([\s\S]*?)</node>)re");
    const std::regex amenity(R"re(k="amenity" v="([^"]+)")re");
    const std::regex name(R"re(k="name" v="([^"]+)")re");
    std::vector<Amenity> out;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), node); it != std::sregex_iterator(); ++it) {
        const std::string tags = (*it)[3];
        std::smatch a, n;
        if (!std::regex_search(tags, a, amenity) || !std::regex_search(tags, n, name))
            continue;
        out.push_back({a[1], n[1], std::stod((*it)[1]), std::stod((*it)[2])});
    }
    return out;
}

int32_t mapUnits(double degrees)
{
    return int32_t(std::llround(degrees * 1073741824.0 / 180.0));
}

// Ellipsoidal distances from the point, one GeodSolve run for all of them.
std::vector<double> geodesicMetres(double lat, double lon, const std::vector<Amenity>& places)
{
    const std::string path = processTempPath("sample_town_geod_input.txt");
    {
        std::ofstream input(path);
        char line[128];
        for (const Amenity& p : places) {
            std::snprintf(line, sizeof line, "%.9f %.9f %.9f %.9f\n", lat, lon, p.lat, p.lon);
            input << line;
        }
    }
    std::vector<double> out;
    FILE* pipe = popen(("GeodSolve -i -p 3 < " + path + " | awk '{print $3}'").c_str(), "r");
    if (!pipe)
        return out;
    double metres = 0;
    while (std::fscanf(pipe, "%lf", &metres) == 1)
        out.push_back(metres);
    pclose(pipe);
    return out;
}

std::string lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Whether a word of the name starts with the typed letters.
bool holdsAtWordStart(const std::string& name, const std::string& typed)
{
    const std::string n = lower(name), t = lower(typed);
    for (size_t at = n.find(t); at != std::string::npos; at = n.find(t, at + 1))
        if (at == 0 || n[at - 1] == ' ')
            return true;
    return false;
}

class AtlasServices : public test_support::NullPoiSearchServices {
public:
    Map* map() override { return atlas; }
    const PoiTypeCatalogue* catalogue() override { return theCatalogue; }
    search::PoiSearchCentre& centre() override { return searchCentre; }

    Map* atlas = nullptr;
    const PoiTypeCatalogue* theCatalogue = nullptr;
    search::PoiSearchCentre searchCentre;
};

struct Row {
    std::string name;
    float metres;
};

struct Expected {
    std::string name;
    double metres;
};

class SampleTownPoiSearchTest : public BuiltInSkinFixture {
protected:
    // The pages' context, with the map language the search shows its names in.
    screens::PageContext pageContext()
    {
        screens::PageContext context = pages.context();
        context.settings.MapLanguage.set(1033);
        return context;
    }
    test_support::PageContextFixture pages {cache};

    void SetUp() override
    {
        BuiltInSkinFixture::SetUp();
        atlas = openSampleTownAtlas(root);
        ASSERT_TRUE(atlas);
        catalogue = std::make_unique<PoiTypeCatalogue>(Settings::instance(), 28);
        catalogue->build();
        services.atlas = atlas.get();
        services.theCatalogue = catalogue.get();
        amenities = sampleAmenities();
        ASSERT_GE(amenities.size(), 8u);
    }
    void TearDown() override
    {
        catalogue.reset();
        atlas.reset();
        BuiltInSkinFixture::TearDown();
        SettingsRegistry::destroy();
        Settings::destroy();
    }

    static int32_t rowNamed(const char16_t* name)
    {
        for (int32_t i = 0; i < PoiTypeCatalogue::rowCount; ++i)
            if (os::String(PoiTypeCatalogue::row(i)->name) == os::String(name))
                return i;
        return -1;
    }
    static std::vector<Row> rowsOf(PoiResultsPage& page)
    {
        search::PoiResultsModel& model = page.model();
        model.fetchUpTo(1000);
        std::vector<Row> rows;
        for (int32_t r = 0; r < model.itemCount(); ++r) {
            FoundObject object;
            EXPECT_TRUE(model.item(uint32_t(r), object));
            model.beginRows(r);
            rows.push_back({utf8(object.name), model.distance(object)});
            model.endRows();
        }
        return rows;
    }
    // The amenities of the kinds (every one when kinds is empty) whose name holds the typed
    // letters at a word start, nearest the point first.
    std::vector<Expected> nearest(double lat, double lon, const std::vector<std::string>& kinds,
        const std::string& typed = "") const
    {
        const std::vector<double> metres = geodesicMetres(lat, lon, amenities);
        EXPECT_EQ(metres.size(), amenities.size());
        std::vector<Expected> out;
        for (size_t i = 0; i < amenities.size() && i < metres.size(); ++i) {
            const Amenity& a = amenities[i];
            const bool kind = kinds.empty() || std::find(kinds.begin(), kinds.end(), a.kind) != kinds.end();
            if (kind && (typed.empty() || holdsAtWordStart(a.name, typed)))
                out.push_back({a.name, metres[i]});
        }
        std::sort(out.begin(), out.end(), [](const Expected& a, const Expected& b) { return a.metres < b.metres; });
        return out;
    }
    static void expectRows(const std::vector<Row>& rows, const std::vector<Expected>& expected, const std::string& what)
    {
        ASSERT_EQ(rows.size(), expected.size()) << what;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].name, expected[i].name) << what << ", row " << i;
            // The map measures on a sphere from points a fine-level step apart.
            EXPECT_NEAR(rows[i].metres, expected[i].metres, expected[i].metres * 0.005 + 2.0)
                << what << ", " << rows[i].name;
        }
    }

    std::unique_ptr<Map> atlas;
    std::unique_ptr<PoiTypeCatalogue> catalogue;
    AtlasServices services;
    std::vector<Amenity> amenities;
};

TEST_F(SampleTownPoiSearchTest, EachCategoryListsTheTownsAmenitiesNearestFirst)
{
    struct Case {
        const char16_t* category;
        std::vector<std::string> kinds;
        double lat, lon;
    };
    // From the crossing of Market Road and Station Road and from the town's north-east
    // corner; "All types" finds every amenity.
    const Case cases[] = {
        {u"Gas stations", {"fuel"}, 48.103, 11.508},
        {u"Gas stations", {"fuel"}, 48.112, 11.520},
        {u"Parkings", {"parking"}, 48.103, 11.508},
        {u"Parkings", {"parking"}, 48.112, 11.520},
        {u"Pharmacies", {"pharmacy"}, 48.103, 11.508},
        {u"Dining/Fast foods", {"restaurant"}, 48.112, 11.520},
        {u"Cafes", {"cafe"}, 48.103, 11.508},
        {u"All types", {}, 48.103, 11.508},
        {u"All types", {}, 48.112, 11.520},
    };
    for (const Case& c : cases) {
        const int32_t row = rowNamed(c.category);
        ASSERT_GE(row, 0) << utf8(os::String(c.category));
        services.searchCentre.point = gfx::Point{mapUnits(c.lon), mapUnits(c.lat)};
        PoiResultsPage page(pageContext(), services, row, search::isPoiTypeRow(row), false);
        page.runSearch();
        const std::string what = utf8(os::String(c.category)) + " near " + std::to_string(c.lat) + ", " +
            std::to_string(c.lon);
        const std::vector<Expected> expected = nearest(c.lat, c.lon, c.kinds);
        ASSERT_FALSE(expected.empty()) << what;
        expectRows(rowsOf(page), expected, what);
    }
}

TEST_F(SampleTownPoiSearchTest, TheAtlasKnowsWhichPointTypesTheTownHolds)
{
    // The atlas takes them over from the map's own type index.
    ASSERT_TRUE(atlas->hasTypeIndex());
    for (uint16_t type : {0x2F01, 0x2A00, 0x2A0E, 0x2E05, 0x2F0B, 0x2F00})
        EXPECT_TRUE(atlas->hasPoiType(0, type)) << std::hex << type;
    for (uint16_t type : {0x4400, 0x2F0E, 0x2A01, 0x3002})
        EXPECT_FALSE(atlas->hasPoiType(0, type)) << std::hex << type;
}

TEST_F(SampleTownPoiSearchTest, ATypedFilterKeepsTheNamesWithAWordStartingSo)
{
    const int32_t all = rowNamed(u"All types");
    ASSERT_EQ(all, 0);
    services.searchCentre.point = gfx::Point{mapUnits(11.508), mapUnits(48.103)};
    // "ke" is inside "Market Parking" but starts no word of it; "p" starts three names'
    // second words.
    for (const char* typed : {"ke", "kest", "p", "pa", "inn", "qz"}) {
        PoiResultsPage page(pageContext(), services, all, false, false);
        page.runSearch();
        page.panel().setTypedText(wide(typed));
        page.runSearch();
        expectRows(rowsOf(page), nearest(48.103, 11.508, {}, typed), std::string("typed ") + typed);
    }
}

}  // namespace sampletownpoisearchtest
