// The address search: the level lists against a brute force over the town's names, the
// lazy loading, the page's descent, opening and remembering, the state kept across pages
// and data stamps, and the stored records.

#include "support/NullPlaceServices.h"
#include "TestApplication.h"

#include "map/AddressMapFixture.h"
#include "map/FoundObject.h"
#include "render/overlays/OverlaySources.h"
#include "render/view/MapView.h"
#include "screens/places/PlaceServices.h"
#include "screens/places/PositionPage.h"
#include "screens/search/AddressLists.h"
#include "screens/search/AddressRecords.h"
#include "screens/search/AddressSearchPage.h"
#include "screens/search/RememberedPlaces.h"
#include "search/HistoryStore.h"
#include "support/AddressTown.h"
#include "support/PageContextFixture.h"
#include "support/SampleTownAtlas.h"
#include "screens/MarkedLetters.h"
#include "support/Text.h"
#include "ui/DataFolders.h"
#include "support/NullDataFolders.h"
#include "ui/SkinFixture.h"
#include "ui/controls/ControlEvent.h"
#include "ui/keyboard/MultiLayoutKeyboard.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"
#include "ui/widgets/Button.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace addresssearchtest {

using search::AddressLevelPanel;
using search::AddressSearchPage;

// Collects the names of the places whose pages would open. It is installed as the place services,
// and the fixture's modal hook also passes position pages to runModal.
class RecordingPages : public NullPlaceServices {
public:
    bool gpsRunning() override { return true; }
    void runModal(Window& window)
    {
        // The cast throws for any other window, so callers must check the type first, as the
        // fixture's hook does. A page without a place is recorded as an empty name, so that the
        // number of pages shown stays right.
        auto& page = dynamic_cast<places::PositionPage&>(window);
        const PlaceRecord* place = page.place();
        shown.push_back(place ? utf8(place->name) : "");
    }
    std::vector<std::string> shown;
};

class MapSources : public render::OverlaySources {
public:
    Map* globalMap() const override { return map; }
    // Swapped by tests that bring their own map. Such a map is a local that dies with the test
    // body, before TearDown runs, so those tests point this back at the town at their end.
    Map* map = nullptr;
};

class GpsFolder : public NullDataFolders {
public:
    os::Path gpsDataFolder() override { return os::Path(os::String(u"\\GPS")); }
};

std::string lower(std::string s)
{
    // The cast matters: std::tolower is undefined for negative values, which a plain char can hold
    // for bytes above 127.
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The names that a typed text finds at a word start, and the characters after it.
struct Expected {
    // A multiset, because two places may share a name and each has to be listed.
    std::multiset<std::string> names;
    // Kept in the case in which the names spell them, unlike the comparison itself, which ignores
    // case.
    std::set<char> next;
};

// The reference for the search: slow and simple, without any index. For the name Oak Avenue the
// text a fails at the first word, matches at position 4 and gives v as the next letter. Each name
// is taken once, at its first matching word.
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
        // Steps from word to word: after a space if one follows, otherwise to the end. For a name
        // like oak avenue it visits 0 and 4 and then stops at 10.
        for (size_t at = 0; at < n.size(); at = n.find(' ', at) == std::string::npos ? n.size() : n.find(' ', at) + 1) {
            if (n.compare(at, t.size(), t) != 0)
                continue;
            out.names.insert(name);
            // A name that ends with the typed text is listed but adds no next letter. Typing kest
            // lists Kest without a hint, while Kest Centre would add a space.
            if (at + t.size() < name.size())
                out.next.insert(name[at + t.size()]);
            break;
        }
    }
    return out;
}

// Every 1 to 4 letter start of a word of the names, and texts nothing starts with.
std::set<std::string> typedTexts(const std::vector<std::string>& names)
{
    std::set<std::string> out = {"", "x", "qz", "kestr", "oak x"};
    for (const std::string& name : names)
        for (size_t at = 0; at < name.size(); ++at) {
            if (at > 0 && name[at - 1] != ' ')
                continue;
            // A start may run over a space: Elm Row gives e, el, elm and elm with its space, so
            // texts that end between two words are tried too.
            for (size_t n = 1; n <= 4 && at + n <= name.size(); ++n)
                out.insert(lower(name.substr(at, n)));
        }
    return out;
}

