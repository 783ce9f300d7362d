/*
 * Checks how the language lists are built, how a choice is stored and applied, and how the first
 * start extends the keyboard languages. The tests compile small catalogues into a folder of the
 * device root, fill a shared context with callbacks, and then build a panel or dialog from it, so
 * catalogues and callbacks must be in place first. Choices go in as combo box notifications or
 * taps, and results are read from the controls, the settings file and a counter of apply calls.
 * Language settings are stored in decimal while keyboard lists hold four-digit hex, so 1031 in one
 * is 0407 in the other.
 */
#include "screens/settings/LanguageSettings.h"

#include "os/text/Locale.h"
#include "ui/controls/ControlEvent.h"
#include "ui/settings/Settings.h"

#include "support/ModalPageTest.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace languagesettingstest {

using test_support::Step;

// Catalogues made by msgfmt in a folder of the device root; the items list them from there.
class LanguageSettingsTest : public test_support::ModalPageTest {
protected:
    void SetUp() override
    {
        test_support::ModalPageTest::SetUp();
        // This device path and root.native("Langs") name the same folder: the tests write through
        // the native path and the items list through this one.
        context.catalogueFolder = os::Path(os::String(u"\\Langs"));
        context.applyLanguages = [this] { ++applied; };
        root.makeFolder(root.native("Langs"));
    }
    void TearDown() override
    {
        // The locale is one shared instance and a test here switches it to 1031, so English is put
        // back for whatever runs next.
        os::Locale::instance()->setLanguage(1033);
        test_support::ModalPageTest::TearDown();
    }
    void addCatalogue(const std::string& name)
    {
        const std::string po = root.native("Langs/" + name + ".po");
        root.writeFile(po, "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                           "msgid \"Map language\"\nmsgstr \"Map language\"\n");
        // Needs msgfmt on the path; the quotes keep a folder name with blanks in one argument. A
        // failed assertion leaves only this helper, so the calling test carries on with the
        // failure recorded.
        ASSERT_EQ(std::system(("msgfmt -o '" + root.native("Langs/" + name + ".mo") + "' '" + po + "'").c_str()), 0);
    }
    static std::vector<std::string> entries(const ui::ComboBox& combo)
    {
        std::vector<std::string> texts;
        for (int32_t i = 0; i < combo.itemCount(); ++i)
            texts.push_back(utf8(combo.item(i)->text));
        return texts;
    }
    static std::string selected(const ui::ComboBox& combo)
    {
        // No selection turns into a text no language has, so a comparison fails cleanly instead of
        // dereferencing null.
        return combo.selectedText() ? utf8(*combo.selectedText()) : std::string("<none>");
    }
    // The interface item's choice as a tap on an entry makes it: the selection changes and
    // the panel hears of it.
    static void chooseInterface(settings::LanguagePanel& panel, int32_t index)
    {
        ui::ControlEvent event(0);
        panel.interfaceItem()->setSelectedIndex(index);
        // The sender matters: the panel links the map language only to a change that comes from
        // the interface item.
        event.notify(ui::ComboBox::selectionChangedNotification, panel.interfaceItem());
        panel.handleEvent(event);
    }

    settings::LanguageContext context;
    int applied = 0;
};

TEST_F(LanguageSettingsTest, TheListsHoldEnglishAndTheCataloguesByEnglishName)
{
    struct Case {
        std::vector<std::string> catalogues;
        std::vector<uint16_t> atlas;
        std::vector<std::string> interface;
        std::vector<std::string> map;
    };
    // English is present even without a catalogue, and en_US does not add it twice. In the second
    // case the atlas brings French (0x040C) to the map list only, while its German (0x0407) merges
    // with de_DE into one entry.
    const std::vector<Case> cases = {
        {{"ru_RU", "de_DE", "en_US"},
         {},
         {"English", "Deutsch (German)", "Русский (Russian)"},
         {"English", "Deutsch (German)", "Русский (Russian)"}},
        // A stem that is no locale code adds nothing; the atlas adds its own languages.
        {{"readme", "de_DE"}, {0x040C, 0x0407}, {"English", "Deutsch (German)"},
         {"English", "Français (French)", "Deutsch (German)"}},
        {{}, {}, {"English"}, {"English"}},
    };
    for (const Case& c : cases) {
        // Without emptying the folder, the catalogues of the previous case would still be listed.
        std::filesystem::remove_all(root.native("Langs"));
        root.makeFolder(root.native("Langs"));
        for (const std::string& name : c.catalogues)
            addCatalogue(name);
        context.atlasLanguages = [&c] { return c.atlas; };
        settings::LanguagePanel panel(nullptr, pages.context(), context, false);
        EXPECT_EQ(entries(*panel.interfaceItem()), c.interface) << c.catalogues.size();
        EXPECT_EQ(entries(*panel.mapItem()), c.map) << c.catalogues.size();
        // A single entry leaves nothing to choose.
        EXPECT_EQ(panel.interfaceItem()->isDisabled(), c.interface.size() < 2);
        EXPECT_EQ(panel.mapItem()->isDisabled(), c.map.size() < 2);
    }
}

