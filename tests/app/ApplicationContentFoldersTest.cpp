/*
 * Puts folders, files and settings in place under a device root, asks ContentFolders and
 * cacheFolder for their folders, and compares the answers with device paths and with what is then
 * on disk. The order matters, because asking for a folder can create it: obstacles and settings
 * come before the question. The fixture's data() gives device paths with backslashes, while
 * environment.root().data() gives the native path of the same place.
 */
#include "StartupEnvironment.h"

#include "app/ContentFolders.h"
#include "services/cache/CacheFolder.h"
#include "ui/settings/Settings.h"
#include "os/io/FileSystem.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Plain strings let one comparison cover the number, the order and the text of the entries.
std::vector<std::u16string> texts(const os::List<os::String>& list)
{
    std::vector<std::u16string> out;
    for (const os::String& item : list)
        out.push_back(text(item));
    return out;
}

class ApplicationContentFoldersTest : public testing::Test {
protected:
    // The environment member is constructed before this body runs, so the settings are initialised
    // with the device root already there.
    ApplicationContentFoldersTest() { Settings::initialize(); }

    std::u16string data(const std::u16string& relative) const
    {
        // No separator is added, so the data folder's text has to end in one.
        return text(os::FileSystem::dataFolderString()) + relative;
    }

    StartupEnvironment environment{false};
};

TEST_F(ApplicationContentFoldersTest, ContentRootAndItsKindsAreMadeOnDemand)
{
    os::List<os::String> roots;
    ContentFolders::roots(roots);
    EXPECT_EQ(texts(roots), std::vector<std::u16string>{data(u"KestrunContent")});
    // Checked after the question, since it is the call to roots that makes the folder.
    EXPECT_TRUE(std::filesystem::is_directory(environment.root().data("KestrunContent")));

    os::List<os::String> maps;
    ContentFolders::mapsCandidates(maps);
    EXPECT_EQ(texts(maps), std::vector<std::u16string>{data(u"KestrunContent\\Maps")});
    EXPECT_TRUE(std::filesystem::is_directory(environment.root().data("KestrunContent/Maps")));

    // A file in the way of a kind's folder leaves that kind without candidates.
    std::ofstream(environment.root().data("KestrunContent/Voices")) << "x";
    os::List<os::String> voices;
    ContentFolders::voicesCandidates(voices);
    EXPECT_TRUE(voices.empty());
}

TEST_F(ApplicationContentFoldersTest, ContentRootThatCannotBeMadeOffersNothing)
{
    // The stream is a temporary and closes at the end of the statement, so the file already blocks
    // the folder's name when the candidates are asked for.
    std::ofstream(environment.root().data("KestrunContent")) << "x";
    os::List<os::String> skins;
    ContentFolders::skinsCandidates(skins);
    EXPECT_TRUE(skins.empty());
    // The chosen-folder rule then falls back to the data folder.
    EXPECT_EQ(text(ContentFolders::downloadFolder().text()), data(u"Download"));
    EXPECT_TRUE(std::filesystem::is_directory(environment.root().data("Download")));
}

