// The voice dialog over a real pack list, catalogue and download, run modally on the
// built-in skin against a content server on loopback (python3, port 0). The packs it
// serves are zipped at test time from sox test tones; the choice is read back from the
// settings file with crudini, the installed files from the voices folder.

#include "screens/settings/VoiceDialog.h"
#include "screens/settings/VoiceSettings.h"

#include "gps/ValueFormat.h"
#include "nav/FolderVoiceRules.h"
#include "nav/VoicePackCatalogue.h"
#include "nav/VoicePackDownload.h"
#include "nav/VoicePackList.h"
#include "os/sys/HostBridge.h"
#include "os/sys/SoundDevice.h"
#include "ui/lists/ListView.h"
#include "ui/screen/ProgressOverlay.h"
#include "ui/settings/Settings.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ProgressBar.h"

#include "support/ModalPageTest.h"
#include "support/PeerProcess.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace voicedialogtest {

// The characters are widened one by one, so only ASCII names come through intact.
// "Voices/0409~Jane" becomes "\Voices\0409~Jane", the form the list and the VoicePack setting use.
os::String deviceFolder(const std::string& relative)
{
    std::u16string path = u"\\";
    for (char c : relative)
        path += char16_t(c == '/' ? '\\' : c);
    return os::String(path.c_str());
}

// The list, catalogue and download of the program's voice packs over the "Voices" folder
// of the device root. The sound side is the test's: it records the samples asked for and
// plays for as long as the test says.
class DialogPacks : public settings::VoicePackChoices {
public:
    explicit DialogPacks(os::SoundDevice& device)
        : m_rules(device)
    {
    }
    // The folder is scanned first and the offers are merged into that result, so a pack the
    // catalogue no longer names is gone after a reload. Positions can change here, so look them up
    // again by folder or by display text.
    void reload() override
    {
        m_list.scan({deviceFolder("Voices")}, os::String());
        m_list.merge(catalogue);
    }
    const VoicePackList& packs() const override { return m_list; }
    int32_t defaultIndex() const override { return m_list.findDefault(Settings::instance().VoicePack.get(), 0x409); }
    // The setting is written only after the list and the rules have accepted the pack. A refused
    // index leaves the stored folder as it was.
    bool choose(int32_t index) override
    {
        if (!m_list.select(index, m_rules))
            return false;
        Settings::instance().VoicePack.set(m_list.at(uint32_t(index)).folder);
        return true;
    }
    // The sign is tested before the cast, since -1 as unsigned would be a huge position. Outside
    // the list the size is 0; inside it the catalogue is asked by the pack's key, not by its
    // position.
    uint64_t offeredSize(int32_t index) const override
    {
        return index >= 0 && uint32_t(index) < m_list.count() ? catalogue.sizeOf(m_list.at(uint32_t(index)).key) : 0;
    }
    // The call is counted before the download is asked for, so a start that comes to nothing
    // counts too. The test of a row that is no longer offered relies on this. The index must be a
    // valid row, as it is cast unchecked.
    os::OwnedPtr<VoicePackDownloadHandle> startInstall(int32_t index, int32_t messageId) override
    {
        ++installs;
        return m_list.download(uint32_t(index), messageId, catalogue, nullptr);
    }
    void markInstalled(int32_t index) override { m_list.markInstalled(uint32_t(index)); }
    void refreshCatalogue() override { ++refreshes; }
    void clearQueues() override { ++clears; }
    // The text recorded is that of the list's current pack, not of the tapped row, so a sample
    // entry also shows that choose() went through first. There must be a current pack, since the
    // index is cast unchecked.
    void playSample() override { samples.push_back(utf8(m_list.at(uint32_t(m_list.current())).displayText)); }
    bool isPlaying() override { return playing; }
    bool isMuted() const override { return muted; }
    // Only calls are counted. A test that sets muted directly leaves toggles as it was, and so can
    // tell its own change from the dialog's.
    void toggleMute() override
    {
        muted = !muted;
        ++toggles;
    }

    int32_t indexOf(const std::string& folder) const { return m_list.indexOfFolder(deviceFolder("Voices/" + folder)); }
    // Finds a pack by what the user reads, for packs that are offered but have no folder on the
    // device yet. The first match wins, and -1 means none.
    int32_t indexOfName(const char16_t* display) const
    {
        for (uint32_t i = 0; i < m_list.count(); ++i)
            if (m_list.at(i).displayText == os::String(display))
                return int32_t(i);
        return -1;
    }

