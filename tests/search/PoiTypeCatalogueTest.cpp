/*
 * Tests the catalogue of type rows that decides which map types and labels are drawn at which zoom
 * level, and the filters, index table and painter that take their answers from it. Rows form a
 * listing of groups and types; an entry is the unit that holds a user filter, and a row stands for
 * a run of entries or for none. Changes go through rows into per-entry settings, while an entry
 * with nothing stored follows its row defaults. The fixture builds a catalogue before a test asks
 * it anything, and the test that restarts the settings builds a new one afterwards.
 */
#include "search/PoiTypeCatalogue.h"

#include "gfx/Canvas.h"
#include "map/PointPools.h"
#include "map/layered/ObjectTypeSet.h"
#include "render/painter/FrameContext.h"
#include "render/painter/MapPainter.h"
#include "render/view/MapView.h"
#include "skin/SkinStyle.h"
#include "support/NeutralMap.h"
#include "support/SettingsFileTest.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace poitypecataloguetest {

// The top level given to the catalogue. One above it, 29, is what FilterPOI_ZoomMax reads for an
// entry that has not been set, so a value of at most 28 shows that a filter was stored.
constexpr uint32_t largestLevel = 28;

class PoiTypeCatalogueTest : public SettingsFileTest {
protected:
    // The catalogue is made on the Settings instance current at the time of the call, so a test
    // that restarts the settings has to call this again.
    PoiTypeCatalogue built()
    {
        PoiTypeCatalogue catalogue(Settings::instance(), largestLevel);
        catalogue.build();
        return catalogue;
    }
    // Starts the settings again from the file as it is now.
    void restartFromFile()
    {
        // Written out before the shutdown, so that the instance started next reads the values the
        // test has just set.
        SettingsRegistry::instance()->store().writeAll();
        shutDown();
        Settings::initialize();
    }
};

TEST_F(PoiTypeCatalogueTest, RowsEntriesAndGroups)
{
    uint32_t groups = 0;
    std::map<uint16_t, int> pointCodes;
    std::map<uint16_t, int> shapeCodes;
    for (int32_t i = 0; i < PoiTypeCatalogue::rowCount; ++i) {
        const PoiCatalogueRow* row = PoiTypeCatalogue::row(i);
        ASSERT_NE(row, nullptr) << i;
        if (row->isGroup()) {
            ++groups;
            continue;
        }
        EXPECT_EQ(row->notPoint, row->kind != 0 ? 1 : 0) << i;
        // Picks the map by kind and counts the code there. Lines and areas share one map, which is
        // why 0x0005 counts 2: row 10 has it with kind 2 and row 393 with kind 1.
        ++(row->kind == 0 ? pointCodes : shapeCodes)[row->code];
    }
    EXPECT_EQ(groups, 22u);
    EXPECT_EQ(PoiTypeCatalogue::row(PoiTypeCatalogue::rowCount), nullptr);
    EXPECT_EQ(PoiTypeCatalogue::row(-1), nullptr);
    // Point codes lie at 0x0100 and above, each once; ten line and area codes occur twice.
    for (const auto& [code, n] : pointCodes) {
        EXPECT_GE(code, 0x0100) << code;
        EXPECT_EQ(n, 1) << code;
    }
    int repeated = 0;
    for (const auto& [code, n] : shapeCodes) {
        EXPECT_LT(code, 0x0100) << code;
        repeated += n == 2;
    }
    EXPECT_EQ(repeated, 10);

    // Rows the listing places: the first and last types, the one context.
    struct Case {
        int32_t row;
        uint16_t code;
        uint32_t kind;
        const char16_t* name;
    };
    const Case cases[] = {
        {0, 0xFFFF, 0, u"All types"},       {3, 0x2F01, 0, u"Gas stations"},
        {10, 0x0005, 2, u"Parkings"},        {241, 0x1B16, 0, u"Lighthouses"},
        {393, 0x0005, 1, u"Streets/Roads/Highways"}, {534, 0x640A, 0, u"Artificial"},
        {296, 0xFFFF, 0, u"Public institutions "},
    };
    for (const Case& c : cases) {
        const PoiCatalogueRow& row = *PoiTypeCatalogue::row(c.row);
        EXPECT_EQ(row.code, c.code) << c.row;
        EXPECT_EQ(row.kind, c.kind) << c.row;
        EXPECT_EQ(std::u16string(row.name), std::u16string(c.name)) << c.row;
    }
    EXPECT_EQ(std::u16string(PoiTypeCatalogue::row(1)->context), u"POI group");
    EXPECT_EQ(PoiTypeCatalogue::row(0)->context, nullptr);

    // The values of a record stand in the order zoomMin, zoomMax, enabled, label switch,
    // labelsZoomMax, so row 100 shows its type and its label up to level 11. Rows run from 0 to
    // 534, and the two refused numbers lie just outside.
    PoiFilterRecord record;
    EXPECT_FALSE(PoiTypeCatalogue::defaultFilter(535, record));
    EXPECT_FALSE(PoiTypeCatalogue::defaultFilter(-1, record));
    ASSERT_TRUE(PoiTypeCatalogue::defaultFilter(100, record));
    EXPECT_EQ(record, (PoiFilterRecord{0, 11, 1, 1, 11}));
}