// Asks for rows until there are none, which makes a list that loads lazily read its source to the
// end. The order is lost here; the test over a written map checks it.
std::multiset<std::string> listedNames(AddressLevelPanel& panel)
{
    std::multiset<std::string> out;
    for (uint32_t i = 0; AddressItem* item = panel.levelModel().itemAt(i); ++i)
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

// Puts the town map, the recording pages and a history store behind the program's global access
// points, and takes them away again after each test. The tests then drive a page or a list panel
// directly and read back what was listed, shown or remembered.
class AddressSearchTest : public BuiltInSkinFixture {
protected:
    void SetUp() override
    {
        BuiltInSkinFixture::SetUp();
        root.makeFolder(root.native("GPS"));
        // The map view is global, so it is reset lest a test start from the view another one left.
        globalMapView() = MapView();
        AddressItemCache::instance().addUser();
        sources.map = &town;
        places::setPlaceServices(&pages);
        // The place pages the results open are recorded; the page's other windows close at once.
        pageContext.modal.shows = [this](Window& window) {
            if (dynamic_cast<places::PositionPage*>(&window))
                pages.runModal(window);
        };
        render::setOverlaySources(&sources);
        HistoryStore::install(&store);
    }
    void TearDown() override
    {
        // The store, sources and pages are members of the fixture, so the global pointers to them
        // are cleared while they still exist.
        HistoryStore::install(nullptr);
        render::setOverlaySources(nullptr);
        places::setPlaceServices(nullptr);
        town.forgetItems();
        AddressItemCache::instance().releaseUser();
        BuiltInSkinFixture::TearDown();
        // The settings hold the choices an address page remembers. Destroying them lets the next
        // test begin without any.
        SettingsRegistry::destroy();
        Settings::destroy();
    }
    AddressItem* item(const char16_t* name, int32_t parent)
    {
        return town.itemOf(town.find(name, parent));
    }
    // Gives the index of a place by its name and its parent's index, with -1 as the parent of a
    // country. Nested calls therefore walk down from the country.
    int32_t at(const char16_t* name, int32_t parent) { return town.find(name, parent); }
    // Collects the places of a level at any depth under the ancestor, not just its direct
    // children: the cities of a country are counted although a region and a parish lie between.
    std::vector<std::string> namesBelow(uint8_t level, int32_t ancestor) const
    {
        std::vector<std::string> out;
        for (const AddressTownMap::Place* p : town.placesOf(level))
            if (town.isBelow(*p, ancestor))
                out.push_back(utf8(os::String(p->name.c_str())));
        return out;
    }
    // Loads the list anew from the store at each call, so a list fetched earlier does not change.
    // The latest entry comes first.
    HistoryItemList recent()
    {
        HistoryItemList list;
        store.loadList(list, false);
        return list;
    }
    // A missing item yields a readable text, so a failed comparison prints it instead of crashing
    // on a null pointer.
    static std::string name(AddressItem* item) { return item ? utf8(item->bestName()) : "<none>"; }

    FakeHost fakeHost;
    HostScope scope{fakeHost};
    TestApplication app;
    RecordingPages pages;
    test_support::PageContextFixture pageContext {cache};
    MapSources sources;
    AddressTownMap town;
    GpsFolder folders;
    std::vector<std::string> messages;
    // Declared after the folders and the messages, which it uses. The tests that expect an
    // untroubled store check that no message came.
    HistoryStore store{folders, [this](const os::String& text) { messages.push_back(utf8(text)); }};
};

TEST_F(AddressSearchTest, TypedPrefixesListExactlyTheMatchingCitiesAndStreetsWithTheirNextLetters)
{
    ui::Control top(nullptr, ui::Align::FillBoth);
    const int32_t kestland = at(u"Kestland", -1);
    // The chain runs country, region, parish, city, district: levels 0 to 4. Streets are level 5.
    const int32_t centre = at(u"Kest Centre", at(u"Kest", at(u"Mill Parish", at(u"Kest Shire", kestland))));
    struct List {
        const char* what;
        AddressItem* parent;
        uint32_t level;
        std::vector<std::string> names;
    };
    const List lists[] = {
        {"cities of Kestland", item(u"Kestland", -1), 3, namesBelow(3, kestland)},
        {"streets of the town's centre", item(u"Kest Centre", town.place(centre).parent), 5, namesBelow(5, centre)},
    };
    for (const List& list : lists) {
        auto* panel = new AddressLevelPanel(&top, cache, list.level);
        panel->setBounds({0, 0}, {480, 800});
        // No search is asked for here, because the loop below starts one for each typed text.
        panel->setParent(list.parent, false);
        // An empty name list would let the comparisons below pass without testing anything.
        ASSERT_FALSE(list.names.empty());
        for (const std::string& typed : typedTexts(list.names)) {
            SCOPED_TRACE(std::string(list.what) + " typed '" + typed + "'");
            const os::String text = wide(typed);
            panel->search(&text);
            const Expected expected = bruteForce(list.names, typed);
            EXPECT_EQ(listedNames(*panel), expected.names);
            // The hints are compared in their original case. With nothing typed, Oak Avenue must
            // give the capitals O and A.
            EXPECT_EQ(hintsOf(panel->info()), expected.next);
            // The keyboard offers the following letters in both cases, and no other letter.
            const os::Vector<os::Char>& allowed = panel->keyboard()->allowedCharacters();
            for (char c = 'a'; c <= 'z'; ++c) {
                // The keyboard is checked by its small letters, so a hint counts in either case:
                // the capital O of Oak must make o available.
                const bool hinted = expected.next.count(c) || expected.next.count(char(std::toupper(c)));
                const bool offered = std::find(allowed.begin(), allowed.end(), char16_t(c)) != allowed.end();
                EXPECT_EQ(offered, hinted) << c;
            }
            if (expected.names.empty()) {
                EXPECT_EQ(utf8(panel->levelModel().emptyText()), "No items found: '" + typed + "'");
            }
        }
    }
}

// The same lists over an own map file written by the map writer: what the panel lists and
// offers is what the map's reader finds, for every start of its countries, regions and
// cities.
TEST_F(AddressSearchTest, OnAWrittenMapTheListShowsWhatTheMapFindsInItsOrder)
{
    // Declared before the control that holds the panels, so the map is destroyed after them.
    std::unique_ptr<Map> map = maptest::openBytes(mapwriter::buildOwnMap(maptest::addressScene(16)),
                                                  maptest::addressSections);
    ASSERT_TRUE(map);
    sources.map = map.get();
    ui::Control top(nullptr, ui::Align::FillBoth);
    std::vector<std::string> names;
    for (const std::u16string& n : maptest::addressNameTexts())
        names.push_back(utf8(os::String(n.c_str())));
    for (uint32_t level : {0u, 1u, 3u}) {
        auto* panel = new AddressLevelPanel(&top, cache, level);
        panel->setBounds({0, 0}, {480, 800});
        for (const std::string& typed : typedTexts(names)) {
            SCOPED_TRACE("level " + std::to_string(level) + " typed '" + typed + "'");
            const os::String text = wide(typed);
            panel->search(&text);
            SearchResultInfo info;
            // The reference is the map's own search with the same pattern, no parent and a single
            // level. It may return no context at all, which the loop below treats as an empty
            // result.
            std::unique_ptr<NameSearchContext> direct(
                map->searchAddress(1, CharPattern(text), info, nullptr, level, level));
            std::vector<std::string> expected;
            for (uint32_t i = 0; direct && i < direct->levelCount(); ++i)
                for (AddressItem* found : direct->resultsAt(i).items())
                    expected.push_back(utf8(found->bestName()));
            std::vector<std::string> listed;
            for (uint32_t i = 0; AddressItem* row = panel->levelModel().itemAt(i); ++i)
                listed.push_back(utf8(row->bestName()));
            // Lists and not sets are compared, so a difference in order fails as well.
            EXPECT_EQ(listed, expected);
            // The direct search leaves its hints as collected; they are normalised before being
            // compared with those of the panel.
            info.normalise();
            EXPECT_EQ(hintsOf(panel->info()), hintsOf(info));
        }
    }
    sources.map = &town;
}

// The program's own content: the atlas built over the sample town answers the page from
// the country down to a building, which opens on "My route" and is remembered.
TEST_F(AddressSearchTest, OnTheSampleTownsAtlasThePageDescendsToABuildingAndOpensIt)
{
    std::unique_ptr<Map> atlas = openSampleTownAtlas(root);
    ASSERT_TRUE(atlas);
    sources.map = atlas.get();
    // Returns an item only when a result level holds exactly one, so a text that has become
    // ambiguous gives null and stops the test at the assertion that follows.
    auto only = [&](AddressItem* parent, const char16_t* typed, uint32_t level) -> AddressItem* {
        SearchResultInfo info;
        std::unique_ptr<NameSearchContext> found(
            atlas->searchAddress(1, CharPattern(os::String(typed)), info, parent, level, level));
        for (uint32_t i = 0; found && i < found->levelCount(); ++i)
            if (found->resultsAt(i).items().size() == 1)
                return found->resultsAt(i).items()[0];
        return nullptr;
    };
    AddressItem* country = only(nullptr, u"kestland", 0);
    ASSERT_TRUE(country);
    AddressItem* kestrel = only(country, u"kestrel", 3);
    ASSERT_TRUE(kestrel);
    {
        AddressSearchPage page(pageContext.context(), false);
        // Below the country only the settlement level is in use: the town's list comes
        // next (two settlements), then its streets.
        EXPECT_EQ(page.chooseItem(0, country), 0u);
        EXPECT_EQ(page.levelList(3).parent(), country);
        // The rows show the places' names as the map spells them.
        page.levelList(3).resetList();
        std::vector<std::string> cities;
        for (uint32_t i = 0; AddressItem* row = page.levelList(3).levelModel().itemAt(i); ++i) {
            os::String title, details;
            page.levelList(3).levelModel().rowTexts(*row, title, details);
            cities.push_back(utf8(title));
        }
        EXPECT_EQ(cities, (std::vector<std::string>{"Eastbrook", "Kestrel"}));
        // The result stays 3 because no district follows, and the street list hangs directly below
        // the settlement.
        EXPECT_EQ(page.chooseItem(3, kestrel), 3u);
        EXPECT_EQ(page.levelList(5).parent(), kestrel);
        // Steps are numbered one above the levels: step 6 opens the streets of level 5, as step 4
        // opens the cities of level 3.
        page.openStep(6, true);
        AddressLevelPanel& streets = page.levelList(5);
        const os::String typed(u"mar");
        streets.search(&typed);
        ASSERT_TRUE(streets.hasExactlyOne());
        AddressItem* market = streets.selectedItem();
        ASSERT_TRUE(market);
        EXPECT_EQ(utf8(market->bestName()), "Market Road");
        EXPECT_EQ(page.chooseItem(5, market), 5u);
        page.openStep(AddressSearchPage::objectStep, true);
        search::AddressObjectListModel& rows = page.objectList().objectModel();
        std::vector<std::string> numbers;
        // The row is looked up by its number instead of by a fixed position; -1 means not found
        // and stops the test before it selects anything.
        int32_t four = -1;
        for (uint32_t i = 0; rows.itemAt(i); ++i) {
            os::String title, details;
            rows.rowTexts(i, title, details);
            numbers.push_back(utf8(title));
            if (utf8(title) == "4")
                four = int32_t(i);
        }
        EXPECT_EQ(numbers, (std::vector<std::string>{"2", "4", "6"}));
        ASSERT_GE(four, 0);
        // The selection has to be set first, as onItemChosen acts on the selected row.
        rows.setSelectedIndex(four);
        page.onItemChosen();
    }
    ASSERT_EQ(pages.shown.size(), 1u);
    // Only the parts of the name are checked, so the order of street and number may follow the
    // address format.
    EXPECT_NE(pages.shown[0].find("Market Road"), std::string::npos);
    EXPECT_NE(pages.shown[0].find("4"), std::string::npos);
    HistoryItemList list = recent();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.at(0).kind, HistoryItem::buildingKind);
    EXPECT_NE(utf8(list.at(0).name).find("Market Road"), std::string::npos);
    EXPECT_TRUE(messages.empty());
    sources.map = &town;
}

