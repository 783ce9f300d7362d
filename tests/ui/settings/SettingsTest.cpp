/*
 * Runs the application's settings object through whole program starts and exits on a temporary
 * device root, and checks what each start reads, corrects, converts and writes. The settings
 * object and its registry are process-wide, so a second start counts as one only after shutDown()
 * has closed both. Values pass from one start to the next through the files alone, which is why
 * the tests compare file lines and write counts as well as values. The projection mode and the
 * locale are global inputs that have to be set before a start.
 */
#include "ui/settings/Settings.h"

#include "ui/settings/SettingsRegistry.h"
#include "os/core/Exception.h"
#include "os/text/Locale.h"
#include "os/net/RequestSigner.h"
#include "os/TempDeviceRoot.h"
#include "render/MapScale.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

// Each test is one or more starts of the program on a fresh device root.
class SettingsTest : public ::testing::Test {
protected:
    // Clears whatever an earlier test left open, so that start() begins from nothing.
    SettingsTest() { shutDown(); }
    ~SettingsTest() override
    {
        // The last write happens here, while root still exists. The mode and language are put back
        // afterwards because they are globals that some tests change.
        shutDown();
        projectionMode = 0;
        os::Locale::instance()->setLanguage(1033);
    }

    static void start() { Settings::initialize(); }
    // As the application's exit: the registry writes a last time, then the object goes.
    static void shutDown()
    {
        SettingsRegistry::destroy();
        Settings::destroy();
    }

    std::string file(const std::string& name) const
    {
        // An empty name gives the settings folder itself, which some tests create or remove.
        return root.data("Software/Brask/Kestrun Navigator/" + name);
    }
    std::string contents(const std::string& name = "settings.001.ini") const
    {
        return TempDeviceRoot::readFile(file(name));
    }
    // A version-0 settings file as the old program wrote it: UTF-16 with a byte-order mark.
    void writeOldSettings(const std::string& utf8Lines) const
    {
        const std::string source = root.data("old-settings.txt");
        root.writeFile(source, utf8Lines);
        root.makeFolder(file(""));
        const std::string command = "iconv -f UTF-8 -t UTF-16 '" + source + "' > '" + file("settings.ini") + "'";
        // A failed assertion returns from this helper only. The failure is recorded, but the
        // calling test goes on.
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::filesystem::remove(source);
    }

    TempDeviceRoot root;
};

// Matches whole lines only: the text has to start the file or follow a line break, and a CR LF has
// to come next. "Area = 0" would thus not be found in "Area = 0 0 0 0 0 0".
bool hasLine(const std::string& text, const std::string& line)
{
    return text.find(line + "\r\n") == 0 || text.find("\n" + line + "\r\n") != std::string::npos;
}

}

TEST_F(SettingsTest, FirstStartWritesTheDefaultsAndTheSecondReadsThemBack)
{
    start();
    Settings& settings = Settings::instance();
    EXPECT_TRUE(settings.SafeExit.get());
    EXPECT_EQ(settings.SystemLanguage.get(), 65535);
    EXPECT_EQ(settings.MapZoom.get(), 10);
    EXPECT_EQ(utf8(settings.KbrdLangs.get()), "0409 0419");
    EXPECT_EQ(settings.FilterPOI_ZoomMax.get(3), static_cast<int32_t>(maxScaleLevel() + 1));
    EXPECT_TRUE(settings.MapButtonOpt_GPS.get(2));
    EXPECT_FALSE(settings.recordTrack());
    EXPECT_EQ(settings.DisablePhoneLock.value(), 0);
    EXPECT_EQ(settings.NavigationSystem.value(), 1);
    // Reading defaults creates no file; the first write-through set() below does.
    EXPECT_FALSE(std::filesystem::exists(file("settings.001.ini")));

    // One changed setting writes the whole file, so the defaults of the others appear in it too.
    // An empty string still gets its line, with the space after the equals sign, whereas a retired
    // setting gets none.
    settings.Skin.set(wide("Night.qs2"));
    const std::string first = contents();
    EXPECT_TRUE(hasLine(first, "Skin = Night.qs2"));
    EXPECT_TRUE(hasLine(first, "SafeExit = 1"));
    EXPECT_TRUE(hasLine(first, "Area = 0 0 0 0 0 0"));
    EXPECT_TRUE(hasLine(first, "KbrdSheetSwitch = Qwerty v3"));
    EXPECT_TRUE(hasLine(first, "InetTrafficInbound = 0"));
    EXPECT_TRUE(hasLine(first, "FriendsToken = "));
    EXPECT_FALSE(hasLine(first, "DisablePhoneLock = 0"));
    // These two settings do not write through, so the file stays equal to the first copy although
    // both values have changed.
    settings.MapZoom.set(15);
    settings.TripTimeMoving.set(wide("3600"));
    EXPECT_EQ(contents(), first);
    ASSERT_TRUE(Settings::startCompleted());
    EXPECT_EQ(contents("settings.001.bck"), contents());
    shutDown();

    start();
    Settings& again = Settings::instance();
    EXPECT_EQ(utf8(again.Skin.get()), "Night.qs2");
    EXPECT_EQ(again.MapZoom.get(), 15);
    EXPECT_EQ(utf8(again.TripTimeMoving.get()), "3600");
    // The count belongs to the registry of this second start: loading a complete file leaves
    // nothing to write.
    EXPECT_EQ(SettingsRegistry::instance()->store().writeCount(), 0u);
}

