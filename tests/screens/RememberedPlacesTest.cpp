// Places opened on "My route" and remembered: the page shows what the history will hold,
// the entries land in the real history file, and an entry opened again finds its object
// on the sample town's map.

#include "support/NullPlaceServices.h"
#include "TestApplication.h"

#include "exchange/WaypointStore.h"
#include "map/FoundObject.h"
#include "map/ObjectHitList.h"
#include "map/layered/ObjectTypeSet.h"
#include "render/overlays/OverlaySources.h"
#include "render/view/MapView.h"
#include "screens/places/PlaceServices.h"
#include "screens/places/PositionPage.h"
#include "screens/search/HistoryPage.h"
#include "screens/search/PlaceLists.h"
#include "screens/search/RememberedPlaces.h"
#include "screens/search/ResultTexts.h"
#include "search/HistoryStore.h"
#include "search/PoiTypeMatcher.h"
#include "support/PageContextFixture.h"
#include "support/SampleTownAtlas.h"
#include "support/Text.h"
#include "ui/DataFolders.h"
#include "support/NullDataFolders.h"
#include "ui/SkinFixture.h"
#include "ui/controls/ControlEvent.h"
#include "ui/controls/ValueNotification.h"
#include "ui/lists/ListView.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"
#include "ui/widgets/Button.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace rememberedplacestest {

using places::PositionPage;

// Every page shown is recorded and closed with Back.
class RecordingPages : public NullPlaceServices {
public:
    // Holds copies of the texts and values, not pointers into the page, so the checks can run
    // after the page has been closed and destroyed by its caller.
    struct Shown {
        std::string name;
        std::string text;
        gfx::Point target;
        bool hasGeometry;
        // The category the page's map was given: "none", or which of the types it matches.
        std::string category;
    };
    bool gpsRunning() override { return true; }
    // Takes the page through create, layout and shown, records it, and then clicks Back so that
    // the caller gets control again. The reference cast throws for a window that is not a
    // PositionPage, so callers must filter first, as the fixture's modal handler does.
    void runModal(Window& window)
    {
        auto& page = dynamic_cast<PositionPage&>(window);
        page.onCreate();
        page.layout(480, 800);
        page.onShown();
        const PlaceRecord* place = page.place();
        std::string category = "none";
        // A map without a matcher leaves "none". Otherwise the matching types follow in decimal,
        // in the order of probedTypes: a set of 0x2F0B and 0x2F0C gives "set 12043 12044".
        if (const PoiTypeMatcher* matcher = page.map()->poiMatcher()) {
            category = matcher->isSingle() ? "single" : "set";
            for (uint16_t type : probedTypes)
                if (matcher->matchesType(type))
                    category += " " + std::to_string(type);
        }
        shown.push_back({place ? utf8(place->name) : "", place ? utf8(place->text) : "", page.targetPoint(),
                         place && place->geometry, category});
        page.onNotify(page.leftButton(), ui::ControlNotification(ui::ControlNotification::clicked, page.leftButton()));
    }
    std::vector<Shown> shown;
    // A type missing from this list can't appear in a recorded category. 0x2A00 belongs to none of
    // the categories used below, so it shows up if a matcher accepts too much.
    std::vector<uint16_t> probedTypes = {0x2F01, 0x2F0B, 0x2F0C, 0x2A00};
};

// The map is borrowed and null until a test sets it. The test that opens the town owns it, and
// tests that set nothing run without a global map.
class TownSources : public render::OverlaySources {
public:
    Map* globalMap() const override { return map; }
    Map* map = nullptr;
};

// Must name the same folder that SetUp creates under the root, since the history store is built on
// these folders.
class GpsFolder : public NullDataFolders {
public:
    os::Path gpsDataFolder() override { return os::Path(os::String(u"\\GPS")); }
};

