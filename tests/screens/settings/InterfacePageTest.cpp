// The interface page over real skin packages: the built-in skin copied into skin
// folders, a damaged copy made with zip -d, and the hide times read from and written to
// the settings file.

#include "screens/settings/InterfacePage.h"

#include "ui/controls/ControlEvent.h"
#include "skin/SkinPackage.h"
#include "ui/controls/ControlEvent.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/forms/TrackBar.h"
#include "ui/forms/TrackBox.h"
#include "ui/settings/Settings.h"
#include "ui/widgets/Label.h"

#include "support/PageContextFixture.h"
#include "support/ScreenHarness.h"
#include "support/SettingsFileTest.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace interfacepagetest {

class InterfacePageTest : public SettingsFileTest {
protected:
    void SetUp() override
    {
        // Both copies share one file name, so that only the folder can tell them apart.
        for (const char* folder : {"A", "B"}) {
            std::filesystem::create_directories(root.native(folder));
            std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, root.native(std::string(folder) + "/Kestrun.qs2"));
        }
        package = std::make_unique<SkinPackage>(&cache);
        ASSERT_TRUE(loadSkin(first));
        Settings::instance().Skin.set(first);
        // The order fixes the combo's indices used below: 0 is the skin in A, 1 the one in B.
        context.skinFiles = {first, second};
        context.loadSkin = [this](const os::String& path) {
            // Noted before the attempt, so loads also contains the paths that failed.
            loads.push_back(utf8(path));
            return loadSkin(path);
        };
        context.skinChanged = [this] { ++skinChanges; };
        context.showMessage = [this](const os::String& text) { messages.push_back(utf8(text)); };
        context.nightMode = [this] { return mode; };
        context.setNightMode = [this](int32_t wanted) {
            // The request is recorded even when it is refused, and a refusal leaves mode
            // unchanged.
            modes.push_back(wanted);
            if (wanted == refusedMode)
                return false;
            mode = wanted;
            return true;
        };
    }
    void TearDown() override
    {
        package.reset();
        SkinStyle::releaseCurrent();
    }
    bool loadSkin(const os::String& path)
    {
        // Any result but loadFailed counts as a success, so loading the skin already in use is not
        // mistaken for an error.
        return package->load(os::Path(path), ScreenKey {480, 800, 254}, false) != SkinPackage::loadFailed;
    }

    const os::String first = os::String(u"\\A\\Kestrun.qs2");
    const os::String second = os::String(u"\\B\\Kestrun.qs2");
    test_support::PageContextFixture pages;
    ImageCache& cache = pages.images;
    ScreenSizeBridge screenSize {480, 800};
    std::unique_ptr<SkinPackage> package;
    settings::InterfaceContext context;
    std::vector<std::string> loads;
    std::vector<std::string> messages;
    int32_t skinChanges = 0;
    int32_t mode = 1;
    // 0 refuses nothing, since the modes asked for run from 1 to 3.
    int32_t refusedMode = 0;
    std::vector<int32_t> modes;
};

TEST_F(InterfacePageTest, SameNamedSkinsInTwoFoldersAreToldApartAndOnlyListedOnesAreSelected)
{
    struct Case {
        const char16_t* stored;
        int32_t selected;
    } cases[] = {{u"\\B\\Kestrun.qs2", 1},
                 {u"\\a\\KESTRUN.QS2", 0},
                 {u"..\\..\\x.qs2", -1},
                 {u"\\C\\Missing.qs2", -1},
                 {u"", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(os::String(c.stored)));
        Settings::instance().Skin.set(os::String(c.stored));
        loads.clear();
        settings::SkinSettingsPanel panel(nullptr, pages.context(), context);
        settings::ComboSettingItem& combo = *panel.skinCombo();
        ASSERT_EQ(combo.itemCount(), 2);
        EXPECT_EQ(utf8(combo.item(0)->text), "Kestrun.qs2");
        EXPECT_EQ(utf8(combo.item(1)->text), "Kestrun.qs2");
        // The names are equal, so the second line of text is what lets the user tell the entries
        // apart.
        EXPECT_NE(utf8(combo.item(0)->secondText), utf8(combo.item(1)->secondText));
        EXPECT_EQ(combo.selectedIndex(), c.selected);
        // Opening the page loads nothing and leaves the stored text as it was.
        EXPECT_TRUE(loads.empty());
        EXPECT_EQ(utf8(Settings::instance().Skin.get()), utf8(os::String(c.stored)));
    }
}

