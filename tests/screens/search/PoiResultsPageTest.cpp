// The results page of the point-of-interest search over a map written from OSM data: the
// rows are the category's objects nearest first with the metres GeodSolve measures, a typed
// filter narrows them, and choosing one opens it and records the category.

#include "map/FoundObject.h"
#include "map/Map.h"
#include "map/MapFormatRegistry.h"
#include "map/RenderStatistics.h"
#include "map/layered/MapObjectRef.h"
#include "screens/search/PoiGroupModel.h"
#include "screens/search/PoiSearchPages.h"
#include "search/PoiTypeCatalogue.h"
#include "support/NullPoiSearchServices.h"
#include "support/PageContextFixture.h"
#include "support/Text.h"
#include "ui/SkinFixture.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"
#include "ui/controls/ControlEvent.h"
#include "ui/widgets/Button.h"

#include "TreeMapFile.h"
#include "map/TreeMapSectionsFixture.h"

#include "support/TempPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace poiresultspagetest {

using search::PoiResultsPage;
using search::PoiSearchServices;

// The fuel flag selects the type code the object gets in the written map, and so whether the gas
// station category should find it.
struct Poi {
    std::string name;
    double lat;
    double lon;
    bool fuel;
};

// Thirty stations and a few others scattered over a few kilometres, placed by a fixed
// linear congruential sequence so that no two lie at the same distance from the centre.
std::vector<Poi> scatteredPois()
{
    // Word and type both follow i % 6, so each "Rowan" is one of the six objects that are not
    // stations. "Birch" and "Bishop" share their first two letters for the typed filter test.
    static const char* const words[] = {"Birch", "Cedar", "Maple", "Bishop", "Alder", "Rowan"};
    std::vector<Poi> out;
    uint32_t seed = 12345;
    auto next = [&seed]() {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every run. Bits 8
        // to 23 are scaled to a value from 0 to 1.
        seed = seed * 1103515245u + 12345u;
        return double((seed >> 8) & 0xFFFF) / 65535.0;
    };
    for (int i = 0; i < 36; ++i) {
        Poi p;
        p.fuel = i % 6 != 5;
        p.name = std::string(words[i % 6]) + " " + std::to_string(i);
        // Latitude is drawn before longitude, and swapping the two calls would move every object.
        // The values span 52.50 to 52.54 and 13.38 to 13.44, with the search centre in the middle.
        p.lat = 52.50 + 0.04 * next();
        p.lon = 13.38 + 0.06 * next();
        out.push_back(p);
    }
    return out;
}

int32_t mapUnits(double degrees)
{
    // 180 degrees are 2^30 units, so 45 degrees give 268435456. Any latitude or longitude up to
    // 180 degrees either way fits into 32 bits.
    return int32_t(std::llround(degrees * 1073741824.0 / 180.0));
}

// Ellipsoidal distances from the centre, one GeodSolve run for all of them.
std::vector<double> geodesicMetres(double lat, double lon, const std::vector<Poi>& pois)
{
    // One line is written for each object and one distance comes back for each, in the same order,
    // so the result can be indexed like pois.
    std::string input;
    char line[128];
    for (const Poi& p : pois) {
        std::snprintf(line, sizeof line, "%.9f %.9f %.9f %.9f\n", lat, lon, p.lat, p.lon);
        input += line;
    }
    // popen() opens the pipe in one direction only. The output is read through it, so the input
    // has to go through a file.
    const std::string path = processTempPath("poi_geod_input.txt");
    FILE* file = std::fopen(path.c_str(), "w");
    std::fwrite(input.data(), 1, input.size(), file);
    // Closing flushes the buffered text; GeodSolve must not start reading before that.
    std::fclose(file);
    // With -i GeodSolve solves the inverse problem and prints two azimuths and then the distance,
    // which awk picks as the third column. -p 3 gives millimetres.
    FILE* pipe = popen(("GeodSolve -i -p 3 < " + path + " | awk '{print $3}'").c_str(), "r");
    std::vector<double> out;
    if (!pipe)
        return out;
    double metres = 0;
    // Stops at the end of the output or at the first text that is no number. If the tool fails,
    // the list is too short, which expectedStations() reports.
    while (std::fscanf(pipe, "%lf", &metres) == 1)
        out.push_back(metres);
    pclose(pipe);
    return out;
}

constexpr uint32_t finestLevel = 24;


