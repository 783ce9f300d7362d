// The waypoint symbol list: the categories cover every code once, the recent symbols read
// from and written to their setting, and the "Last Selected" group follows the choices.

#include "os/TempDeviceRoot.h"
#include "skin/images/ImageKey.h"
#include "support/Text.h"
#include "tests/ui/SkinFixture.h"
#include "ui/lists/WaypointSymbolList.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace waypointsymbollisttest {

using ui::RecentSymbols;
using ui::WaypointSymbolListModel;

std::vector<uint16_t> codesOf(const RecentSymbols& recent)
{
    std::vector<uint16_t> out;
    for (uint32_t i = 0; i < recent.count(); ++i)
        out.push_back(recent.at(i));
    return out;
}

class WaypointSymbolListTest : public BuiltInSkinFixture {
protected:
    void TearDown() override
    {
        BuiltInSkinFixture::TearDown();
        SettingsRegistry::destroy();
        Settings::destroy();
    }
    StringSetting& setting() { return Settings::instance().SelectWayPointDialog; }
    std::vector<std::string> captions(WaypointSymbolListModel& model)
    {
        std::vector<std::string> out;
        for (int32_t r = 0; r < model.itemCount(); ++r)
            out.push_back(utf8(model.caption(r)));
        return out;
    }
};

TEST(WaypointSymbolCategoriesTest, TheElevenCategoriesHoldEveryCodeOnce)
{
    std::multiset<uint16_t> codes;
    for (uint32_t c = 0; c < ui::fixedSymbolCategoryCount; ++c) {
        const ui::SymbolCategory& category = ui::fixedSymbolCategories()[c];
        codes.insert(category.codes, category.codes + category.count);
    }
    ASSERT_EQ(codes.size(), 221u);
    for (uint16_t code = 0; code < 221; ++code)
        EXPECT_EQ(codes.count(code), 1u) << code;
    // Past the table a code draws the "Waypoint" picture and no name.
    ImageKey high, waypoint;
    ui::waypointSymbolPicture(221, high);
    ui::waypointSymbolPicture(18, waypoint);
    EXPECT_EQ(os::String(high.body.named.name), os::String(waypoint.body.named.name));
    EXPECT_EQ(high.namedId(), waypoint.namedId());
    EXPECT_TRUE(ui::waypointSymbolText(221).isEmpty());
    EXPECT_TRUE(ui::waypointSymbolText(0xFFFF).isEmpty());
    EXPECT_FALSE(ui::waypointSymbolText(18).isEmpty());
}

TEST_F(WaypointSymbolListTest, TheSettingIsReadPastBadTokensAndWrittenAsCodesPlusOne)
{
    struct Case {
        const char* text;
        std::vector<uint16_t> codes;
    };
    const Case cases[] = {
        {"19 19 4 0 300 x 7", {18, 3, 6}},
        {"", {}},
        {"-5 221 222 1", {220, 0}},
        {"1 2 3 4 5 6 7 8 9 10 11 12", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"99999999999999999999 3x 12  13", {11, 12}},
    };
    for (const Case& c : cases) {
        setting().set(wide(c.text));
        RecentSymbols recent(setting());
        recent.load();
        EXPECT_EQ(codesOf(recent), c.codes) << c.text;
        // Read once: a later change of the setting is not read again.
        setting().set(wide("50 "));
        recent.load();
        EXPECT_EQ(codesOf(recent), c.codes) << c.text;
        recent.save();
        std::string written;
        for (uint16_t code : c.codes)
            written += std::to_string(code + 1) + " ";
        EXPECT_EQ(utf8(setting().get()), c.codes.empty() ? "50 " : written) << c.text;
    }
}

TEST_F(WaypointSymbolListTest, ChoicesFillLastSelectedMostRecentFirstUpToTen)
{
    setting().set(os::String());
    RecentSymbols recent(setting());
    {
        WaypointSymbolListModel model(cache, recent);
        // Eleven closed categories, "Outdoors" first.
        ASSERT_EQ(model.itemCount(), 11);
        EXPECT_EQ(captions(model).front(), "Outdoors");
        // Open "Outdoors" and choose its first two symbols.
        model.setSelectedIndex(0);
        model.toggleCurrent();
        ASSERT_EQ(model.itemCount(), 11 + 22);
        EXPECT_EQ(model.symbolAt(1), 117);
        EXPECT_EQ(model.symbolAt(0), WaypointSymbolListModel::categoryRow);
        model.chooseSymbol(1);
        ASSERT_EQ(captions(model).front(), "Last Selected");
        EXPECT_EQ(codesOf(recent), std::vector<uint16_t>{117});
        // "Outdoors" moved one row down; its first symbol is now row 2.
        EXPECT_EQ(model.symbolAt(2), 117);
        model.chooseSymbol(3);
        model.chooseSymbol(2);  // already recent: the order stays
        EXPECT_EQ(codesOf(recent), (std::vector<uint16_t>{118, 117}));
        model.chooseSymbol(0);  // a category row: nothing
        EXPECT_EQ(recent.count(), 2u);
        // Nine more distinct symbols: the oldest drops out and the group keeps ten.
        for (int32_t row = 4; row < 13; ++row)
            model.chooseSymbol(row);
        EXPECT_EQ(recent.count(), 10u);
        EXPECT_EQ(recent.at(9), 118);
        model.setSelectedIndex(0);
        model.toggleCurrent();
        for (uint32_t k = 0; k < 10; ++k)
            EXPECT_EQ(model.symbolAt(int32_t(k) + 1), recent.at(k)) << k;
        EXPECT_EQ(model.symbolAt(11), WaypointSymbolListModel::categoryRow);
    }
    // The list was saved when the model went.
    EXPECT_EQ(utf8(setting().get()).substr(0, 4), std::to_string(recent.at(0) + 1) + " ");
}

}  // namespace waypointsymbollisttest