// A list keeps its items as long as nothing that determines them changes. A new parent starts over
// and also drops the typed letters.
TEST_F(AddressSearchTest, ALevelListSearchesAgainOnlyWhenParentOrLettersChange)
{
    ui::Control top(nullptr, ui::Align::FillBoth);
    auto* panel = new AddressLevelPanel(&top, cache, 3);
    panel->setBounds({0, 0}, {480, 800});
    AddressItem* kestland = item(u"Kestland", -1);
    panel->setParent(kestland, true);
    ASSERT_TRUE(panel->searched());
    AddressItem* first = panel->levelModel().itemAt(0);
    ASSERT_TRUE(first);
    // The same parent again keeps the list (and its items) as it was.
    panel->setParent(kestland, true);
    // Comparing the item pointers, not the names, shows that the list was left alone and not
    // filled again with equal items.
    EXPECT_EQ(panel->levelModel().itemAt(0), first);
    const os::String k = wide("k");
    panel->search(&k);
    EXPECT_EQ(listedNames(*panel), (std::multiset<std::string>{"Kest"}));
    EXPECT_TRUE(panel->hasExactlyOne());
    panel->setParent(item(u"Otherland", -1), true);
    EXPECT_EQ(listedNames(*panel), (std::multiset<std::string>{"Far"}));
    // The letter k typed for Kestland is gone. Had it stayed, Far would not be listed under
    // Otherland.
    EXPECT_TRUE(panel->pattern().isEmpty());
}