TEST_F(ApplicationContentFoldersTest, ChosenFoldersFollowUsableSettingsOnly)
{
    std::filesystem::create_directories(environment.root().data("Mine"));
    struct Case {
        const char* name;
        std::u16string setting;
        std::u16string tracks;
    };
    // The data folder is refused as a tracks folder in both spellings, with and without the
    // closing separator, although it exists. A refused setting leads to the Tracks folder of the
    // content root.
    const Case cases[] = {
        {"usable folder", data(u"Mine"), data(u"Mine")},
        {"the data folder itself", text(os::FileSystem::dataFolderString()), data(u"KestrunContent\\Tracks")},
        {"the data folder bare", text(os::FileSystem::dataFolderBare()), data(u"KestrunContent\\Tracks")},
        {"missing folder", data(u"Gone"), data(u"KestrunContent\\Tracks")},
        {"nothing", u"", data(u"KestrunContent\\Tracks")},
    };
    for (const Case& c : cases) {
        Settings::instance().TracksFolder.set(os::String(c.setting.c_str()));
        EXPECT_EQ(text(ContentFolders::tracksFolder().text()), c.tracks) << c.name;
    }
    // A missing configured folder is passed over and not created, unlike the default folders.
    EXPECT_FALSE(std::filesystem::exists(environment.root().data("Gone")));
    // The GPS data folder and the avatars in it lie directly under the data folder, while exported
    // routes go to the content root.
    EXPECT_EQ(text(ContentFolders::gpsDataFolder().text()), data(u"GPS Tracks and Waypoints"));
    EXPECT_EQ(text(ContentFolders::avatarsFolder().text()), data(u"GPS Tracks and Waypoints\\Avatars"));
    EXPECT_TRUE(std::filesystem::is_directory(environment.root().data("GPS Tracks and Waypoints/Avatars")));
    EXPECT_EQ(text(ContentFolders::routeExportFolder().text()), data(u"KestrunContent\\Routes"));
}

TEST_F(ApplicationContentFoldersTest, MapsFolderPrefersTheConfiguredOneThenMapFiles)
{
    std::u16string maps = data(u"KestrunContent\\Maps");
    EXPECT_EQ(text(ContentFolders::mapsFolder().text()), maps);

    std::filesystem::create_directories(environment.root().data("KestrunContent/Maps/Europe"));
    std::ofstream(environment.root().data("KestrunContent/Maps/Europe/a.qm3")) << "x";
    // A map file in a subfolder doesn't draw the answer down into Europe; it stays at Maps.
    EXPECT_EQ(text(ContentFolders::mapsFolder().text()), maps);

    // A configured folder wins, even the storage root; a missing one does not.
    Settings::instance().KestrunMapsFolder.set(os::FileSystem::dataFolderString());
    // Differs from tracksFolder, which refuses the data folder as a setting.
    EXPECT_EQ(text(ContentFolders::mapsFolder().text()), text(os::FileSystem::dataFolderString()));
    Settings::instance().KestrunMapsFolder.set(os::String(data(u"Nowhere").c_str()));
    EXPECT_EQ(text(ContentFolders::mapsFolder().text()), maps);
}

TEST_F(ApplicationContentFoldersTest, SkinFilesOfTheInstallFolderComeFirst)
{
    // The content root's copy is installed first, so the order found below can't come from the
    // order of creation.
    environment.installSkin(environment.root().data("KestrunContent/Skins/Kestrun.qs2"));
    environment.installSkin(environment.standardSkinPath());
    environment.installSkin(environment.root().data("KestrunContent/Skins/Other.qs2"));
    os::List<os::String> found;
    // The lower-case name still finds "Kestrun.qs2", and the results carry the spelling used on
    // disk. Other.qs2 must not be among them.
    ContentFolders::findSkinFiles(os::String(u"kestrun.qs2"), found);
    std::vector<std::u16string> names = texts(found);
    // Stops here on any other count, because both entries are indexed below.
    ASSERT_EQ(names.size(), 2u);
    // The install folder's text has no closing separator, so one is added here, unlike in data().
    EXPECT_EQ(names[0], text(os::FileSystem::installFolder().text()) + u"\\Kestrun.qs2");
    EXPECT_EQ(names[1], data(u"KestrunContent\\Skins\\Kestrun.qs2"));
}

}

namespace {

TEST_F(ApplicationContentFoldersTest, OnlineCacheLivesInTheGpsDataFolder)
{
    ContentDataFolders folders;
    EXPECT_EQ(cache::cacheFolder(folders), os::Path(os::FileSystem::dataFolder(), u"GPS Tracks and Waypoints\\cache"));
    // Asking for the cache folder has also created it on disk.
    EXPECT_TRUE(std::filesystem::is_directory(environment.root().data("GPS Tracks and Waypoints/cache")));
}

}