class RememberedPlacesTest : public BuiltInSkinFixture {
protected:
    void SetUp() override
    {
        BuiltInSkinFixture::SetUp();
        root.makeFolder(root.native("GPS"));
        // The main map view is global, so it is reset to keep a position left by an earlier test
        // out of this one.
        globalMapView() = MapView();
        places::setPlaceServices(&pages);
        // The place pages are recorded; the history page's other windows close at once.
        pageContext.modal.shows = [this](Window& window) {
            if (dynamic_cast<PositionPage*>(&window))
                pages.runModal(window);
        };
        render::setOverlaySources(&sources);
        // rememberPlace and the page functions are given no store, so what they remember reaches
        // this one through the installed pointer.
        HistoryStore::install(&store);
    }
    // The installed store, overlay sources and place services are all members of this fixture. The
    // global pointers to them are cleared here, before the members are destroyed.
    void TearDown() override
    {
        HistoryStore::install(nullptr);
        render::setOverlaySources(nullptr);
        places::setPlaceServices(nullptr);
        BuiltInSkinFixture::TearDown();
        SettingsRegistry::destroy();
        Settings::destroy();
    }
    // Loads the list again on each call, newest entry first. A list taken earlier keeps its old
    // order, which lets a test compare before and after.
    HistoryItemList recent()
    {
        HistoryItemList list;
        store.loadList(list, false);
        return list;
    }

    FakeHost fakeHost;
    HostScope scope{fakeHost};
    TestApplication app;
    RecordingPages pages;
    test_support::PageContextFixture pageContext {cache};
    TownSources sources;
    GpsFolder folders;
    std::vector<std::string> messages;
    // Members are built in the order they are declared. The store takes the folders and its
    // callback fills the messages, so both must stay above it.
    HistoryStore store{folders, [this](const os::String& text) { messages.push_back(utf8(text)); }};
};

TEST_F(RememberedPlacesTest, OpenedPlacesAreRememberedAsTheyWereShown)
{
    search::PlaceData data;
    data.position = gfx::Point{1000, 2000};
    data.scale = 5;
    data.kind = 5;
    data.type = 0x0300;
    search::showPlaceAndRemember(pageContext.context(), wide("Brask"), wide("Region"), data);
    ASSERT_EQ(pages.shown.size(), 1u);
    EXPECT_EQ(pages.shown[0].name, "Brask");
    EXPECT_EQ(pages.shown[0].text, "Region");
    EXPECT_EQ(pages.shown[0].target, (gfx::Point{1000, 2000}));

    Waypoint waypoint;
    waypoint.name = wide("Home");
    waypoint.description = wide("Gate");
    waypoint.position = gfx::Point{-30, 40};
    // Symbol 0x0102: the high bits sit two places up in the stored word.
    waypoint.typeAndDisplay = 0x02 | (0x01 << 10);
    search::showWaypointRoutePage(pageContext.context(), waypoint);

    FoundObject crossing;
    crossing.details[0] = wide("Mill Lane");
    crossing.details[1] = wide("High Street");
    crossing.labelPoint = gfx::Point{500, 600};
    search::showAddressResultAndRemember(pageContext.context(), crossing, 3, true);
    EXPECT_EQ(utf8(search::lastFoundStreets().first), "Mill Lane");
    EXPECT_EQ(utf8(search::lastFoundStreets().second), "High Street");

    // The three places were opened as Brask, waypoint, crossing, so they come back in reverse: the
    // crossing at 0, the waypoint at 1 and Brask at 2.
    const HistoryItemList list = recent();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.at(0).kind, HistoryItem::crossingKind);
    EXPECT_EQ(list.at(0).type, 0);
    EXPECT_EQ(list.at(0).scale, 3);
    EXPECT_NE(utf8(list.at(0).name).find("Mill Lane"), std::string::npos);
    EXPECT_EQ(list.at(1).kind, 4u);
    // The stored word was 0x0402. Its low byte 0x02 stays and 0x0400 moves down two bits to
    // 0x0100, which together make 0x0102.
    EXPECT_EQ(list.at(1).type, 0x0102);
    EXPECT_EQ(utf8(list.at(1).description), "Gate");
    EXPECT_EQ(utf8(list.at(2).name), "Brask");
    EXPECT_EQ(list.at(2).kind, 5u);
    EXPECT_EQ(list.at(2).type, 0x0300);
    EXPECT_EQ(list.at(2).scale, 5);
    // The store reports through the message callback, so an empty list means that none of the
    // three additions made it report anything.
    EXPECT_TRUE(messages.empty());
}