// An iterator over n items that counts how far it was read.
class CountingSource : public SearchResultIterator {
public:
    CountingSource(std::vector<AddressItem*> items)
        : m_items(std::move(items))
    {
    }
    AddressItem* current() override { return m_at < m_items.size() ? m_items[m_at] : nullptr; }
    // Stops moving at the end, so further calls return null and the count never exceeds the number
    // of items.
    AddressItem* next() override
    {
        if (m_at < m_items.size())
            ++m_at;
        return current();
    }
    // The number of steps taken, which the test compares with the rows asked for.
    size_t read() const { return m_at; }

private:
    std::vector<AddressItem*> m_items;
    size_t m_at = 0;
};

TEST_F(AddressSearchTest, ListsReadTheirSourceOnlyAsFarAsRowsAreAskedFor)
{
    std::vector<AddressItem*> streets;
    // Turns the pointer into an index by subtracting the address of the first place, which
    // requires the town to keep its places in one contiguous array.
    for (const AddressTownMap::Place* p : town.placesOf(5))
        streets.push_back(town.itemOf(int32_t(p - &town.place(0))));
    ASSERT_EQ(streets.size(), 14u);
    // The loader owns the source once it is handed over. The plain pointer is kept only for
    // reading the count and is not used after release().
    auto* source = new CountingSource(streets);
    search::AddressItemLoader loader;
    loader.setSource(os::OwnedPtr<SearchResultIterator>(source), 3);
    // At least five rows, and the one after them to know whether there are more.
    EXPECT_EQ(source->read(), 6u);
    EXPECT_FALSE(loader.exhausted());
    // Row 8 is the ninth, so the source has moved on by nine.
    EXPECT_EQ(loader.itemAt(8), streets[8]);
    EXPECT_EQ(source->read(), 9u);
    // An earlier row comes from what is already loaded and does not move the source.
    EXPECT_EQ(loader.itemAt(2), streets[2]);
    EXPECT_EQ(source->read(), 9u);
    // Index 14 is one past the last of the 14 streets. Asking for it reads the source to its end
    // and only then marks the loader as exhausted.
    EXPECT_EQ(loader.itemAt(14), nullptr);
    EXPECT_TRUE(loader.exhausted());
    EXPECT_EQ(loader.loadedCount(), 14u);
    loader.release();
    EXPECT_EQ(loader.itemAt(0), nullptr);
}

