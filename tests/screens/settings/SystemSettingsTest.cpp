// The System page and its folders panel on the built-in skin, over two content roots made
// at test time (the device root and a card folder in it; the device has one storage, so
// both show its free space as df reports it); the maps folder's atlas opening, the folder
// picker and the download state are recorded.

#include "screens/settings/SystemSettings.h"

#include "gps/GpsHub.h"
#include "gps/ValueFormat.h"
#include "ui/forms/GroupBox.h"
#include "ui/settings/Settings.h"

#include "support/ModalPageTest.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace systemsettingstest {

// The bytes df reports free for a folder; 0 when df fails.
uint64_t dfAvailable(const std::string& folder)
{
    const std::string command = "df -B1 --output=avail '" + folder + "' | tail -1";
    uint64_t bytes = 0;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%lu", &bytes) != 1)
            bytes = 0;
        pclose(pipe);
    }
    return bytes;
}

class SystemSettingsTest : public test_support::ModalPageTest {
protected:
    void SetUp() override
    {
        test_support::ModalPageTest::SetUp();
        std::filesystem::create_directories(root.native("Maps"));
        std::filesystem::create_directories(root.native("Storage Card/Maps"));
        context.mapsCandidates = [] {
            return std::vector<os::String>{os::String(u"\\Maps"), os::String(u"\\Storage Card\\Maps")};
        };
        context.downloadFolder = [] { return os::String(u"\\Download"); };
        context.openConfiguredMapsFolder = [this] {
            opened.push_back(utf8(Settings::instance().KestrunMapsFolder.get()));
            return openAnswer;
        };
        context.isFolderChangeBlocked = [this] { return downloading; };
        context.showFolderChangeBlocked = [this] { ++notices; };
        context.selectFolder = [this](os::String& folder) {
            picked.push_back(utf8(folder));
            if (pickAnswer.empty())
                return false;
            folder = wide(pickAnswer);
            return true;
        };
    }
    settings::FoldersContext context;
    std::vector<std::string> opened;
    bool openAnswer = true;
    bool downloading = false;
    int notices = 0;
    std::vector<std::string> picked;
    std::string pickAnswer;
};

TEST_F(SystemSettingsTest, EachStorageRootsMapsFolderIsListedWithItsFreeSpace)
{
    const std::string folders[] = {root.native("Maps"), root.native("Storage Card/Maps")};
    const char16_t* devicePaths[] = {u"\\Maps", u"\\Storage Card\\Maps"};
    // Other programs write meanwhile: the page's figure lies between df's before and after.
    // Their writes can also come and go within one look, so a look that finds no match is
    // taken again a few times.
    std::string mismatch;
    for (int attempt = 0; attempt < 10; ++attempt) {
        mismatch.clear();
        uint64_t before[2];
        for (int32_t i = 0; i < 2; ++i)
            before[i] = dfAvailable(folders[i]);
        settings::FoldersPanel panel(nullptr, pages.context(), context);
        settings::ComboSettingItem& maps = *panel.mapsItem();
        ASSERT_EQ(maps.itemCount(), 2);
        for (int32_t i = 0; i < 2; ++i) {
            const uint64_t after = dfAvailable(folders[i]);
            ASSERT_GT(after, 0u);
            const uint64_t low = std::min(before[i], after) - std::min<uint64_t>(std::min(before[i], after), 4096);
            const uint64_t high = std::max(before[i], after) + 4096;
            // The shown text is one of the texts of the sizes in that range (a step of 64 KiB
            // is finer than the text's last digit at any size this machine has free).
            const uint64_t step = std::max<uint64_t>((high - low) / 4096, 65536);
            bool matched = false;
            for (uint64_t size = low; !matched && size <= high + step; size += step) {
                const os::String shown = formatByteSize(std::min(size, high), false);
                matched = text(maps.item(i)->text) == std::u16string(devicePaths[i]) + u" (" + text(shown) + u" free)";
            }
            if (!matched)
                mismatch += folders[i] + ": " + utf8(maps.item(i)->text) + " against " + std::to_string(before[i]) +
                            " to " + std::to_string(after) + "\n";
        }
        // Nothing configured: no entry chosen.
        EXPECT_EQ(maps.selectedIndex(), -1);
        if (mismatch.empty())
            break;
    }
    EXPECT_EQ(mismatch, "");
    // Nothing configured: nothing written.
    EXPECT_EQ(crudini("KestrunMapsFolder"), "");
    EXPECT_TRUE(opened.empty());
}