// A crowded catalogue folder: 500 files, most of them no locale code, some empty or not a
// catalogue at all. The names alone make the list, each language once and in order; a
// damaged catalogue is listed, and choosing it stores and applies it (the translator falls
// back to English for it) like any other.
TEST_F(LanguageSettingsTest, AFolderOfFiveHundredCataloguesEmptyAndDamagedOnesListsEachLanguageOnce)
{
    for (const char* name : {"ru_RU", "de_DE", "en_US"})
        addCatalogue(name);
    root.writeFile(root.native("Langs/fr_FR.mo"), "");
    // The explicit length keeps the zero bytes; a plain literal would end at the first of them.
    root.writeFile(root.native("Langs/it_IT.mo"), std::string("\x95\x04\x12\xde\0\0\0\0", 8));
    root.writeFile(root.native("Langs/es_ES.mo"), "not a catalogue at all");
    // These 494 and the six locale names above make up the 500 files.
    for (int i = 0; i < 494; ++i)
        root.writeFile(root.native("Langs/notes" + std::to_string(i) + ".mo"), "");
    Settings::instance().SystemLanguage.set(1033);
    settings::LanguagePanel panel(nullptr, pages.context(), context, false);
    const std::vector<std::string> listed = entries(*panel.interfaceItem());
    // Order follows the English name in brackets, not the native one: Español comes last because
    // Spanish sorts after Russian.
    EXPECT_EQ(listed, (std::vector<std::string>{"English", "Français (French)", "Deutsch (German)",
                                                "Italiano (Italian)", "Русский (Russian)", "Español (Spanish)"}));
    const auto italian = std::find(listed.begin(), listed.end(), "Italiano (Italian)");
    ASSERT_NE(italian, listed.end());
    // Building the panel may already have applied languages, so the count restarts to cover the
    // choice alone.
    applied = 0;
    chooseInterface(panel, int32_t(italian - listed.begin()));
    EXPECT_EQ(crudini("SystemLanguage"), "1040");
    EXPECT_GE(applied, 1);
}

TEST_F(LanguageSettingsTest, NamesComeFromTheLanguageTable)
{
    EXPECT_EQ(utf8(settings::languageDisplayName(1031)), "Deutsch (German)");
    EXPECT_EQ(utf8(settings::languageDisplayName(1033)), "English");
    // An unknown region falls back to its primary language.
    EXPECT_EQ(utf8(settings::languageDisplayName(0x7C07)), "Deutsch (German)");
}

TEST_F(LanguageSettingsTest, TheDevicesLanguageShowsWithoutBeingStoredOutsideTheFirstStart)
{
    for (const char* name : {"ru_RU", "de_DE", "en_US"})
        addCatalogue(name);
    os::Locale::instance()->setLanguage(1031);
    Settings::instance().SystemLanguage.set(65535);
    Settings::instance().KbrdLangs.set(u"0409 0419");
    // Everything is written out before the snapshot, so any later difference in the file comes
    // from the panel.
    SettingsRegistry::instance()->store().writeAll();
    const std::string before = contents();
    {
        settings::LanguagePanel panel(nullptr, pages.context(), context, false);
        EXPECT_EQ(selected(*panel.interfaceItem()), "Deutsch (German)");
        EXPECT_EQ(contents(), before);
        EXPECT_EQ(applied, 0);
        EXPECT_FALSE(panel.languageChanged());
    }
    // The last argument marks the first start: the device language that was only shown above is
    // now stored, applied and put on the keyboards.
    settings::LanguagePanel panel(nullptr, pages.context(), context, true);
    EXPECT_EQ(crudini("SystemLanguage"), "1031");
    EXPECT_EQ(crudini("KbrdLangs"), "0407 0409 0419");
    EXPECT_EQ(crudini("KbrdSearchLangs"), "0407 0409 0419");
    EXPECT_EQ(selected(*panel.mapItem()), "Deutsch (German)");
    EXPECT_GE(applied, 1);
    // Russian is on the keyboards already.
    chooseInterface(panel, 2);
    EXPECT_EQ(crudini("SystemLanguage"), "1049");
    EXPECT_EQ(crudini("KbrdLangs"), "0407 0409 0419");
    EXPECT_EQ(crudini("KbrdSearchLangs"), "0407 0409 0419");
}

