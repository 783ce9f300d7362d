// The point-of-interest search: which types a category searches, the recent categories, and
// the result rows pulled from a cursor as the list reaches them, and the language a typed
// filter searches.

#include "gfx/Canvas.h"
#include "map/FoundObject.h"
#include "map/common/CharPattern.h"
#include "map/layered/MapObjectRef.h"
#include "map/layered/ObjectTypeSet.h"
#include "map/layered/QueryRecord.h"
#include "os/core/Exception.h"
#include "screens/search/PoiCategories.h"
#include "screens/search/PoiResultsModel.h"
#include "screens/search/PoiSearchPages.h"
#include "search/PoiTypeCatalogue.h"
#include "search/PoiTypeMatcher.h"
#include "os/TempDeviceRoot.h"
#include "support/NeutralMap.h"
#include "support/NullPoiSearchServices.h"
#include "support/PageContextFixture.h"
#include "support/Text.h"
#include "ui/SkinFixture.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace poisearchtest {

using search::PoiResultCursor;
using search::PoiResultsModel;
using search::PoiSearchFlags;

using TypeKey = std::pair<uint32_t, uint16_t>;

// Runs the catalogue's type expansion, the type matcher, the recent-row history and the results
// model on small hand-made inputs. Entry lists become pooled map object references inside
// ListCursor, and the results model pulls them from there while FixedRowsModel fixes the screen
// height. Each reference carries its entry's metres as a tag, which the model gives back as the
// row's distance, so a distance shows which entry became a row. VariantsMap later wraps the same
// cursor as a map query, so a whole results page can run its search over such entries. Settings
// are process-wide, so the tests that change them reset or destroy them.
int32_t firstRowNamed(const char16_t* name)
{
    // Neighbouring rows can share a name, as the two gas station types do. The scan returns the
    // first of them, where the run of types starts.
    for (int32_t i = 0; i < PoiTypeCatalogue::rowCount; ++i)
        if (os::String(PoiTypeCatalogue::row(i)->name) == os::String(name))
            return i;
    // The failure does not stop the test. The -1 then goes into typesOfRow, which answers it with
    // an empty set.
    ADD_FAILURE() << "no catalogue row of that name";
    return -1;
}

// Flattens the set into ordered (kind, type) pairs, so that two sets compare with one EXPECT_EQ
// and a surplus type fails just as a lacking one does.
std::set<TypeKey> typesIn(const ObjectTypeSet& set)
{
    std::set<TypeKey> out;
    for (uint32_t kind = 0; kind < 3; ++kind) {
        uint16_t type = 0;
        // The variable type is both result and position: firstType fills it and nextType moves on
        // from its value, so it must not be changed inside the loop.
        for (bool more = set.firstType(kind, type); more; more = set.nextType(kind, type))
            out.insert({kind, type});
    }
    return out;
}

// Starts from an empty set on each call. With typeRow true the row stands for the run of rows with
// its name, with false for the group's sub-tree.
std::set<TypeKey> typesOfRow(int32_t row, bool typeRow)
{
    ObjectTypeSet set;
    search::addPoiTypesOfRow(row, set, typeRow);
    return typesIn(set);
}