// The objects as a spatial-tree map written by the map writer: its quadtree answers nearest
// queries and its name index typed ones.
std::unique_ptr<Map> writtenTreeMap(const std::vector<Poi>& pois)
{
    mapwriter::TreeMapScene scene;
    scene.finestLevel = finestLevel;
    std::vector<std::u16string> names;
    int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    for (size_t i = 0; i < pois.size(); ++i) {
        const Poi& p = pois[i];
        // Level 24 drops the lowest 7 bits, so positions fall on a grid of 128 units, about 2.4
        // metres from north to south. Latitude 52.5 is 313174699 units and becomes 2446677.
        const int32_t x = mapUnits(p.lon) >> (31 - finestLevel), y = mapUnits(p.lat) >> (31 - finestLevel);
        // The index i stored here is also the position of the object's name in names, so both
        // lists must grow together.
        scene.objects.push_back({x, y, uint16_t(p.fuel ? 0x2F01 : 0x2A00), int32_t(i)});
        // Copying char by char into UTF-16 is enough because the names are plain ASCII.
        names.push_back(std::u16string(p.name.begin(), p.name.end()));
        minX = std::min(minX, mapUnits(p.lon));
        maxX = std::max(maxX, mapUnits(p.lon));
        minY = std::min(minY, mapUnits(p.lat));
        maxY = std::max(maxY, mapUnits(p.lat));
    }
    // 4096 units, about 76 metres, keep the outermost objects off the edge of the map.
    const int32_t margin = 1 << 12;
    // The header takes its bounds doubled, and in full map units rather than in the grid steps
    // used for the objects.
    scene.base.header.minX2 = (minX - margin) * 2;
    scene.base.header.minY2 = (minY - margin) * 2;
    scene.base.header.maxX2 = (maxX + margin) * 2;
    scene.base.header.maxY2 = (maxY + margin) * 2;
    scene.base.withNames = true;
    mapwriter::NameLanguageScene language;
    language.language = 1033;
    // The same list goes into the language's groups, the name texts and the index names. Objects
    // refer to it by position, so its order must not change between them.
    language.groups = {{{{0, names}}}};
    scene.base.names.languages = {language};
    scene.base.nameTexts = names;
    scene.indexNames = names;
    // The returned pointer is wrapped in a unique_ptr, and SetUp stops the test when it is null.
    return std::unique_ptr<Map>(MapFormatRegistry::openMap(new maptest::SectionSource(mapwriter::buildTreeMap(scene)),
        MapLocation(u"\\Maps\\pois.qm2", 0, nullptr), 0xFFFF, 0xFFFF));
}

class RecordingServices : public test_support::NullPoiSearchServices {
public:
    Map* map() override { return theMap; }
    const PoiTypeCatalogue* catalogue() override { return theCatalogue; }
    search::PoiSearchCentre& centre() override { return searchCentre; }
    // Called when a result is chosen. It opens nothing and keeps the matcher, so that a test can
    // still query it after accept() has returned.
    void showResult(const screens::PageContext&, const FoundObject& object, const CharPattern& pattern,
                    os::OwnedPtr<PoiTypeMatcher> matcher) override
    {
        shown.push_back(utf8(object.name));
        shownPattern = utf8(pattern.firstLetters());
        shownMatcher = std::move(matcher);
    }

    Map* theMap = nullptr;
    const PoiTypeCatalogue* theCatalogue = nullptr;
    search::PoiSearchCentre searchCentre;
    std::vector<std::string> shown;
    std::string shownPattern;
    os::OwnedPtr<PoiTypeMatcher> shownMatcher;
};

struct Row {
    std::string name;
    float metres;
};

class PoiResultsPageTest : public BuiltInSkinFixture {
protected:
    // The pages' context, with the map language the search shows its names in.
    screens::PageContext pageContext()
    {
        screens::PageContext context = pages.context();
        context.settings.MapLanguage.set(0xFFFF);
        return context;
    }
    test_support::PageContextFixture pages {cache};

