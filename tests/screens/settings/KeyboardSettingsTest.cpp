// The keyboard layout panel and the keyboard languages over a catalogue of layouts made
// in the test, judged by the four keyboard settings in the settings file.

#include "screens/settings/KeyboardSettings.h"

#include "ui/keyboard/KeyboardLayout.h"
#include "ui/keyboard/KeyboardLayoutCatalogue.h"
#include "ui/settings/Settings.h"

#include "support/ModalPageTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keyboardsettingstest {

// The catalogue starts out empty, so a test calls fill before it builds an item or panel over it.
// Results are read back from the settings file rather than from the controls alone.
class KeyboardSettingsTest : public test_support::ModalPageTest {
protected:
    void addLayout(int32_t kind, uint16_t language, const char16_t* name)
    {
        layouts.add(new ui::KeyboardLayout(kind, language, 0, os::String(name)));
    }
    // Full layouts for English and Russian (each in two cases), symbols, and a cellular
    // keypad when asked.
    void fill(bool cellular)
    {
        // The repeated entries are deliberate input: four layouts of kind 0 must come out as two
        // languages (0x409, 0x419) and two names (Qwerty v3, Jcuken). The 0xFFFF layout adds no
        // language of its own, and the kind 2 layout must show up in neither list.
        addLayout(0, 0x409, u"Qwerty v3");
        addLayout(0, 0x409, u"Qwerty v3");
        addLayout(0, 0x419, u"Jcuken");
        addLayout(0, 0xFFFF, u"Qwerty v3");
        addLayout(2, 0x407, u"Other");
        if (cellular)
            addLayout(1, 0, u"Cellular");
    }

    ui::KeyboardLayoutCatalogue layouts;
};

TEST_F(KeyboardSettingsTest, CheckingTwoLanguagesWritesBothIdsToBothSettingsAndNoneWritesEmpty)
{
    fill(false);
    restartSettingsFile(root, "KbrdLangs=\nKbrdSearchLangs=\n");
    settings::KeyboardLanguagesItem item(nullptr, pages.context(), layouts);
    // The order matters below: row 0 is English and row 1 is Russian.
    ASSERT_EQ(item.languageIds(), (std::vector<uint16_t> {0x409, 0x419}));
    EXPECT_FALSE(item.isChecked(0));
    EXPECT_FALSE(item.isChecked(1));
    item.setChecked(0, true);
    item.setChecked(1, true);
    // Ids are stored as four hex digits, each followed by a blank, so 0x409 becomes "0409 ".
    EXPECT_EQ(crudini("KbrdLangs"), "0409 0419");
    // crudini trims: the file holds the trailing blank.
    EXPECT_TRUE(hasLine("KbrdLangs = 0409 0419 ")) << contents();
    EXPECT_TRUE(hasLine("KbrdSearchLangs = 0409 0419 ")) << contents();
    item.setChecked(0, false);
    EXPECT_TRUE(hasLine("KbrdLangs = 0419 ")) << contents();
    item.setChecked(1, false);
    // With nothing checked the key stays in the file with an empty value; the line is not removed.
    EXPECT_TRUE(hasLine("KbrdLangs = ")) << contents();
    EXPECT_TRUE(hasLine("KbrdSearchLangs = ")) << contents();
}

TEST_F(KeyboardSettingsTest, StoredLanguagesAreReadAsWholeIdsAndBadTextChecksNothing)
{
    fill(false);
    // Ids are compared as whole hex numbers. "419" still means 0x419 without its leading zero,
    // "04190" is 0x4190 and matches nothing, and "FFFFFFFF0409" must not be cut down to its low 16
    // bits, which would check English.
    struct Case {
        std::string stored;
        bool english;
        bool russian;
    } cases[] = {{"0409 0419", true, true},
                 {"419", false, true},
                 {"04190", false, false},
                 {"0x419 zz ;;;", false, false},
                 {"FFFFFFFF0409", false, false},
                 {std::string(10000, '9'), false, false},
                 {" \t0409\t", true, false}};
    for (const Case& c : cases) {
        // The trace is cut to 40 characters because one case is 10000 characters long.
        SCOPED_TRACE(c.stored.substr(0, 40));
        restartSettingsFile(root, "KbrdLangs=" + c.stored + "\n");
        const std::string before = contents();
        settings::KeyboardLanguagesItem item(nullptr, pages.context(), layouts);
        EXPECT_EQ(item.isChecked(0), c.english);
        EXPECT_EQ(item.isChecked(1), c.russian);
        // Showing writes nothing.
        EXPECT_EQ(contents(), before);
    }
}

TEST_F(KeyboardSettingsTest, WithoutACellularLayoutChoosingALayoutSetsBothSheets)
{
    fill(false);
    restartSettingsFile(root, "KbrdSheetSwitch=Missing\nKbrdSearchSheetSwitch=Missing\n");
    settings::KeyboardLayoutPanel panel(nullptr, pages.context(), layouts);
    EXPECT_EQ(panel.layoutNames(), (std::vector<os::String> {os::String(u"Qwerty v3"), os::String(u"Jcuken")}));
    EXPECT_EQ(panel.cellularCheck(), nullptr);
    // An unknown stored name shows as the first layout, but building the panel must not overwrite
    // what is stored.
    EXPECT_EQ(panel.layoutCombo()->selectedIndex(), 0);
    EXPECT_EQ(crudini("KbrdSheetSwitch"), "Missing");
    panel.layoutCombo()->setSelectedIndex(1);
    EXPECT_EQ(crudini("KbrdSheetSwitch"), "Jcuken");
    EXPECT_EQ(crudini("KbrdSearchSheetSwitch"), "Jcuken");
}

TEST_F(KeyboardSettingsTest, WithTheCellularCheckOnALayoutChangeLeavesTheSearchOnTheKeypad)
{
    fill(true);
    restartSettingsFile(root, "KbrdSheetSwitch=Qwerty v3\nKbrdSearchSheetSwitch=Cellular\n");
    settings::KeyboardLayoutPanel panel(nullptr, pages.context(), layouts);
    ASSERT_NE(panel.cellularCheck(), nullptr);
    EXPECT_EQ(utf8(panel.cellularLayoutName()), "Cellular");
    // The check has no setting of its own here: it starts on because the search sheet names the
    // cellular layout.
    EXPECT_TRUE(panel.cellularCheck()->checked());
    panel.layoutCombo()->setSelectedIndex(1);
    EXPECT_EQ(crudini("KbrdSheetSwitch"), "Jcuken");
    EXPECT_EQ(crudini("KbrdSearchSheetSwitch"), "Cellular");
    // Unchecking gives the search the layout now chosen in the combo, Jcuken, not the Qwerty v3
    // stored at the start.
    panel.cellularCheck()->setChecked(false);
    EXPECT_EQ(crudini("KbrdSearchSheetSwitch"), "Jcuken");
    panel.cellularCheck()->setChecked(true);
    EXPECT_EQ(crudini("KbrdSearchSheetSwitch"), "Cellular");
}

}