TEST_F(SettingsTest, SettingsFilesAreOwnerOnly)
{
    start();
    Settings::instance().FriendsToken.set(wide("token"));
    ASSERT_TRUE(Settings::startCompleted());
    ASSERT_TRUE(SettingsRegistry::instance()->store().saveProfile(wide("Winter")));
    for (const char* name : {"settings.001.ini", "settings.001.bck", "Winter.001.opt"}) {
        struct stat info {};
        // The mask drops the file type bits, leaving 0600, which is read and write for the owner
        // and nothing for anyone else.
        ASSERT_EQ(::stat(file(name).c_str(), &info), 0) << name;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    }
}

TEST_F(SettingsTest, AnOldSettingsFileIsConvertedOnce)
{
    // The old format puts the index or name into the key; the new one puts it into brackets.
    // Gauge_31 becomes element 31 of Gauges, Atlas_qm2.1.Name becomes AtlasName [1], and
    // MapFormat_Folder becomes the BrowserPaths entry MapFormat.
    writeOldSettings("Gauge_0 = Speed\r\n"
                     "Gauge_31 = Clock\r\n"
                     "RPGauge_2 = Distance\r\n"
                     "MapButtonOpt_GPS2 = 0\r\n"
                     "MapButtonOpt_Sound1 = 0\r\n"
                     "Atlases_qm2 = 2\r\n"
                     "Atlas_qm2.1.Name = Europe\r\n"
                     "Atlas_qm2.1.Path = \\Maps\\Europe\r\n"
                     "Atlas_qm2.1.Maps = 12\r\n"
                     "Atlas_qm2.2.Name = Asia\r\n"
                     "Enable_COM7 = 1\r\n"
                     "FindHistoryItem3 = 4\r\n"
                     "MapFormat_Folder = \\Storage Card\\Maps\r\n"
                     "TrackFormat = 2\r\n"
                     "Skin = Caf\xC3\xA9.qs2\r\n"
                     "DisablePhoneLock = 1\r\n"
                     "SomethingOld = gone\r\n");
    const std::string old = TempDeviceRoot::readFile(file("settings.ini"));
    start();
    Settings& settings = Settings::instance();
    EXPECT_EQ(SettingsRegistry::instance()->store().version(), 1u);
    EXPECT_EQ(utf8(settings.Gauges.get(0)), "Speed");
    EXPECT_EQ(utf8(settings.Gauges.get(31)), "Clock");
    EXPECT_EQ(utf8(settings.RPGauges.get(2)), "Distance");
    EXPECT_FALSE(settings.MapButtonOpt_GPS.get(2));
    // The old file has no line for element 1, so the default true holds beside the converted false
    // of element 2.
    EXPECT_TRUE(settings.MapButtonOpt_GPS.get(1));
    EXPECT_FALSE(settings.MapButtonOpt_Sound.get(1));
    EXPECT_EQ(utf8(settings.AtlasName.get(1)), "Europe");
    EXPECT_EQ(utf8(settings.AtlasPath.get(1)), "\\Maps\\Europe");
    EXPECT_EQ(settings.AtlasMaps.get(1), 12);
    EXPECT_EQ(utf8(settings.AtlasName.get(2)), "Asia");
    // The second atlas has only a name in the old file. Its map count falls back to 0 and its path
    // to an empty string, which is still written as a line of its own.
    EXPECT_EQ(settings.AtlasMaps.get(2), 0);
    EXPECT_TRUE(settings.Enable_COM.get(7));
    EXPECT_EQ(settings.FindHistoryItems.get(3), 4);
    EXPECT_EQ(utf8(settings.BrowserPaths.get(wide("MapFormat"))), "\\Storage Card\\Maps");
    EXPECT_EQ(settings.BrowserFilters.get(wide("TrackFormat")), 2);
    EXPECT_EQ(utf8(settings.Skin.get()), "Caf\xC3\xA9.qs2");

    const std::string converted = contents();
    EXPECT_TRUE(hasLine(converted, "Gauges = [0] Speed"));
    EXPECT_TRUE(hasLine(converted, "MapButtonOpt_GPS = [2] 0"));
    EXPECT_TRUE(hasLine(converted, "AtlasName = [2] Asia"));
    EXPECT_TRUE(hasLine(converted, "AtlasPath = [2] "));
    EXPECT_TRUE(hasLine(converted, "BrowserPaths = [MapFormat] \\Storage Card\\Maps"));
    EXPECT_TRUE(hasLine(converted, "Skin = Caf\xC3\xA9.qs2"));
    // The entry "TrackFormat =" includes the equals sign because the bare word lives on as a name
    // in brackets under BrowserFilters. SomethingOld matches no setting and is dropped by the
    // conversion.
    for (const char* gone : {"Gauge_0", "MapButtonOpt_GPS2", "Atlas_qm2.1.Name", "Enable_COM7", "FindHistoryItem3",
                             "MapFormat_Folder", "TrackFormat =", "DisablePhoneLock", "SomethingOld"})
        EXPECT_EQ(converted.find(gone), std::string::npos) << gone;
    // The old file is only read: its bytes are the same after the conversion as before.
    EXPECT_EQ(TempDeviceRoot::readFile(file("settings.ini")), old);
    shutDown();

    // The next start uses the new file and converts nothing again.
    start();
    EXPECT_EQ(SettingsRegistry::instance()->store().version(), 1u);
    EXPECT_EQ(utf8(Settings::instance().Gauges.get(0)), "Speed");
    EXPECT_EQ(SettingsRegistry::instance()->store().writeCount(), 0u);
}

