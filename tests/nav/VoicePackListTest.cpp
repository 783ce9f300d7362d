/*
 * Checks how voice packs are found on a device, merged with a catalogue of downloads, chosen and
 * made to speak. Each test lays out pack folders under a temporary device root, scans them into a
 * VoicePackList through backslash device paths and inspects the entries by index or folder.
 * Selecting an entry hands its pack to a FolderVoiceRules, which then answers with samples and
 * durations. The last test makes real speech files, so it needs espeak-ng, speexenc and soxi on
 * the machine.
 */
#include "nav/FolderVoiceRules.h"
#include "nav/ManeuverAnnouncement.h"
#include "nav/VoicePackCatalogue.h"
#include "nav/VoicePackList.h"

#include "os/TempDeviceRoot.h"
#include "os/sys/HostBridge.h"
#include "os/sys/SoundDevice.h"
#include "support/CommandOutput.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace voicepacklisttest {

// Keeps only the low byte of each UTF-16 unit, which is enough for the ASCII names and texts
// compared here.
std::string narrow(const os::String& text)
{
    std::string out;
    for (uint32_t i = 0; i < text.length(); ++i)
        out += char(text.c_str()[i]);
    return out;
}

// Gives the rooted backslash form that the list is asked with, so "a/Voices" becomes "\a\Voices".
os::String devicePath(const std::string& relative)
{
    std::u16string s = u"\\";
    for (char c : relative)
        s += char16_t(c == '/' ? '\\' : c);
    return os::String(s.c_str());
}

class VoicePackListTest : public ::testing::Test {
protected:
    // The bridge is installed by address, so TearDown clears it before the host member is
    // destroyed.
    void SetUp() override { os::HostBridge::install(&host); }
    void TearDown() override { os::HostBridge::install(nullptr); }

    // A spoken sample written by espeak-ng, and its Speex twin when asked.
    void speak(const std::string& folder, const std::string& name, bool speex)
    {
        root.makeFolder(root.native(folder));
        const std::string wav = root.native(folder + "/" + name + ".wav");
        // The name is both the spoken text and the file name. It stands in single quotes for the
        // shell, so it must not contain one itself.
        const std::string command = "espeak-ng -w '" + wav + "' '" + name + "'";
        // A fatal assertion returns from this helper only; the calling test goes on.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        if (speex) {
            const std::string spx = root.native(folder + "/" + name + ".spx");
            const std::string encode = "speexenc '" + wav + "' '" + spx + "' 2>/dev/null";
            ASSERT_EQ(std::system(encode.c_str()), 0) << encode;
        }
    }
    std::vector<std::string> texts(const VoicePackList& list)
    {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < list.count(); ++i)
            out.push_back(narrow(list.at(i).displayText));
        return out;
    }

    TempDeviceRoot root;
    os::HostBridge host;
    os::SoundDevice device;
};