TEST_F(RememberedPlacesTest, AHistoryEntryReopensOnTheMapObjectAndMovesToTheFront)
{
    std::unique_ptr<Map> town = openSampleTown(root);
    ASSERT_TRUE(town);
    sources.map = town.get();
    ObjectTypeSet types;
    types.addAll();
    const gfx::Rect box = town->rect();
    FoundObject mill;
    {
        // Searches around the middle of the town's rectangle. The hit list is freed at the end of
        // this block, so the wanted object is copied out into mill.
        os::OwnedPtr<ObjectHitList> hits(town->findObjectsNear(0, true, (box.minX + box.maxX) / 2,
                                                               (box.minY + box.maxY) / 2, 50000.0f, types, nullptr,
                                                               nullptr));
        ASSERT_TRUE(hits);
        for (uint32_t i = 0; i < hits->count(); ++i) {
            FoundObject object;
            // The loop doesn't stop at a match, so the last object of that name wins. With no
            // match, the name check after the block ends the test.
            if (hits->item(i, object, 0xFFFF) && utf8(object.name) == "The Mill")
                mill = object;
        }
    }
    ASSERT_EQ(utf8(mill.name), "The Mill");
    os::String title, details;
    search::placeTitleAndDetails(Settings::instance(), mill, title, details);
    PlaceRecord expected;
    // The expected record comes from the same lookup by position, type and title, so the test
    // needs no address written out by hand.
    ASSERT_TRUE(search::refindPlace(Settings::instance(), town.get(), mill.labelPoint, 1, mill.type, title, expected));

    rememberPlace(title, wide("stale text"), mill.labelPoint, 4, 1, mill.type);
    // Added second, this entry pushes the mill to index 1. Without it the mill would already be in
    // front and its move could not be seen.
    rememberPlace(wide("Elsewhere"), wide("x"), gfx::Point{1, 1}, 4, 9, 0);
    HistoryItemList list = recent();
    ASSERT_EQ(list.size(), 2u);
    search::showHistoryItem(pageContext.context(), list.at(1));
    // The map's object gives the page its address, not the stored text.
    ASSERT_EQ(pages.shown.size(), 1u);
    EXPECT_EQ(pages.shown[0].name, utf8(expected.name));
    EXPECT_EQ(pages.shown[0].text, utf8(expected.text));
    // Still two entries: reopening moved the mill to the front instead of adding a second one. Its
    // stored description stays "stale text" although the page showed the map's address.
    const HistoryItemList after = recent();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(utf8(after.at(0).name), utf8(title));
    EXPECT_EQ(utf8(after.at(0).description), "stale text");
    // A place the map no longer has opens with its stored texts.
    search::showHistoryItem(pageContext.context(), after.at(1));
    ASSERT_EQ(pages.shown.size(), 2u);
    EXPECT_EQ(pages.shown[1].name, "Elsewhere");
    EXPECT_EQ(pages.shown[1].text, "x");
}