TEST(PoiCategoryTypesTest, ACategorySearchesTheTypesOfItsRowsAndSubTrees)
{
    const std::set<TypeKey> parkings = typesOfRow(firstRowNamed(u"Parkings"), true);
    // Four types of two kinds: three of kind 0 and one of kind 2. The matcher test below relies on
    // this mix.
    EXPECT_EQ(parkings, (std::set<TypeKey>{{0, 0x4D00}, {0, 0x2F0B}, {0, 0x2F16}, {2, 0x0005}}));

    // A type row stops where the name changes, although the next row is its sibling.
    EXPECT_EQ(typesOfRow(firstRowNamed(u"Gas stations"), true), (std::set<TypeKey>{{0, 0x2F01}, {0, 0x4400}}));
    // Its group brings both children and stops at the next group of its level.
    EXPECT_EQ(typesOfRow(firstRowNamed(u"Gas stations/Passages"), false),
              (std::set<TypeKey>{{0, 0x2F01}, {0, 0x4400}, {0, 0xF208}}));

    // A top group: every type row down to the next top group.
    const int32_t auto_ = firstRowNamed(u"Auto");
    std::set<TypeKey> expected;
    // Starts one past the group, because the group's own depth of 0 would end the loop at once.
    // Group rows are left out since they add no type of their own.
    for (int32_t i = auto_ + 1; i < PoiTypeCatalogue::rowCount && PoiTypeCatalogue::row(i)->depth > 0; ++i)
        if (!PoiTypeCatalogue::row(i)->isGroup())
            expected.insert({PoiTypeCatalogue::row(i)->kind, PoiTypeCatalogue::row(i)->code});
    EXPECT_EQ(typesOfRow(auto_, false), expected);
    // Checks one literal type, so that an empty expected set matching an empty result cannot pass
    // unnoticed.
    EXPECT_TRUE(expected.count({0, 0x2F0E}));  // Washes

    // "All types" goes on past the top groups to the end of the catalogue.
    std::set<TypeKey> all;
    for (int32_t i = 0; i < PoiTypeCatalogue::rowCount; ++i)
        if (!PoiTypeCatalogue::row(i)->isGroup())
            all.insert({PoiTypeCatalogue::row(i)->kind, PoiTypeCatalogue::row(i)->code});
    EXPECT_EQ(typesOfRow(0, false), all);

    // A row before the first or just past the last adds nothing, whichever form is asked for.
    EXPECT_TRUE(typesOfRow(-1, false).empty());
    EXPECT_TRUE(typesOfRow(PoiTypeCatalogue::rowCount, true).empty());
}

TEST(PoiTypeMatcherTest, SingleAndSetFormsAnswerOwnAndRelatedTypes)
{
    // Gas stations are one entry of 0x2F01 and 0x4400; Passages a separate one.
    const os::OwnedPtr<PoiTypeMatcher> single = PoiTypeMatcher::single(0x2F01);
    // matchesType compares with the matcher's own type, while matchesRelatedType also accepts the
    // other types of the same catalogue entry. So 0x4400 fails the first and passes the second,
    // and 0xF208 of the neighbouring entry fails the second.
    EXPECT_TRUE(single->matchesType(0x2F01));
    EXPECT_FALSE(single->matchesType(0x4400));
    EXPECT_TRUE(single->matchesRelatedType(0x4400));
    EXPECT_FALSE(single->matchesRelatedType(0xF208));

    ObjectTypeSet set;
    search::addPoiTypesOfRow(firstRowNamed(u"Parkings"), set, true);
    const os::OwnedPtr<PoiTypeMatcher> matcher = PoiTypeMatcher::ofSet(set);
    // The matcher keeps its own copy of the point types only.
    ObjectTypeSet().add(0, 1);
    EXPECT_TRUE(matcher->matchesType(0x2F0B));
    // 0x0005 was in the set, but as kind 2, so the matcher must not take it for a point type.
    EXPECT_FALSE(matcher->matchesType(0x0005));
    EXPECT_FALSE(matcher->matchesType(0x2F01));
    // The lowest of the three point types 0x2F0B, 0x2F16 and 0x4D00.
    EXPECT_EQ(matcher->firstType(), 0x2F0B);
    EXPECT_FALSE(matcher->isSingle());
}

class PoiFindHistoryTest : public ::testing::Test {
protected:
    // Clears the ten slots; 0 marks an empty one. The test also calls this between its cases,
    // because recorded rows stay in the settings.
    void SetUp() override
    {
        for (uint32_t i = 0; i < 10; ++i)
            Settings::instance().FindHistoryItems.set(i, 0);
    }
    void TearDown() override
    {
        SettingsRegistry::destroy();
        Settings::destroy();
    }
    // Reads the slots front to back, empty ones included, so an expected list must have ten
    // values.
    static std::vector<int32_t> recent()
    {
        std::vector<int32_t> out;
        for (uint32_t i = 0; i < 10; ++i)
            out.push_back(Settings::instance().FindHistoryItems.get(i, 0));
        return out;
    }
    // As a fixture member it exists before SetUp and goes after TearDown, so the device root
    // outlasts the settings used in the test.
    TempDeviceRoot root;
};