    VoicePackCatalogue catalogue {true};
    std::vector<std::string> samples;
    bool playing = false;
    bool muted = false;
    int toggles = 0;
    int installs = 0;
    int refreshes = 0;
    int clears = 0;

private:
    VoicePackList m_list;
    FolderVoiceRules m_rules;
};

// Installed: Jane (en), Anna (ru, version 1) and Jan (de). The server offers Lia (it) and
// Anna in version 2.
class VoiceDialogTest : public test_support::ModalPageTest {
protected:
    static constexpr int32_t turnMessage = 982;
    using Turn = std::function<bool(settings::VoiceDialog&)>;

    // The order matters: the base prepares the device root that the files are written to, the tone
    // must exist before the packs that contain it, and the zips must exist before their sizes can
    // go into a catalogue line.
    void SetUp() override
    {
        test_support::ModalPageTest::SetUp();
        os::HostBridge::install(&host);
        ASSERT_EQ(std::system("command -v sox >/dev/null && command -v zip >/dev/null"), 0) << "sox and zip are needed";
        tone = root.native("tone.wav");
        // 0.2 s at 8000 Hz is 1600 samples of 2 bytes, so about 3200 bytes and a header. The check
        // for more than 1000 bytes below catches an empty or cut-off file.
        ASSERT_EQ(std::system(("sox -n -r 8000 -c 1 -b 16 '" + tone + "' synth 0.2 sine 440 2>/dev/null").c_str()), 0);
        toneBytes = TempDeviceRoot::readFile(tone);
        ASSERT_GT(toneBytes.size(), 1000u);
        installPack("0409~Jane", 1);
        installPack("0419~Anna", 1);
        installPack("0407~Jan", 1);
        std::filesystem::create_directories(served());
        liaSize = zipPack("lia.zip", 3);
        annaSize = zipPack("anna.zip", 2);
        server = test_support::startPeerProcess(
            {std::string(KESTRUN_SOURCE_DIR) + "/tests/nav/voice_pack_server.py", served()}, 20000);
        ASSERT_GT(server.port, 0) << "the content server did not start";
        // The starting point of the tests: Jane is the configured pack, which a declined, failed
        // or cancelled install has to leave in the file.
        Settings::instance().VoicePack.set(deviceFolder("Voices/0409~Jane"));
    }
    // This also runs when an assertion ended SetUp early, perhaps before the server started. The
    // test of pid matters because kill() with 0 or a negative number addresses whole groups of
    // processes. Waiting afterwards reaps the child, so no zombie is left.
    void TearDown() override
    {
        if (server.pid > 0) {
            ::kill(server.pid, SIGTERM);
            ::waitpid(server.pid, nullptr, 0);
        }
        // The bridge is a member of this fixture, so the global pointer to it is taken back before
        // the member is destroyed.
        os::HostBridge::install(nullptr);
        test_support::ModalPageTest::TearDown();
    }

