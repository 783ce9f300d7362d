// The rows of the map buttons page over the real kinds table and settings file: the tree,
// the three check looks, the per-state choice that survives a round through all and none,
// and what saving writes into the settings file, bad lines in it included.

#include "os/TempDeviceRoot.h"
#include "support/SettingsFileTest.h"
#include "screens/map/MapButtonsPage.h"
#include "screens/map/MapControlKinds.h"
#include "support/Text.h"
#include "ui/ScreenFixture.h"
#include "ui/SkinFixture.h"
#include "ui/controls/ValueNotification.h"
#include "ui/lists/ListView.h"
#include "ui/lists/TreeListView.h"
#include "ui/widgets/Button.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mapbuttonspagetest {

constexpr int32_t gpsKind = 2;
constexpr int32_t jamsKind = 5;

class MapButtonsPageTest : public BuiltInSkinFixture {
protected:
    void SetUp() override
    {
        restartSettings("");
        BuiltInSkinFixture::SetUp();
    }
    void TearDown() override
    {
        BuiltInSkinFixture::TearDown();
        SettingsRegistry::destroy();
        Settings::destroy();
    }
    void restartSettings(const std::string& lines) { restartSettingsFile(root, lines); }
    std::string settingsText() { return settingsFileText(root); }
    // The visible row of a kind (state -1) or of one of its states.
    static int32_t rowOf(MapButtonsListModel& model, int32_t kind, int32_t state = -1)
    {
        for (int32_t r = 0; r < model.itemCount(); ++r) {
            const ui::TreeItem* item = model.itemAt(r);
            if (MapButtonsListModel::kindOf(item->id) == kind && MapButtonsListModel::stateOf(item->id) == state)
                return r;
        }
        return -1;
    }
    static void unfold(MapButtonsListModel& model, int32_t kind)
    {
        model.itemAt(rowOf(model, kind))->expanded = 1;
        model.rebuild();
    }
    // Keys hold their names in lower case.
    static std::string picture(const ImageKey* key) { return key ? utf8(os::String(key->body.named.name)) : "-"; }
};

TEST_F(MapButtonsPageTest, TheTreeListsTheKindsInPageOrderWithTheirStatesFoldedAway)
{
    MapButtonsListModel all(cache, Settings::instance(), true);
    EXPECT_EQ(all.kindRowCount(), 14u);
    MapButtonsListModel noTalks(cache, Settings::instance(), false);
    EXPECT_EQ(noTalks.kindRowCount(), 13u);
    EXPECT_EQ(noTalks.itemCount(), 13);
    EXPECT_EQ(rowOf(noTalks, 4), -1);
    // Page order: compass, sound, GPS, ... as the kinds table.
    std::vector<int32_t> kinds;
    for (int32_t r = 0; r < noTalks.itemCount(); ++r)
        kinds.push_back(MapButtonsListModel::kindOf(noTalks.itemAt(r)->id));
    EXPECT_EQ(kinds, (std::vector<int32_t>{0, 1, 2, 5, 3, 10, 11, 12, 6, 7, 13, 8, 9}));
    // The jams states under their kind, in list order 4, 0, 1, 2, 3.
    unfold(noTalks, jamsKind);
    const int32_t jams = rowOf(noTalks, jamsKind);
    std::vector<int32_t> states;
    for (int32_t r = jams + 1; r <= jams + 5; ++r)
        states.push_back(MapButtonsListModel::stateOf(noTalks.itemAt(r)->id));
    EXPECT_EQ(states, (std::vector<int32_t>{4, 0, 1, 2, 3}));
    ImageKey buffer;
    EXPECT_EQ(picture(noTalks.iconImage(jams, buffer, false)), "mb_jam_green.png");
    EXPECT_EQ(picture(noTalks.iconImage(jams + 1, buffer, false)), "mb_jam_disabled.png");
    EXPECT_EQ(picture(noTalks.indentImage(jams)), "-");
    EXPECT_EQ(picture(noTalks.indentImage(jams + 1)), "poi_group_space1.png");
    EXPECT_EQ(picture(noTalks.expanderImage(jams, false)), "poi_group_tree_unfold.png");
    EXPECT_EQ(picture(noTalks.expanderImage(jams + 1, false)), "-");
    EXPECT_EQ(picture(noTalks.expanderImage(rowOf(noTalks, 0), false)), "-");
    EXPECT_EQ(picture(noTalks.rightPartImage(jams, false)), "interface_select_cut_on.png");
    EXPECT_EQ(picture(noTalks.rightPartImage(jams + 1, false)), "interface_select_round_on.png");
    EXPECT_EQ(picture(noTalks.rightPartImage(rowOf(noTalks, 0), false)), "interface_select_round_on.png");
}