TEST_F(PoiTypeCatalogueTest, EntryRanges)
{
    const PoiTypeCatalogue catalogue = built();
    struct Case {
        int32_t row;
        bool found;
        uint32_t first, last;
    };
    // The range of a group spans the entries below it: row 3 is entry 0 and row 5 is entry 1, so
    // row 2 gives 0 to 1. Rows 4 and 534 are part of the listing but stand for no entry, and they
    // answer as 535 and -1 do.
    const Case cases[] = {
        {0, true, 0, 95},    {1, true, 0, 9},      {2, true, 0, 1},     {3, true, 0, 0},
        {4, false, 0, 0},    {5, true, 1, 1},      {18, true, 10, 14},  {89, true, 31, 41},
        {90, true, 31, 33},  {101, true, 35, 36},  {111, true, 38, 40}, {368, true, 88, 95},
        {412, true, 92, 93}, {463, true, 94, 95},  {502, true, 95, 95}, {534, false, 0, 0},
        {535, false, 0, 0},  {-1, false, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t first = 99, last = 99;
        ASSERT_EQ(catalogue.entryRange(c.row, first, last), c.found) << c.row;
        if (c.found) {
            EXPECT_EQ(first, c.first) << c.row;
            EXPECT_EQ(last, c.last) << c.row;
        }
    }
    // Nothing happens for rows that stand for no entry.
    PoiTypeCatalogue changed = built();
    PoiFilterRecord record;
    EXPECT_FALSE(changed.getFilter(4, record));
    EXPECT_FALSE(changed.setFilter(4, {}, 7));
    EXPECT_FALSE(changed.setFilter(535, {}, 7));
    EXPECT_FALSE(changed.resetToDefaults(-1));
    EXPECT_FALSE(changed.mapHasTypes(4, nullptr));
    EXPECT_EQ(Settings::instance().FilterPOI_ZoomMax.get(0), int32_t(largestLevel + 1));
}

TEST_F(PoiTypeCatalogueTest, DefaultVisibility)
{
    const PoiTypeCatalogue catalogue = built();
    struct Case {
        uint16_t code;
        int32_t level;
        bool visible;
        bool label;
    };
    // Several cases sit on either side of a limit. For 0x2F01 the defaults are zoom 0 to 11 and
    // labels up to 3: level 3 shows both, 4 and 11 the type alone, 12 neither.
    const Case cases[] = {
        {0x2F01, 0, true, true},    {0x2F01, 3, true, true},   {0x2F01, 4, true, false},
        {0x2F01, 11, true, false},  {0x2F01, 12, false, false}, {0x4400, 11, true, false},
        {0xF005, 11, true, true},   {0xF005, 12, false, false}, {0x0100, 26, true, true},
        {0x0100, 27, false, false}, {0x1400, 23, true, true},   {0x1400, 24, false, false},
        {0x9999, 28, true, true},   {0x0000, 20, false, false}, {0x2F01, -1, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(catalogue.isTypeVisible(c.code, c.level), c.visible) << std::hex << c.code << " " << c.level;
        EXPECT_EQ(catalogue.isLabelVisible(c.code, c.level), c.label) << std::hex << c.code << " " << c.level;
    }
    // The painter's filter over the display table answers the same for shown types.
    CataloguePoiFilter painterFilter(catalogue);
    for (const Case& c : cases) {
        if (c.level < 0)
            continue;
        EXPECT_EQ(painterFilter.showsType(c.code, c.level), c.visible) << std::hex << c.code << " " << c.level;
        EXPECT_EQ(painterFilter.showsLabel(c.code, c.level), c.label) << std::hex << c.code << " " << c.level;
    }
}

TEST_F(PoiTypeCatalogueTest, GroupFiltersCombineAndClamp)
{
    PoiTypeCatalogue catalogue = built();
    PoiFilterRecord all;
    ASSERT_TRUE(catalogue.getFilter(0, all));
    EXPECT_EQ(all, (PoiFilterRecord{0, 26, 1, 1, 26}));

    // The labels of the two entries of "Gas stations/Passages" at 7 and 1, then the group's
    // zoom range 2 to 5: the labels are brought into it.
    ASSERT_TRUE(catalogue.setFilter(3, {0, 0, 0, 1, 7}, PoiTypeCatalogue::labelBits));
    ASSERT_TRUE(catalogue.setFilter(5, {0, 0, 0, 1, 1}, PoiTypeCatalogue::labelBits));
    ASSERT_TRUE(catalogue.setFilter(2, {2, 5, 0, 0, 0}, PoiTypeCatalogue::zoomBits));
    // Entry 0 had its labels at 7, above the new maximum, so they drop to 5; entry 1 had 1, below
    // the new minimum, and rises to 2. The clamped values replace the stored ones, as the settings
    // show.
    EXPECT_EQ(catalogue.entryFilter(0), (PoiFilterRecord{2, 5, 1, 1, 5}));
    EXPECT_EQ(catalogue.entryFilter(1), (PoiFilterRecord{2, 5, 1, 1, 2}));
    Settings& s = Settings::instance();
    EXPECT_EQ(s.FilterPOI_LabelsVisibleZoomMax.get(0), 5);
    EXPECT_EQ(s.FilterPOI_LabelsVisibleZoomMax.get(1), 2);
    // Other entries are untouched and still follow their row defaults.
    EXPECT_EQ(s.FilterPOI_ZoomMax.get(2), int32_t(largestLevel + 1));
    EXPECT_EQ(catalogue.entryFilter(2), (PoiFilterRecord{0, 7, 1, 1, 3}));
    EXPECT_FALSE(catalogue.isTypeVisible(0x2F01, 6));
    EXPECT_TRUE(catalogue.isTypeVisible(0x2F01, 2));
    EXPECT_FALSE(catalogue.isTypeVisible(0x2F01, 1));

    // Mask 1 switches only the entries; a disabled type hides, its label rule stays.
    ASSERT_TRUE(catalogue.setFilter(1, {0, 0, 0, 0, 0}, PoiTypeCatalogue::enabledBit));
    for (uint32_t e = 0; e <= 9; ++e)
        EXPECT_EQ(catalogue.entryFilter(e).enabled, 0) << e;
    EXPECT_EQ(catalogue.entryFilter(10).enabled, 1);
    EXPECT_FALSE(catalogue.isTypeVisible(0x2F0E, 3));
    PoiFilterRecord autoGroup;
    // A group reports the widest range of its entries: 0 and 1 are held to 2 to 5, but entry 2
    // still runs from 0 to 7, so the group reads 0 to 7. It reads as disabled here with all ten
    // entries off.
    ASSERT_TRUE(catalogue.getFilter(1, autoGroup));
    EXPECT_EQ(autoGroup.enabled, 0);
    EXPECT_EQ(autoGroup.zoomMin, 0u);
    EXPECT_EQ(autoGroup.zoomMax, 7u);
}

TEST_F(PoiTypeCatalogueTest, ResetStoresEveryEntry)
{
    PoiTypeCatalogue catalogue = built();
    ASSERT_TRUE(catalogue.setFilter(3, {1, 4, 0, 0, 2}, 7));
    // Row 0 covers entries 0 to 95, so resetting it reaches each of them. The defaults are written
    // out as real values, not put back to the unset 29, which the loop checks by requiring at most
    // 28.
    ASSERT_TRUE(catalogue.resetToDefaults(0));
    Settings& s = Settings::instance();
    for (uint32_t e = 0; e < PoiTypeCatalogue::entryCount; ++e) {
        EXPECT_LE(uint32_t(s.FilterPOI_ZoomMax.get(e)), largestLevel) << e;
        EXPECT_EQ(uint32_t(s.FilterPOI_ZoomMax.get(e)), catalogue.entryFilter(e).zoomMax) << e;
        EXPECT_EQ(uint32_t(s.FilterPOI_LabelsVisibleZoomMax.get(e)), catalogue.entryFilter(e).labelsZoomMax) << e;
        EXPECT_TRUE(s.FilterPOI_ShowLabels.get(e)) << e;
        EXPECT_TRUE(s.FilterPOI_Enabled.get(e)) << e;
        EXPECT_EQ(s.FilterPOI_ZoomMin.get(e), 0) << e;
    }
    EXPECT_EQ(catalogue.entryFilter(0), (PoiFilterRecord{0, 11, 1, 1, 3}));
    EXPECT_EQ(catalogue.entryFilter(89), (PoiFilterRecord{0, 26, 1, 1, 26}));
}

TEST_F(PoiTypeCatalogueTest, FiltersRoundTripThroughTheSettingsFile)
{
    {
        // The block ends this catalogue before restartFromFile shuts down the settings it was
        // built on. Row 19 is entry 10 and takes all fields with mask 7. Row 100 is entry 34 and
        // takes just the label fields, so the zoom limits of 0 in that record are ignored.
        PoiTypeCatalogue catalogue = built();
        ASSERT_TRUE(catalogue.setFilter(19, {3, 9, 0, 1, 6}, 7));
        ASSERT_TRUE(catalogue.setFilter(100, {0, 0, 1, 0, 0}, PoiTypeCatalogue::labelBits));
    }
    EXPECT_NE(contents().find("FilterPOI_ZoomMax"), std::string::npos) << contents();
    restartFromFile();
    const PoiTypeCatalogue again = built();
    EXPECT_EQ(again.entryFilter(10), (PoiFilterRecord{3, 9, 0, 1, 6}));
    EXPECT_EQ(again.entryFilter(34), (PoiFilterRecord{0, 11, 1, 0, 0}));
    // An entry never written follows its row defaults.
    EXPECT_EQ(again.entryFilter(11), (PoiFilterRecord{0, 5, 1, 1, 3}));
    // Level 5 lies within the stored 3 to 9, so it is the enabled value of 0 that hides the type.
    EXPECT_FALSE(again.isTypeVisible(0x2A07, 5));
    EXPECT_FALSE(again.isLabelVisible(0xF005, 3));
}

class TypesMap : public NeutralMap {
public:
    TypesMap()
        : NeutralMap(MapLocation(u"types.qm2", 0, nullptr))
    {
    }
    bool hasPoiType(uint16_t kind, uint16_t code) override { return present.count({kind, code}) > 0; }
    std::set<std::pair<uint16_t, uint16_t>> present;
};

TEST_F(PoiTypeCatalogueTest, MapsHoldingTheRowsTypes)
{
    const PoiTypeCatalogue catalogue = built();
    TypesMap map;
    EXPECT_FALSE(catalogue.mapHasTypes(0, &map));
    // A type below row 5, which is entry 1: row 2 finds it through its wider range of 0 to 1,
    // while row 3 looks at entry 0 alone and doesn't.
    map.present.insert({0, 0xF208});
    EXPECT_TRUE(catalogue.mapHasTypes(2, &map));
    EXPECT_TRUE(catalogue.mapHasTypes(5, &map));
    EXPECT_FALSE(catalogue.mapHasTypes(3, &map));
    // Kind and code together: the parking area, not a parking line.
    map.present = {{1, 0x0005}};
    EXPECT_FALSE(catalogue.mapHasTypes(7, &map));
    EXPECT_TRUE(catalogue.mapHasTypes(393, &map));
    map.present = {{2, 0x0005}};
    EXPECT_TRUE(catalogue.mapHasTypes(7, &map));
    EXPECT_FALSE(catalogue.mapHasTypes(7, nullptr));
}

TEST_F(PoiTypeCatalogueTest, SettlementAndSelectionFilters)
{
    const PoiTypeCatalogue catalogue = built();
    ObjectTypeSet set;
    set.add(0, 0x2F02);
    const SelectedTypeFilter selected(catalogue, 0x2F0E);
    const SettlementsAndTypeFilter settlementsAndType(catalogue, 0x2F0E);
    const SettlementsAndSetFilter settlementsAndSet(catalogue, &set);
    struct Case {
        uint16_t code;
        int32_t level;
        bool selected, settlementsAndType, settlementsAndSet;
        bool selectedLabel, setLabel;
    };
    // The first filter shows what the catalogue shows and adds the chosen 0x2F0E, at level 20 too.
    // The other two leave out ordinary types such as 0x2F01, keeping settlements and either the
    // chosen type or those in the set. Settlements still obey their zoom range: 0x1400 ends at 23,
    // so level 24 hides it in all three.
    const Case cases[] = {
        {0x2F0E, 20, true, true, false, true, false},   {0x2F01, 3, true, false, false, true, true},
        {0x2F01, 12, false, false, false, false, false}, {0x0100, 20, true, true, true, true, true},
        {0x1400, 24, false, false, false, false, false}, {0x1E00, 5, true, true, true, true, true},
        {0x2F02, 20, false, false, true, false, true},   {0x9999, 5, true, false, false, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(selected.showsType(c.code, c.level), c.selected) << std::hex << c.code;
        EXPECT_EQ(settlementsAndType.showsType(c.code, c.level), c.settlementsAndType) << std::hex << c.code;
        EXPECT_EQ(settlementsAndSet.showsType(c.code, c.level), c.settlementsAndSet) << std::hex << c.code;
        EXPECT_EQ(selected.showsLabel(c.code, c.level), c.selectedLabel) << std::hex << c.code;
        // A label answer doesn't depend on showsType: 0x2F01 at level 3 is hidden by this filter,
        // yet its label rule says true. Both filters with a chosen type therefore share one
        // expected column.
        EXPECT_EQ(settlementsAndType.showsLabel(c.code, c.level), c.selectedLabel) << std::hex << c.code;
        EXPECT_EQ(settlementsAndSet.showsLabel(c.code, c.level), c.setLabel) << std::hex << c.code;
    }
    const uint16_t settlements[] = {0x0100, 0x1100, 0x1400, 0x1500, 0x1E00, 0x1F00};
    for (uint16_t code : settlements)
        EXPECT_TRUE(PoiTypeCatalogue::isSettlementType(code)) << std::hex << code;
    const uint16_t others[] = {0x0000, 0x1200, 0x1300, 0x1600, 0x2000, 0x0101, 0x1D00};
    for (uint16_t code : others)
        EXPECT_FALSE(PoiTypeCatalogue::isSettlementType(code)) << std::hex << code;
}

TEST_F(PoiTypeCatalogueTest, IndexerClassTable)
{
    const PoiTypeCatalogue catalogue = built();
    // Filled with 9, a value not among the expected classes, so that the count at the end finds
    // bytes that fillIndexClassTable skipped.
    std::vector<uint8_t> table(IndexClassTable::size, 9);
    catalogue.fillIndexClassTable(table.data());
    struct Case {
        uint32_t kind;
        uint16_t code;
        uint8_t value;
    };
    // The class depends on kind and code together: 0x0005 is 1 as a point but 2 as a line or area,
    // and kind 3 takes the 2 as well. The index is kind times 65536 plus code, so kind 3 with
    // 0x0005 reads byte 196613.
    const Case cases[] = {
        {0, 0x2F01, 0}, {0, 0x9999, 1}, {0, 0x0005, 1}, {1, 0x0005, 2}, {2, 0x0005, 2},
        {3, 0x0005, 2}, {1, 0x0030, 1}, {3, 0x0001, 2}, {2, 0x0004, 1}, {3, 0x2F01, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(table[c.kind * 65536 + c.code], c.value) << c.kind << " " << std::hex << c.code;
    size_t untouched = 0;
    for (uint8_t b : table)
        untouched += b == 9;
    EXPECT_EQ(untouched, 0u);
}

TEST_F(PoiTypeCatalogueTest, ThePainterFollowsTheCatalogue)
{
    PoiTypeCatalogue catalogue = built();
    const render::ScreenRecord screen{240, 320, 0};
    render::MapPainter painter(screen, nullptr, new CataloguePoiFilter(catalogue));
    os::Canvas canvas(os::Canvas::format32, 240, 320);
    PointPools pools;
    // The zoom reaches the filter through the view, which gets its size, then the zoom, then the
    // updated perspective before beginFrame takes it. The painter is asked before endFrame, while
    // the frame is open. One painter serves all the calls, so a later answer can't come from a
    // freshly made filter.
    auto frameAt = [&](float zoom) {
        MapView view;
        const ScreenSize size{240, 320};
        view.setScreenSize(size, true);
        view.setZoom(size, metricUnits, MapViewListener::none(), zoom, 0);
        view.updatePerspective(size);
        render::FrameContext frame(pools, nullptr);
        painter.beginFrame(frame, &canvas, view, os::RefPtr<SkinStyle>(), screen);
        const bool shown = painter.showsPoiType(0x2F01);
        const bool label = painter.showsPoiLabel(0x2F01);
        painter.endFrame();
        return std::pair<bool, bool>(shown, label);
    };
    EXPECT_EQ(frameAt(11.0f), std::make_pair(true, false));
    EXPECT_EQ(frameAt(12.0f), std::make_pair(false, false));
    EXPECT_EQ(frameAt(3.0f), std::make_pair(true, true));
    // A change of the user's filter reaches the next frame.
    ASSERT_TRUE(catalogue.setFilter(3, {0, 14, 1, 1, 12}, PoiTypeCatalogue::zoomBits | PoiTypeCatalogue::labelBits));
    EXPECT_EQ(frameAt(12.0f), std::make_pair(true, true));
    // Row 2 is the group above row 3, so this turns entry 0 off. Level 3 still lies in the stored
    // range 0 to 14, and the label goes with the hidden type.
    ASSERT_TRUE(catalogue.setFilter(2, {0, 0, 0, 0, 0}, PoiTypeCatalogue::enabledBit));
    EXPECT_EQ(frameAt(3.0f), std::make_pair(false, false));
}

}  // namespace poitypecataloguetest