    std::string served() const { return root.native("served"); }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(server.port) + path; }
    std::string voices(const std::string& relative) const { return root.native("Voices/" + relative); }

    // The version in the header is what a catalogue line is compared with: Anna is installed as 1
    // and offered as 2, which makes her an update.
    void installPack(const std::string& folder, int version)
    {
        root.writeFile(voices(folder + "/vmconfig.cfg"), "header { version=\"" + std::to_string(version) + "\"; }");
        root.writeFile(voices(folder + "/Left.wav"), toneBytes);
    }
    // A pack of the tone and its header, zipped with a subfolder as packs come: its size.
    uint64_t zipPack(const std::string& name, int version)
    {
        const std::string source = root.native("source-" + name);
        root.writeFile(source + "/vmconfig.cfg", "header { version=\"" + std::to_string(version) + "\"; }");
        // The sample lies one folder down here, while the tests look for it directly in the pack's
        // folder after the install.
        root.writeFile(source + "/samples/Left.wav", toneBytes);
        const std::string zip = served() + "/" + name;
        // Zipping from inside the source folder keeps the entry names relative, such as
        // samples/Left.wav, with no path of the test machine in them. If zip fails, the test is
        // marked failed and file_size() then throws, as there is no file to measure.
        EXPECT_EQ(std::system(("cd '" + source + "' && zip -q -r '" + zip + "' .").c_str()), 0);
        return std::filesystem::file_size(zip);
    }
    // The parsed lines take the place of the earlier ones, so an empty text withdraws all offers.
    // If parse() throws, reload() is not reached and the caller must reload the list itself.
    void offer(const std::string& lines)
    {
        packs.catalogue.parse(lines.data(), lines.size());
        packs.reload();
    }
    // Lia from the path (the served lia.zip unless told), Anna's update from anna.zip.
    void offerLia(const std::string& path = "/lia.zip", uint64_t size = 0)
    {
        // The fields are separated by tabs: key, address, sample type, size in bytes and version.
        // A size other than 0 changes only what the catalogue announces, not the file served, so a
        // test can ask about 3000000 bytes without having such a pack.
        offer("0410~Lia\t" + url(path) + "\twav\t" + std::to_string(size ? size : liaSize) + "\t3\n" +
              "0419~Anna\t" + url("/anna.zip") + "\twav\t" + std::to_string(annaSize) + "\t2\n");
    }

    // The dialog's questions and messages end up in the fixture instead of on the screen. Answers
    // are used up from the front, one per question; with none left the answer is no, so a test
    // that prepares nothing declines.
    settings::VoiceDialog::Hooks hooks()
    {
        settings::VoiceDialog::Hooks h;
        h.askYesNo = [this](const os::String& question) {
            questions.push_back(utf8(question));
            if (answers.empty())
                return false;
            const bool answer = answers.front();
            answers.pop_front();
            return answer;
        };
        h.showMessage = [this](const os::String& text) { messages.push_back(utf8(text)); };
        return h;
    }

    // Runs the dialog modally; each turn is called once per loop turn until it answers true,
    // then the next. The fake clock moves only when a turn moves it.
    void drive(settings::VoiceDialog& dialog, std::vector<Turn> turns)
    {
        // The hook below captures this counter, the turns and the deadline by reference. It must
        // therefore not outlive this call, which is why it is cleared after runModal().
        size_t next = 0;
        stuck = false;
        // The deadline is in real time because the fake clock may stand still. Without it, a turn
        // that never answers true would keep the loop running forever.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        app->onMessageHook = [&](int32_t id, uintptr_t payload) -> int32_t {
            if (id == turnMessage) {
                // A turn message still queued when the dialog closes is swallowed and not posted
                // again, which ends the chain.
                if (dialog.isClosed())
                    return 1;
                // Running out of turns with the dialog still open counts as stuck too, so the last
                // turn has to close it with Ok, accept() or cancel(). Cancelling here lets
                // runModal() return, and the test then fails on stuck instead of hanging.
                if (next >= turns.size() || std::chrono::steady_clock::now() > deadline) {
                    stuck = true;
                    dialog.cancel();
                    return 1;
                }
                if (turns[next](dialog))
                    ++next;
                // The next turn is posted, not called in a loop, so messages already waiting, such
                // as those of the download, are handled in between.
                app->postMessage(turnMessage, 0);
                return 1;
            }
            // Whatever is not a turn goes to the top window, so the dialog receives the install's
            // messages in the ordinary way.
            if (Window* top = app->topWindow())
                return top->onMessage(id, payload) ? 1 : 0;
            return 0;
        };
        dialog.layout(480, 800);
        // The first turn has to be queued before runModal(), which returns only once the dialog is
        // closed.
        app->postMessage(turnMessage, 0);
        app->runModal(&dialog);
        app->onMessageHook = nullptr;
    }
    // A turn that lets the clock run in progress ticks until the install has ended.
    Turn untilInstalled()
    {
        // The text is collected before the clock moves, because the tick may end the install and
        // take the overlay away. One interval is advanced per turn, so the dialog's own timer does
        // the work and the turn repeats until nothing is installing.
        return [this](settings::VoiceDialog& dialog) {
            if (const ui::ProgressOverlay* overlay = dialog.progress())
                shown.insert(utf8(overlay->bar()->text()));
            app->clock.advance(settings::VoiceDialog::progressInterval);
            return !dialog.installing();
        };
    }
    Turn tapRow(int32_t row)
    {
        return [this, row](settings::VoiceDialog& dialog) {
            // The rows need their places before a point can be matched to one.
            dialog.root()->layout();
            ui::ListView* list = dialog.list();
            const gfx::Rect r = list->getRect();
            // The list is probed down its middle in steps of 2 pixels until a point belongs to the
            // wanted row, so the test need not know the row height. The touch then goes through
            // the dispatcher like a real one.
            for (int32_t y = r.minY; y < r.maxY; y += 2) {
                if (list->rowAt(gfx::Point {r.centerX(), y}) == row) {
                    app->dispatcher().touchDown(r.centerX(), y);
                    app->dispatcher().touchUp(r.centerX(), y);
                    return true;
                }
            }
            // Answering true after the failure moves on to the next turn; false would search again
            // until the deadline.
            ADD_FAILURE() << "row " << row << " is not shown";
            return true;
        };
    }
    // "(none)" stands for a file that does not exist, so it cannot be confused with an empty file,
    // which reads as "".
    std::string installedFile(const std::string& relative) const
    {
        std::error_code ignored;
        return std::filesystem::exists(voices(relative), ignored) ? TempDeviceRoot::readFile(voices(relative))
                                                                    : std::string("(none)");
    }

    os::HostBridge host;
    os::SoundDevice device;
    // Declared after device, because it is constructed with a reference to it and must be
    // destroyed first.
    DialogPacks packs {device};
    test_support::PeerProcess server;
    std::string tone;
    std::string toneBytes;
    uint64_t liaSize = 0;
    uint64_t annaSize = 0;
    std::deque<bool> answers;
    std::vector<std::string> questions;
    std::vector<std::string> messages;
    // The progress texts seen by untilInstalled(), each kept once however many ticks it stayed up.
    std::set<std::string> shown;
};