TEST(RememberedPlacesTexts, SettlementTypesAndBuildingTexts)
{
    // From class 2 to 18 the two end values fit (19 - class) * 0x100: 17 gives 0x1100 and 1 gives
    // 0x0100. Classes 0 and 1 break that rule with types 1 and 0, and 19 and 255 give 0.
    const std::vector<std::pair<int, uint16_t>> cases = {{0, 1}, {1, 0}, {2, 0x1100}, {18, 0x100}, {19, 0}, {255, 0}};
    // The class is kept as an int and narrowed for the call, because a uint8_t would be printed as
    // a character in a failure message.
    for (const auto& [sizeClass, type] : cases)
        EXPECT_EQ(search::settlementTypeOfSizeClass(uint8_t(sizeClass)), type) << sizeClass;
    // The two items differ in kind alone. The building kind joins name and description, while kind
    // 2 gives the description and drops the name.
    HistoryItem building(wide("12"), wide("Mill Lane"), gfx::Point{}, 1, HistoryItem::buildingKind, 3);
    EXPECT_EQ(utf8(search::historyItemText(building)), "12, Mill Lane");
    HistoryItem other(wide("12"), wide("Mill Lane"), gfx::Point{}, 1, 2, 3);
    EXPECT_EQ(utf8(search::historyItemText(other)), "Mill Lane");
}

// The category that found a place reaches the "My route" page's map: a search's set of types
// with the result, a history entry's own type when it is a point of interest, nothing for
// other entries or without a category.
TEST_F(RememberedPlacesTest, TheCategoryThatFoundAPlaceReachesTheMyRoutePagesMap)
{
    FoundObject parking;
    parking.name = wide("Station Parking");
    parking.type = 0x2F0B;
    parking.labelPoint = gfx::Point{700, 800};
    ObjectTypeSet parkings;
    parkings.add(0, 0x2F0B);
    parkings.add(0, 0x2F0C);
    const CharPattern typed;
    // This call and the next differ just in the last argument, so the recorded category can come
    // from nothing but the matcher passed here.
    search::showFoundObjectAndRemember(pageContext.context(), parking, nullptr, 0, &typed, PoiTypeMatcher::ofSet(parkings));
    search::showFoundObjectAndRemember(pageContext.context(), parking, nullptr, 0, &typed);
    ASSERT_EQ(pages.shown.size(), 2u);
    EXPECT_EQ(pages.shown[0].category, "set " + std::to_string(0x2F0B) + " " + std::to_string(0x2F0C));
    EXPECT_EQ(pages.shown[1].category, "none");

    // The history page: the fuel station is a point of interest (kind 1), the street is not.
    pages.shown.clear();
    HistoryItemList history, favourites;
    history.append(os::OwnedPtr<HistoryItem>(new HistoryItem(wide("Kest Fuel"), wide("Oak Avenue"), gfx::Point{10, 20}, 4, 1, 0x2F01)));
    // Carries the same type 0x2F01 as the fuel station but kind 9, so the missing category below
    // must follow from the kind and not from the type.
    history.append(os::OwnedPtr<HistoryItem>(new HistoryItem(wide("Oak Avenue"), wide("Town"), gfx::Point{30, 40}, 4, 9, 0x2F01)));
    // Saved before the page is built, since the page takes its rows from the store.
    ASSERT_TRUE(store.save(history, favourites));
    search::HistoryPage page(pageContext.context(), &store, false, false);
    // Rows are found by name because opening the first entry can reorder the history. If a name is
    // absent, the search stops at itemCount and the assertion reports it.
    for (const char* name : {"Kest Fuel", "Oak Avenue"}) {
        int32_t row = 0;
        while (row < page.model().itemCount() && utf8(page.model().itemAt(row)->name) != name)
            ++row;
        ASSERT_LT(row, page.model().itemCount()) << name;
        page.model().setSelectedIndex(row);
        page.onNotify(page.activeList(), ui::ValueNotification(ui::ListView::itemChosen, page.activeList(), row));
    }
    ASSERT_EQ(pages.shown.size(), 2u);
    // A history entry yields a matcher for one type, so the text is "single 12033" where the
    // search above gave a set.
    EXPECT_EQ(pages.shown[0].category, "single " + std::to_string(0x2F01));
    EXPECT_EQ(pages.shown[1].category, "none");
}

}  // namespace rememberedplacestest
