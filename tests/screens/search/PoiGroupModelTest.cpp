// The category tree of the point-of-interest search and filter: what a map offers, the
// History group of recent categories, folding from the root and the check states.

#include "screens/search/PoiGroupModel.h"
#include "search/PoiTypeCatalogue.h"
#include "support/NeutralMap.h"
#include "ui/SkinFixture.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace poigroupmodeltest {

using search::PoiGroupModel;

// A map holding objects of the given type codes only.
class TypesMap : public NeutralMap {
public:
    explicit TypesMap(std::set<uint16_t> codes)
        : NeutralMap(MapLocation(os::String(u"\\Types.qm2"), 0, nullptr))
        , m_codes(std::move(codes))
    {
    }
    // The first argument is ignored, so the answer depends on the type code alone. A map made with
    // an empty set holds no type at all.
    bool hasPoiType(uint16_t, uint16_t code) override { return m_codes.count(code) != 0; }

private:
    std::set<uint16_t> m_codes;
};

// The first row of each category (entry) of a kind, with its type codes.
struct Category {
    // Tests compare this with catalogueRowAt(), since the model lists a category of several type
    // rows under its first row.
    int32_t row;
    std::set<uint16_t> codes;
};

// The categories of points (true) or of every other kind (false).
std::vector<Category> categories(bool points)
{
    std::vector<Category> out;
    // True while the last element of out is the entry that the current row may continue.
    bool continues = false;
    // Starting at 1 gives every row a predecessor to compare with, and row 0, the root, is never
    // reported.
    for (int32_t i = 1; i < PoiTypeCatalogue::rowCount; ++i) {
        const PoiCatalogueRow& r = *PoiTypeCatalogue::row(i);
        const PoiCatalogueRow& before = *PoiTypeCatalogue::row(i - 1);
        // The same category id at the same depth as the row before marks one more type row of one
        // entry. For rows A, A, B of the wanted kind, the second A only adds its code and B opens
        // a new element.
        const bool sameEntry = r.categoryId == before.categoryId && r.depth == before.depth;
        if (sameEntry && continues) {
            out.back().codes.insert(r.code);
            continue;
        }
        // When the first row of an entry is a group or of the wrong kind, this becomes false.
        // Later rows of that entry come here too and keep it false through sameEntry, so none of
        // them is taken for a category.
        continues = !sameEntry && !r.isGroup() && (r.kind == 0) == points;
        if (continues)
            out.push_back({i, {r.code}});
    }
    return out;
}

class PoiGroupModelTest : public BuiltInSkinFixture {
protected:
    void SetUp() override
    {
        BuiltInSkinFixture::SetUp();
        catalogue = std::make_unique<PoiTypeCatalogue>(Settings::instance(), 28);
        catalogue->build();
        // Clearing the recent categories keeps the History group away until a test fills it.
        for (uint32_t i = 0; i < PoiGroupModel::historyLength; ++i)
            Settings::instance().FindHistoryItems.set(i, 0);
    }
    void TearDown() override
    {
        catalogue.reset();
        BuiltInSkinFixture::TearDown();
        SettingsRegistry::destroy();
        Settings::destroy();
    }
    // Every row after unfolding all from the root.
    static std::vector<int32_t> allRows(PoiGroupModel& model)
    {
        // Toggling the root unfolds everything only while all groups are folded; with one open it
        // would fold them. Call this on a newly made model.
        model.setSelectedIndex(0);
        model.toggleCurrent();
        std::vector<int32_t> rows;
        for (int32_t r = 0; r < model.itemCount(); ++r)
            rows.push_back(model.catalogueRowAt(r));
        return rows;
    }
    static bool has(const std::vector<int32_t>& rows, int32_t row)
    {
        return std::find(rows.begin(), rows.end(), row) != rows.end();
    }
    std::unique_ptr<PoiTypeCatalogue> catalogue;
};