TEST_F(AddressSearchTest, TheTownFillsItsLoneDistrictAndStreetsWithOneBuildingComplete)
{
    AddressSearchPage page(pageContext.context(), false);
    EXPECT_EQ(page.chosenAt(0), nullptr);
    // Two countries: nothing is chosen by itself.
    EXPECT_EQ(page.chooseItem(0, nullptr), 0u);
    const uint32_t afterCountry = page.chooseItem(0, item(u"Kestland", -1));
    // The country's format word: all four middle levels present, the parish not shown,
    // region and parish skippable.
    EXPECT_EQ(page.presentMask(), 0xFu);
    EXPECT_EQ(page.shownMask(), 0xDu);
    EXPECT_EQ(page.skipMask(), 0x3u);
    EXPECT_FALSE(page.isInUse(2));
    EXPECT_FALSE(page.field(2).isVisible());
    EXPECT_TRUE(page.field(4).isVisible());
    // The region list passes through the skippable parish: a region and a parish to
    // choose from, so the page waits at the country.
    EXPECT_EQ(afterCountry, 0u);
    // The list of level 1 reaches to level 2 to take in the hidden parish, while the city list
    // covers its own level alone.
    EXPECT_EQ(page.levelList(1).fromLevel(), 1u);
    EXPECT_EQ(page.levelList(1).toLevel(), 2u);
    EXPECT_EQ(page.levelList(3).toLevel(), 3u);
    EXPECT_EQ(page.chosenAt(1), nullptr);

    const int32_t parish = at(u"Mill Parish", at(u"Kest Shire", at(u"Kestland", -1)));
    // Eastbrook gets no district and the result stays 3. Kest has a single one, which the page
    // chooses by itself, so the same call returns 4 there.
    EXPECT_EQ(page.chooseItem(3, item(u"Eastbrook", parish)), 3u);
    EXPECT_EQ(page.chosenAt(4), nullptr);
    EXPECT_EQ(page.chooseItem(3, item(u"Kest", parish)), 4u);
    EXPECT_EQ(name(page.chosenAt(4)), "Kest Centre");

    const int32_t centre = at(u"Kest Centre", at(u"Kest", parish));
    // One expectation per street: the result of choosing it and the number of the building filled
    // in by itself, where an empty text means that none is chosen.
    struct Street {
        const char16_t* name;
        uint32_t continueAt;
        const char* object;
    };
    // One building and no crossings: chosen; one building with crossings: not; four: not.
    const Street streets[] = {{u"Station Road", 6, "3"}, {u"Bridge Street", 5, ""}, {u"Oak Avenue", 5, ""},
                              {u"Elm Row", 5, ""}};
    for (const Street& s : streets) {
        SCOPED_TRACE(utf8(os::String(s.name)));
        // A result of 6 says that the building was settled along with the street, 5 that the page
        // waits for one.
        EXPECT_EQ(page.chooseItem(5, item(s.name, centre)), s.continueAt);
        EXPECT_EQ(page.hasChosenObject(), *s.object != 0);
        if (page.hasChosenObject()) {
            EXPECT_EQ(utf8(page.chosenObject().details[1]), s.object);
        }
    }
    // Elm Row has neither: both object rows stay closed.
    page.updateFields();
    EXPECT_FALSE(page.field(6).panelEnabled());
    EXPECT_FALSE(page.field(7).panelEnabled());
    page.chooseItem(5, item(u"Bridge Street", centre));
    page.updateFields();
    EXPECT_TRUE(page.field(6).panelEnabled());
    EXPECT_TRUE(page.field(7).panelEnabled());
}

TEST_F(AddressSearchTest, ChosenBuildingsAndCitiesOpenOnMyRouteAndAreRemembered)
{
    const int32_t parish = at(u"Mill Parish", at(u"Kest Shire", at(u"Kestland", -1)));
    const int32_t centre = at(u"Kest Centre", at(u"Kest", parish));
    AddressSearchPage page(pageContext.context(), false);
    page.chooseItem(0, item(u"Kestland", -1));
    page.chooseItem(3, item(u"Kest", parish));
    // Four buildings leave the choice open, so the result is the street's own level.
    EXPECT_EQ(page.chooseItem(5, item(u"Oak Avenue", centre)), 5u);
    page.openStep(AddressSearchPage::objectStep, true);
    ASSERT_TRUE(page.hasResult());
    // The rows are read through the model as the list would show them: the title is the number,
    // and the details appear only where the number alone is not unique.
    search::AddressObjectListModel& rows = page.objectList().objectModel();
    // Two buildings numbered 12 tell themselves apart by their house-number texts.
    std::vector<std::pair<std::string, std::string>> shown;
    int32_t three = -1;
    for (uint32_t i = 0; rows.itemAt(i); ++i) {
        os::String title, details;
        rows.rowTexts(i, title, details);
        shown.emplace_back(utf8(title), utf8(details));
        if (utf8(title) == "3")
            three = int32_t(i);
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"12", "12 east"}, {"12", "12 west"}, {"3", ""}, {"21", ""}};
    EXPECT_EQ(shown, expected);
    ASSERT_GE(three, 0);
    rows.setSelectedIndex(three);
    page.onItemChosen();
    ASSERT_EQ(pages.shown.size(), 1u);
    EXPECT_NE(pages.shown[0].find("Oak Avenue"), std::string::npos);
    EXPECT_NE(pages.shown[0].find("3"), std::string::npos);
    HistoryItemList list = recent();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.at(0).kind, HistoryItem::buildingKind);
    EXPECT_NE(utf8(list.at(0).name).find("Oak Avenue"), std::string::npos);

    // The city's own icon opens the city as a place of its size class.
    page.setStep(4);
    page.showSelected();
    ASSERT_EQ(pages.shown.size(), 2u);
    EXPECT_EQ(pages.shown[1], "Kest");
    list = recent();
    ASSERT_EQ(list.size(), 2u);
    // The newest entry stands first, so the city has moved ahead of the building remembered
    // before.
    EXPECT_EQ(utf8(list.at(0).name), "Kest");
    EXPECT_EQ(list.at(0).kind, 5u);
    EXPECT_EQ(list.at(0).type, search::settlementTypeOfSizeClass(10));
    // A street becomes the last found street.
    page.setStep(6);
    page.showSelected();
    EXPECT_EQ(utf8(search::lastFoundStreets().first), "Oak Avenue");
    EXPECT_TRUE(messages.empty());
}