TEST_F(VoiceDialogTest, ADownloadWithProgressInstallsSelectsAndPlaysThePack)
{
    offerLia();
    const int32_t jane = packs.indexOf("0409~Jane");
    settings::VoiceDialog dialog(packs, jane, hooks());
    EXPECT_EQ(dialog.currentRow(), jane);
    EXPECT_EQ(packs.refreshes, 1) << "the catalogue is asked for again at opening";
    EXPECT_EQ(packs.clears, 1);
    const int32_t lia = packs.indexOfName(u"[IT] Lia");
    ASSERT_GE(lia, 0);
    EXPECT_FALSE(packs.packs().at(uint32_t(lia)).installed);
    answers = {true};
    std::string firstText;
    // The tap goes through the touch dispatcher. The second turn runs before the clock has been
    // advanced, so it reads the very first progress text, and only then do the ticks begin.
    drive(dialog, {tapRow(lia),
                   [&](settings::VoiceDialog& d) {
                       EXPECT_TRUE(d.installing());
                       if (d.progress())
                           firstText = utf8(d.progress()->bar()->text());
                       return true;
                   },
                   untilInstalled(),
                   [&](settings::VoiceDialog& d) {
                       EXPECT_EQ(d.progress(), nullptr) << "the overlay goes with the install";
                       tap(d, u"Ok");
                       return true;
                   }});
    EXPECT_FALSE(stuck);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Do you want to download and install voice pack \"[IT] Lia\" (" +
                                utf8(formatByteSize(liaSize, false)) + ")?");
    EXPECT_EQ(firstText, "Starting installation...");
    // Which texts are seen depends on how fast the real download runs between two ticks, so none
    // is required here, but no other text may appear.
    for (const std::string& text : shown)
        EXPECT_TRUE(text == "Starting installation..." || text == "Connecting to server..." ||
                    text == "Downloading voice pack '[IT] Lia'..." || text == "Installing voice pack '[IT] Lia'...")
            << text;
    // The streamed part is evaluated only when the check fails, so messages[0] is not touched
    // while the list is empty.
    EXPECT_TRUE(messages.empty()) << messages[0];

    // Unpacked flat into the pack's folder, chosen, played, and kept by Ok.
    EXPECT_EQ(installedFile("0410~Lia/Left.wav"), toneBytes);
    EXPECT_NE(installedFile("0410~Lia/vmconfig.cfg"), "(none)");
    // The position is looked up again, since the install may have changed the list.
    const int32_t installed = packs.indexOfName(u"[IT] Lia");
    EXPECT_TRUE(packs.packs().at(uint32_t(installed)).installed);
    EXPECT_EQ(packs.samples, std::vector<std::string> {"[IT] Lia"});
    EXPECT_EQ(dialog.resultIndex(), installed);
    // Read from the settings file by a separate program, so this proves that the choice was
    // written and not just held in memory.
    EXPECT_EQ(crudini("VoicePack"), utf8(deviceFolder("Voices/0410~Lia")));
}