TEST_F(MapButtonsPageTest, TappingTheKindRowHidesAndShowsEveryStateAndAStateRowMakesItPartlyOn)
{
    MapButtonsListModel model(cache, Settings::instance(), true);
    unfold(model, gpsKind);
    const int32_t gps = rowOf(model, gpsKind);
    EXPECT_EQ(model.rowCheckState(gps), 1u);
    model.toggleRow(gps);
    EXPECT_EQ(model.rowCheckState(gps), 2u);
    for (int32_t state = 0; state < 4; ++state)
        EXPECT_EQ(model.rowCheckState(rowOf(model, gpsKind, state)), 2u);
    model.toggleRow(gps);
    EXPECT_EQ(model.rowCheckState(gps), 1u);

    // Hiding only "Stable connection": partly on.
    model.toggleRow(rowOf(model, gpsKind, 3));
    EXPECT_EQ(model.rowCheckState(gps), 3u);
    EXPECT_EQ(picture(model.rightPartImage(gps, false)), "interface_select_cut_part.png");
    EXPECT_EQ(model.rowCheckState(rowOf(model, gpsKind, 3)), 2u);
    EXPECT_EQ(picture(model.rightPartImage(rowOf(model, gpsKind, 3), false)), "interface_select_round_off.png");
    EXPECT_EQ(model.rowCheckState(rowOf(model, gpsKind, 2)), 1u);
    // All off, all on, then the per-state choice again.
    model.toggleRow(gps);
    EXPECT_EQ(model.rowCheckState(gps), 2u);
    model.toggleRow(gps);
    EXPECT_EQ(model.rowCheckState(gps), 1u);
    model.toggleRow(gps);
    EXPECT_EQ(model.rowCheckState(gps), 3u);
    EXPECT_EQ(model.rowCheckState(rowOf(model, gpsKind, 3)), 2u);
    EXPECT_EQ(model.rowCheckState(rowOf(model, gpsKind, 0)), 1u);
    // A state row while all are hidden: that one state on.
    model.toggleRow(gps);
    model.toggleRow(rowOf(model, gpsKind, 1));
    EXPECT_EQ(model.selection(gpsKind).perState[1], 1u);
    EXPECT_EQ(model.selection(gpsKind).perState[0], 0u);
    EXPECT_EQ(model.rowCheckState(gps), 3u);
    // One-state kinds flip.
    const int32_t compass = rowOf(model, 0);
    model.toggleRow(compass);
    EXPECT_EQ(model.rowCheckState(compass), 2u);
    model.toggleRow(compass);
    EXPECT_EQ(model.rowCheckState(compass), 1u);
    // Rows outside the list change nothing.
    model.toggleRow(-1);
    model.toggleRow(10000);
    EXPECT_EQ(model.rowCheckState(10000), 0u);
}