TEST_F(SystemSettingsTest, ChoosingAMapsFolderOpensItsAtlasAndADeclineKeepsTheOldOne)
{
    struct Case {
        const char* name;
        const char16_t* configured;
        int32_t chosen;
        bool openAnswer;
        std::vector<std::string> opened;
        const char* stored;
        int32_t selected;
    } cases[] = {
        {"another folder", u"\\Maps", 1, true, {"\\Storage Card\\Maps"}, "\\Storage Card\\Maps", 1},
        {"the configured folder", u"\\Maps", 0, true, {}, "\\Maps", 0},
        {"declined", u"\\Maps", 1, false, {"\\Storage Card\\Maps"}, "\\Maps", 0},
        {"none configured before", u"\\Elsewhere", 0, true, {"\\Maps"}, "\\Maps", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings::instance().KestrunMapsFolder.set(os::String(c.configured));
        opened.clear();
        openAnswer = c.openAnswer;
        settings::FoldersPanel panel(nullptr, pages.context(), context);
        panel.mapsItem()->setSelectedIndex(c.chosen);
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(crudini("KestrunMapsFolder"), c.stored);
        EXPECT_EQ(panel.mapsItem()->selectedIndex(), c.selected);
    }
}

TEST_F(SystemSettingsTest, TheDownloadFieldPicksAFolderAndARunningDownloadBlocksBothItems)
{
    struct Case {
        const char* name;
        bool downloading;
        const char* pickAnswer;
        std::vector<std::string> picked;
        const char* stored;
        int notices;
    } cases[] = {
        {"picked", false, "\\Storage Card\\Download", {"\\Download"}, "\\Storage Card\\Download", 0},
        {"cancelled", false, "", {"\\Download"}, "", 0},
        {"downloading", true, "\\Storage Card\\Download", {}, "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restartApplication();
        restartSettingsFile(root, "KestrunMapsFolder=\\Maps\n");
        downloading = c.downloading;
        pickAnswer = c.pickAnswer;
        picked.clear();
        opened.clear();
        notices = 0;
        settings::SystemPageContext page;
        page.folders = context;
        page.gps.hub = nullptr;
        GpsHub hub;
        page.gps.hub = &hub;
        page.gps.gpsRunning = [] { return false; };
        page.gps.autodetect = [] {};
        Settings::instance().GpsDetectedSources.set(os::String(u"Demo track"));
        settings::SystemPage system(pages.context(), std::move(page));
        settings::FoldersPanel& folders = *system.foldersPanel();
        run(system, {
                        [&](ui::Dialog&) {
                            system.root()->layout();
                            ASSERT_TRUE(test_support::tapCentre(app->dispatcher(), folders.downloadItem()));
                        },
                        [&](ui::Dialog&) {
                            system.root()->layout();
                            // While blocked the combo's chooser never opens; else the chooser
                            // is a dialog of its own, which this step leaves by back.
                            ASSERT_TRUE(test_support::tapCentre(app->dispatcher(), folders.mapsItem()));
                        },
                        [&](ui::Dialog&) {
                            if (Window* top = app->topWindow(); top != &system)
                                top->close(0);
                        },
                        [&](ui::Dialog& dialog) { dialog.cancel(); },
                    });
        EXPECT_FALSE(stuck);
        EXPECT_EQ(picked, c.picked);
        EXPECT_EQ(crudini("DownloadFolder"), c.stored);
        EXPECT_EQ(notices, c.notices);
        EXPECT_TRUE(opened.empty());
        EXPECT_EQ(crudini("KestrunMapsFolder"), "\\Maps");
    }
}

TEST_F(SystemSettingsTest, ThePageHoldsTheGpsPowerSoundQuitPromptAndFolders)
{
    GpsHub hub;
    settings::SystemPageContext page;
    page.gps.hub = &hub;
    page.gps.gpsRunning = [] { return false; };
    page.gps.autodetect = [] {};
    Settings::instance().GpsDetectedSources.set(os::String(u"Demo track"));
    page.folders = context;
    settings::SystemPage system(pages.context(), std::move(page));
    EXPECT_NE(system.gpsPanel(), nullptr);
    EXPECT_NE(system.powerPanel(), nullptr);
    // No sound control: no sound panel.
    EXPECT_EQ(system.soundPanel(), nullptr);
    ASSERT_NE(system.quitPromptPanel(), nullptr);
    // "Quit prompt: Don't ask" stores its check at once.
    EXPECT_EQ(crudini("QuitPromptDontAsk"), "0");
    system.quitPromptPanel()->setChecked(0, true);
    EXPECT_EQ(crudini("QuitPromptDontAsk"), "1");
    system.quitPromptPanel()->setChecked(0, false);
    EXPECT_EQ(crudini("QuitPromptDontAsk"), "0");
    EXPECT_NE(system.foldersPanel(), nullptr);
}

}
