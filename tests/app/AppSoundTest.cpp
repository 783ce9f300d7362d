/*
 * Drives AppSound against real files under a StartupEnvironment root and checks which voice pack
 * it uses and what it does with a server's pack list. Both tests write sample files into the
 * voices folder and fill Settings first, then build AppSound and call reloadVoicePacks before
 * asking anything. leftSample and packIndex turn its answers into a short path and a list
 * position. For the fetch, a local server process supplies the list and PostedMessages catches the
 * posted messages, which the test then hands to onCatalogueMessage itself, taking the place of a
 * message loop.
 */
#include "StartupEnvironment.h"

#include "app/AppSound.h"
#include "app/ContentFolders.h"
#include "os/sys/ApplicationLink.h"
#include "os/sys/HostBridge.h"
#include "os/net/HttpConnector.h"
#include "os/sys/SoundDevice.h"
#include "ui/settings/Settings.h"
#include "support/PeerProcess.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace appsoundtest {

// The voices folder of the first content root, as the device sees it and natively.
std::string voicesNative(StartupEnvironment& environment, const std::string& relative)
{
    return environment.root().data("KestrunContent/Voices/" + relative);
}

// The file the pack in use speaks "Left" from, relative to the voices folder; empty
// without a pack.
std::string leftSample(AppSound& sound)
{
    if (!sound.currentVoicePack())
        return std::string();
    const std::string file = utf8(sound.rules().sampleFile(os::String(u"Left")));
    // The 7 characters of "Voices\" are skipped with everything before them, so a path ending in
    // "\Voices\0409~Jan\Left.wav" gives "0409~Jan\Left.wav". A path without that folder comes back
    // whole and shows up in the failed comparison.
    const size_t at = file.find("Voices\\");
    return at == std::string::npos ? file : file.substr(at + 7);
}

TEST(AppSoundTest, ThePackInUseComesFromTheSettingElseTheLanguageElseTheDefaultPack)
{
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::string setting;  // "<voices>" stands for the voices folder's device path
        int32_t language;
        const char* expected;
    };
    // 1049 is 0x0419, the prefix of Anna's folder. 2073 is 0x0819, which no folder carries, but
    // its low ten bits, 0x19, are the same primary language. The rows with a usable setting keep
    // 1049, so getting Jan there proves that the setting outranks the language.
    const std::vector<Case> cases = {
        {"the language", {"0409~Jan/Left.wav", "0419~Anna/Left.spx"}, "", 1049, "0419~Anna\\Left.spx"},
        {"the primary language", {"0409~Jan/Left.wav", "0419~Anna/Left.spx"}, "", 2073,
         "0419~Anna\\Left.spx"},
        {"a pack name", {"0409~Jan/Left.wav", "0419~Anna/Left.spx"}, "0409~Jan", 1049, "0409~Jan\\Left.wav"},
        {"a pack folder", {"0409~Jan/Left.wav", "0419~Anna/Left.spx"}, "<voices>\\0409~Jan", 1049,
         "0409~Jan\\Left.wav"},
        {"a setting that names nothing", {"0409~Jan/Left.wav", "0419~Anna/Left.spx"}, "Gone", 1049,
         "0419~Anna\\Left.spx"},
        {"the default pack", {"Left.wav", "Right.wav"}, "", 1049, "Left.wav"},
        {"one loose file is no pack", {"Left.wav"}, "", 1049, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own environment, so the expected pack follows from that case's
        // files alone.
        StartupEnvironment environment(false);
        os::HostBridge host;
        os::HostBridge::install(&host);
        {
            // The inner block destroys the sound and the device before the host is uninstalled
            // below it.
            os::SoundDevice device;
            for (const std::string& file : c.files)
                environment.root().writeFile(voicesNative(environment, file));
            Settings& settings = Settings::instance();
            std::string setting = c.setting;
            const size_t mark = setting.find("<voices>");
            if (mark != std::string::npos) {
                os::List<os::String> voices;
                ContentFolders::voicesCandidates(voices);
                // The first candidate is dereferenced next, which needs a list that isn't empty.
                ASSERT_FALSE(voices.empty());
                // 8 is the length of "<voices>"; the rest of the setting, "\0409~Jan", stays
                // behind the folder's path.
                setting.replace(mark, 8, utf8(*voices.begin()));
            }
            settings.VoicePack.set(wide(setting));
            settings.SystemLanguage.set(c.language);
            AppSound sound(settings, device, [] {});
            // The files and both settings must be in place by now, because the choice of pack
            // depends on all of them.
            sound.reloadVoicePacks();
            EXPECT_EQ(leftSample(sound), c.expected);
        }
        os::HostBridge::install(nullptr);
    }
}

// The messages requests post to the application, for a test thread to wait on.
class PostedMessages : public os::ApplicationLink {
public:
    // Registered for exactly its own lifetime. The test declares it before AppSound, so it is
    // destroyed after it and can still take a late post.
    PostedMessages() { os::ApplicationLink::install(this); }
    ~PostedMessages() override { os::ApplicationLink::withdraw(this); }
    void postMessage(int32_t id, uintptr_t payload) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Messages are kept and never removed, so a post that comes before the wait is still
        // found, and a second wait for the same id would give the same first payload.
        m_messages.push_back({id, payload});
        m_changed.notify_all();
    }
    int32_t beginProgress(const os::String&, const os::String&, uint8_t*) override { return -1; }
    void setProgress(int32_t, int32_t, uint8_t*) override {}
    void setProgressText(int32_t, const os::String&) override {}
    void endProgress(int32_t) override {}
    // The payload of the first message of the id; false when none came in time.
    bool waitFor(int32_t id, uintptr_t& payload)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        // Runs with m_lock held, since wait_for takes the lock again before each check; that makes
        // reading the list and writing payload safe against a concurrent post.
        const auto came = [&] {
            for (const auto& [posted, value] : m_messages)
                if (posted == id) {
                    payload = value;
                    return true;
                }
            return false;
        };
        // The condition is checked before the first sleep and after each wake-up. After 60 seconds
        // without the id the result is false and payload keeps the caller's value.
        return m_changed.wait_for(hold, std::chrono::seconds(60), came);
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::pair<int32_t, uintptr_t>> m_messages;
};