TEST_F(PoiFindHistoryTest, RecordsMostRecentFirstWithoutDuplicatesOrTheCatchAllRows)
{
    const int32_t misc = firstRowNamed(u"Miscellaneous");
    struct Case {
        const char* what;
        std::vector<int32_t> recorded;
        std::vector<int32_t> expected;
    };
    // Rows are recorded from left to right and expected newest first. For 7, 3, 12, 7 the list is
    // 12, 3, 7 before the last step, which moves 7 forward to give 7, 12, 3. In the last case 11
    // already fills the tenth slot, so moving it to the front pushes nothing out and 12 stays. Row
    // 0 cannot be recorded, being also the empty mark, and rows outside the catalogue are ignored.
    const Case cases[] = {
        {"in order", {7, 3, 12}, {12, 3, 7, 0, 0, 0, 0, 0, 0, 0}},
        {"a repeat moves to the front", {7, 3, 12, 7}, {7, 12, 3, 0, 0, 0, 0, 0, 0, 0}},
        {"the front repeated stays", {7, 3, 3}, {3, 7, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"all types and miscellaneous never", {0, 7, misc, -4, 99999}, {7, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"the eleventh drops the oldest", {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21},
         {21, 20, 19, 18, 17, 16, 15, 14, 13, 12}},
        {"the oldest repeated in a full list", {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 11},
         {11, 20, 19, 18, 17, 16, 15, 14, 13, 12}},
    };
    for (const Case& c : cases) {
        SetUp();
        for (int32_t row : c.recorded)
            search::addPoiRowToFindHistory(Settings::instance(), row);
        EXPECT_EQ(recent(), c.expected) << c.what;
    }
}

// Entries of a search as a cursor hands them out; the cursor owns them.
struct Entry {
    // Serves as object id, as locator and, in digits, as the name. Entries with the same number
    // are variants of one object.
    uint32_t object;
    uint16_t language;
    // The object's names: the first one's language decides between variants.
    std::vector<uint16_t> nameLanguages = {};
    // Mostly a marker: the variant tests store the entry's place in the list here and read it back
    // as the row's distance.
    float metres = 0;
};

// Builds a reference for each entry up front and holds them until it is destroyed. throwAt is the
// index of the entry whose reading fails; the default -1 equals no position, so nothing is thrown.
class ListCursor final : public PoiResultCursor {
public:
    ListCursor(const std::vector<Entry>& entries, int32_t throwAt = -1)
        : m_throwAt(throwAt)
    {
        for (const Entry& e : entries) {
            MapObjectRef* ref = MapObjectRefPool::instance().acquire();
            FoundObject info;
            info.objectId = e.object;
            info.name = os::String::fromUInt(e.object);
            for (uint16_t l : e.nameLanguages)
                info.names.set(l, os::String(u"n"));
            ref->setInfo(info);
            ref->locator = e.object;
            ref->locatorD = e.language;
            uint32_t tag = 0;
            // Copies the float's bits unchanged into the integer tag. A numeric conversion would
            // lose fractions and give the model a different distance.
            std::memcpy(&tag, &e.metres, sizeof tag);
            ref->setTag(tag);
            m_refs.push_back(ref);
        }
    }
    // Gives back the one reference taken by acquire for each entry.
    ~ListCursor() override
    {
        for (MapObjectRef* ref : m_refs)
            ref->release();
    }
    MapObjectRef* current() override
    {
        // Since next() ends in current(), stepping onto the bad entry throws as well, after the
        // position and the counter have already moved.
        if (int32_t(m_at) == m_throwAt)
            throw os::IOException(u"damaged map");
        return m_at < m_refs.size() ? m_refs[m_at] : nullptr;
    }
    MapObjectRef* next() override
    {
        // The position stops at the end, so further calls keep returning null. The counter still
        // rises: it counts calls, not steps.
        if (m_at < m_refs.size())
            ++m_at;
        ++moves;
        return current();
    }
    uint32_t moves = 0;

private:
    // Declared before the references and thus constructed before the constructor body acquires
    // them. It is destroyed only after the destructor body has released them.
    MapObjectRefPool::User m_user;
    std::vector<MapObjectRef*> m_refs;
    size_t m_at = 0;
    int32_t m_throwAt;
};

// Replaces the number of rows that fit on the screen with a given one, so the expected load counts
// do not depend on the skin or window size.
class FixedRowsModel : public PoiResultsModel {
public:
    FixedRowsModel(ImageCache& cache, PoiSearchFlags& flags, int32_t rows, uint16_t language)
        : PoiResultsModel(cache, Settings::instance(), flags, gfx::Point{0, 0}, nullptr, language)
        , m_rows(rows)
    {
    }

protected:
    int32_t screenRows() const override { return m_rows; }

private:
    int32_t m_rows;
};

// Ids start at 1, so row i shows object i + 1. No two entries share an id, so none of them merge
// into one row.
std::vector<Entry> distinctObjects(uint32_t count)
{
    std::vector<Entry> out;
    for (uint32_t i = 0; i < count; ++i)
        out.push_back({i + 1, 7, {7}, float(10 * i)});
    return out;
}

class PoiResultsModelTest : public BuiltInSkinFixture {
protected:
    // Models hold on to these flags, and a test sets searching to play a search in progress. It
    // must be put back to 0 before the model is expected to fetch again.
    PoiSearchFlags flags;
};

TEST_F(PoiResultsModelTest, ANewCursorLoadsAScreenfulAndOneMore)
{
    struct Case {
        int32_t screenRows;
        uint32_t available;
        uint32_t loaded;
    };
    // The first load is the screen's rows, but at least five, plus one, limited by what the cursor
    // has. So 4 rows give 5 + 1 = 6, 8 rows give 9, 0 rows still give 6, and 8 rows over 3 entries
    // give 3.
    const Case cases[] = {{4, 20, 6}, {8, 20, 9}, {6, 20, 7}, {0, 20, 6}, {8, 3, 3}, {8, 0, 0}};
    for (const Case& c : cases) {
        FixedRowsModel model(cache, flags, c.screenRows, 7);
        model.setSource(os::OwnedPtr<PoiResultCursor>(new ListCursor(distinctObjects(c.available))));
        EXPECT_EQ(model.loadedCount(), c.loaded) << c.screenRows << " rows, " << c.available;
        EXPECT_EQ(model.itemCount(), int32_t(c.loaded));
        EXPECT_EQ(flags.searching, 0);
    }
    FixedRowsModel model(cache, flags, 4, 7);
    model.setSource(os::OwnedPtr<PoiResultCursor>(new ListCursor({})));
    EXPECT_EQ(model.emptyText(), os::String(u"No items found"));
    // A null source is allowed and leaves an empty list with nothing more to fetch.
    model.setSource({});
    EXPECT_EQ(model.itemCount(), 0);
    EXPECT_FALSE(model.hasMoreItems());
}

TEST_F(PoiResultsModelTest, LanguageVariantsOfOneObjectBecomeOneRow)
{
    // Each case: three entries of object 1 followed by object 2; map language 7.
    struct Case {
        const char* what;
        std::vector<Entry> variants;
        size_t chosen;
    };
    // The chosen value is an index into the variants. In the first case the entry in language 7
    // wins from the middle. In the second no entry has language 7, and of the two in language 5
    // the later, index 2, is taken. In the third neither language occurs, so index 0 stays.
    const Case cases[] = {
        {"the map language wins", {{1, 3, {5}}, {1, 7, {5}}, {1, 5, {5}}}, 1},
        {"else the last in the first name's language", {{1, 5, {5}}, {1, 3, {5}}, {1, 5, {5}}}, 2},
        {"else the first", {{1, 3, {5}}, {1, 4, {5}}, {1, 6, {5}}}, 0},
    };
    for (const Case& c : cases) {
        std::vector<Entry> entries = c.variants;
        // A different object ends the run of variants. Its place, 3, is the distance expected for
        // the second row.
        entries.push_back({2, 7, {7}});
        for (size_t i = 0; i < entries.size(); ++i)
            entries[i].metres = float(i);
        FixedRowsModel model(cache, flags, 8, 7);
        model.setSource(os::OwnedPtr<PoiResultCursor>(new ListCursor(entries)));
        ASSERT_EQ(model.loadedCount(), 2u) << c.what;
        model.beginRows(0);
        // The distance comes from the row chosen by beginRows, so an empty object is enough as the
        // argument.
        EXPECT_EQ(model.distance(FoundObject()), float(c.chosen)) << c.what;
        model.beginRows(1);
        EXPECT_EQ(model.distance(FoundObject()), 3.0f) << c.what;
        model.endRows();
        FoundObject second;
        ASSERT_TRUE(model.item(1, second));
        EXPECT_EQ(second.objectId, 2u);
    }
}

TEST_F(PoiResultsModelTest, ARowPastTheLoadedOnesIsFetchedAtTheNextSelectionUnlessBusy)
{
    FixedRowsModel model(cache, flags, 4, 7);
    // The model owns the cursor after setSource. The plain pointer is kept only to read the call
    // counter and is valid while the model keeps this source.
    auto* cursor = new ListCursor(distinctObjects(8));
    model.setSource(os::OwnedPtr<PoiResultCursor>(cursor));
    ASSERT_EQ(model.loadedCount(), 6u);
    EXPECT_TRUE(model.hasMoreItems());
    FoundObject object;
    // Asking for a row that is not loaded just fails; it does not fetch it.
    EXPECT_FALSE(model.item(6, object));

    // The list draws a row it has not got: it shows "Searching..." and is remembered.
    os::Canvas canvas(os::Canvas::format32, 480, 200);
    gfx::Rect rect{0, 0, 480, 100};
    model.beginRows(7);
    model.paintRowContent(&canvas, rect, false);
    model.endRows();
    EXPECT_EQ(model.pendingRow(), 7u);

    // Busy: nothing is fetched and the request is dropped.
    flags.searching = 1;
    model.setSelectedIndex(3);
    EXPECT_EQ(model.loadedCount(), 6u);
    EXPECT_TRUE(model.hasMoreItems());
    flags.searching = 0;
    // 0 means that no row is waiting. The dropped request does not come back when the search ends,
    // so the row has to be painted again below.
    EXPECT_EQ(model.pendingRow(), 0u);

    model.beginRows(7);
    model.paintRowContent(&canvas, rect, false);
    model.endRows();
    model.setSelectedIndex(3);
    // Row 7 was waiting, so eight rows are needed, two more than the first load brought.
    EXPECT_EQ(model.loadedCount(), 8u);
    EXPECT_TRUE(model.item(7, object));
    EXPECT_EQ(object.objectId, 8u);

    // Past the cursor's end the list shrinks back to what was loaded.
    EXPECT_FALSE(model.fetchUpTo(12));
    EXPECT_EQ(model.itemCount(), 8);
    EXPECT_FALSE(model.hasMoreItems());
    const uint32_t moves = cursor->moves;
    EXPECT_TRUE(model.fetchUpTo(5));
    // Row 5 is already loaded, so the call succeeds without touching the cursor.
    EXPECT_EQ(cursor->moves, moves);
}

TEST_F(PoiResultsModelTest, ACursorThatFailsKeepsTheRowsReadSoFar)
{
    FixedRowsModel model(cache, flags, 8, 7);
    model.setSource(os::OwnedPtr<PoiResultCursor>(new ListCursor(distinctObjects(20), 4)));
    // Entries 0 to 3 are read and reading index 4 throws. The model catches the exception itself,
    // keeps the four rows and clears the busy flag, so the list stays usable.
    EXPECT_EQ(model.loadedCount(), 4u);
    EXPECT_EQ(model.itemCount(), 4);
    EXPECT_EQ(flags.searching, 0);
    FoundObject object;
    EXPECT_TRUE(model.item(3, object));
    EXPECT_FALSE(model.item(4, object));
}

}  // namespace poisearchtest


namespace poisearchtest {

// A map whose every query hands out the same entries, remembering the pattern it was given.
class VariantsMap final : public NeutralMap {
public:
    explicit VariantsMap(std::vector<Entry> entries)
        : NeutralMap(MapLocation(u"\\variants.qm2", 0, nullptr))
        , m_entries(std::move(entries))
    {
    }
    MapQuery* query(uint8_t, bool, int32_t, int32_t, const ObjectTypeSet&, const ObjectTypeSet&,
        const CharPattern* pattern, QueryCollector*, const std::atomic<uint8_t>*) override
    {
        // A query without a pattern is noted as an empty string, so the list has one element per
        // query, in order.
        typed.push_back(pattern ? utf8(pattern->firstLetters()) : "");
        return new EntriesQuery(m_entries);
    }
    std::vector<std::string> typed;

private:
    // Adapts ListCursor to the map's query interface. Each query has its own cursor with its own
    // references, so a second search starts at the first entry again.
    class EntriesQuery final : public MapQuery {
    public:
        explicit EntriesQuery(const std::vector<Entry>& entries)
            : m_cursor(entries)
        {
        }
        MapObjectRef* current() override { return m_cursor.current(); }
        bool next() override { return m_cursor.next() != nullptr; }
        void rectangle(gfx::Rect& out) override { out = gfx::Rect{0, 0, 0, 0}; }
        void reset() override {}
        uint32_t kind() const override { return 0; }

    private:
        ListCursor m_cursor;
    };
    std::vector<Entry> m_entries;
};

// Holds the map and the catalogue by reference, so both must outlive it; the search centre is its
// own.
class LanguageServices final : public test_support::NullPoiSearchServices {
public:
    LanguageServices(Map& map, const PoiTypeCatalogue& catalogue)
        : m_map(map)
        , m_catalogue(catalogue)
    {
    }
    Map* map() override { return &m_map; }
    const PoiTypeCatalogue* catalogue() override { return &m_catalogue; }
    search::PoiSearchCentre& centre() override { return m_centre; }

private:
    Map& m_map;
    const PoiTypeCatalogue& m_catalogue;
    search::PoiSearchCentre m_centre;
};

// Without a typed filter the variant in the map's language is the row; with one, the names
// of every language are searched (language 65535), so the map's language no longer picks
// and the last variant in the object's first name language does.
TEST_F(PoiResultsModelTest, ATypedFilterSearchesEveryLanguageSoTheMapLanguageNoLongerPicksTheVariant)
{
    PoiTypeCatalogue catalogue(Settings::instance(), 28);
    catalogue.build();
    // Object 1 comes in languages 3, 7 and 5 with its name in 5. Map language 7 picks index 1;
    // with 65535 no entry matches, so the first name's language picks index 2.
    std::vector<Entry> entries = {{1, 3, {5}}, {1, 7, {5}}, {1, 5, {5}}, {2, 7, {7}}};
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i].metres = float(i);
    VariantsMap map(entries);
    LanguageServices services(map, catalogue);
    test_support::PageContextFixture pages {cache};
    // Must be set before the search runs, as it decides which variant becomes the row.
    pages.context().settings.MapLanguage.set(7);
    search::PoiResultsPage page(pages.context(), services, 0, false, false);
    // The tag of the entry that became the first row: its place among the entries.
    auto firstRowEntry = [&page]() {
        // Asks the page for its model on each call, so the check reads the rows of the latest
        // search.
        search::PoiResultsModel& model = page.model();
        EXPECT_EQ(model.loadedCount(), 2u);
        model.beginRows(0);
        const float metres = model.distance(FoundObject());
        model.endRows();
        return metres;
    };
    page.runSearch();
    EXPECT_EQ(firstRowEntry(), 1.0f);
    page.panel().setTypedText(wide("n"));
    page.runSearch();
    EXPECT_EQ(firstRowEntry(), 2.0f);
    // Each runSearch made exactly one query, and only the second carried the typed letter.
    EXPECT_EQ(map.typed, (std::vector<std::string>{"", "n"}));
    SettingsRegistry::destroy();
    Settings::destroy();
}

}  // namespace poisearchtest