// Both models get the same map. Search mode must hide what the map lacks, while filter mode must
// list every point category regardless of the map and no category of another kind.
TEST_F(PoiGroupModelTest, SearchShowsOnlyWhatTheMapHoldsAndTheFilterEveryPointCategory)
{
    const std::vector<Category> points = categories(true);
    const std::vector<Category> others = categories(false);
    // The test uses points[0] to points[2]: the middle one is held by the map, its neighbours are
    // not.
    ASSERT_GE(points.size(), 3u);
    ASSERT_FALSE(others.empty());
    // The map holds the last type code of one category only.
    const Category& held = points[1];
    // The set is ordered, so rbegin() is its highest code. Where a category has several codes,
    // finding it shows that the model looks beyond the code of its first row.
    TypesMap map({*held.codes.rbegin()});
    PoiGroupModel search(cache, Settings::instance(), PoiGroupModel::searchMode, *catalogue, &map);
    const std::vector<int32_t> shown = allRows(search);
    EXPECT_TRUE(has(shown, held.row));
    EXPECT_FALSE(has(shown, points[0].row));
    EXPECT_FALSE(has(shown, points[2].row));
    // Groups are checked too: a visible group must have something in the map. The root, row 0, is
    // passed over.
    for (int32_t row : shown)
        if (row > 0) {
            EXPECT_TRUE(catalogue->mapHasTypes(row, &map)) << row;
        }
    // No recent categories: no History row.
    EXPECT_EQ(search.historyRowIndex(), search.itemCount());

    PoiGroupModel filter(cache, Settings::instance(), PoiGroupModel::filterMode, *catalogue, &map);
    const std::vector<int32_t> all = allRows(filter);
    for (const Category& c : points)
        EXPECT_TRUE(has(all, c.row)) << c.row;
    for (const Category& c : others)
        EXPECT_FALSE(has(all, c.row)) << c.row;
    // A category of several type rows is one row.
    std::set<int32_t> once(all.begin(), all.end());
    // The sizes agree only if no catalogue row is listed twice.
    EXPECT_EQ(once.size(), all.size());
}

TEST_F(PoiGroupModelTest, HistoryListsTheRecentCategoriesTheMapHoldsMostRecentFirst)
{
    const std::vector<Category> points = categories(true);
    std::set<uint16_t> codes;
    // Categories 0 to 7 are held, which covers the recent entries 7 and 3, while 9 stays outside.
    for (size_t i = 0; i < 8; ++i)
        codes.insert(points[i].codes.begin(), points[i].codes.end());
    TypesMap map(codes);
    // Recent: 7, 3 and one the map lacks (9).
    IntListSetting& recent = Settings::instance().FindHistoryItems;
    // Slot 0 is the most recent. The slots are filled before the model is constructed.
    recent.set(0, points[7].row);
    recent.set(1, points[3].row);
    recent.set(2, points[9].row);
    PoiGroupModel model(cache, Settings::instance(), PoiGroupModel::searchMode, *catalogue, &map);
    const int32_t history = model.historyRowIndex();
    // While folded, History is the last row, so its index is one less than the row count.
    ASSERT_EQ(history, model.itemCount() - 1);
    EXPECT_EQ(model.catalogueRowAt(history), PoiGroupModel::historyRow);
    EXPECT_TRUE(model.isFoldable(history));
    EXPECT_EQ(model.indentImage(history), nullptr);
    model.setSelectedIndex(history);
    model.toggleCurrent();
    // History itself plus two children: if History is row 4, the count grows from 5 to 7. A third
    // child would mean that category 9, which the map lacks, had been listed.
    ASSERT_EQ(model.itemCount(), history + 3);
    EXPECT_EQ(model.catalogueRowAt(history + 1), points[7].row);
    EXPECT_EQ(model.catalogueRowAt(history + 2), points[3].row);
    for (int32_t r : {history + 1, history + 2}) {
        EXPECT_FALSE(model.isFoldable(r));
        EXPECT_EQ(model.expanderImage(r, false), nullptr);
        // The children are indented by one step, while History itself, at the top level, has no
        // indent image.
        EXPECT_EQ(model.indentImage(r), &namedImage(NamedImage::poi_group_space1));
    }
}

