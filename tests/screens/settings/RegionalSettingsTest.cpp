/*
 * Checks how the regional settings page stores choices and how it closes. The unit tests build the
 * panel directly, select entries by their text and compare the stored value, the callback and a
 * newly built panel. The page tests run it modally with taps, one step after another, and look at
 * the result it closes with. The context carries the callbacks and the language folder, so it has
 * to be filled in before a panel or page is built from it.
 */
#include "screens/settings/RegionalSettings.h"

#include "ui/controls/ControlEvent.h"
#include "ui/forms/ListDialog.h"
#include "ui/lists/ListView.h"
#include "ui/settings/Settings.h"

#include "support/ModalPageTest.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace regionalsettingstest {

using settings::UnitChoice;
using test_support::Step;

class RegionalSettingsTest : public test_support::ModalPageTest {
protected:
    void SetUp() override
    {
        test_support::ModalPageTest::SetUp();
        // Records each reported unit in order, so a test can tell a missing report from a repeated
        // one.
        context.unitChanged = [this](UnitChoice choice) { changed.push_back(choice); };
    }
    // Finds an entry by its exact text, so the tests do not rely on its position. Gives -1 when no
    // entry matches.
    static int32_t indexOf(const ui::ComboBox& combo, const char16_t* text)
    {
        for (int32_t i = 0; i < combo.itemCount(); ++i)
            if (combo.item(i)->text == os::String(text))
                return i;
        return -1;
    }

    settings::RegionalContext context;
    std::vector<UnitChoice> changed;
};

TEST_F(RegionalSettingsTest, EachChoiceStoresItsValueNotItsPosition)
{
    struct Case {
        UnitChoice choice;
        const char* key;
        const char16_t* entry;
        const char* stored;
    };
    // Stored values follow neither the position nor one common scheme: feet are 0 for elevation,
    // while acres are 2 for area. Where a unit appears twice in a row, the second case is a change
    // away from the first.
    const std::vector<Case> cases = {
        {UnitChoice::Distance, "OptionDistanceUnit", u"Statute (feet, miles, mph)", "2"},
        {UnitChoice::Distance, "OptionDistanceUnit", u"Nautical (feet, nautical miles, knots)", "1"},
        {UnitChoice::Elevation, "OptionElevationUnit", u"Feet", "0"},
        {UnitChoice::Elevation, "OptionElevationUnit", u"Meters", "1"},
        {UnitChoice::Area, "OptionAreaUnit", u"Acres", "2"},
        {UnitChoice::Area, "OptionAreaUnit", u"Hectares", "3"},
        {UnitChoice::Position, "OptionPositionFormat", u"ddd\u00B0mm'ss.s\"", "3"},
        {UnitChoice::Position, "OptionPositionFormat", u"ddd.ddddd\u00B0", "1"},
        {UnitChoice::Address, "OptionPA_StreetAddressFormat", u"Street, number", "1"},
        {UnitChoice::Azimuth, "OptionAzimuthFormat", u"Cardinal direction", "1"},
    };
    settings::UnitsPanel panel(nullptr, pages.context(), context);
    for (const Case& c : cases) {
        // Cleared for each case, so the comparison below demands exactly one report, for this
        // unit.
        changed.clear();
        settings::UnitSettingItem& item = *panel.item(c.choice);
        const int32_t index = indexOf(item, c.entry);
        // Stops here on a text that was not found, before -1 is used as a selection.
        ASSERT_GE(index, 0) << c.key;
        item.setSelectedIndex(index);
        EXPECT_EQ(crudini(c.key), c.stored) << c.key;
        EXPECT_EQ(changed, std::vector<UnitChoice> {c.choice}) << c.key;
        // The stored value selects the same entry when the panel is built again.
        settings::UnitsPanel again(nullptr, pages.context(), context);
        EXPECT_EQ(again.item(c.choice)->selectedIndex(), index) << c.key;
    }
}