TEST_F(MapButtonsPageTest, HidingTurnedOffOfTheJamsWritesElementFourAloneAsOff)
{
    {
        MapButtonsListModel model(cache, Settings::instance(), true);
        unfold(model, jamsKind);
        model.toggleRow(rowOf(model, jamsKind, 4));
        model.saveAll();
    }
    const std::string text = settingsText();
    EXPECT_NE(text.find("MapButtonOpt_KestrunJams = [4] 0"), std::string::npos) << text;
    for (int state = 0; state < 4; ++state)
        EXPECT_NE(text.find("MapButtonOpt_KestrunJams = [" + std::to_string(state) + "] 1"), std::string::npos)
            << state << "\n" << text;
    // The next start reads the choice.
    SettingsRegistry::destroy();
    Settings::destroy();
    Settings::initialize();
    EXPECT_FALSE(isMapControlEnabled(Settings::instance(), jamsKind, 4));
    EXPECT_TRUE(isMapControlEnabled(Settings::instance(), jamsKind, 0));
    MapButtonsListModel again(cache, Settings::instance(), true);
    EXPECT_EQ(again.rowCheckState(rowOf(again, jamsKind)), 3u);
}

TEST_F(MapButtonsPageTest, GarbageInTheButtonLinesReadsAsTheDefaults)
{
    restartSettings("MapButtonOpt_GPS = [99999999999] false\r\n"
                    "MapButtonOpt_GPS = [-1] false\r\n"
                    "MapButtonOpt_GPS = [2] maybe\r\n"
                    "MapButtonOpt_Compass = [0] false\r\n"
                    "MapButtonOpt_TrackRec = garbage\r\n"
                    "MapButtonOpt_Market = [1\r\n");
    MapButtonsListModel model(cache, Settings::instance(), true);
    EXPECT_EQ(model.rowCheckState(rowOf(model, gpsKind)), 1u);
    // The track-recording and update kinds keep their hidden defaults, so they are partly on.
    EXPECT_EQ(model.rowCheckState(rowOf(model, 3)), 3u);
    EXPECT_EQ(model.rowCheckState(rowOf(model, 10)), 3u);
    model.saveAll();
    EXPECT_TRUE(isMapControlEnabled(Settings::instance(), gpsKind, 2));
    EXPECT_FALSE(isMapControlEnabled(Settings::instance(), 3, 1));
}

// The page itself on a screen of the test's: a checked row toggles its kind, and either
// soft button writes every choice before the page goes back or straight to the map.
class MapButtonsPageDialogTest : public ScreenFixture {
protected:
    void SetUp() override
    {
        restartSettingsFile(root, "");
        ScreenFixture::SetUp();
    }
    void TearDown() override
    {
        ScreenFixture::TearDown();
        SettingsRegistry::destroy();
        Settings::destroy();
    }
};

TEST_F(MapButtonsPageDialogTest, EitherSoftButtonWritesTheChoicesAndMapGoesStraightToTheMap)
{
    struct Case {
        bool map;
        int32_t result;
    } cases[] = {{false, ui::Dialog::cancelled}, {true, ui::Dialog::toMap}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        restartSettingsFile(root, "");
        MapButtonsPage page(Settings::instance(), true);
        page.layout(480, 800);
        MapButtonsListModel& model = page.model();
        ASSERT_EQ(MapButtonsListModel::kindOf(model.itemAt(0)->id), 0);
        // The compass row checked off: nothing is written yet.
        ui::ValueNotification checked(ui::ListView::itemChosen, page.list(), 0);
        page.onNotify(page.list(), checked);
        EXPECT_EQ(model.rowCheckState(0), 2u);
        EXPECT_EQ(settingsFileText(root).find("MapButtonOpt_Compass = 0"), std::string::npos);
        ui::Control* button = c.map ? page.rightButton() : page.leftButton();
        ui::ControlNotification clicked(ui::ControlNotification::clicked, button);
        page.onNotify(button, clicked);
        EXPECT_NE(settingsFileText(root).find("MapButtonOpt_Compass = 0"), std::string::npos) << settingsFileText(root);
        EXPECT_FALSE(isMapControlEnabled(Settings::instance(), 0, 0));
        EXPECT_TRUE(page.isClosed());
        EXPECT_EQ(page.dialogResult(), c.result);
    }
}

} // namespace mapbuttonspagetest