TEST_F(VoicePackListTest, PackFoldersAreFoundWithTheirFormatsVersionsAndLanguages)
{
    // Both Annas with a language prefix stay separate entries, one for each format. The plain Anna
    // folder has no prefix and 0419~Empty holds no sample, so neither is expected in the list.
    root.writeFile(root.native("a/Voices/0419~Anna (SPX)/Left.spx"));
    root.writeFile(root.native("a/Voices/0419~Anna (WAV)/Left.wav"));
    root.writeFile(root.native("a/Voices/Anna/Left.wav"));
    root.writeFile(root.native("a/Voices/0419~Empty/readme.txt"));
    root.writeFile(root.native("a/Voices/0407~Jan/Left.wav"));
    root.writeFile(root.native("a/Voices/0407~Jan/vmconfig.cfg"), "header { version=\"3\"; }");
    // Jan lies under both roots, with versions 3 and 5. One entry remains, the one from b with
    // version 5.
    root.writeFile(root.native("b/Voices/0407~Jan/Left.wav"));
    root.writeFile(root.native("b/Voices/0407~Jan/vmconfig.cfg"), "header { version=\"5\"; }");
    root.writeFile(root.native("b/Voices/0~Lang/Left.spx"));
    // The folder prefix is 0, so the language comes from langid, whose digits are read as
    // hexadecimal: 409 gives 0x409.
    root.writeFile(root.native("b/Voices/0~Lang/vmconfig.cfg"), "header { langid=\"409\"; }");
    root.writeFile(root.native("b/Voices/0c0c~Broken/Left.spx"));
    // The unquoted value breaks the header, yet the pack stays listed, with brokenVersion as its
    // version.
    root.writeFile(root.native("b/Voices/0c0c~Broken/vmconfig.cfg"), "header { name=unquoted; }");
    root.writeFile(root.native("b/Voices/one.wav"));
    root.writeFile(root.native("wav/x.wav"));
    root.writeFile(root.native("wav/y.wav"));

    VoicePackList list;
    list.scan({devicePath("a/Voices"), devicePath("b/Voices"), devicePath("missing")}, devicePath("wav"));
    EXPECT_EQ(texts(list), (std::vector<std::string>{"[RU] Anna (SPX)", "[RU] Anna (WAV)", "[DE] Jan", "[CA] Broken",
                               "[EN] Lang", "<Default voice pack>"}));
    const int32_t jan = list.indexOfFolder(devicePath("b/Voices/0407~Jan"));
    // An unknown folder gives -1, which would turn into a huge index in the cast below, so the
    // test stops here first.
    ASSERT_GE(jan, 0);
    EXPECT_EQ(list.at(uint32_t(jan)).version, 5u);
    EXPECT_EQ(list.indexOfFolder(devicePath("a/Voices/0407~Jan")), -1);
    const int32_t broken = list.indexOfFolder(devicePath("b/Voices/0c0c~Broken"));
    ASSERT_GE(broken, 0);
    EXPECT_EQ(list.at(uint32_t(broken)).version, VoicePackInfo::brokenVersion);
    EXPECT_EQ(list.at(4).key.language, 0x409);
    EXPECT_TRUE(list.at(5).builtIn);
    EXPECT_EQ(narrow(list.voicesFolder()), narrow(devicePath("a/Voices")));

    // The setting's folder first, then the system language, then its primary language.
    EXPECT_EQ(list.findDefault(devicePath("b/Voices/0407~Jan"), 0x419), jan);
    EXPECT_EQ(list.findDefault(devicePath("gone"), 0x407), jan);
    // 2073 is 0x819. No pack has that language, but its primary part, 0x819 & 0x3FF = 0x19, is
    // also that of 0x419, so the first Anna is chosen. In the same way 0x809 leads to 0x409 at
    // index 4.
    EXPECT_EQ(list.findDefault(os::String(), 2073), 0);
    EXPECT_EQ(list.findDefault(os::String(), 0x809), 4);
    // A language no pack speaks gets the default pack, though other packs are listed first.
    EXPECT_EQ(list.findDefault(os::String(), 0x410), 5);

    FolderVoiceRules rules(device);
    // The count is one past the last index, the nearest value that must be refused.
    EXPECT_FALSE(list.select(int32_t(list.count()), rules));
    EXPECT_TRUE(list.select(jan, rules));
    EXPECT_EQ(list.current(), jan);
}