TEST_F(VoiceDialogTest, AFailedDownloadShowsTheErrorAndReturnsToThePreviousPack)
{
    struct Case {
        const char* name;
        std::string path;
        const char* reason;  // what the error text holds; null: any text
    };
    // A reason is given only where the server's own words reach the user. For the broken and the
    // refused connection it is enough that some text follows the heading.
    const std::vector<Case> cases = {
        {"a server error", "/missing/lia.zip", "No Such Pack"},
        {"a server that stops mid-body", "/reset/lia.zip", nullptr},
        {"nothing listening", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        questions.clear();
        messages.clear();
        restartApplication();
        offerLia(c.path.empty() ? "/lia.zip" : c.path);
        // Port 1 on loopback stands for an address where nobody answers. This catalogue replaces
        // the one from offerLia(), so only Lia is offered in this case.
        if (c.path.empty())
            offer("0410~Lia\thttp://127.0.0.1:1/lia.zip\twav\t" + std::to_string(liaSize) + "\t3\n");
        // The whole settings file is kept and compared at the end, so a failed install may not
        // alter any setting, not just the voice pack.
        const std::string before = contents();
        const int32_t jane = packs.indexOf("0409~Jane");
        settings::VoiceDialog dialog(packs, jane, hooks());
        const int32_t lia = packs.indexOfName(u"[IT] Lia");
        answers = {true};
        drive(dialog, {[&](settings::VoiceDialog& d) {
                           d.onRowTapped(lia);
                           return true;
                       },
                       untilInstalled(), [&](settings::VoiceDialog& d) {
                           // The tap had moved the list to Lia, and the failure brings it back to
                           // the pack the dialog was opened with.
                           EXPECT_EQ(d.currentRow(), jane);
                           EXPECT_EQ(d.progress(), nullptr);
                           d.cancel();
                           return true;
                       }});
        EXPECT_FALSE(stuck);
        ASSERT_EQ(messages.size(), 1u);
        const std::string head = "Error installing voice pack \"[IT] Lia\":\n";
        EXPECT_EQ(messages[0].substr(0, head.size()), head);
        EXPECT_GT(messages[0].size(), head.size()) << "the error has a text";
        if (c.reason) {
            EXPECT_NE(messages[0].find(c.reason), std::string::npos) << messages[0];
        }
        EXPECT_EQ(installedFile("0410~Lia/Left.wav"), "(none)");
        // The packs object is shared by the three cases, so this also shows that no earlier
        // failure played a sample.
        EXPECT_TRUE(packs.samples.empty());
        EXPECT_EQ(contents(), before);
    }
}

TEST_F(VoiceDialogTest, CancellingDuringTheDownloadDeletesTheTaskWithoutAnError)
{
    // The server sends 1,000 bytes of the announced pack, then waits.
    offerLia("/stall/lia.zip");
    const int32_t jane = packs.indexOf("0409~Jane");
    settings::VoiceDialog dialog(packs, jane, hooks());
    const int32_t lia = packs.indexOfName(u"[IT] Lia");
    answers = {true};
    drive(dialog, {[&](settings::VoiceDialog& d) {
                       d.onRowTapped(lia);
                       return true;
                   },
                   [&](settings::VoiceDialog& d) {
                       app->clock.advance(settings::VoiceDialog::progressInterval);
                       // The turn repeats until the bar has moved, so the cancel falls into a
                       // running transfer and not into the connecting phase.
                       return d.progress() && d.progress()->bar()->value() > 0;
                   },
                   [&](settings::VoiceDialog& d) {
                       EXPECT_EQ(utf8(d.progress()->bar()->text()), "Downloading voice pack '[IT] Lia'...");
                       EXPECT_TRUE(test_support::tapCentre(app->dispatcher(), d.progress()->cancelButton()));
                       return true;
                   },
                   [&](settings::VoiceDialog& d) {
                       // The cancel takes effect at the next progress tick, so the clock moves
                       // once before the state is checked.
                       app->clock.advance(settings::VoiceDialog::progressInterval);
                       EXPECT_FALSE(d.installing());
                       EXPECT_EQ(d.progress(), nullptr);
                       EXPECT_EQ(d.currentRow(), jane);
                       // Closing with Ok instead of Cancel shows that the cancelled pack was never
                       // chosen: even an accepted dialog leaves Jane in the file.
                       d.accept();
                       return true;
                   }});
    EXPECT_FALSE(stuck);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(installedFile("0410~Lia/Left.wav"), "(none)");
    // The partial download beside the pack's folder must be gone as well.
    EXPECT_FALSE(std::filesystem::exists(voices("0410~Lia.tmp")));
    EXPECT_EQ(crudini("VoicePack"), utf8(deviceFolder("Voices/0409~Jane")));
}

TEST_F(VoiceDialogTest, AnUpdateIsAskedWithItsSizeAndInstallsTheNewVersion)
{
    offerLia();
    const int32_t anna = packs.indexOf("0419~Anna");
    ASSERT_TRUE(packs.packs().at(uint32_t(anna)).updateAvailable);
    settings::VoiceDialog dialog(packs, packs.indexOf("0409~Jane"), hooks());
    // Declined: the row is taken, the pack is not chosen.
    answers = {false, true};
    drive(dialog, {[&](settings::VoiceDialog& d) {
                       // The first tap uses up the no and the second the yes. Declining an update
                       // leaves the list on Anna, as she is installed, whereas declining a pack
                       // that is not installed sends the list back to the configured one.
                       d.onRowTapped(anna);
                       EXPECT_EQ(d.currentRow(), anna);
                       EXPECT_FALSE(d.installing());
                       EXPECT_EQ(crudini("VoicePack"), utf8(deviceFolder("Voices/0409~Jane")));
                       d.onRowTapped(anna);
                       return true;
                   },
                   untilInstalled(), [&](settings::VoiceDialog& d) {
                       d.accept();
                       return true;
                   }});
    EXPECT_FALSE(stuck);
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[1], "Voice pack \"[RU] Anna\" can be updated (" + utf8(formatByteSize(annaSize, false)) +
                                " to download). Do you want to update it?");
    EXPECT_TRUE(messages.empty());
    const VoicePackInfo& updated = packs.packs().at(uint32_t(packs.indexOf("0419~Anna")));
    EXPECT_EQ(updated.version, 2u);
    EXPECT_FALSE(updated.updateAvailable);
    // A single sample: the declined tap plays nothing, and the new version is heard once after its
    // install.
    EXPECT_EQ(packs.samples, std::vector<std::string> {"[RU] Anna"});
    EXPECT_EQ(crudini("VoicePack"), utf8(deviceFolder("Voices/0419~Anna")));
}

