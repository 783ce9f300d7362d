/*
 * Checks how a folder of recorded samples serves as a voice pack: which pack names are accepted,
 * which file a sample name leads to and how long it lasts. The fixture builds a small pack named
 * en in a temporary device folder, and each test selects a pack first and then asks for its
 * samples. What a lookup returns depends on that last selection.
 */
#include "nav/FolderVoiceRules.h"

#include "os/TempDeviceRoot.h"
#include "os/sys/HostBridge.h"
#include "os/sys/SoundDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace foldervoicerulestest {

// Turns a relative path into the device's form, rooted and with backslashes. Each character is
// widened on its own, which suits ASCII paths.
os::String devicePath(const std::string& relative)
{
    std::u16string s = u"\\";
    for (char c : relative)
        s += char16_t(c == '/' ? '\\' : c);
    return os::String(s.c_str());
}

// Keeps the low byte of each 16-bit unit; enough for the ASCII names that are searched for here.
std::string utf8Of(const os::String& text)
{
    std::string out;
    for (uint32_t i = 0; i < text.length(); ++i)
        out += char(text.c_str()[i]);
    return out;
}

class FolderVoiceRulesTest : public ::testing::Test {
protected:
    // The folder must exist before the script writes into it. A failed command is a fatal failure,
    // and GoogleTest then skips the test body.
    void SetUp() override
    {
        // One second of 16-bit stereo at 44,100 Hz, written by python3's wave module.
        const std::string wav = root.native("Voices/en/GPSConnected.wav");
        root.makeFolder(root.native("Voices/en"));
        // 176,400 bytes are 44,100 frames of 2 channels with 2 bytes each, so exactly one second:
        // the 1000 ms expected later.
        const std::string command = "/usr/bin/python3 -c \"import wave,sys; w=wave.open(sys.argv[1],'wb'); "
                                    "w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100); "
                                    "w.writeframes(bytes(176400)); w.close()\" " +
            wav;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        // A Speex file of a name is taken before its WAVE file.
        root.writeFile(root.native("Voices/en/Both.spx"));
        root.writeFile(root.native("Voices/en/Both.wav"));
        root.writeFile(root.native("Voices/plain-file"));
        os::HostBridge::install(&host);
    }
    // The installed bridge is a member of the fixture, so it is taken out before the members are
    // destroyed.
    void TearDown() override { os::HostBridge::install(nullptr); }

    TempDeviceRoot root;
    os::HostBridge host;
    os::SoundDevice device;
};

TEST_F(FolderVoiceRulesTest, PackNamesThatAreNoPlainFolderOfTheVoicesFolderSelectNoPack)
{
    FolderVoiceRules rules(device);
    // Starts from a valid pack, so the first refused name also shows that a failed selection drops
    // the pack in use.
    ASSERT_TRUE(rules.selectPack(devicePath("Voices"), os::String(u"en")));
    // Some of these would lead to the real folder if simply joined to the path, such as
    // "../Voices/en" and "en/". They are refused for their form, the last two for not being an
    // existing folder.
    for (const char16_t* name : {u"", u".", u"..", u"../Voices/en", u"en/", u"en\\", u"missing", u"plain-file"}) {
        EXPECT_FALSE(rules.selectPack(devicePath("Voices"), os::String(name))) << utf8Of(os::String(name));
        EXPECT_FALSE(rules.hasVoicePack());
        EXPECT_TRUE(rules.sampleFile(os::String(u"GPSConnected")).isEmpty());
        EXPECT_EQ(rules.sampleDuration(os::String(u"GPSConnected")), 0u);
    }
    // No voices folder at all.
    EXPECT_FALSE(rules.selectPack(os::String(), os::String(u"en")));
}

TEST_F(FolderVoiceRulesTest, SamplesOfThePackWithTheirDurations)
{
    FolderVoiceRules rules(device);
    ASSERT_TRUE(rules.selectPack(devicePath("Voices"), os::String(u"en")));
    EXPECT_TRUE(rules.hasVoicePack());
    // Samples are asked for without an extension; the rules find the file type.
    const std::string connected = utf8Of(rules.sampleFile(os::String(u"GPSConnected")));
    EXPECT_NE(connected.find("GPSConnected.wav"), std::string::npos) << connected;
    const std::string both = utf8Of(rules.sampleFile(os::String(u"Both")));
    EXPECT_NE(both.find("Both.spx"), std::string::npos) << both;
    EXPECT_TRUE(rules.knowsSound(os::String(u"GPSConnected")));
    EXPECT_FALSE(rules.knowsSound(os::String(u"GPSPoor")));
    // Sample names never leave the pack.
    EXPECT_TRUE(rules.sampleFile(os::String(u"../en/GPSConnected")).isEmpty());
    EXPECT_EQ(rules.sampleDuration(os::String(u"GPSConnected")), 1000u);
    // Asked a second time on purpose: a repeated query has to give the same length.
    EXPECT_EQ(rules.sampleDuration(os::String(u"GPSConnected")), 1000u);
    EXPECT_EQ(rules.sampleDuration(os::String(u"GPSPoor")), 0u);
    // A guidance request that carries no manoeuvre prompt says nothing.
    GuidanceVoiceRequest request(0, 0);
    EXPECT_EQ(rules.guidanceEvents(request), nullptr);
}

}  // namespace foldervoicerulestest