    // Map and catalogue are built first because services holds only plain pointers to them; the
    // fixture remains the owner.
    void SetUp() override
    {
        BuiltInSkinFixture::SetUp();
        pois = scatteredPois();
        map = writtenTreeMap(pois);
        ASSERT_TRUE(map);
        catalogue = std::make_unique<PoiTypeCatalogue>(Settings::instance(), 28);
        catalogue->build();
        services.theMap = map.get();
        services.theCatalogue = catalogue.get();
        // x comes from the longitude and y from the latitude, in the same units the map was
        // written with.
        services.searchCentre.point = gfx::Point{mapUnits(centreLon), mapUnits(centreLat)};
        // Empty slots let a test see in slot 0 exactly what its own choice recorded.
        for (uint32_t i = 0; i < 10; ++i)
            Settings::instance().FindHistoryItems.set(i, 0);
        // The row is looked up by name, so the tests do not depend on its place in the catalogue.
        // The first match is taken.
        for (int32_t i = 0; i < PoiTypeCatalogue::rowCount; ++i)
            if (os::String(PoiTypeCatalogue::row(i)->name) == os::String(u"Gas stations")) {
                gasRow = i;
                break;
            }
        // Rejects both -1, when the name was not found, and 0, the root, which would search all
        // types.
        ASSERT_GT(gasRow, 0);
    }
    void TearDown() override
    {
        catalogue.reset();
        map.reset();
        BuiltInSkinFixture::TearDown();
        SettingsRegistry::destroy();
        Settings::destroy();
    }
    static std::vector<Row> rowsOf(PoiResultsPage& page)
    {
        search::PoiResultsModel& model = page.model();
        // Asks for far more than the 36 objects written, so the row count read next covers the
        // whole result.
        model.fetchUpTo(1000);
        std::vector<Row> rows;
        for (int32_t r = 0; r < model.itemCount(); ++r) {
            FoundObject object;
            EXPECT_TRUE(model.item(uint32_t(r), object));
            // The distance is asked for between beginRows() and endRows() for the same row; keep
            // the call inside that pair.
            model.beginRows(r);
            rows.push_back({utf8(object.name), model.distance(object)});
            model.endRows();
        }
        return rows;
    }
    // The stations whose name starts with the prefix, nearest first by GeodSolve.
    std::vector<std::pair<double, std::string>> expectedStations(const std::string& prefix) const
    {
        // Distances are computed for all objects and filtered afterwards, so that index i means
        // the same object in both lists.
        const std::vector<double> metres = geodesicMetres(centreLat, centreLon, pois);
        // A fatal ASSERT cannot be used in a function that returns a value. The loop below
        // therefore checks the length of metres as well.
        EXPECT_EQ(metres.size(), pois.size());
        std::vector<std::pair<double, std::string>> out;
        for (size_t i = 0; i < pois.size() && i < metres.size(); ++i)
            if (pois[i].fuel && pois[i].name.compare(0, prefix.size(), prefix) == 0)
                out.push_back({metres[i], pois[i].name});
        // Pairs sort by distance first, and the name would decide only between equal distances.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Names must agree in order, while distances have a tolerance: a station 1000 metres away may
    // be off by 7 metres.
    static void expectRows(const std::vector<Row>& rows, const std::vector<std::pair<double, std::string>>& expected)
    {
        // Stops the helper before a longer row list could index past the end of expected.
        ASSERT_EQ(rows.size(), expected.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].name, expected[i].second) << "row " << i;
            // The map measures on a sphere: within half a percent of the ellipsoid.
            EXPECT_NEAR(rows[i].metres, expected[i].first, expected[i].first * 0.005 + 2.0) << rows[i].name;
        }
    }

    const double centreLat = 52.52;
    const double centreLon = 13.41;
    std::vector<Poi> pois;
    std::unique_ptr<Map> map;
    std::unique_ptr<PoiTypeCatalogue> catalogue;
    RecordingServices services;
    int32_t gasRow = -1;
};

// Constructing the page only schedules the search, so the flag is set and the list is empty.
// runSearch() does the work at once and leaves no timer behind; the empty prefix then expects all
// 30 stations.
TEST_F(PoiResultsPageTest, NearTheCentreListsTheCategoryNearestFirstWithGeodesicMetres)
{
    PoiResultsPage page(pageContext(), services, gasRow, true, false);
    EXPECT_EQ(page.flags().searching, 1);
    EXPECT_EQ(page.model().itemCount(), 0);
    page.runSearch();
    EXPECT_EQ(page.flags().searching, 0);
    EXPECT_EQ(page.searchTimer(), -1);
    expectRows(rowsOf(page), expectedStations(""));
}