TEST_F(InterfacePageTest, ChoosingASkinLoadsItAndADamagedOneKeepsTheOldSkinWithAMessage)
{
    struct Case {
        bool damaged;
        const char* stored;
        int32_t selected;
        int32_t changes;
        size_t messages;
    } cases[] = {{false, "\\B\\Kestrun.qs2", 1, 1, 0}, {true, "\\A\\Kestrun.qs2", 0, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damaged ? "damaged" : "whole");
        // The previous case left B in use, so each case goes back to A first.
        ASSERT_TRUE(loadSkin(first));
        Settings::instance().Skin.set(first);
        if (c.damaged) {
            // Takes one image out of the archive in B. Nothing restores it, so the damaged case
            // has to stay the last one in the table.
            const std::string command = "zip -q -d '" + root.native("B/Kestrun.qs2") + "' '*ds_warning.png'";
            ASSERT_EQ(std::system(command.c_str()), 0);
        }
        loads.clear();
        messages.clear();
        skinChanges = 0;
        settings::SkinSettingsPanel panel(nullptr, pages.context(), context);
        panel.skinCombo()->setSelectedIndex(1);
        EXPECT_EQ(loads.front(), "\\B\\Kestrun.qs2");
        EXPECT_EQ(utf8(Settings::instance().Skin.get()), c.stored);
        EXPECT_EQ(crudini("Skin"), c.stored);
        EXPECT_EQ(panel.skinCombo()->selectedIndex(), c.selected);
        EXPECT_EQ(skinChanges, c.changes);
        ASSERT_EQ(messages.size(), c.messages);
        // The package in use is the one the setting names, and it still draws.
        EXPECT_EQ(utf8(package->path().text()), c.stored);
        EXPECT_NE(namedImage(NamedImage::ds_warning).body.named.name, nullptr);
        if (c.damaged) {
            // The second load is the fallback: the failed attempt at B is followed by loading the
            // previous skin from A.
            EXPECT_EQ(loads, (std::vector<std::string> {"\\B\\Kestrun.qs2", "\\A\\Kestrun.qs2"}));
            EXPECT_NE(messages[0].find("\\B\\Kestrun.qs2"), std::string::npos) << messages[0];
            EXPECT_NE(messages[0].find("due to errors"), std::string::npos) << messages[0];
        }
    }
}

TEST_F(InterfacePageTest, AStyleThatCannotBeAppliedPutsThePreviousOneBack)
{
    struct Case {
        int32_t refused;
        int32_t option;
        int32_t mode;
        std::vector<int32_t> asked;
    } cases[] = {{0, 1, 2, {2}}, {2, 1, 1, {2, 1}}, {0, 2, 3, {3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        mode = 1;
        refusedMode = c.refused;
        modes.clear();
        settings::SkinSettingsPanel panel(nullptr, pages.context(), context);
        settings::GroupSettingItem& style = *panel.styleGroup();
        ASSERT_EQ(style.count(), 3);
        EXPECT_EQ(style.selectedIndex(), 0);
        style.setChecked(c.option, true);
        EXPECT_EQ(modes, c.asked);
        EXPECT_EQ(mode, c.mode);
        // The selection follows the mode really in force: mode 3 shows index 2, and after the
        // refusal the group is back at index 0.
        EXPECT_EQ(style.selectedIndex(), c.mode - 1);
    }
}

TEST_F(InterfacePageTest, HideTimesShowTheirStepAndTheRightEndStoresNever)
{
    struct Case {
        const char* key;
        const char* stored;
        int32_t position;
        const char* title;
    } cases[] = {{"HideMenuTime", "10", 1, "Hide menu (10 s)"},     {"HideMenuTime", "0", 6, "Hide menu (never)"},
                 {"HideButtonsTime", "7", 0, "Hide buttons (5 s)"}, {"HideButtonsTime", "14", 1, "Hide buttons (10 s)"},
                 {"HideButtonsTime", "100", 6, "Hide buttons (never)"}, {"HideMenuTime", "-5", 6, "Hide menu (never)"},
                 {"HideMenuTime", "2147483647", 6, "Hide menu (never)"},
                 {"HideButtonsTime", "3", 0, "Hide buttons (5 s)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.stored);
        restartSettingsFile(root, std::string(c.key) + "=" + c.stored + "\n");
        // Built after the settings file is replaced, so that the rows start from this case's
        // value.
        settings::InterfacePage fresh(pages.context(), context);
        settings::HideTimeRow& row = std::string(c.key) == "HideMenuTime"
                                         ? static_cast<settings::HideTimeRow&>(*fresh.hideMenuRow())
                                         : *fresh.hideButtonsRow();
        EXPECT_EQ(row.item()->lowValue(), c.position);
        EXPECT_EQ(utf8(row.titleLabel()->text()), c.title);
        EXPECT_EQ(utf8(row.box()->rightCaption()->text()), "never");
        // Showing writes nothing.
        EXPECT_EQ(crudini(c.key), c.stored);
    }
    restartSettingsFile(root, "HideMenuTime=10\n");
    settings::InterfacePage moved(pages.context(), context);
    settings::HideTimeRow& row = *moved.hideMenuRow();
    const struct {
        float position;
        const char* stored;
    } steps[] = {{6.0f, "0"}, {0.0f, "5"}, {4.4f, "25"}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.stored);
        row.item()->setValue(s.position, nullptr, ui::TrackBar::LowThumb);
        // Setting the value only places the thumb; this call plays the report of the move, after
        // which the file is checked.
        row.item()->onThumbMoved(ui::TrackBar::LowThumb);
        EXPECT_EQ(crudini("HideMenuTime"), s.stored);
    }
    // The title follows the last move, so it must agree with the 25 just stored.
    EXPECT_EQ(utf8(row.titleLabel()->text()), "Hide menu (25 s)");
}

TEST_F(InterfacePageTest, TheMapButtonsButtonOpensItsPage)
{
    int32_t opened = 0;
    context.openMapButtons = [&opened] { ++opened; };
    settings::InterfacePage page(pages.context(), context);
    page.onNotify(page.mapButtonsButton(),
                  ui::ControlNotification(ui::ControlNotification::clicked, page.mapButtonsButton()));
    EXPECT_EQ(opened, 1);
    // The same notification from another control must not open the page, so the count stays at 1.
    page.onNotify(page.skinPanel(), ui::ControlNotification(ui::ControlNotification::clicked, page.skinPanel()));
    EXPECT_EQ(opened, 1);
}

}