TEST_F(SettingsTest, AutoZoomMaxIsKeptInsideTheAutomaticZoomRange)
{
    // The written flag tells whether the start has to correct the stored value, which costs one
    // write.
    struct Case {
        const char* stored;
        int32_t mode;
        int32_t expected;
        bool written;
    };
    // The upper end is 18 in mode 0 and 13 in mode 2, so 25 becomes 18 or 13. Exactly 18 is inside
    // and stays without a write, while 19 is just outside. A negative value goes to the upper end
    // too: -1 becomes 18.
    const Case cases[] = {
        {"25", 0, 18, true},
        {"25", 2, 13, true},
        {"19", 0, 18, true},
        {"12", 0, 12, false},
        {"18", 0, 18, false},
        {"-1", 0, 18, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        root.writeFile(file("settings.001.ini"), std::string("AutoZoomMax = ") + c.stored + "\r\n");
        // The mode has to be set before start(), since the limit depends on it.
        projectionMode = c.mode;
        start();
        EXPECT_EQ(Settings::instance().AutoZoomMax.get(), c.expected);
        EXPECT_EQ(SettingsRegistry::instance()->store().writeCount(), c.written ? 1u : 0u);
        // Closing within the loop keeps the last write of one case from falling on the file
        // prepared for the next.
        shutDown();
    }
}

TEST_F(SettingsTest, StreetAddressFormatFollowsTheLocale)
{
    for (uint16_t language : {uint16_t(0x0419), uint16_t(1033)}) {
        SCOPED_TRACE(language);
        // Without this the value stored in the round before would be read back, and the locale
        // would have no say in the default.
        std::filesystem::remove_all(file(""));
        os::Locale::instance()->setLanguage(language);
        start();
        EXPECT_EQ(Settings::instance().OptionPA_StreetAddressFormat.get(), language == 0x0419 ? 1 : 0);
        shutDown();
    }
}

TEST_F(SettingsTest, StartGoesOnWhenTheSettingsCannotBeWritten)
{
    // "Software\Brask" is a file, so no settings folder can be made.
    root.writeFile(root.data("Software/Brask"), "blocked");
    start();
    Settings& settings = Settings::instance();
    EXPECT_EQ(settings.MapZoom.get(), 10);
    // The start itself passes over the unusable folder, but an explicit change reports it to the
    // caller.
    EXPECT_THROW(settings.Skin.set(wide("x")), os::IOException);
    EXPECT_THROW(Settings::startCompleted(), os::IOException);
    // The last write cannot succeed here either, yet closing must not throw: an exception would
    // fail the test.
    shutDown();
    EXPECT_EQ(TempDeviceRoot::readFile(root.data("Software/Brask")), "blocked");
}

TEST_F(SettingsTest, UpdateServerPublicKeyDefaultsToTheBuiltInKey)
{
    const os::ByteBuffer builtIn(os::RequestSigner::keySize, os::RequestSigner::defaultUpdateServerPublicKey);
    start();
    Settings& settings = Settings::instance();
    EXPECT_TRUE(settings.UpdateServerPublicKey.get() == builtIn);
    EXPECT_TRUE(settings.updateServerPublicKey() == builtIn);

    // A deployment's own key survives a restart.
    os::ByteBuffer own(os::RequestSigner::keySize, builtIn.data());
    // One flipped bit in each of two bytes gives a key of the right length that differs from the
    // built-in one, so the comparison after the restart shows which of the two was used.
    own.data()[0] ^= 0x40;
    own.data()[127] ^= 0x02;
    settings.UpdateServerPublicKey.set(own);
    shutDown();
    start();
    EXPECT_TRUE(Settings::instance().updateServerPublicKey() == own);

    // A stored value of any other length is not a key: the built-in one is used instead.
    for (uint32_t size : {0u, 5u, os::RequestSigner::keySize - 1, os::RequestSigner::keySize + 1}) {
        SCOPED_TRACE(size);
        os::ByteBuffer wrong(size, nullptr);
        // The wrong value is accepted by set(). The fallback is made by updateServerPublicKey(),
        // so callers that need a usable key should ask that method and not the setting itself.
        Settings::instance().UpdateServerPublicKey.set(wrong);
        EXPECT_TRUE(Settings::instance().updateServerPublicKey() == builtIn);
    }
}