// The rest of the dialog's rules, each on a fresh dialog; no download completes.
TEST_F(VoiceDialogTest, QuestionsSamplesMuteAndCancel)
{
    packs.reload();
    // Both positions are taken once and used by the blocks below, so offers that come and go must
    // not move these two packs.
    const int32_t jane = packs.indexOf("0409~Jane");
    const int32_t jan = packs.indexOf("0407~Jan");
    {
        SCOPED_TRACE("a 3 MB pack, declined: the list is back on the configured pack");
        // The size is shown in units of 1048576 bytes: 3000000 / 1048576 is 2.861.
        offerLia("/lia.zip", 3000000);
        settings::VoiceDialog dialog(packs, jane, hooks());
        const int32_t lia = packs.indexOfName(u"[IT] Lia");
        dialog.onRowTapped(lia);
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0], "Do you want to download and install voice pack \"[IT] Lia\" (2.861 MB)?");
        EXPECT_EQ(dialog.currentRow(), jane);
        EXPECT_FALSE(dialog.installing());
        EXPECT_EQ(packs.installs, 0);
    }
    // A scheme that is not served, an address without a host, and a port without a host. Each may
    // be turned down by the catalogue's parser or only when the install starts, and both ways are
    // accepted.
    for (const char* address : {"ftp://127.0.0.1/lia.zip", "http://", "https://:8080/lia.zip"}) {
        SCOPED_TRACE(address);
        // Withdraws Lia first, so that after a refused line she cannot still be listed from the
        // round before.
        offer("");
        const std::string line = std::string("0410~Lia\t") + address + "\twav\t1000\t3\n";
        try {
            offer(line);
        } catch (const RVPLFormatException&) {
            // Refused with the list: never offered.
            packs.reload();
            EXPECT_LT(packs.indexOfName(u"[IT] Lia"), 0);
            continue;
        }
        settings::VoiceDialog dialog(packs, jane, hooks());
        answers = {true};
        dialog.onRowTapped(packs.indexOfName(u"[IT] Lia"));
        EXPECT_FALSE(dialog.installing());
        EXPECT_EQ(dialog.progress(), nullptr) << "the overlay is hidden again";
    }
    {
        SCOPED_TRACE("a row the catalogue no longer offers");
        offerLia();
        settings::VoiceDialog dialog(packs, jane, hooks());
        const std::string other = "0407~Otto\t" + url("/otto.zip") + "\twav\t1000\t3\n";
        // Only the catalogue is replaced and the list is not reloaded, so the dialog still shows
        // Lia while the catalogue knows nothing but Otto. The install is then asked for once and
        // does not begin.
        packs.catalogue.parse(other.data(), other.size());
        answers = {true};
        const int installs = packs.installs;
        dialog.onRowTapped(packs.indexOfName(u"[IT] Lia"));
        EXPECT_EQ(packs.installs, installs + 1);
        EXPECT_FALSE(dialog.installing());
        EXPECT_EQ(dialog.progress(), nullptr);
    }
    // Holds for all blocks above: an install that cannot start shows no error message.
    EXPECT_TRUE(messages.empty());
    {
        SCOPED_TRACE("opened muted: sound on while it is open, muted again after");
        packs.muted = true;
        {
            // The inner scope matters, since sound goes on in the constructor and off again when
            // the dialog is destroyed. That makes the two toggles counted below.
            settings::VoiceDialog dialog(packs, jane, hooks());
            EXPECT_FALSE(packs.muted);
        }
        EXPECT_TRUE(packs.muted);
        EXPECT_EQ(packs.toggles, 2);
        packs.muted = false;
        { settings::VoiceDialog dialog(packs, jane, hooks()); }
        EXPECT_EQ(packs.toggles, 2) << "a dialog opened with sound touches no mute";
    }
    {
        SCOPED_TRACE("taps while a sample plays do nothing; Cancel restores the opened pack");
        settings::VoiceDialog dialog(packs, jane, hooks());
        // Set before the tap, so the sample seems to go on until the test says otherwise. The
        // dialog notices the end only at a playback tick, hence the two advances of the clock
        // below.
        packs.playing = true;
        dialog.onRowTapped(jan);
        EXPECT_EQ(packs.samples, std::vector<std::string> {"[DE] Jan"});
        EXPECT_TRUE(dialog.playing());
        EXPECT_EQ(crudini("VoicePack"), utf8(deviceFolder("Voices/0407~Jan")));
        dialog.onRowTapped(jane);
        EXPECT_EQ(packs.samples.size(), 1u);
        app->clock.advance(settings::VoiceDialog::playbackInterval);
        EXPECT_TRUE(dialog.playing()) << "still playing";
        packs.playing = false;
        app->clock.advance(settings::VoiceDialog::playbackInterval);
        EXPECT_FALSE(dialog.playing());
        dialog.onRowTapped(packs.indexOf("0419~Anna"));  // an update: asked, declined
        dialog.onRowTapped(jane);
        EXPECT_EQ(packs.samples.size(), 2u);
        dialog.onRowTapped(jan);
        dialog.cancel();
        EXPECT_EQ(dialog.resultIndex(), jane);
        EXPECT_EQ(crudini("VoicePack"), utf8(deviceFolder("Voices/0409~Jane")));
    }
    {
        SCOPED_TRACE("a new catalogue while open: its packs are listed, the configured one is current");
        offer("");
        // Opened on Jan while the settings file holds Jane, so the two can be told apart
        // afterwards: the current row follows the configured pack, and the result stays with the
        // pack the dialog was opened on.
        settings::VoiceDialog dialog(packs, jan, hooks());
        const int32_t before = dialog.list()->model().itemCount();
        const std::string lines = "0410~Lia\t" + url("/lia.zip") + "\twav\t1000\t3\n";
        packs.catalogue.parse(lines.data(), lines.size());
        // The message is handed over directly, without the modal loop. The empty offer above
        // ensures that Lia is exactly one row more.
        EXPECT_TRUE(dialog.onMessage(VoicePackCatalogue::listChangedMessage, 0));
        EXPECT_EQ(dialog.list()->model().itemCount(), before + 1);
        EXPECT_EQ(dialog.currentRow(), packs.indexOf("0409~Jane"));
        EXPECT_EQ(dialog.resultIndex(), packs.indexOf("0407~Jan"));
    }
}

}  // namespace voicedialogtest