// Runs three pages one after another: the first makes the choices, the second has to find them
// again without any live item, and the third must drop them because the map's stamp differs.
TEST_F(AddressSearchTest, AReopenedPageRestoresItsChoicesUntilTheMapDataChanges)
{
    const int32_t parish = at(u"Mill Parish", at(u"Kest Shire", at(u"Kestland", -1)));
    const int32_t centre = at(u"Kest Centre", at(u"Kest", parish));
    {
        AddressSearchPage page(pageContext.context(), false);
        page.chooseItem(0, item(u"Kestland", -1));
        page.chooseItem(3, item(u"Kest", parish));
        // The 6 confirms that the only building of the street is chosen too, so a complete address
        // is there to be remembered.
        ASSERT_EQ(page.chooseItem(5, item(u"Station Road", centre)), 6u);
        page.setStep(AddressSearchPage::objectStep);
        page.showSelected();
    }
    // The setting is a signed number, so the stamp is converted before the comparison.
    EXPECT_EQ(Settings::instance().FindByAddressMapCRC.get(), int32_t(town.dataStamp()));
    // The items are made again from the stored records, as after a restart.
    town.forgetItems();
    // With the town's items and the shared cache both emptied, the next page cannot get by on old
    // pointers and has to build the items from the records.
    AddressItemCache::instance().clear();
    {
        AddressSearchPage page(pageContext.context(), false);
        EXPECT_EQ(name(page.chosenAt(0)), "Kestland");
        EXPECT_EQ(name(page.chosenAt(3)), "Kest");
        EXPECT_EQ(name(page.chosenAt(4)), "Kest Centre");
        EXPECT_EQ(name(page.chosenAt(5)), "Station Road");
        ASSERT_TRUE(page.hasChosenObject());
        EXPECT_EQ(utf8(page.chosenObject().details[1]), "3");
        EXPECT_EQ(page.field(3).title(), wide("Kest"));
        EXPECT_EQ(page.shownMask(), 0xDu);
    }
    // The places are unchanged and only the stamp is one higher. That alone must be enough to
    // discard the choices.
    town.setStamp(town.dataStamp() + 1);
    {
        AddressSearchPage page(pageContext.context(), false);
        EXPECT_EQ(page.chosenAt(0), nullptr);
        EXPECT_EQ(page.chosenAt(5), nullptr);
        EXPECT_FALSE(page.hasChosenObject());
    }
}

// Page 0 holds the fields and has no active list. The first step back only closes the city list;
// the second, made from the fields, ends the dialog as cancelled.
TEST_F(AddressSearchTest, BackLeavesAListForTheFieldsAndTheFieldsForTheCaller)
{
    AddressSearchPage page(pageContext.context(), false);
    page.chooseItem(0, item(u"Kestland", -1));
    page.openStep(4, true);
    EXPECT_EQ(page.currentPage(), 4u);
    EXPECT_NE(page.activeList(), nullptr);
    page.onBack();
    EXPECT_EQ(page.currentPage(), 0u);
    EXPECT_EQ(page.activeList(), nullptr);
    page.onBack();
    EXPECT_EQ(page.dialogResult(), ui::Dialog::cancelled);
    EXPECT_TRUE(pages.shown.empty());
}

TEST_F(AddressSearchTest, PickModeHandsThePlaceBackWithoutOpeningIt)
{
    const int32_t parish = at(u"Mill Parish", at(u"Kest Shire", at(u"Kestland", -1)));
    // The second argument turns on picking. The same steps that open and remember a city in the
    // other mode now only fill pickedResult and accept the dialog.
    AddressSearchPage page(pageContext.context(), true);
    page.chooseItem(0, item(u"Kestland", -1));
    page.chooseItem(3, item(u"Kest", parish));
    page.setStep(4);
    page.showSelected();
    EXPECT_TRUE(pages.shown.empty());
    EXPECT_TRUE(recent().empty());
    ASSERT_NE(page.pickedResult(), nullptr);
    EXPECT_EQ(page.dialogResult(), ui::Dialog::accepted);
    // The point is compared with the town's own data, so the place handed back is the city itself
    // and not its district.
    EXPECT_EQ(page.pickedResult()->labelPoint, town.place(at(u"Kest", parish)).point);
    EXPECT_NE(utf8(page.pickedResult()->house).find("Kest"), std::string::npos);
}