TEST_F(VoicePackListTest, TheCatalogueAddsPacksToDownloadAndMarksUpdates)
{
    root.writeFile(root.native("Voices/0419~Anna/Left.spx"));
    root.writeFile(root.native("Voices/0419~Anna/vmconfig.cfg"), "header { version=\"2\"; }");
    root.writeFile(root.native("Voices/0407~Jan/Left.spx"));
    root.writeFile(root.native("Voices/0407~Jan/vmconfig.cfg"), "header { version=\"2\"; }");
    VoicePackList list;
    list.scan({devicePath("Voices")}, os::String());
    ASSERT_EQ(list.count(), 2u);
    VoicePackCatalogue catalogue;
    // The fields are separated by tabs and the last one is the version on offer. Against the
    // installed version 2, Anna's 3 is an update and Jan's 2 is not. Lia has no folder yet and
    // becomes a new entry.
    const std::string text = "0419~Anna\thttp://example.org/anna.zip\tspx\t10\t3\n"
                             "0407~Jan\thttp://example.org/jan.zip\tspx\t10\t2\n"
                             "0410~Lia\thttp://example.org/lia.zip\tspx\t10\t1\n";
    catalogue.parse(text.data(), text.size());
    list.merge(catalogue);
    // Merging the same catalogue again must not add Lia twice, so the count stays at three.
    list.merge(catalogue);
    ASSERT_EQ(list.count(), 3u);
    EXPECT_TRUE(list.at(uint32_t(list.indexOfFolder(devicePath("Voices/0419~Anna")))).updateAvailable);
    EXPECT_FALSE(list.at(uint32_t(list.indexOfFolder(devicePath("Voices/0407~Jan")))).updateAvailable);
    const VoicePackInfo& lia = list.at(2);
    EXPECT_FALSE(lia.installed);
    // A pack that is not installed already carries its future folder below the scanned Voices
    // root.
    EXPECT_EQ(narrow(lia.folder), narrow(devicePath("Voices/0410~Lia")));
    EXPECT_EQ(narrow(lia.displayText), "[IT] Lia");
    FolderVoiceRules rules(device);
    // A pack that is only on offer cannot be selected, and the refusal leaves the rules without a
    // pack.
    EXPECT_FALSE(list.select(2, rules));
    EXPECT_FALSE(rules.hasVoicePack());
}

TEST_F(VoicePackListTest, AnEspeakPackSpeaksTheBuiltInScriptWithTheDurationsOfItsFiles)
{
    // No vmconfig.cfg is written here, so the built-in script chooses the words.
    const std::string pack = "Voices/0409~Espeak";
    for (const char* name : {"in", "200", "50", "meters", "Left"})
        speak(pack, name, false);
    speak(pack, "Right", true);
    VoicePackList list;
    list.scan({devicePath("Voices")}, os::String());
    ASSERT_EQ(list.count(), 1u);
    FolderVoiceRules rules(device);
    ASSERT_TRUE(list.select(0, rules));

    VoiceMessage turn;
    turn.msg = VoiceMessage::left;
    turn.type = VoiceMessage::normalStage;
    // 230 is rounded to 250 and spoken as the two samples 200 and 50.
    turn.dist = 230;
    ManeuverAnnouncement prompt(turn);
    VoiceEvent* chain = rules.guidanceEvents(prompt);
    std::vector<std::string> names;
    uint32_t total = 0;
    for (VoiceEvent* e = chain; e; e = e->next) {
        names.push_back(narrow(e->name));
        const std::string file = root.native(pack + "/" + narrow(e->name) + ".wav");
        // soxi prints seconds while sampleDuration counts milliseconds, hence the factor of 1000;
        // 20 ms of difference are allowed.
        const double seconds = std::stod(commandOutput("soxi -D '" + file + "'"));
        EXPECT_NEAR(double(rules.sampleDuration(e->name)), seconds * 1000.0, 20.0) << names.back();
        total += rules.sampleDuration(e->name);
    }
    VoiceEvent::deleteChain(chain);
    EXPECT_EQ(names, (std::vector<std::string>{"in", "200", "50", "meters", "Left"}));
    EXPECT_EQ(rules.guidanceDuration(turn), total);

    // The Speex file wins over the WAV file of the same name, also asked in other case;
    // its duration is that of the samples at the file's own rate (22,050 Hz here).
    const std::string right = narrow(rules.sampleFile(os::String(u"right")));
    EXPECT_EQ(right.substr(right.size() - 4), ".spx") << right;
    // The WAV file is the source of the Speex one, so its length is the reference for the encoded
    // sample.
    const double wavSeconds = std::stod(commandOutput("soxi -D '" + root.native(pack + "/Right.wav") + "'"));
    EXPECT_NEAR(double(rules.sampleDuration(os::String(u"Right"))), wavSeconds * 1000.0, 20.0);
}

}  // namespace voicepacklisttest