// Matches the end of the folder path, so the bare pack name is enough; -1 means no such pack. A
// position holds only until the list changes.
int32_t packIndex(AppSound& sound, const char16_t* name)
{
    for (uint32_t i = 0; i < sound.voicePacks().count(); ++i)
        if (sound.voicePacks().at(i).folder.endsWith(os::String(name)))
            return int32_t(i);
    return -1;
}

// The content server's list: fetched from "ContentServerUrl" into the GPS data folder and
// merged into the packs (an installed pack learns of its update, another is offered);
// choosing an installed pack stores its folder in "VoicePack", one only offered is refused.
TEST(AppSoundTest, TheServersListIsFetchedAndAChosenPackIsStored)
{
    StartupEnvironment environment(false);
    os::HostBridge host;
    os::HostBridge::install(&host);
    {
        PostedMessages posted;
        os::SoundDevice device;
        environment.root().writeFile(voicesNative(environment, "0409~Jan/Left.wav"));
        environment.root().writeFile(voicesNative(environment, "0419~Anna/Left.spx"));
        const std::filesystem::path served = environment.root().data("served");
        std::filesystem::create_directories(served / "voices" / "v2");
        // Greta has no folder on the device and can only be offered; Anna is installed, so her
        // line can only announce an update. Jan is left out and must stay without one.
        std::ofstream(served / "voices" / "v2" / "vplist.txt")
            << "0407~Greta\thttp://127.0.0.1:1/greta.zip\tspx\t1000\t2\n"
               "0419~Anna\thttp://127.0.0.1:1/anna.zip\tspx\t1000\t9\n";
        const test_support::PeerProcess server = test_support::startPeerProcess(
            {std::string(KESTRUN_SOURCE_DIR) + "/tests/nav/voice_pack_server.py", served.string()}, 20000);
        ASSERT_GT(server.port, 0);

        Settings& settings = Settings::instance();
        // Gives the refused choice further down a known value to leave untouched.
        settings.VoicePack.set(os::String(u"0419~Anna"));
        settings.SystemLanguage.set(1049);
        settings.ContentServerUrl.set(wide("http://127.0.0.1:" + std::to_string(server.port) + "/"));
        AppSound sound(settings, device, [] {});
        sound.reloadVoicePacks();
        // Shows that Greta's later entry comes from the fetched list.
        EXPECT_EQ(packIndex(sound, u"0407~Greta"), -1);
        // An id picked by the test: the fetch posts it when it ends, and onCatalogueMessage must
        // recognise it.
        constexpr int32_t fetched = 58;
        sound.setCatalogueSource(os::OwnedPtr<os::HttpConnector>(), fetched);
        ASSERT_TRUE(sound.fetchCatalogue());
        // Starts at a value other than the expected 0, so the check below can't pass on a payload
        // that was never written.
        uintptr_t result = 99;
        ASSERT_TRUE(posted.waitFor(fetched, result));
        EXPECT_EQ(result, 0u);
        EXPECT_TRUE(sound.onCatalogueMessage(fetched, result));
        uintptr_t none = 0;
        ASSERT_TRUE(posted.waitFor(VoicePackCatalogue::listChangedMessage, none));
        EXPECT_TRUE(sound.onCatalogueMessage(VoicePackCatalogue::listChangedMessage, 0));
        // An id that is neither of the two above is left for others to handle.
        EXPECT_FALSE(sound.onCatalogueMessage(57, 0));
        ::kill(server.pid, SIGTERM);
        ::waitpid(server.pid, nullptr, 0);
        EXPECT_TRUE(std::filesystem::exists(environment.root().data("GPS Tracks and Waypoints/vplist.txt")));

        // Looked up only now, because merging the list can move the packs.
        const int32_t greta = packIndex(sound, u"0407~Greta");
        const int32_t anna = packIndex(sound, u"0419~Anna");
        const int32_t jan = packIndex(sound, u"0409~Jan");
        ASSERT_GE(greta, 0) << "the server's pack is offered";
        ASSERT_GE(anna, 0);
        ASSERT_GE(jan, 0);
        EXPECT_FALSE(sound.voicePacks().at(uint32_t(greta)).installed);
        EXPECT_TRUE(sound.voicePacks().at(uint32_t(anna)).updateAvailable);
        EXPECT_FALSE(sound.voicePacks().at(uint32_t(jan)).updateAvailable);

        EXPECT_FALSE(sound.choosePack(greta));
        EXPECT_EQ(utf8(settings.VoicePack.get()), "0419~Anna");
        // The count is one past the last valid position.
        EXPECT_FALSE(sound.choosePack(int32_t(sound.voicePacks().count())));
        ASSERT_TRUE(sound.choosePack(jan));
        // The stored value is the pack's full folder, not the short name set at the start.
        EXPECT_EQ(settings.VoicePack.get(), sound.voicePacks().at(uint32_t(jan)).folder);
        // The new pack speaks at once, without another reloadVoicePacks.
        EXPECT_EQ(leftSample(sound), "0409~Jan\\Left.wav");
    }
    os::HostBridge::install(nullptr);
}

}  // namespace appsoundtest