TEST_F(AddressSearchTest, AMapWithoutPostalAddressesDoesNotOpenThePage)
{
    EXPECT_FALSE(search::checkPostalAddressData(nullptr));
    // A map with objects but no address scene, so the refusal is due to the content and not to a
    // map that failed to open.
    std::unique_ptr<Map> plain =
        maptest::openBytes(mapwriter::buildOwnMap(maptest::objectScene(16, maptest::townObjects())), 0xFFFF);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(search::checkPostalAddressData(plain.get()));
    // The counterpart: the town has addresses and must be accepted.
    EXPECT_TRUE(search::checkPostalAddressData(&town));
}

TEST_F(AddressSearchTest, BuildingRecordsAndChunkedStreetRecordsReadBackWhole)
{
    FoundObject object;
    object.name = wide("Ab");
    // Pins the length of a record with a two-letter name and otherwise default fields, so a change
    // of the stored layout is noticed.
    EXPECT_EQ(search::encodeObjectRecord(object).size(), 45u);
    object.house = wide("12 east, Oak Avenue");
    object.details[0] = wide("Oak Avenue");
    object.details[1] = wide("12");
    object.street = wide("Oak Avenue");
    object.kind = 2;
    // Negative coordinates, and below them a locator with all bits set, show that signs and high
    // bits survive the round trip.
    object.labelPoint = gfx::Point{-5, 70000};
    object.nearestPoint = gfx::Point{3, -4};
    object.objectId = 0x12345678;
    object.locator = 0xFFFFFFFF;
    object.type = 0x2800;
    object.levelShift = 9;
    const os::ByteBuffer bytes = search::encodeObjectRecord(object);
    FoundObject read;
    ASSERT_TRUE(search::decodeObjectRecord(bytes.data(), bytes.size(), read));
    EXPECT_EQ(read.name, object.name);
    EXPECT_EQ(read.house, object.house);
    EXPECT_EQ(read.details[1], object.details[1]);
    EXPECT_EQ(read.street, object.street);
    EXPECT_EQ(read.labelPoint, object.labelPoint);
    EXPECT_EQ(read.nearestPoint, object.nearestPoint);
    EXPECT_EQ(read.objectId, object.objectId);
    EXPECT_EQ(read.locator, object.locator);
    EXPECT_EQ(read.type, object.type);
    EXPECT_EQ(read.levelShift, object.levelShift);
    // Cut anywhere, or followed by a byte more, the record does not decode.
    std::vector<uint8_t> longer(bytes.data(), bytes.data() + bytes.size());
    longer.push_back(0);
    FoundObject untouched;
    // All failing calls share this object, so the name read at the end shows that none of them
    // wrote to it.
    untouched.name = wide("kept");
    for (size_t n = 0; n < bytes.size(); ++n)
        EXPECT_FALSE(search::decodeObjectRecord(bytes.data(), n, untouched)) << n;
    EXPECT_FALSE(search::decodeObjectRecord(longer.data(), longer.size(), untouched));
    // A text longer than the bytes left.
    std::vector<uint8_t> claim = {0xFF, 0xFF, 'a', 0};
    EXPECT_FALSE(search::decodeObjectRecord(claim.data(), claim.size(), untouched));
    EXPECT_EQ(utf8(untouched.name), "kept");

    BinaryListSetting& street = Settings::instance().FindPAItemStreet;
    // The sizes a record is cut into: pieces of 2,048 bytes and a last one that is shorter,
    // possibly empty. 2,048 bytes give 2048 and 0, and 5,000 give 2048, 2048 and 904. The end of a
    // record is thus marked by an element below the full size.
    struct Case {
        size_t size;
        std::vector<uint32_t> elements;
    };
    const Case cases[] = {
        {1, {1}}, {2047, {2047}}, {2048, {2048, 0}}, {2049, {2048, 1}}, {4096, {2048, 2048, 0}}, {5000, {2048, 2048, 904}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // A longer record stored before leaves nothing behind.
        search::storeStreetRecord(street, std::vector<uint8_t>(7000, 0xEE));
        std::vector<uint8_t> record(c.size);
        for (size_t i = 0; i < record.size(); ++i)
            record[i] = uint8_t(i * 7 + 1);
        search::storeStreetRecord(street, record);
        for (uint32_t i = 0; i < c.elements.size(); ++i)
            EXPECT_EQ(street.get(i).size(), c.elements[i]) << i;
        EXPECT_EQ(search::loadStreetRecord(street), record);
    }
}

TEST_F(AddressSearchTest, CrossingStreetsStayAsTheyAreUnlessAnOpenLabelSpanPutsTheNumberedOneFirst)
{
    FoundObject crossing;
    crossing.details[0] = wide("Bridge Street");
    crossing.details[1] = wide("High Street");
    FoundObject out;
    out.name = wide("untouched");
    // Neither name holds a label span, so the call reports false and leaves the output alone. An
    // empty second street gives the same answer below.
    EXPECT_FALSE(search::normaliseCrossingStreets(Settings::instance(), crossing, out));
    EXPECT_EQ(utf8(out.name), "untouched");
    crossing.details[1] = os::String();
    EXPECT_FALSE(search::normaliseCrossingStreets(Settings::instance(), crossing, out));

    // A road number whose label span is left open goes first, closed and decoded.
    const bool aFirst = Settings::instance().OptionPA_StreetAddressFormat.get() == 1;
    // The escape takes exactly four hexadecimal digits, so this is the character 2, which opens
    // the span, followed by the letters A1. No closing character follows.
    const os::String numbered(u"\u0002A1");
    // The address format decides which of the two slots is the first. The numbered road is put in
    // the other one, so the call has to swap the streets to pass.
    crossing.details[aFirst ? 0 : 1] = wide("Bridge Street");
    crossing.details[aFirst ? 1 : 0] = numbered;
    ASSERT_TRUE(search::normaliseCrossingStreets(Settings::instance(), crossing, out));
    EXPECT_EQ(utf8(out.details[aFirst ? 0 : 1]), "A1");
    EXPECT_EQ(utf8(out.details[aFirst ? 1 : 0]), "Bridge Street");
}

// A level row marks the typed letters of its name where the search found them (a later
// word's start included), whatever their case; a building row marks them in its number,
// inside it when it holds them only there; nothing typed or nothing found marks nothing.
TEST_F(AddressSearchTest, RowsMarkTheTypedLettersOfTheirTitles)
{
    ui::Control top(nullptr, ui::Align::FillBoth);
    const int32_t centre = at(u"Kest Centre", at(u"Kest", at(u"Mill Parish", at(u"Kest Shire", at(u"Kestland", -1)))));
    auto* streets = new AddressLevelPanel(&top, cache, 5);
    streets->setBounds({0, 0}, {480, 800});
    streets->setParent(item(u"Kest Centre", town.place(centre).parent), false);
    // Searches for the text, finds the row with the given name and returns the marks painted on
    // its title line. A name that is not listed records a failure and yields empty marks, as the
    // lambda must return something.
    auto streetMarks = [&](const std::u16string& typed, const std::u16string& name) {
        const os::String text(typed.c_str());
        streets->search(&text);
        for (uint32_t i = 0; AddressItem* row = streets->levelModel().itemAt(i); ++i)
            if (row->bestName() == os::String(name.c_str()))
                return markedletters::paintRow(streets->levelModel(), int32_t(i), INT32_MAX).top;
        ADD_FAILURE() << "not listed: " << utf8(os::String(name.c_str()));
        return markedletters::MarkedColumns();
    };
    // The expected marks as character positions in the title. In Bridge Street the second word
    // begins at 7, so sTr marks three letters from there.
    struct Case {
        const char16_t* typed;
        const char16_t* title;
        size_t begin;
        size_t length;
    };
    const Case streetCases[] = {
        {u"", u"Oak Avenue", 0, 0},
        {u"oak", u"Oak Avenue", 0, 3},
        {u"AV", u"Oak Avenue", 4, 2},
        {u"sTr", u"Bridge Street", 7, 3},
    };
    for (const Case& c : streetCases) {
        SCOPED_TRACE(utf8(os::String(c.typed)) + " on " + utf8(os::String(c.title)));
        const std::u16string title(c.title);
        // Typing the title's first letter marks its very beginning. That gives the column from
        // which expectMarked measures the real case.
        const markedletters::MarkedColumns start = streetMarks(title.substr(0, 1), title);
        markedletters::expectMarked(streetMarks(c.typed, title), start, 46, title, c.begin, c.length);
    }
    const os::String nothing(u"qz");
    streets->search(&nothing);
    EXPECT_EQ(streets->levelModel().itemAt(0), nullptr);

    const int32_t oak = at(u"Oak Avenue", centre);
    search::AddressObjectListModel numbers(cache, search::AddressObjectListModel::buildings);
    // Row 0 is the building 3 and row 1 the building 21, the order in which the checks below
    // address them.
    std::vector<AddressItem*> houses;
    for (const char16_t* number : {u"3", u"21"})
        houses.push_back(item(number, oak));
    numbers.setSource(os::OwnedPtr<SearchResultIterator>(new CountingSource(houses)));
    auto numberMarks = [&](const char16_t* typed, int32_t row) {
        // Setting the pattern changes only what is marked; the rows stay. That is why the row 3
        // can still be painted while 1 is typed.
        numbers.setPattern(CharPattern(os::String(typed)));
        return markedletters::paintRow(numbers, row, markedletters::lineHeight(46)).top;
    };
    markedletters::expectMarked(numberMarks(u"21", 1), numberMarks(u"2", 1), 46, u"21", 0, 2);
    // Unlike the words of a street name, a number is marked inside as well: 1 is found at position
    // 1 of 21.
    markedletters::expectMarked(numberMarks(u"1", 1), numberMarks(u"2", 1), 46, u"21", 1, 1);
    // The 1 does not occur in 3, so nothing is marked. The last check has nothing typed and
    // expects the same for 21.
    markedletters::expectMarked(numberMarks(u"1", 0), numberMarks(u"3", 0), 46, u"3", 0, 0);
    markedletters::expectMarked(numberMarks(u"", 1), numberMarks(u"2", 1), 46, u"21", 0, 0);
}

}  // namespace addresssearchtest