TEST_F(LanguageSettingsTest, TheFirstStartPutsTheLanguageFirstOnBothKeyboards)
{
    struct Case {
        const char16_t* keyboards;
        const char16_t* search;
        uint32_t language;
        const char* stored;
    };
    // The main keyboard list decides. German, 1031 or 0x0407, is missing from "0409 0419" and goes
    // in front; Russian, 1049 or 0x0419, is there already, so nothing moves.
    const std::vector<Case> cases = {
        {u"0409 0419", u"0409", 1031, "0407 0409 0419"},
        {u"0409 0419", u"0409", 1049, "0409 0419"},
        // Whole ids count: 0x10407 is no German keyboard.
        {u"10407", u"0409", 1031, "0407 10407"},
        {u"", u"0409", 1049, "0419"},
    };
    for (const Case& c : cases) {
        Settings::instance().KbrdLangs.set(c.keyboards);
        Settings::instance().KbrdSearchLangs.set(c.search);
        Settings::instance().SystemLanguage.set(int32_t(c.language));
        settings::addLanguageToKeyboards(pages.context().settings);
        EXPECT_EQ(crudini("KbrdLangs"), c.stored) << c.language;
        // When the main list changes, the search list becomes a copy of it, not its own list
        // extended: "0409" turns into "0407 0409 0419". When it does not change, the search keeps
        // its "0409".
        const bool unchanged = std::string(c.stored) == utf8(os::String(c.keyboards));
        EXPECT_EQ(crudini("KbrdSearchLangs"), unchanged ? "0409" : c.stored) << c.language;
    }
}

TEST_F(LanguageSettingsTest, ANewInterfaceLanguageCarriesTheMapLanguageAlong)
{
    for (const char* name : {"ru_RU", "de_DE"})
        addCatalogue(name);
    // The interface languages are always map languages too, with an atlas or without.
    for (const std::vector<uint16_t>& atlas : {std::vector<uint16_t> {}, std::vector<uint16_t> {0x0409, 0x040C}}) {
        // The previous pass left other languages stored, so both settings go back to English
        // before the panel reads them.
        Settings::instance().SystemLanguage.set(1033);
        Settings::instance().MapLanguage.set(1033);
        context.atlasLanguages = [&atlas] { return atlas; };
        settings::LanguagePanel panel(nullptr, pages.context(), context, false);
        // Russian sorts last in the interface list, at row 2. The atlas puts French into the map
        // list only, which moves Russian to another row there, so the two lists must be linked by
        // language and not by row.
        const int32_t russian = int32_t(entries(*panel.interfaceItem()).size()) - 1;
        ASSERT_EQ(selected(*panel.interfaceItem()), "English");
        applied = 0;
        chooseInterface(panel, russian);
        EXPECT_TRUE(panel.languageChanged());
        EXPECT_EQ(crudini("SystemLanguage"), "1049");
        EXPECT_EQ(selected(*panel.mapItem()), "Русский (Russian)") << atlas.size();
        EXPECT_EQ(crudini("MapLanguage"), "1049") << atlas.size();
        EXPECT_GE(applied, 2);
        // Another control's change links nothing.
        ui::ControlEvent other(0);
        panel.mapItem()->setSelectedIndex(0);
        other.notify(ui::ComboBox::selectionChangedNotification, panel.mapItem());
        panel.handleEvent(other);
        EXPECT_EQ(crudini("SystemLanguage"), "1049");
        // The map row is compared through its own value, so the check holds for either atlas.
        EXPECT_EQ(crudini("MapLanguage"), std::to_string(panel.mapItem()->selectedValue()));
    }
}

TEST_F(LanguageSettingsTest, ExitAsksAndNoKeepsTheDialog)
{
    addCatalogue("de_DE");
    struct Case {
        std::vector<bool> answers;
        std::vector<const char16_t*> taps;
        int32_t result;
        int asked;
    };
    // Ok ends with result 1 and asks nothing; a confirmed Exit ends with 0. In the middle case the
    // refused Exit must leave the dialog open, or the Ok tap after it could not produce 1.
    const std::vector<Case> cases = {
        {{}, {u"Ok"}, 1, 0},
        {{false}, {u"Exit", u"Ok"}, 1, 1},
        {{true}, {u"Exit"}, 0, 1},
    };
    for (const Case& c : cases) {
        restartApplication();
        size_t asked = 0;
        // Answers are used up in order, and at() throws if the dialog asks more often than the
        // case provides for.
        context.confirmExit = [&] { return c.answers.at(asked++); };
        settings::FirstStartLanguageDialog dialog(pages.context(), context);
        std::vector<Step> steps;
        for (const char16_t* caption : c.taps)
            steps.push_back([this, caption](ui::Dialog& d) { tap(d, caption); });
        run(dialog, steps);
        EXPECT_FALSE(stuck) << c.taps.size();
        EXPECT_EQ(dialog.dialogResult(), c.result) << c.taps.size();
        EXPECT_EQ(int(asked), c.asked);
    }
}

}