TEST_F(RegionalSettingsTest, AValueOutsideTheTableSelectsNothing)
{
    // No entry carries 0 for the position format, while 1 is a valid elevation unit and shows that
    // the other items still select normally.
    Settings::instance().OptionPositionFormat.set(0);
    Settings::instance().OptionElevationUnit.set(1);
    settings::UnitsPanel panel(nullptr, pages.context(), context);
    EXPECT_EQ(panel.item(UnitChoice::Position)->selectedIndex(), -1);
    // With nothing selected there is no text, so callers must check the pointer before they read
    // through it.
    EXPECT_EQ(panel.item(UnitChoice::Position)->selectedText(), nullptr);
    EXPECT_EQ(utf8(*panel.item(UnitChoice::Elevation)->selectedText()), "Meters");
    // Building the panel selects entries from the stored values, which must not be reported as
    // changes by the user.
    EXPECT_TRUE(changed.empty());
}

TEST_F(RegionalSettingsTest, BackLeavesAndTheUnitsAreOnThePage)
{
    Settings::instance().OptionAreaUnit.set(3);
    settings::RegionalSettingsPage page(pages.context(), context);
    run(page, {[this](ui::Dialog& d) { tap(d, u"Back"); }});
    EXPECT_FALSE(stuck);
    EXPECT_EQ(page.dialogResult(), 0);
    EXPECT_EQ(utf8(*page.unitsPanel()->item(UnitChoice::Area)->selectedText()), "Hectares");
    EXPECT_FALSE(page.languagePanel()->languageChanged());
}

// A new interface language, chosen in the combo box's own chooser, closes the page to the
// map; the same language again keeps it open.
TEST_F(RegionalSettingsTest, AnotherInterfaceLanguageClosesThePageToTheMap)
{
    root.makeFolder(root.native("Langs"));
    for (const char* name : {"de_DE", "ru_RU"}) {
        const std::string po = root.native(std::string("Langs/") + name + ".po");
        // The catalogue holds only the header entry, whose empty msgid carries the character set.
        // That is enough for msgfmt to produce a valid .mo file, and the test needs that tool on
        // the machine.
        root.writeFile(po, "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n");
        ASSERT_EQ(std::system(("msgfmt -o '" + root.native(std::string("Langs/") + name + ".mo") + "' '" + po + "'").c_str()), 0);
    }
    context.languages.catalogueFolder = os::Path(os::String(u"\\Langs"));
    int applied = 0;
    context.languages.applyLanguages = [&applied] { ++applied; };
    // English, Deutsch (German), Русский (Russian).
    for (const int32_t row : {0, 2}) {
        restartApplication();
        // 1033 is the Windows identifier for US English, so row 0 chooses the present language
        // again and row 2 changes it to Russian, 1049.
        Settings::instance().SystemLanguage.set(1033);
        // Reset after the restart, so only what happens from here on is counted.
        applied = 0;
        settings::RegionalSettingsPage page(pages.context(), context);
        const Step open = [this](ui::Dialog& d) { tap(d, u"Interface language"); };
        const Step choose = [this, row](ui::Dialog&) {
            // The chooser lies above the page, so it is fetched as the top window and not taken
            // from the step's argument.
            auto* chooser = dynamic_cast<ui::ListDialog*>(app->topWindow());
            ASSERT_NE(chooser, nullptr);
            chooser->model()->setSelectedIndex(row);
            // Selecting the row alone does not stand for a choice; the notification from the list
            // does.
            chooser->onNotify(chooser->list(), ui::ControlNotification(ui::ListView::itemChosen, chooser->list()));
        };
        const Step back = [this](ui::Dialog& d) { tap(d, u"Back"); };
        run(page, {open, choose, back});
        EXPECT_FALSE(stuck) << row;
        if (row == 0) {
            EXPECT_EQ(page.dialogResult(), 0);
            EXPECT_FALSE(page.languagePanel()->languageChanged());
            EXPECT_EQ(applied, 0);
        } else {
            // Back would give 0, as it does for row 0, so toMap shows that the language change
            // closed the page.
            EXPECT_EQ(page.dialogResult(), ui::Dialog::toMap);
            EXPECT_TRUE(page.languagePanel()->languageChanged());
            EXPECT_EQ(crudini("SystemLanguage"), "1049");
            // The map language was not chosen here, yet it follows the interface language.
            EXPECT_EQ(crudini("MapLanguage"), "1049");
            EXPECT_GE(applied, 1);
        }
    }
}

}