TEST_F(PoiResultsPageTest, ATypedFilterNarrowsTheRowsAndAnUnknownOneSaysNothingWasFound)
{
    PoiResultsPage page(pageContext(), services, gasRow, true, false);
    page.runSearch();
    // New text schedules another search, and the rows count as narrowed only after the next
    // runSearch(). "Bi" leaves twelve stations, six "Birch" and six "Bishop".
    page.panel().setTypedText(wide("Bi"));
    EXPECT_EQ(page.flags().searching, 1);
    page.runSearch();
    // "Birch" and "Bishop" both begin so.
    expectRows(rowsOf(page), expectedStations("Bi"));

    // No name begins with these letters, so the list is empty and its text quotes what was typed.
    page.panel().setTypedText(wide("Qz"));
    page.runSearch();
    EXPECT_EQ(page.model().itemCount(), 0);
    EXPECT_EQ(utf8(page.model().emptyText()), "No items found: 'Qz'");

    // A pattern of 64 positions and more is cut to 63 before it is searched.
    page.panel().setTypedText(os::String(std::u16string(100, u'a').c_str()));
    // No search is run in between: setting the text alone already hands the shortened pattern to
    // the model.
    EXPECT_EQ(page.panel().pattern().length(), 63u);
    EXPECT_EQ(page.model().pattern().length(), 63u);
}

// Follows one page through its states: still scheduled, finished, chosen past the end and
// cancelled. Only the choice made in the finished state from an existing row may reach the
// services.
TEST_F(PoiResultsPageTest, ChoosingAResultOpensItRecordsTheCategoryAndIsIgnoredWhileSearching)
{
    PoiResultsPage page(pageContext(), services, gasRow, true, false);
    // Still scheduled: a choice does nothing.
    page.model().setSelectedIndex(0);
    page.accept();
    EXPECT_TRUE(services.shown.empty());

    page.runSearch();
    const std::vector<Row> rows = rowsOf(page);
    // Makes sure that row 2, the third nearest, exists before it is chosen.
    ASSERT_GT(rows.size(), 3u);
    page.model().setSelectedIndex(2);
    page.accept();
    ASSERT_EQ(services.shown, std::vector<std::string>{rows[2].name});
    // The category is recorded by its catalogue row in slot 0, the most recent one.
    EXPECT_EQ(Settings::instance().FindHistoryItems.get(0, 0), gasRow);
    ASSERT_TRUE(services.shownMatcher);
    EXPECT_TRUE(services.shownMatcher->matchesType(0x2F01));
    // No object written to this map has this code, so the matcher stands for the whole category
    // and not just for the type that was found.
    EXPECT_TRUE(services.shownMatcher->matchesType(0x4400));

    // A row past the list does nothing.
    page.model().setSelectedIndex(int32_t(rows.size()) + 3);
    page.accept();
    EXPECT_EQ(services.shown.size(), 1u);

    // Back cancels and closes with result 0.
    ui::ControlNotification back(ui::ControlNotification::clicked, page.backButton());
    // The click is delivered as a notification, the way the button itself would report it.
    page.onNotify(page.backButton(), back);
    EXPECT_EQ(page.flags().cancel.load(), 1);
    EXPECT_EQ(page.dialogResult(), 0);
    // Row 0 exists, so only the cancelled state can make this choice have no effect.
    page.model().setSelectedIndex(0);
    page.accept();
    EXPECT_EQ(services.shown.size(), 1u);
}

// Row 0 stands for all types. The page then has no category to narrow by, which is why no matcher
// is passed on.
TEST_F(PoiResultsPageTest, AllTypesSearchesEverythingAndHandsNoMatcher)
{
    PoiResultsPage page(pageContext(), services, 0, false, false);
    page.runSearch();
    const std::vector<Row> rows = rowsOf(page);
    // Every station and restaurant of the map (and whatever else it holds) is found.
    size_t named = 0;
    // Rows are matched by name instead of being counted, since the map may list more than these
    // objects. Every name ends in its own number, so a row can match one object at most.
    for (const Row& row : rows)
        for (const Poi& p : pois)
            if (row.name == p.name)
                ++named;
    EXPECT_EQ(named, pois.size());
    page.model().setSelectedIndex(0);
    page.accept();
    ASSERT_EQ(services.shown.size(), 1u);
    EXPECT_FALSE(services.shownMatcher);
    // Slot 0 still reads the 0 that SetUp wrote, so a search over all types leaves no recent
    // category.
    EXPECT_EQ(Settings::instance().FindHistoryItems.get(0, 0), 0);
}

}  // namespace poiresultspagetest