TEST_F(PoiGroupModelTest, RootFoldsEverythingOrUnfoldsEverything)
{
    TypesMap map({});
    PoiGroupModel model(cache, Settings::instance(), PoiGroupModel::filterMode, *catalogue, &map);
    // A new model starts with its groups folded, and this count is the reference for the later
    // steps.
    const int32_t folded = model.itemCount();
    model.setSelectedIndex(0);
    model.toggleCurrent();
    const int32_t unfolded = model.itemCount();
    EXPECT_GT(unfolded, folded);
    // Every group at every depth is open: each category row is there.
    EXPECT_EQ(size_t(unfolded), model.entries().size());
    // One group open: the root folds them all.
    model.setSelectedIndex(0);
    model.toggleCurrent();
    EXPECT_EQ(model.itemCount(), folded);
    // Row 1 is the first one below the root. Opening it alone sets up the mixed case, in which the
    // root must fold rather than unfold the rest.
    model.setSelectedIndex(1);
    model.toggleCurrent();
    EXPECT_GT(model.itemCount(), folded);
    // toggleCurrent() works on the selected row, so the selection has to go back to the root
    // first.
    model.setSelectedIndex(0);
    model.toggleCurrent();
    EXPECT_EQ(model.itemCount(), folded);
}

// State 1 means shown, 2 hidden and 3 partly shown. The test hides one category in the catalogue
// and follows the change up through its group to the root.
TEST_F(PoiGroupModelTest, APartlyShownGroupIsStateThreeAndTheRootTheUnionOfAll)
{
    TypesMap map({});
    PoiGroupModel model(cache, Settings::instance(), PoiGroupModel::filterMode, *catalogue, &map);
    // Everything must be unfolded, because the scan below looks only at visible rows.
    std::vector<int32_t> rows = allRows(model);
    // Every category shown by default.
    EXPECT_EQ(model.stateAt(0), 1u);
    // The first group with two categories: hide one of them.
    int32_t group = -1;
    int32_t hidden = -1;
    for (int32_t r = 1; r + 2 < model.itemCount() && group < 0; ++r) {
        const PoiCatalogueRow& g = *PoiTypeCatalogue::row(model.catalogueRowAt(r));
        const PoiCatalogueRow& a = *PoiTypeCatalogue::row(model.catalogueRowAt(r + 1));
        const PoiCatalogueRow& b = *PoiTypeCatalogue::row(model.catalogueRowAt(r + 2));
        // Accepts a group directly followed by two categories of equal depth below it. Hiding the
        // first then leaves the second shown, which makes the group mixed.
        if (g.isGroup() && !a.isGroup() && !b.isGroup() && a.depth > g.depth && b.depth == a.depth) {
            group = r;
            hidden = r + 1;
        }
    }
    ASSERT_GE(group, 0);
    PoiFilterRecord off;
    // The record is read first and only enabled is changed. The enabledBit mask names that field
    // as the one to store.
    ASSERT_TRUE(catalogue->getFilter(model.catalogueRowAt(hidden), off));
    off.enabled = 0;
    ASSERT_TRUE(catalogue->setFilter(model.catalogueRowAt(hidden), off, PoiTypeCatalogue::enabledBit));
    // The change went straight to the catalogue and not through the model, so the states are
    // recomputed before they are read.
    model.updateStates();
    EXPECT_EQ(model.stateAt(hidden), 2u);
    EXPECT_EQ(model.stateAt(hidden + 1), 1u);
    EXPECT_EQ(model.stateAt(group), 3u);
    EXPECT_EQ(model.overlayImage(group), &namedImage(NamedImage::poi_group_select_cut_part));
    EXPECT_EQ(model.overlayImage(hidden), &namedImage(NamedImage::poi_group_select_round_off));
    EXPECT_EQ(model.stateAt(0), 3u);
    // Search mode draws no check marks.
    PoiGroupModel search(cache, Settings::instance(), PoiGroupModel::searchMode, *catalogue, &map);
    EXPECT_EQ(search.overlayImage(0), nullptr);
}

}  // namespace poigroupmodeltest
