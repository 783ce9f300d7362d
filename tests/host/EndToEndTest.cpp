// Runs the kestrun program with the library it was built with, each run on a fresh
// device root, and checks what it leaves behind.
#include "host/Frame.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using host::Frame;

// The ground colour of the map in the built-in skin's day style: the left edge of a fresh
// root's frame just under the status bar, away from the sample town and the buttons.
constexpr uint32_t background = 0x00EEEBE5;
// The map screen's zoom-out button in portrait, its zoom-in button in landscape, as the map
// screen's layout test places them with the built-in skin (portrait: the column starts under
// the status bar, the manoeuvre plate's row and half the speed gauge; zoom-out is 424,348 to
// 480,404).
constexpr int zoomOutX = 450, zoomOutY = 376;
constexpr int landscapeZoomInX = 770, landscapeZoomInY = 250;
// The level of a fresh root's first view: the one at which the sample town fits the screen.
constexpr int firstLevel = 9;

// The event script line that taps the portrait zoom-out button.
std::string zoomOutTap()
{
    return "tap " + std::to_string(zoomOutX) + " " + std::to_string(zoomOutY) + "\n";
}

struct ProgramRun {
    int status = -1;  // exit status; -1 when killed or not started
    std::string out;
    std::string err;
};

// Runs the program in dir with a bound on its time; extra environment entries first. The
// child's id goes to started while it runs (0 before and after).
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments, const TempDir& dir,
               std::chrono::seconds limit = 30s, const std::vector<std::string>& environment = {},
               std::atomic<pid_t>* started = nullptr)
{
    ProgramRun run;
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> env(environment);
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    std::string outPath = dir / "stdout.txt", errPath = dir / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = 0;
    int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    if (started)
        started->store(child);
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << program << " did not end within " << limit.count() << " s";
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    if (started)
        started->store(0);
    if (WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    run.out = readWholeFile(outPath);
    run.err = readWholeFile(errPath);
    return run;
}

// The bound on a run: sanitizer builds run several times slower.
#ifdef KESTRUN_SANITIZED
constexpr std::chrono::seconds runLimit = 120s;
#else
constexpr std::chrono::seconds runLimit = 30s;
#endif
// How long a window action gets to show on the map before it is given again.
constexpr std::chrono::seconds actionAnswerTime = runLimit / 10;

// The runs take the tests' content (its first start already answered) unless they name
// their own.
std::vector<std::string> withTestContent(std::vector<std::string> arguments)
{
    if (std::find(arguments.begin(), arguments.end(), "--content") == arguments.end())
        arguments.insert(arguments.end(), {"--content", KESTRUN_TEST_CONTENT});
    return arguments;
}

ProgramRun runHost(const std::vector<std::string>& arguments, const TempDir& dir, const std::vector<std::string>& env = {},
                   std::atomic<pid_t>* started = nullptr)
{
    return runProgram(KESTRUN_HOST_BINARY, withTestContent(arguments), dir, runLimit, env, started);
}

// A run on the default content, as a user's first start.
ProgramRun runHostOnDefaultContent(const std::vector<std::string>& arguments, const TempDir& dir)
{
    std::vector<std::string> all = arguments;
    all.insert(all.end(), {"--content", KESTRUN_CONTENT_DIR});
    return runProgram(KESTRUN_HOST_BINARY, all, dir, runLimit, {}, nullptr);
}

// The program ends itself with status 3 when it quits normally.
constexpr int programQuit = 3;

Frame readPngOrFail(const std::string& path)
{
    Frame frame;
    std::string error;
    EXPECT_TRUE(host::readPng(path, frame, error)) << error;
    return frame;
}

Frame readRawOrFail(const std::string& path)
{
    Frame frame;
    std::string error;
    EXPECT_TRUE(host::readRawFrame(path, frame, error)) << error;
    for (uint32_t& pixel : frame.pixels)
        pixel &= 0x00FFFFFF;
    return frame;
}

// The message box line of the quit question, which the host's own quit answers.
const std::string quitQuestion = "Message box: Kestrun Navigator: Are you sure that you want to exit?";

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The questions of the first start with a map, which the host's quit cancels.
const std::string firstStartQuestions[] = {"Message box: Kestrun Navigator: Turn on Kestrun.Jams?",
                                           "Message box: Kestrun Navigator: Turn on Kestrun.Friends?"};

// The message boxes a run printed, apart from the quit question and the first start's.
size_t otherMessages(const std::string& out)
{
    size_t count = occurrences(out, "Message box") - occurrences(out, quitQuestion);
    for (const std::string& question : firstStartQuestions)
        count -= occurrences(out, question);
    return count;
}

const std::string settingsPath = "Applications/Data/6d1f3a52-0c47-4b8e-9a2d-5e7b1c9f4a30/Data/IsolatedStore/"
                                 "Software/Brask/Kestrun Navigator/settings.001.ini";

// Runs once on a fresh root and marks the first start's questions as asked, so that later
// runs take their touches on the map and not on those questions.
void answerFirstStartQuestions(const TempDir& dir)
{
    ProgramRun first = runHost({"--headless", "--root", dir / "root", "--run-for", "0.5"}, dir);
    ASSERT_EQ(first.status, programQuit) << first.err;
    const std::string path = dir / ("root/" + settingsPath);
    std::string settings = readWholeFile(path);
    for (const std::string key : {"\nEnableKestrunJams = ", "\nEnableKestrunFriends = "}) {
        const size_t at = settings.find(key);
        ASSERT_NE(at, std::string::npos) << key << settings.substr(0, 300);
        settings[at + key.size()] = '1';
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << settings;
}

// A number the run stored in its settings; -1 when it is not there.
long long storedNumber(const TempDir& dir, const std::string& key)
{
    const std::string settings = readWholeFile(dir / ("root/" + settingsPath));
    const size_t at = settings.find("\n" + key + " = ");
    if (at == std::string::npos)
        return -1;
    return std::atoll(settings.c_str() + at + key.size() + 4);
}

TEST(EndToEndTest, HeadlessRunWritesThePresentedFrame)
{
    TempDir dir;
    ProgramRun run = runHost({"--headless", "--root", dir / "root", "--run-for", "3", "--screenshot", dir / "out.png",
                       "--dump-frame", dir / "out.raw"},
                      dir);
    EXPECT_EQ(run.status, programQuit) << run.err;
    Frame shot = readPngOrFail(dir / "out.png");
    Frame presented = readRawOrFail(dir / "out.raw");
    EXPECT_EQ(shot.width, 480);
    EXPECT_EQ(shot.height, 800);
    EXPECT_EQ(shot.pixels, presented.pixels);
    EXPECT_EQ(shot.pixel(0, 70), background);
}

TEST(EndToEndTest, TouchesReachTheTopWindow)
{
    TempDir dir;
    answerFirstStartQuestions(dir);
    const std::string zoomOut = std::to_string(zoomOutX) + "," + std::to_string(zoomOutY);
    ProgramRun run = runHost({"--headless", "--size", "480x800", "--root", dir / "root", "--run-for", "3", "--touch",
                       zoomOut, "--touch", zoomOut, "--screenshot", dir / "out.png"},
                      dir);
    EXPECT_EQ(run.status, programQuit) << run.err;
    Frame shot = readPngOrFail(dir / "out.png");
    ASSERT_EQ(shot.width, 480);
    ASSERT_EQ(shot.height, 800);
    // Both taps reached the map screen's zoom-out button: two levels out from the first view.
    EXPECT_EQ(storedNumber(dir, "MapZoom"), firstLevel + 2);
    EXPECT_EQ(shot.pixel(0, 70), background);
}

TEST(EndToEndTest, AFreshRootGetsTheDefaultContentAndAFilledOneKeepsItsOwn)
{
    TempDir dir;
    dir.write("content/Applications/Data/hello.txt", "from content");
    dir.write("used/mine.txt", "mine");
    std::vector<std::string> common{"--headless", "--run-for", "0.5", "--content", dir / "content"};

    std::vector<std::string> fresh = common;
    fresh.insert(fresh.end(), {"--root", dir / "new/device"});
    ProgramRun first = runHost(fresh, dir);
    EXPECT_EQ(first.status, programQuit) << first.err;
    EXPECT_EQ(readWholeFile(dir / "new/device/Applications/Data/hello.txt"), "from content");
    EXPECT_NE(first.out.find("installed the default content"), std::string::npos);

    std::vector<std::string> used = common;
    used.insert(used.end(), {"--root", dir / "used"});
    ProgramRun second = runHost(used, dir);
    EXPECT_EQ(second.status, programQuit) << second.err;
    EXPECT_FALSE(std::ifstream(dir / "used/Applications/Data/hello.txt"));
    EXPECT_EQ(readWholeFile(dir / "used/mine.txt"), "mine");
}

TEST(EndToEndTest, ScriptedTouchesReachTheTopWindow)
{
    TempDir dir;
    // A drag pans the map; the tap after it on the zoom-out button zooms out.
    dir.write("drag.txt", "# drag, then tap\ndown 50 60\nwait 50\nmove 90 100\nup 90 100\nwait 200\n");
    dir.write("tap.txt", "down 50 60\nmove 90 100\nup 90 100\nwait 200\n" + zoomOutTap() + "wait 200\n");
    dir.write("none.txt", "wait 200\n");
    long long untouchedX = 0;
    for (const char* script : {"none.txt", "drag.txt", "tap.txt"}) {
        SCOPED_TRACE(script);
        std::filesystem::remove_all(dir / "root");
        answerFirstStartQuestions(dir);
        ProgramRun run = runHost({"--headless", "--size", "480x800", "--root", dir / "root", "--run-for", "3",
                                  "--events", dir / script, "--screenshot", dir / "out.png"},
                                 dir);
        EXPECT_EQ(run.status, programQuit) << run.err;
        Frame shot = readPngOrFail(dir / "out.png");
        ASSERT_EQ(shot.width, 480);
        ASSERT_EQ(shot.height, 800);
        const std::string name = script;
        if (name == "none.txt") {
            untouchedX = storedNumber(dir, "MapXc");
            continue;
        }
        // Dragged right, the map's centre moved west.
        EXPECT_LT(storedNumber(dir, "MapXc"), untouchedX);
        EXPECT_EQ(storedNumber(dir, "MapZoom"), name == "tap.txt" ? firstLevel + 1 : firstLevel);
        EXPECT_EQ(shot.pixel(0, 70), background);
    }
}

// A user's first start on the default content: the language choice, the installed licence
// and the safety warning come in turn, each announced; a script that takes each default
// answer reaches the map, and the next start asks none of them again. Without an answer
// the host's quit leaves the language choice through its exit question, and the licence
// is still to be accepted.
TEST(EndToEndTest, AFirstStartAsksForTheLanguageAndTheLicenceThenShowsTheWarning)
{
    TempDir dir;
    dir.write("script.txt", "await\nanswer\nawait\nanswer\nawait\nanswer\nwait 500\n");
    ProgramRun first = runHostOnDefaultContent({"--headless", "--size", "480x800", "--root", dir / "root", "--events",
                                                dir / "script.txt", "--screenshot", dir / "out.png"},
                                               dir);
    EXPECT_EQ(first.status, programQuit) << first.err;
    const size_t language = first.out.find("Message box: Language: ");
    const size_t licence = first.out.find("Message box: License agreement: ");
    const size_t warning = first.out.find("Message box: WARNING: Attention!");
    EXPECT_NE(language, std::string::npos) << first.out;
    EXPECT_LT(language, licence) << first.out;
    EXPECT_LT(licence, warning) << first.out;
    EXPECT_NE(warning, std::string::npos) << first.out;
    EXPECT_EQ(storedNumber(dir, "ShowLicense"), 0);
    EXPECT_EQ(storedNumber(dir, "SystemLanguage"), 1033);
    EXPECT_EQ(storedNumber(dir, "ShowSafetyWarning"), 1);
    // The start went on to the map, whose first start asks for the online services.
    EXPECT_LT(warning, first.out.find(firstStartQuestions[0])) << first.out;

    // The warning alone comes again.
    ProgramRun second = runHostOnDefaultContent({"--headless", "--root", dir / "root", "--run-for", "1"}, dir);
    EXPECT_EQ(second.status, programQuit) << second.err;
    EXPECT_EQ(second.out.find("Message box: Language: "), std::string::npos) << second.out;
    EXPECT_NE(second.out.find("Message box: WARNING: "), std::string::npos) << second.out;

    TempDir unanswered;
    ProgramRun quit = runHostOnDefaultContent({"--headless", "--root", unanswered / "root", "--run-for", "1"}, unanswered);
    EXPECT_EQ(quit.status, programQuit) << quit.err;
    EXPECT_NE(quit.out.find("Message box: Language: "), std::string::npos) << quit.out;
    EXPECT_NE(quit.out.find(quitQuestion), std::string::npos) << quit.out;
    EXPECT_EQ(storedNumber(unanswered, "ShowLicense"), 1);
}

TEST(EndToEndTest, ScriptedTurnAndBackgroundKeepTheProgramTakingTouches)
{
    TempDir dir;
    answerFirstStartQuestions(dir);
    // After the turn the screen is 800x480: x 600 exists only turned.
    dir.write("script.txt", "turn\nwait 500\nbackground\nwait 200\nforeground\nwait 200\ntap 770 250\nwait 300\n");
    ProgramRun run = runHost({"--headless", "--size", "480x800", "--root", dir / "root", "--events", dir / "script.txt",
                              "--screenshot", dir / "out.png"},
                             dir);
    EXPECT_EQ(run.status, programQuit) << run.err;
    Frame shot = readPngOrFail(dir / "out.png");
    ASSERT_EQ(shot.width, 800);
    ASSERT_EQ(shot.height, 480);
    // The landscape zoom-in button took the tap.
    EXPECT_EQ(storedNumber(dir, "MapZoom"), firstLevel - 1);
    EXPECT_EQ(shot.pixel(10, 70), background);
}

TEST(EndToEndTest, WithoutRunForTheHostQuitsWhenTheScriptEnds)
{
    TempDir dir;
    answerFirstStartQuestions(dir);
    dir.write("script.txt", "wait 300\n" + zoomOutTap() + "wait 300\n");
    // runHost fails the test when the program does not end on its own.
    ProgramRun run = runHost({"--headless", "--size", "480x800", "--root", dir / "root", "--events", dir / "script.txt",
                              "--screenshot", dir / "out.png"},
                             dir);
    EXPECT_EQ(run.status, programQuit) << run.err;
    EXPECT_EQ(storedNumber(dir, "MapZoom"), firstLevel + 1);
}

TEST(EndToEndTest, RunForCutsALongScriptShort)
{
    TempDir dir;
    answerFirstStartQuestions(dir);
    // The tap after the long wait is never sent.
    dir.write("script.txt", "wait 600000\n" + zoomOutTap());
    ProgramRun run = runHost({"--headless", "--size", "480x800", "--root", dir / "root", "--run-for", "1", "--events",
                              dir / "script.txt", "--screenshot", dir / "out.png"},
                             dir);
    EXPECT_EQ(run.status, programQuit) << run.err;
    EXPECT_EQ(storedNumber(dir, "MapZoom"), firstLevel);
}

const std::string dataFolder = "Applications/Data/6d1f3a52-0c47-4b8e-9a2d-5e7b1c9f4a30/Data/IsolatedStore";
const std::string settingsFile = dataFolder + "/Software/Brask/Kestrun Navigator/settings.001.ini";

TEST(EndToEndTest, FreshRootStartsWithTheBuiltInSkinAndKeepsTheSettings)
{
    TempDir dir;
    ProgramRun run = runHost({"--headless", "--root", dir / "root", "--run-for", "2", "--screenshot", dir / "out.png"}, dir);
    EXPECT_EQ(run.status, programQuit) << run.err;
    EXPECT_EQ(otherMessages(run.out), 0u) << run.out;
    EXPECT_EQ(readPngOrFail(dir / "out.png").pixel(0, 70), background);

    std::string installed =
        readWholeFile(dir / "root/Applications/Install/6d1f3a52-0c47-4b8e-9a2d-5e7b1c9f4a30/Install/Kestrun.qs2");
    EXPECT_EQ(installed, readWholeFile(KESTRUN_BUILT_IN_SKIN));
    std::string settings = readWholeFile(dir / ("root/" + settingsFile));
    EXPECT_NE(settings.find("Skin = \\Applications\\Install\\6d1f3a52-0c47-4b8e-9a2d-5e7b1c9f4a30\\Install\\Kestrun.qs2"),
              std::string::npos)
        << settings.substr(0, 300);

    // The second start on the same root finds its settings and starts the same way.
    ProgramRun again = runHost({"--headless", "--root", dir / "root", "--run-for", "1"}, dir);
    EXPECT_EQ(again.status, programQuit) << again.err;
    EXPECT_EQ(again.out.find("installed the default content"), std::string::npos);
    EXPECT_EQ(otherMessages(again.out), 0u) << again.out;
}

// Runs once so the root has its settings, then replaces one line of the settings file.
void seedSetting(const TempDir& dir, const std::string& from, const std::string& to)
{
    answerFirstStartQuestions(dir);
    std::string path = dir / ("root/" + settingsFile);
    std::string settings = readWholeFile(path);
    size_t at = settings.find(from);
    ASSERT_NE(at, std::string::npos) << settings.substr(0, 300);
    settings.replace(at, from.size(), to);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << settings;
}

TEST(EndToEndTest, StorageThatCannotBeWrittenStillStartsAndQuits)
{
    TempDir dir;
    ProgramRun first = runHost({"--headless", "--root", dir / "root", "--run-for", "0.5"}, dir);
    ASSERT_EQ(first.status, programQuit) << first.err;
    // A settings-less start where every settings write fails, also as root: a folder
    // stands where the temporary file must go.
    std::filesystem::remove(dir / ("root/" + settingsFile));
    std::filesystem::remove(dir / ("root/" + settingsFile.substr(0, settingsFile.size() - 4) + ".bck"));
    std::filesystem::create_directories(dir / ("root/" + settingsFile + ".tmp/x"));

    // Without settings the start is a first start: the script takes the default answers of
    // the language choice, the licence and the safety warning.
    dir.write("script.txt", "await\nanswer\nawait\nanswer\nawait\nanswer\nwait 500\n");
    ProgramRun run = runHost(
        {"--headless", "--root", dir / "root", "--events", dir / "script.txt", "--screenshot", dir / "out.png"}, dir);
    EXPECT_EQ(run.status, programQuit) << run.err;
    // The main window ran (its quit question came) and the failure was told once.
    EXPECT_EQ(occurrences(run.out, quitQuestion), 1u) << run.out;
    EXPECT_EQ(occurrences(run.out, "Couldn't open file"), 1u) << run.out;
    EXPECT_EQ(otherMessages(run.out), 4u) << run.out;
    EXPECT_EQ(readPngOrFail(dir / "out.png").pixel(0, 70), background);
    EXPECT_FALSE(std::filesystem::exists(dir / ("root/" + settingsFile)));
}

TEST(EndToEndTest, BackKeyAnsweredNoKeepsTheProgramRunning)
{
    TempDir dir;
    answerFirstStartQuestions(dir);
    // The back key on the question answers No. The program then still takes the tap on its
    // main window (zoom out: the town below changes); a last back key asks again and the
    // script answers Yes. Each step waits for the screen or the box, not for a time (the
    // host's own quit would meet the zoom's animation, whose frames it cannot tell from a
    // page that its back key closed).
    dir.write("script.txt", "back\nawait\nback\n" + zoomOutTap() + "change 0 450 420 250\nback\nawait\nanswer\n");
    ProgramRun run = runHost({"--headless", "--size", "480x800", "--root", dir / "root", "--events",
                              dir / "script.txt", "--screenshot", dir / "out.png"},
                             dir);
    EXPECT_EQ(run.status, programQuit) << run.err;
    EXPECT_EQ(occurrences(run.out, quitQuestion), 2u) << run.out;
    EXPECT_EQ(run.err.find("no message box"), std::string::npos) << run.err;
    EXPECT_EQ(storedNumber(dir, "MapZoom"), firstLevel + 1);
}

TEST(EndToEndTest, BackKeyAnsweredYesEndsTheProgramAndRecordsTheSafeExit)
{
    TempDir dir;
    seedSetting(dir, "SafeExit = 1", "SafeExit = 0");
    // answer taps the box's Yes. The program ends itself long before the script would; had
    // it not, the host's quit would ask a second time.
    dir.write("script.txt", "back\nawait\nanswer\nwait 20000\n");
    ProgramRun run = runHost({"--headless", "--root", dir / "root", "--events", dir / "script.txt"}, dir);
    EXPECT_EQ(run.status, programQuit) << run.err;
    EXPECT_EQ(occurrences(run.out, quitQuestion), 1u) << run.out;
    std::string settings = readWholeFile(dir / ("root/" + settingsFile));
    EXPECT_NE(settings.find("SafeExit = 1"), std::string::npos) << settings.substr(0, 300);
    EXPECT_NE(settings.find("QuitPromptDontAsk = 0"), std::string::npos) << settings.substr(0, 300);
}

TEST(EndToEndTest, WithDontAskTheBackKeyQuitsWithoutAQuestion)
{
    TempDir dir;
    seedSetting(dir, "QuitPromptDontAsk = 0", "QuitPromptDontAsk = 1");
    dir.write("script.txt", "back\nwait 20000\n");
    ProgramRun run = runHost({"--headless", "--root", dir / "root", "--events", dir / "script.txt"}, dir);
    EXPECT_EQ(run.status, programQuit) << run.err;
    EXPECT_EQ(run.out.find("Are you sure"), std::string::npos) << run.out;
    std::string settings = readWholeFile(dir / ("root/" + settingsFile));
    EXPECT_NE(settings.find("QuitPromptDontAsk = 1"), std::string::npos) << settings.substr(0, 300);
}

// A route that an automation script starts makes the services connection ask, from its own
// thread, whether the online services may use the Internet. The host quits while the
// question is open: its back key refuses the question, the next one asks to exit, and the
// program ends itself with its settings saved and the refusal not stored.
TEST(EndToEndTest, QuitWhileTheInternetQuestionIsOpenEndsTheProgram)
{
    TempDir dir;
    seedSetting(dir, "SafeExit = 1", "SafeExit = 0");
    dir.write("root/" + dataFolder + "/KestrunContent/Instructions/route.txt",
              "routeStart 48.1000, 11.5000\nrouteGoTo 48.1120, 11.5200\n");
    // The script ends, and the host quits, once the question is shown.
    dir.write("script.txt", "await\n");
    ProgramRun run = runHost({"--headless", "--root", dir / "root", "--events", dir / "script.txt"}, dir);
    EXPECT_EQ(run.status, programQuit) << run.err;
    EXPECT_EQ(run.err.find("no message box"), std::string::npos) << run.err;
    const std::string internetQuestion =
        "Message box: Kestrun Navigator: To use online services, Internet connection needed, continue?";
    EXPECT_EQ(occurrences(run.out, internetQuestion), 1u) << run.out;
    EXPECT_EQ(occurrences(run.out, quitQuestion), 1u) << run.out;
    EXPECT_LT(run.out.find(internetQuestion), run.out.find(quitQuestion)) << run.out;
    std::string settings = readWholeFile(dir / ("root/" + settingsFile));
    EXPECT_NE(settings.find("SafeExit = 1"), std::string::npos) << settings.substr(0, 300);
    EXPECT_NE(settings.find("\nCanUseInternetForServices = 1"), std::string::npos) << settings.substr(0, 300);
}

TEST(EndToEndTest, WithoutTheBuiltInSkinTheStartEndsWithTheReinstallMessage)
{
    TempDir dir;
    dir.write("content/" + dataFolder + "/readme.txt", "no skin here");
    ProgramRun run = runHost({"--headless", "--root", dir / "root", "--run-for", "5", "--content", dir / "content"}, dir);
    EXPECT_EQ(run.status, programQuit) << run.err;
    // No skin to draw a box with: the message goes to the host's box, captioned with the
    // application's name.
    EXPECT_NE(run.out.find("Message box: Kestrun Navigator: Failed to open Skin Kestrun.qs2 due to errors. Please, "
                           "reinstall the application."),
              std::string::npos)
        << run.out;
}

TEST(EndToEndTest, TheDefaultRootFollowsXdgDataHome)
{
    TempDir dir;
    ProgramRun run = runHost({"--headless", "--run-for", "0.2"}, dir, {"XDG_DATA_HOME=" + dir / "data"});
    EXPECT_EQ(run.status, programQuit) << run.err;
    struct stat info;
    EXPECT_EQ(::stat((dir / "data/kestrun/device").c_str(), &info), 0);
}

TEST(EndToEndTest, StartFailuresAreReported)
{
    TempDir dir;
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{"--frobnicate"}, 2, "unknown option"},
        {{"--headless", "--root", dir / "r", "--library", dir / "missing.so"}, 1, "cannot load"},
        {{"--headless", "--root", dir / "r", "--gps", dir / "missing.nmea"}, 1, "cannot open"},
        {{"--headless", "--root", dir / "r", "--content", dir / "nowhere"}, 1, "does not exist"},
        {{"--headless", "--root", dir / "r", "--events", dir / "missing.txt"}, 1, "cannot read the event script"},
        {{"--headless", "--root", dir / "r", "--events", dir / "bad.txt"}, 2, "bad.txt: line 2: unknown command 'jump'"},
        {{"--root", dir / "r", "--events", dir / "bad.txt"}, 2, "--events needs --headless"},
    };
    dir.write("bad.txt", "wait 1\njump\n");
    for (const Case& c : cases) {
        ProgramRun run = runHost(c.arguments, dir);
        EXPECT_EQ(run.status, c.status) << c.arguments[0];
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    ProgramRun help = runHost({"--help"}, dir);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--screenshot"), std::string::npos);
    EXPECT_NE(help.out.find("tap X Y"), std::string::npos);
}

// A virtual X display for the window tests. The server picks a free display number itself
// and writes it to a pipe once it accepts connections, so tests running at once never share
// a display and nobody waits on a guess.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        // Without -noreset the server starts over whenever its last client leaves, and a
        // client connecting meanwhile (the program, xdotool, import) is refused.
        std::vector<std::string> argv{"Xvfb",      "-displayfd", "3",        "-screen", "0", "1024x1024x24",
                                      "-nolisten", "tcp",        "-noreset"};
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        pid_t pid = 0;
        int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            ::close(fds[0]);
            return;
        }
        // The number arrives as a line; an early end of the pipe means the server failed.
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd waiting{fds[0], POLLIN, 0};
            if (::poll(&waiting, 1, 1000) <= 0)
                continue;
            char c = 0;
            if (::read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        ::close(fds[0]);
        int status = 0;
        if (!number.empty() && waitpid(pid, &status, WNOHANG) == 0) {
            m_pid = pid;
            m_display = ":" + number;
        } else {
            kill(pid, SIGTERM);
            waitpid(pid, &status, 0);
        }
    }
    ~VirtualDisplay()
    {
        if (m_pid) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }

    const std::string& display() const { return m_display; }

private:
    pid_t m_pid = 0;
    std::string m_display;
};

// Drives the program's window from a thread of the test with xdotool and reads it back with
// ImageMagick's import. Every outside command has its own time-out and every wait a deadline
// within the run's bound; the waits stop once the program has ended (ended is set by the
// test after the run).
class WindowDriver {
public:
    WindowDriver(const VirtualDisplay& x, const TempDir& dir, const std::atomic<pid_t>& program,
                 const std::atomic<bool>& ended)
        : m_display("DISPLAY=" + x.display() + " ")
        , m_capturePath(dir / "window.png")
        , m_program(program)
        , m_ended(ended)
        , m_deadline(std::chrono::steady_clock::now() + runLimit - 10s)
    {
    }

    static bool toolsPresent()
    {
        return std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1") == 0;
    }

    bool running() const { return !m_ended.load() && std::chrono::steady_clock::now() < m_deadline; }

    // Waits for the program's window; false when it never showed.
    bool findWindow()
    {
        while (m_window.empty() && running()) {
            if (FILE* search = ::popen((m_display + "timeout 5 xdotool search --name '^Kestrun$' 2>/dev/null").c_str(),
                                       "r")) {
                char line[64] = {};
                if (std::fgets(line, sizeof line, search) && std::strtoul(line, nullptr, 10))
                    m_window = std::to_string(std::strtoul(line, nullptr, 10));
                ::pclose(search);
            }
            if (m_window.empty())
                std::this_thread::sleep_for(100ms);
        }
        return !m_window.empty();
    }

    // Runs xdotool with the arguments, WINDOW standing for the window's id.
    bool xdotool(std::string arguments)
    {
        for (size_t at = arguments.find("WINDOW"); at != std::string::npos; at = arguments.find("WINDOW", at))
            arguments.replace(at, 6, m_window);
        return std::system((m_display + "timeout 10 xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
    }

    // Waits until two reads of the window a moment apart show the same middle of the map
    // (with mapShown, the map's ground at its left edge too: the map screen is up): the
    // screen has settled. False when it never did.
    bool waitSettled(Frame& settled, bool mapShown = false)
    {
        Frame previous;
        while (running()) {
            Frame frame;
            if (capture(frame) && !previous.isEmpty() && sameMap(previous, frame) &&
                (!mapShown || showsTheMapGround(frame))) {
                settled = frame;
                return true;
            }
            previous = frame;
            std::this_thread::sleep_for(300ms);
        }
        return false;
    }

    // Waits up to within for the map to differ from from.
    bool waitChange(const Frame& from, std::chrono::milliseconds within)
    {
        const auto until = std::chrono::steady_clock::now() + within;
        while (running() && std::chrono::steady_clock::now() < until) {
            Frame frame;
            if (capture(frame) && !sameMap(from, frame))
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // Does the action once the map screen has settled, and again while the map still shows
    // that settled frame, until it changes; then waits for the map to settle again (the
    // view's animation to end). False when it never changed. Every try is measured against
    // the first settled frame: on a loaded machine the frame an action brings can come after
    // the next try was given, and measured against the frame that late answer left, the
    // tries would walk the map on (a level each) to where the action shows nothing.
    bool actUntilTheMapChanges(const std::string& xdotoolArguments)
    {
        Frame before;
        if (!waitSettled(before, true))
            return false;
        while (running()) {
            ++m_actions;
            if (!xdotool(xdotoolArguments)) {
                ++m_failedActions;
                continue;
            }
            if (waitChange(before, actionAnswerTime)) {
                Frame after;
                return waitSettled(after);
            }
            ++m_unansweredActions;
        }
        return false;
    }

    // What actUntilTheMapChanges and the waits saw, for the trace of a run that failed.
    std::string actionsTried() const
    {
        return " (" + std::to_string(m_actions) + " tries, " + std::to_string(m_failedActions) +
               " of them failed or timed out, " + std::to_string(m_unansweredActions) + " changed nothing within " +
               std::to_string(actionAnswerTime.count()) + " s; " + std::to_string(m_captures) + " window grabs, " +
               std::to_string(m_failedCaptures) + " of them failed)";
    }

    // Ends the program as its close button would (SIGTERM is SDL's quit).
    void endProgram()
    {
        if (const pid_t pid = m_program.load())
            ::kill(pid, SIGTERM);
    }

private:
    bool capture(Frame& frame)
    {
        std::string error;
        std::remove(m_capturePath.c_str());
        ++m_captures;
        const bool read = std::system((m_display + "timeout 10 import -window " + m_window + " '" + m_capturePath +
                                       "' >/dev/null 2>&1")
                                          .c_str()) == 0 &&
                          host::readPng(m_capturePath, frame, error);
        m_failedCaptures += read ? 0 : 1;
        return read;
    }
    // The map screen's ground where a fresh root's map shows nothing else.
    static bool showsTheMapGround(const Frame& frame)
    {
        return frame.width > 10 && frame.height > 70 && frame.pixel(10, 70) == background;
    }
    // The middle of the map, clear of the clock, the buttons along the edges (which a touch
    // brings back) and the gauges.
    static bool sameMap(const Frame& a, const Frame& b)
    {
        if (a.width != b.width || a.height != b.height || a.width < 380 || a.height < 600)
            return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
        for (int y = 200; y < 600; ++y)
            for (int x = 100; x < 380; ++x)
                if (a.pixel(x, y) != b.pixel(x, y))
                    return false;
        return true;
    }

    std::string m_display;
    std::string m_capturePath;
    std::string m_window;
    const std::atomic<pid_t>& m_program;
    const std::atomic<bool>& m_ended;
    std::chrono::steady_clock::time_point m_deadline;
    int m_actions = 0;
    int m_failedActions = 0;
    int m_unansweredActions = 0;
    int m_captures = 0;
    int m_failedCaptures = 0;
};

// Runs the program in the window of x with the driver's thread beside it; the program's own
// close after the run's bound is only the fuse.
template <typename Drive>
ProgramRun runDriven(const VirtualDisplay& x, const TempDir& dir, std::vector<std::string> arguments, Drive drive)
{
    std::atomic<pid_t> program{0};
    std::atomic<bool> ended{false};
    std::thread driver([&] {
        WindowDriver window(x, dir, program, ended);
        drive(window);
        window.endProgram();
    });
    const std::string fuse = std::to_string(std::max<long>(runLimit.count() - 5, 5));
    arguments.insert(arguments.end(), {"--close-after", fuse});
    ProgramRun run = runHost(arguments, dir, {"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=x11"},
                             &program);
    ended.store(true);
    driver.join();
    return run;
}

TEST(EndToEndTest, WindowShowsTheFrameAndQuitsWhenClosed)
{
    VirtualDisplay x;
    if (x.display().empty())
        GTEST_SKIP() << "Xvfb is not available";
    TempDir dir;
    seedSetting(dir, "SafeExit = 1", "SafeExit = 0");
    // --close-after pushes the window's close event through SDL; --screenshot then reads
    // the window back, --dump-frame writes the frame the program presented.
    ProgramRun run = runHost({"--size", "480x800", "--root", dir / "root", "--close-after", "3", "--screenshot",
                       dir / "shown.png", "--dump-frame", dir / "presented.raw"},
                      dir, {"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=x11"});
    EXPECT_EQ(run.status, programQuit) << run.err;
    Frame shown = readPngOrFail(dir / "shown.png");
    Frame presented = readRawOrFail(dir / "presented.raw");
    EXPECT_EQ(shown.width, 480);
    EXPECT_EQ(shown.height, 800);
    EXPECT_EQ(shown.pixels, presented.pixels);
    EXPECT_EQ(shown.pixel(10, 70), background);
    // The close went through the program's quit: asked, answered, state saved.
    EXPECT_EQ(occurrences(run.out, quitQuestion), 1u) << run.out;
    std::string settings = readWholeFile(dir / ("root/" + settingsFile));
    EXPECT_NE(settings.find("SafeExit = 1"), std::string::npos) << settings.substr(0, 300);
}

TEST(EndToEndTest, MouseInTheWindowIsTheFinger)
{
    VirtualDisplay x;
    if (x.display().empty())
        GTEST_SKIP() << "Xvfb is not available";
    if (!WindowDriver::toolsPresent())
        GTEST_SKIP() << "xdotool or ImageMagick's import is not available";
    TempDir dir;
    answerFirstStartQuestions(dir);
    // Clicks on the zoom-out button once the map has settled zoom out (one that comes before
    // the map screen is ready changes nothing, so the clicks are repeated until the map
    // changes; the first of two brings hidden buttons back).
    std::string trace;
    ProgramRun run = runDriven(x, dir, {"--size", "480x800", "--root", dir / "root", "--screenshot", dir / "shown.png"},
                               [&](WindowDriver& window) {
                                   trace = !window.findWindow() ? "no window"
                                           : !window.actUntilTheMapChanges(
                                             "mousemove --window WINDOW " + std::to_string(zoomOutX) + " " +
                                             std::to_string(zoomOutY) + " click 1 sleep 0.5 click 1")
                                               ? "the clicks changed nothing" + window.actionsTried()
                                               : "";
                               });
    EXPECT_EQ(run.status, programQuit) << run.err;
    ASSERT_EQ(trace, "");
    Frame shown = readPngOrFail(dir / "shown.png");
    EXPECT_GT(storedNumber(dir, "MapZoom"), firstLevel);
    EXPECT_EQ(shown.pixel(10, 70), background);
}

TEST(EndToEndTest, CtrlDragInTheWindowIsATwoFingerPinch)
{
    VirtualDisplay x;
    if (x.display().empty())
        GTEST_SKIP() << "Xvfb is not available";
    if (!WindowDriver::toolsPresent())
        GTEST_SKIP() << "xdotool or ImageMagick's import is not available";
    TempDir dir;
    answerFirstStartQuestions(dir);
    // With Ctrl held, a drag from near the centre outwards spreads the mirrored second
    // finger away from the first: the map zooms in by at least one level. The key goes down
    // a moment before the button, so that the window has it when the drag starts.
    std::string trace;
    ProgramRun run = runDriven(x, dir, {"--size", "480x800", "--root", dir / "root"}, [&](WindowDriver& window) {
        trace = !window.findWindow() ? "no window"
                : !window.actUntilTheMapChanges(
                      "windowfocus --sync WINDOW mousemove --window WINDOW 200 400 keydown ctrl sleep 0.2 "
                      "mousedown 1 mousemove --window WINDOW 170 400 mousemove --window WINDOW 130 400 "
                      "mousemove --window WINDOW 100 400 mouseup 1 keyup ctrl")
                    ? "the drags changed nothing" + window.actionsTried()
                    : "";
    });
    EXPECT_EQ(run.status, programQuit) << run.err;
    ASSERT_EQ(trace, "");
    // The stored level is below the first view's: a plain drag would have kept it.
    EXPECT_LT(storedNumber(dir, "MapZoom"), firstLevel);
}

TEST(EndToEndTest, WindowWithoutDisplaySaysSo)
{
    TempDir dir;
    ProgramRun run = runHost({"--root", dir / "root"}, dir, {"DISPLAY=:9999", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("--headless"), std::string::npos) << run.err;
}

bool onPathTool(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// crudini's answer for a key of the run's settings file; empty when it has none.
std::string crudiniGet(const TempDir& dir, const std::string& key)
{
    const std::string command = "crudini --get '" + (dir / ("root/" + settingsFile)) + "' '' " + key + " 2>/dev/null";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[128];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

bool crudiniSet(const TempDir& dir, const std::string& key, const std::string& value)
{
    return std::system(("crudini --set '" + (dir / ("root/" + settingsFile)) + "' '' " + key + " " + value).c_str()) ==
           0;
}

// A drive east along a street of the sample town at a steady speed, a fix a second, as GPX.
// The speed is a little above the one asked for, so that NMEA's knots with two decimals do
// not round it below.
void writeTownDrive(const std::string& path, double kmh)
{
    const double v = (kmh + 0.05) / 3.6, latitude = 48.1030, longitude = 11.5005, earth = 6371000.0;
    const double step = v / (earth * std::cos(latitude * M_PI / 180.0)) * 180.0 / M_PI;
    std::ofstream out(path);
    out << "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\" creator=\"test\" "
           "xmlns=\"http://www.topografix.com/GPX/1/0\"><trk><trkseg>\n";
    const int points = int(1400.0 / v);
    for (int i = 0; i < points; ++i) {
        char line[400];
        std::snprintf(line, sizeof line,
            "<trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>500</ele><time>2024-05-01T10:%02d:%02dZ</time>"
            "<course>90</course><speed>%.3f</speed><fix>3d</fix><sat>8</sat></trkpt>\n",
            latitude, longitude + i * step, i / 60, i % 60, v);
        out << line;
    }
    out << "</trkseg></trk></gpx>\n";
}

// The POI results near the current position, five windows deep, while the GPS replays fast:
// the distances change with every fix, so the page's frames never stop. The host's quit still
// closes every window and answers the exit question, and the program ends itself.
TEST(EndToEndTest, QuitFromPoiResultsNearAMovingPositionEndsTheProgram)
{
    if (!onPathTool("crudini"))
        GTEST_SKIP() << "crudini is needed";
    TempDir dir;
    answerFirstStartQuestions(dir);
    ASSERT_TRUE(crudiniSet(dir, "CanUseInternetForServices", "0"));
    ASSERT_TRUE(crudiniSet(dir, "GpsSource", "2"));
    writeTownDrive(dir / "drive.gpx", 30);
    // The main menu, "Find", "Nearest Places", "Current location" once a position has come
    // (its cell turns white), "All types"; each step waits for the title bar to change.
    dir.write("script.txt", "tap 27 771\nchange 0 0 480 44\ntap 85 170\nchange 0 0 480 44\ntap 240 140\n"
                            "change 0 0 480 44\ncolour 20 200 10 10 FFFFFF\ntap 85 170\nchange 0 0 480 44\n"
                            "tap 260 76\nchange 0 0 480 44\n");
    ProgramRun run = runHost({"--headless", "--size", "480x800", "--root", dir / "root", "--gps", dir / "drive.gpx",
                              "--gps-speed", "10", "--events", dir / "script.txt"},
                             dir);
    EXPECT_EQ(run.status, programQuit) << run.err;
    EXPECT_EQ(occurrences(run.out, quitQuestion), 1u) << run.out;
}

// The bounds of the position cursor's fill (the built-in skin's dark blue) in the frame.
bool cursorBounds(const Frame& frame, int& minX, int& minY, int& maxX, int& maxY)
{
    constexpr uint32_t cursorFill = 0x000B2F5C;
    minX = minY = INT32_MAX;
    maxX = maxY = INT32_MIN;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            if ((frame.pixel(x, y) & 0x00FFFFFF) != cursorFill)
                continue;
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    }
    return minX <= maxX;
}

TEST(EndToEndTest, TheMapFollowsAReplayedDriveAndZoomsWithItsSpeed)
{
    if (!onPathTool("gpsbabel") || !onPathTool("crudini"))
        GTEST_SKIP() << "gpsbabel or crudini is not installed";
    // AutoZoomMin 4 at 20 km/h and below, the middle level 8 at 70, AutoZoomMax 12 at 120.
    const struct {
        double kmh;
        int level;
    } drives[] = {{20, 4}, {70, 8}, {120, 12}};
    for (const auto& drive : drives) {
        TempDir dir;
        ProgramRun first = runHost({"--headless", "--root", dir / "root", "--run-for", "0.5"}, dir);
        ASSERT_EQ(first.status, programQuit) << first.err;
        // The host's location service as the GPS, a top-down view turned by the course.
        ASSERT_TRUE(crudiniSet(dir, "GpsSource", "2"));
        ASSERT_TRUE(crudiniSet(dir, "MapView", "0"));
        ASSERT_TRUE(crudiniSet(dir, "MapOrientation", "1"));
        writeTownDrive(dir / "drive.gpx", drive.kmh);
        ASSERT_EQ(std::system(("gpsbabel -i gpx -f '" + (dir / "drive.gpx") + "' -o nmea -F '" + (dir / "drive.nmea") +
                               "' 2>/dev/null").c_str()),
                  0);
        // The whole track plays in about two seconds, well before the run ends.
        const int points = int(1400.0 / (drive.kmh / 3.6));
        const std::string speed = std::to_string(std::max(1, points / 2));
        ProgramRun run = runHost({"--headless", "--root", dir / "root", "--gps", dir / "drive.nmea", "--gps-speed",
                                  speed, "--run-for", "6", "--screenshot", dir / "out.png", "--latency-log",
                                  dir / "latency.txt"},
                                 dir);
        ASSERT_EQ(run.status, programQuit) << run.err;
        EXPECT_NE((run.err + run.out).find("the GPS track has ended"), std::string::npos);
        // Each replayed position that a frame followed is logged with its milliseconds.
        std::ifstream latency(dir / "latency.txt");
        std::string kind;
        std::string header;
        std::getline(latency, header);
        int positions = 0;
        for (double ms = 0; latency >> kind >> ms;) {
            EXPECT_EQ(kind, "position");
            EXPECT_GE(ms, 0.0);
            ++positions;
        }
        EXPECT_GT(positions, 0) << drive.kmh << " km/h";
        EXPECT_EQ(crudiniGet(dir, "MapZoom"), std::to_string(drive.level)) << drive.kmh << " km/h";
        // The cursor is drawn on the centre pixel, which a map turned by the course keeps
        // three quarters of the way down (240, 600): pointing up it is symmetric about the
        // centre column and spans the centre row.
        Frame shot = readPngOrFail(dir / "out.png");
        int minX = 0, minY = 0, maxX = 0, maxY = 0;
        ASSERT_TRUE(cursorBounds(shot, minX, minY, maxX, maxY)) << drive.kmh << " km/h";
        EXPECT_NEAR((minX + maxX) / 2.0, 240.0, 2.0) << drive.kmh << " km/h";
        EXPECT_LE(minY, 600) << drive.kmh << " km/h";
        EXPECT_GE(maxY, 600) << drive.kmh << " km/h";
    }
}

// The bounds of the pixels of one colour inside a box of the frame.
bool colourBounds(const Frame& frame, uint32_t colour, int x0, int y0, int x1, int y1, int& minX, int& minY, int& maxX,
                  int& maxY)
{
    minX = minY = INT32_MAX;
    maxX = maxY = INT32_MIN;
    for (int y = std::max(y0, 0); y < std::min(y1, frame.height); ++y) {
        for (int x = std::max(x0, 0); x < std::min(x1, frame.width); ++x) {
            if ((frame.pixel(x, y) & 0x00FFFFFF) != colour)
                continue;
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    }
    return minX <= maxX;
}

TEST(EndToEndTest, AClickOnAPointOfInterestOpensItsBalloonOverTheSymbol)
{
    VirtualDisplay x;
    if (x.display().empty())
        GTEST_SKIP() << "Xvfb is not available";
    if (!onPathTool("xdotool") || !onPathTool("import") || !onPathTool("crudini"))
        GTEST_SKIP() << "xdotool, ImageMagick's import or crudini is not available";
    TempDir dir;
    // The online services' questions would come over the map some seconds into the window's
    // run, and a slow run would then wait for an icon they cover.
    answerFirstStartQuestions(dir);
    // A top-down, north-up view of the sample town (its centre in the middle of the screen)
    // at a level that shows its points of interest.
    ASSERT_TRUE(crudiniSet(dir, "MapView", "0"));
    ASSERT_TRUE(crudiniSet(dir, "MapOrientation", "0"));
    ASSERT_TRUE(crudiniSet(dir, "MapZoom", "8"));
    ProgramRun look = runHost({"--headless", "--root", dir / "root", "--run-for", "1", "--screenshot", dir / "before.png"},
                              dir);
    ASSERT_EQ(look.status, programQuit) << look.err;
    // The fuel station's icon: the built-in skin's blue of its picture, in the town's lower half.
    constexpr uint32_t fuelBlue = 0x001C64C8;
    const Frame before = readPngOrFail(dir / "before.png");
    int minX = 0, minY = 0, maxX = 0, maxY = 0;
    ASSERT_TRUE(colourBounds(before, fuelBlue, 0, 420, 400, 520, minX, minY, maxX, maxY));
    const int iconX = (minX + maxX) / 2, iconY = (minY + maxY) / 2;
    // The icon's picture is a disc about 20 pixels wide around the blue mark.
    int discMinX = 0, discMinY = 0, discMaxX = 0, discMaxY = 0;
    ASSERT_TRUE(colourBounds(before, 0x00FFFFFF, iconX - 12, iconY - 12, iconX + 12, iconY + 12, discMinX, discMinY,
                             discMaxX, discMaxY));

    // Reads the window back until the icon shows, clicks it, reads the window back until the
    // balloon shows over it, then ends the program as its close button would (SIGTERM is
    // SDL's quit). Every outside command has its own time-out and every loop a deadline, and
    // the loops stop once the program has ended, so nothing waits for a window that is gone.
    // The program's own close is only the fuse.
    std::atomic<pid_t> program{0};
    std::atomic<bool> ended{false};
    std::string clickerTrace;
    auto balloonTip = [&](const Frame& frame) {
        for (int y = discMinY - 1; y > discMinY - 30 && y >= 0; --y)
            if (frame.width > iconX && frame.height > y && (frame.pixel(iconX, y) & 0x00FFFFFF) == 0x00FFFFFF)
                return y;
        return -1;
    };
    // The balloon's white body over the icon, wider than its tail.
    auto balloonBody = [&](const Frame& frame, int& bodyMinX, int& bodyMinY, int& bodyMaxX, int& bodyMaxY) {
        return colourBounds(frame, 0x00FFFFFF, iconX - 60, discMinY - 60, iconX + 60, discMinY - 12, bodyMinX,
                            bodyMinY, bodyMaxX, bodyMaxY) &&
               bodyMaxX - bodyMinX > 40;
    };
    std::thread clicker([&] {
        const std::string display = "DISPLAY=" + x.display() + " ";
        const auto deadline = std::chrono::steady_clock::now() + runLimit - 10s;
        auto running = [&] { return !ended.load() && std::chrono::steady_clock::now() < deadline; };
        std::string window;
        while (window.empty() && running()) {
            if (FILE* search = ::popen((display + "timeout 5 xdotool search --name '^Kestrun$' 2>/dev/null").c_str(),
                                       "r")) {
                char line[64] = {};
                if (std::fgets(line, sizeof line, search) && std::strtoul(line, nullptr, 10))
                    window = std::to_string(std::strtoul(line, nullptr, 10));
                ::pclose(search);
            }
            if (window.empty())
                std::this_thread::sleep_for(100ms);
        }
        // One read of the window into the path; false when it could not be read.
        auto capture = [&](const std::string& path, Frame& frame) {
            std::string error;
            std::remove(path.c_str());
            return std::system((display + "timeout 10 import -window " + window + " '" + path +
                                "' >/dev/null 2>&1").c_str()) == 0 &&
                   host::readPng(path, frame, error);
        };
        Frame frame;
        bool iconShown = false;
        // What the wait saw, for the trace of a run that never saw the icon: a grab that
        // failed or timed out is tried again, and the last blue seen is told.
        int grabs = 0, failedGrabs = 0;
        std::string lastSeen = "nothing: none was read";
        while (!window.empty() && !iconShown && running()) {
            // The icon's blue where the headless frame had it.
            int a = 0, b = 0, c = 0, d = 0;
            ++grabs;
            if (!capture(dir / "waiting.png", frame)) {
                ++failedGrabs;
            } else if (colourBounds(frame, fuelBlue, 0, 420, 400, 520, a, b, c, d)) {
                iconShown = a == minX && b == minY && c == maxX && d == maxY;
                lastSeen = "blue over " + std::to_string(a) + "," + std::to_string(b) + " to " + std::to_string(c) +
                           "," + std::to_string(d);
            } else {
                lastSeen = "no blue";
            }
            if (!iconShown)
                std::this_thread::sleep_for(100ms);
        }
        bool balloonShown = false;
        if (iconShown) {
            std::system((display + "timeout 10 xdotool mousemove --window " + window + " " + std::to_string(iconX) +
                         " " + std::to_string(iconY) + " click 1 >/dev/null 2>&1")
                            .c_str());
            while (!balloonShown && running()) {
                int a = 0, b = 0, c = 0, d = 0;
                balloonShown = capture(dir / "balloon.png", frame) && balloonTip(frame) >= 0 &&
                               balloonBody(frame, a, b, c, d);
                if (!balloonShown)
                    std::this_thread::sleep_for(100ms);
            }
        }
        const std::string iconTrace = "the icon never showed at " + std::to_string(minX) + "," + std::to_string(minY) +
                                      " to " + std::to_string(maxX) + "," + std::to_string(maxY) + " (" +
                                      std::to_string(grabs) + " grabs, " + std::to_string(failedGrabs) +
                                      " failed; the last one read showed " + lastSeen + ")";
        clickerTrace = window.empty() ? "no window" : !iconShown ? iconTrace
                                                     : !balloonShown ? "no balloon after the click" : "";
        if (const pid_t pid = program.load())
            ::kill(pid, SIGTERM);
    });
    const std::string fuse = std::to_string(std::max<long>(runLimit.count() - 5, 5));
    ProgramRun run = runHost({"--size", "480x800", "--root", dir / "root", "--close-after", fuse}, dir,
                             {"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=x11"}, &program);
    ended.store(true);
    clicker.join();
    EXPECT_EQ(run.status, programQuit) << run.err;
    ASSERT_EQ(clickerTrace, "");
    const Frame shot = readPngOrFail(dir / "balloon.png");
    ASSERT_EQ(shot.width, 480);
    // A white body above the icon, its tail ending at the top of the icon's picture: the
    // lowest white pixel of the column over the icon, above the picture, lies within 2 px
    // of the picture's top.
    const int tip = balloonTip(shot);
    ASSERT_GE(tip, 0) << "no balloon over the icon at " << iconX << "," << iconY;
    EXPECT_NEAR(tip, discMinY, 2);
    int bodyMinX = 0, bodyMinY = 0, bodyMaxX = 0, bodyMaxY = 0;
    ASSERT_TRUE(colourBounds(shot, 0x00FFFFFF, iconX - 60, discMinY - 60, iconX + 60, discMinY - 12, bodyMinX, bodyMinY,
                             bodyMaxX, bodyMaxY));
    // The body is wider than the tail and lies over the icon.
    EXPECT_GT(bodyMaxX - bodyMinX, 40);
    EXPECT_LE(bodyMinX, iconX);
    EXPECT_GE(bodyMaxX, iconX);
}

}

TEST(EndToEndTest, ScriptedKeysRunTheirBoundActions)
{
    TempDir dir;
    answerFirstStartQuestions(dir);
    // Down zooms out on its key going down (twice, apart); a key bound to nothing changes
    // nothing; Up held (three quick downs) zooms in, at most once per repeat interval.
    dir.write("script.txt", "wait 1000\nkey 40\nwait 500\nkey 40\nwait 500\nkey 65\nkeydown 65\nkeyup 65\nwait 300\n");
    ProgramRun run = runHost({"--headless", "--size", "480x800", "--root", dir / "root", "--events", dir / "script.txt"},
                             dir);
    EXPECT_EQ(run.status, programQuit) << run.err;
    EXPECT_EQ(storedNumber(dir, "MapZoom"), firstLevel + 2);
    std::filesystem::remove_all(dir / "root");
    answerFirstStartQuestions(dir);
    dir.write("held.txt", "wait 1000\nkeydown 38\nkeydown 38\nkeydown 38\nkeyup 38\nwait 300\n");
    run = runHost({"--headless", "--size", "480x800", "--root", dir / "root", "--events", dir / "held.txt"}, dir);
    EXPECT_EQ(run.status, programQuit) << run.err;
    EXPECT_LT(storedNumber(dir, "MapZoom"), firstLevel);
    EXPECT_GE(storedNumber(dir, "MapZoom"), firstLevel - 3);
    // Codes outside 0-255 are no key.
    dir.write("bad.txt", "key 256\n");
    run = runHost({"--headless", "--root", dir / "root", "--events", dir / "bad.txt"}, dir);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("key needs a key code from 0 to 255"), std::string::npos) << run.err;
}

TEST(EndToEndTest, KeysInTheWindowReachTheMap)
{
    VirtualDisplay x;
    if (x.display().empty())
        GTEST_SKIP() << "Xvfb is not available";
    if (!WindowDriver::toolsPresent())
        GTEST_SKIP() << "xdotool or ImageMagick's import is not available";
    TempDir dir;
    answerFirstStartQuestions(dir);
    // A letter bound to nothing leaves the level alone; Up, once the map has settled, zooms in.
    std::string trace;
    ProgramRun run = runDriven(x, dir, {"--size", "480x800", "--root", dir / "root"}, [&](WindowDriver& window) {
        trace = !window.findWindow() ? "no window"
                : !window.actUntilTheMapChanges("windowfocus --sync WINDOW key q keydown Up keyup Up")
                    ? "the keys changed nothing" + window.actionsTried()
                    : "";
    });
    EXPECT_EQ(run.status, programQuit) << run.err;
    ASSERT_EQ(trace, "");
    EXPECT_LT(storedNumber(dir, "MapZoom"), firstLevel);
}

TEST(EndToEndTest, HandWrittenKeyBindingsLoadAsStored)
{
    if (!onPathTool("xxd") || !onPathTool("crudini"))
        GTEST_SKIP() << "xxd and crudini are needed";
    TempDir dir;
    answerFirstStartQuestions(dir);
    // One record: action 0 (Up, zoom in) on the stroke of the Down key going down. Down then
    // zooms in, and no action has the Down key any more.
    const std::string hex = "00000000" "00000000" "28000000" "01000000" "00000000";
    ASSERT_EQ(std::system(("echo " + hex + " | xxd -r -p > '" + (dir / "binds.bin") + "'").c_str()), 0);
    const std::string bytes = readWholeFile(dir / "binds.bin");
    ASSERT_EQ(bytes.size(), 20u);
    // The settings file keeps a byte as two letters, the low half first.
    std::string letters;
    for (unsigned char byte : bytes) {
        letters += char('A' + (byte & 0x0F));
        letters += char('A' + (byte >> 4));
    }
    ASSERT_TRUE(crudiniSet(dir, "KeyBinds", letters));
    dir.write("script.txt", "wait 1000\nkey 40\nwait 500\n");
    ProgramRun run = runHost({"--headless", "--size", "480x800", "--root", dir / "root", "--events", dir / "script.txt"},
                             dir);
    EXPECT_EQ(run.status, programQuit) << run.err;
    EXPECT_EQ(storedNumber(dir, "MapZoom"), firstLevel - 1);
    EXPECT_EQ(crudiniGet(dir, "KeyBinds"), letters);
}

// The jams button's menu opens the traffic-jams page; "Show jams on map" ticked there alone
// stores the display without the routing use. The page as it is left equals the reviewed
// picture (no clock on it; compare -metric AE 0).
TEST(EndToEndTest, TheTrafficJamsPageFromTheJamsButtonShowsJamsWithoutRouting)
{
    if (!onPathTool("crudini") || !onPathTool("compare"))
        GTEST_SKIP() << "crudini and ImageMagick's compare are needed";
    TempDir dir;
    answerFirstStartQuestions(dir);
    // No exit question, so the last frame is the page's; no connection question over it.
    ASSERT_TRUE(crudiniSet(dir, "QuitPromptDontAsk", "1"));
    ASSERT_TRUE(crudiniSet(dir, "CanUseInternetForServices", "0"));
    // The jams button, the menu's "Settings", then the check of "Show jams on map".
    dir.write("script.txt", "wait 1500\ntap 301 28\nwait 800\ntap 240 416\nwait 800\ntap 430 126\nwait 800\n");
    ProgramRun run = runHost({"--headless", "--size", "480x800", "--root", dir / "root", "--events", dir / "script.txt",
                              "--screenshot", dir / "page.png"},
                             dir);
    EXPECT_EQ(run.status, programQuit) << run.err;
    EXPECT_EQ(crudiniGet(dir, "ShowJams"), "1");
    EXPECT_EQ(crudiniGet(dir, "UseJams"), "0");
    const std::string golden = KESTRUN_SOURCE_DIR "/tests/fixtures/screens/traffic_jams_page.png";
    if (std::getenv("KESTRUN_UPDATE_GOLDEN"))
        std::filesystem::copy_file(dir / "page.png", golden, std::filesystem::copy_options::overwrite_existing);
    const std::string command = "compare -metric AE '" + (dir / "page.png") + "' '" + golden + "' null: 2>&1";
    std::string differing;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[128];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) != 0;)
            differing.append(buffer, n);
        pclose(pipe);
    }
    EXPECT_EQ(differing.substr(0, differing.find_first_of(" \n")), "0") << differing;
}

// The standard output of a shell command.
std::string commandOutputOf(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    return out;
}

// A square of 100 m sides walked at 5 m/s, a fix a second, back to the start, as GPX;
// counter-clockwise unless asked otherwise. The corners go to corners for Planimeter.
void writeSquareDrive(const std::string& path, bool clockwise, std::string& corners)
{
    const double lat0 = 48.1030, lon0 = 11.5005;
    const double dLat = 100.0 / 111229.0, dLon = 100.0 / (111229.0 * std::cos(lat0 * M_PI / 180.0));
    const double square[4][2] = {{lat0, lon0}, {lat0, lon0 + dLon}, {lat0 + dLat, lon0 + dLon}, {lat0 + dLat, lon0}};
    std::ofstream out(path);
    out << "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\" creator=\"test\" "
           "xmlns=\"http://www.topografix.com/GPX/1/0\"><trk><trkseg>\n";
    corners.clear();
    int second = 0;
    auto point = [&](double lat, double lon, double course) {
        char line[400];
        std::snprintf(line, sizeof line,
                      "<trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>500</ele><time>2024-05-01T10:%02d:%02dZ</time>"
                      "<course>%.0f</course><speed>5.000</speed><fix>3d</fix><sat>8</sat></trkpt>\n",
                      lat, lon, second / 60, second % 60, course);
        out << line;
        ++second;
    };
    for (int side = 0; side < 4; ++side) {
        const int from = clockwise ? (4 - side) % 4 : side;
        const int to = clockwise ? (7 - side) % 4 : (side + 1) % 4;
        corners += std::to_string(square[from][0]) + " " + std::to_string(square[from][1]) + "\n";
        const double course =
            std::fmod(std::atan2((square[to][1] - square[from][1]) * std::cos(lat0 * M_PI / 180.0),
                                 square[to][0] - square[from][0]) * 180.0 / M_PI + 360.0,
                      360.0);
        for (int step = 0; step < 20; ++step)
            point(square[from][0] + (square[to][0] - square[from][0]) * step / 20.0,
                  square[from][1] + (square[to][1] - square[from][1]) * step / 20.0, course);
    }
    point(square[0][0], square[0][1], 0);
    out << "</trkseg></trk></gpx>\n";
}

// The numbers of a stored text, in order.
std::vector<double> storedNumbers(const std::string& text)
{
    std::vector<double> numbers;
    std::istringstream in(text);
    for (double n = 0; in >> n;)
        numbers.push_back(n);
    return numbers;
}

TEST(EndToEndTest, ASquareReplayedThroughTheHostFillsTheTripCountersThatSurviveARestart)
{
    if (!onPathTool("crudini") || !onPathTool("Planimeter"))
        GTEST_SKIP() << "crudini or Planimeter (geographiclib-tools) is not installed";
    for (bool clockwise : {false, true}) {
        const char* way = clockwise ? "clockwise" : "counter-clockwise";
        TempDir dir;
        ProgramRun first = runHost({"--headless", "--root", dir / "root", "--run-for", "0.5"}, dir);
        ASSERT_EQ(first.status, programQuit) << first.err;
        ASSERT_TRUE(crudiniSet(dir, "GpsSource", "2"));
        std::string corners;
        writeSquareDrive(dir / "square.gpx", clockwise, corners);
        {
            std::ofstream out(dir / "corners.txt");
            out << corners;
        }
        // 81 fixes at 20 a second: the drive ends well before the run.
        ProgramRun run = runHost(
            {"--headless", "--root", dir / "root", "--gps", dir / "square.gpx", "--gps-speed", "20", "--run-for", "8"},
            dir);
        ASSERT_EQ(run.status, programQuit) << run.err;
        EXPECT_NE((run.err + run.out).find("the GPS track has ended"), std::string::npos) << way;
        const std::string planimeter = commandOutputOf("Planimeter < '" + (dir / "corners.txt") + "'");
        double count = 0, perimeter = 0, peer = 0;
        ASSERT_EQ(std::sscanf(planimeter.c_str(), "%lf %lf %lf", &count, &perimeter, &peer), 3) << planimeter;
        // "started area lastLon lastLat startLon startLat"; back at the start the line that
        // closes the track is empty, so the enclosed area is the stored one.
        const std::string areaText = crudiniGet(dir, "Area");
        const std::vector<double> area = storedNumbers(areaText);
        ASSERT_EQ(area.size(), 6u) << areaText;
        EXPECT_EQ(area[0], 1.0) << areaText;
        EXPECT_NEAR(std::fabs(area[1]), std::fabs(peer), std::fabs(peer) * 0.01) << way << ": " << areaText;
        // 80 seconds on the move over the 400 m of the square.
        const std::vector<double> distance = storedNumbers(crudiniGet(dir, "TripOdometer"));
        ASSERT_EQ(distance.size(), 1u);
        EXPECT_NEAR(distance[0], perimeter, perimeter * 0.02) << way;
        const std::vector<double> measured = storedNumbers(crudiniGet(dir, "TripTimeMeasured"));
        const std::vector<double> moving = storedNumbers(crudiniGet(dir, "TripTimeMoving"));
        ASSERT_EQ(measured.size(), 1u);
        ASSERT_EQ(moving.size(), 1u);
        EXPECT_NEAR(measured[0] * 86400, 80, 1.0) << way;
        EXPECT_NEAR(moving[0] * 86400, 80, 1.0) << way;
        // A start without the GPS reads the counters back and writes them unchanged.
        const std::string before = crudiniGet(dir, "Area") + "|" + crudiniGet(dir, "TripOdometer") + "|" +
                                   crudiniGet(dir, "TripTimeMeasured") + "|" + crudiniGet(dir, "Odometer");
        ASSERT_TRUE(crudiniSet(dir, "GpsSource", "0"));
        ProgramRun again = runHost({"--headless", "--root", dir / "root", "--run-for", "0.5"}, dir);
        ASSERT_EQ(again.status, programQuit) << again.err;
        EXPECT_EQ(crudiniGet(dir, "Area") + "|" + crudiniGet(dir, "TripOdometer") + "|" +
                      crudiniGet(dir, "TripTimeMeasured") + "|" + crudiniGet(dir, "Odometer"),
                  before)
            << way;
    }
}

TEST(EndToEndTest, TheDemoTrackMovesTheMapButChangesNoTripCounter)
{
    if (!onPathTool("crudini"))
        GTEST_SKIP() << "crudini is not installed";
    TempDir dir;
    ProgramRun first = runHost({"--headless", "--root", dir / "root", "--run-for", "0.5"}, dir);
    ASSERT_EQ(first.status, programQuit) << first.err;
    // Counters of an earlier drive, which the demo must leave as they are.
    const struct {
        const char* key;
        const char* value;
    } stored[] = {{"Odometer", "12345.6"},      {"TripOdometer", "250.0"},     {"TripOdometer2", "75.5"},
                  {"TripTimeMeasured", "0.01"}, {"TripTimeMoving", "0.005"},   {"TripTimeStopped", "0.005"},
                  {"MaxSpeed", "20.5"},         {"MaxElevation", "612"},       {"MinElevation", "480"}};
    for (const auto& s : stored)
        ASSERT_TRUE(crudiniSet(dir, s.key, s.value)) << s.key;
    std::string corners;
    writeSquareDrive(dir / ("root/" + dataFolder + "/square.gpx"), false, corners);
    std::string devicePath = "\\" + dataFolder + "\\square.gpx";
    std::replace(devicePath.begin(), devicePath.end(), '/', '\\');
    // "Demo track" as the source, played once at 1024 times its speed (80 s in under 0.1 s).
    ASSERT_TRUE(crudiniSet(dir, "GpsSource", "3"));
    ASSERT_TRUE(crudiniSet(dir, "GpsDemoTrack", "'" + devicePath + "'"));
    ASSERT_TRUE(crudiniSet(dir, "GpsDemoLoop", "0"));
    ASSERT_TRUE(crudiniSet(dir, "GpsDemoSpeed", "10"));
    const std::string mapX = crudiniGet(dir, "MapXc");
    ProgramRun run = runHost({"--headless", "--root", dir / "root", "--run-for", "3"}, dir);
    ASSERT_EQ(run.status, programQuit) << run.err;
    // The demo's fixes did reach the program: the map followed them and the area, which
    // takes simulated fixes, closed round the square.
    EXPECT_NE(crudiniGet(dir, "MapXc"), mapX);
    const std::vector<double> area = storedNumbers(crudiniGet(dir, "Area"));
    ASSERT_EQ(area.size(), 6u);
    EXPECT_GT(std::fabs(area[1]), 1000.0);
    for (const auto& s : stored)
        EXPECT_DOUBLE_EQ(std::stod(crudiniGet(dir, s.key)), std::stod(s.value)) << s.key;
    EXPECT_EQ(storedNumbers(crudiniGet(dir, "TripOdometer")).size(), 1u);
}

namespace {

// A first start on the default content stopped at one of its dialogs: the script answers
// the dialogs before it, waits for this one's announcement and ends with it open.
struct FirstStartDialogRun {
    const char* name;
    int answered;
};

void PrintTo(const FirstStartDialogRun& run, std::ostream* out)
{
    *out << run.name;
}

class FirstStartGoldenTest : public testing::TestWithParam<FirstStartDialogRun> {};

TEST_P(FirstStartGoldenTest, TheDialogEqualsItsReviewedPicture)
{
    if (!onPathTool("compare"))
        GTEST_SKIP() << "ImageMagick's compare is needed";
    const FirstStartDialogRun& dialog = GetParam();
    TempDir dir;
    std::string script;
    for (int i = 0; i < dialog.answered; ++i)
        script += "await\nanswer\n";
    script += "await\nwait 800\n";
    dir.write("script.txt", script);
    ProgramRun run = runHostOnDefaultContent({"--headless", "--size", "480x800", "--root", dir / "root", "--events",
                                              dir / "script.txt", "--screenshot", dir / "dialog.png"},
                                             dir);
    EXPECT_EQ(run.status, programQuit) << run.err;
    const std::string golden =
        KESTRUN_SOURCE_DIR "/tests/fixtures/screens/settings/first_start_" + std::string(dialog.name) + ".png";
    if (std::getenv("KESTRUN_UPDATE_GOLDEN"))
        std::filesystem::copy_file(dir / "dialog.png", golden, std::filesystem::copy_options::overwrite_existing);
    const std::string command = "compare -metric AE '" + (dir / "dialog.png") + "' '" + golden + "' null: 2>&1";
    std::string differing;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[128];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) != 0;)
            differing.append(buffer, n);
        pclose(pipe);
    }
    EXPECT_EQ(differing.substr(0, differing.find_first_of(" \n")), "0") << differing;
}

INSTANTIATE_TEST_SUITE_P(FirstStart, FirstStartGoldenTest,
                         testing::Values(FirstStartDialogRun{"language", 0}, FirstStartDialogRun{"licence", 1},
                                         FirstStartDialogRun{"warning", 2}),
                         [](const testing::TestParamInfo<FirstStartDialogRun>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

namespace {

// A settings page opened from the main menu's "Settings" grid by a tap on its cell.
struct SettingsPageRun {
    const char* name;
    int x;
    int y;
    // A setting the page reads, stored before the run so that the page shows it.
    const char* key;
    const char* value;
    // A tap on the page that opens the page under test (none when 0).
    int nextX = 0;
    int nextY = 0;
};

void PrintTo(const SettingsPageRun& run, std::ostream* out)
{
    *out << run.name;
}

class SettingsPageGoldenTest : public testing::TestWithParam<SettingsPageRun> {};

// Each settings page as the program shows it after the main menu's "Settings" and the
// page's cell, left open at the end of the run: the host's screenshot is the page's frame
// and equals the reviewed picture (compare -metric AE 0). The quit then closes the page
// and both menus and ends the program.
TEST_P(SettingsPageGoldenTest, ThePageFromTheSettingsMenuEqualsItsReviewedPicture)
{
    if (!onPathTool("crudini") || !onPathTool("compare"))
        GTEST_SKIP() << "crudini and ImageMagick's compare are needed";
    const SettingsPageRun& page = GetParam();
    TempDir dir;
    answerFirstStartQuestions(dir);
    // No exit question, so the last frame is the page's; no connection question over it;
    // a receiver chosen before, so no search.
    ASSERT_TRUE(crudiniSet(dir, "QuitPromptDontAsk", "1"));
    ASSERT_TRUE(crudiniSet(dir, "CanUseInternetForServices", "0"));
    ASSERT_TRUE(crudiniSet(dir, "GpsSource", "2"));
    if (page.key) {
        ASSERT_TRUE(crudiniSet(dir, page.key, page.value));
    }
    // The main menu button, "Settings", then the page's cell, each tap once the screen has
    // settled (a shot line waits for that; its picture is not looked at).
    const std::string settled = "shot " + (dir / "settled.png") + "\n";
    std::string script = settled + "tap 27 771\n" + settled + "tap 85 417\n" + settled + "tap " +
                         std::to_string(page.x) + " " + std::to_string(page.y) + "\n" + settled;
    if (page.nextX != 0)
        script += "tap " + std::to_string(page.nextX) + " " + std::to_string(page.nextY) + "\n" + settled;
    dir.write("script.txt", script);
    ProgramRun run = runHost({"--headless", "--size", "480x800", "--root", dir / "root", "--events", dir / "script.txt",
                              "--screenshot", dir / "page.png"},
                             dir);
    EXPECT_EQ(run.status, programQuit) << run.err;
    const std::string golden =
        KESTRUN_SOURCE_DIR "/tests/fixtures/screens/settings/" + std::string(page.name) + "_page.png";
    if (std::getenv("KESTRUN_UPDATE_GOLDEN"))
        std::filesystem::copy_file(dir / "page.png", golden, std::filesystem::copy_options::overwrite_existing);
    const std::string command = "compare -metric AE '" + (dir / "page.png") + "' '" + golden + "' null: 2>&1";
    std::string differing;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[128];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) != 0;)
            differing.append(buffer, n);
        pclose(pipe);
    }
    EXPECT_EQ(differing.substr(0, differing.find_first_of(" \n")), "0") << differing;
}

INSTANTIATE_TEST_SUITE_P(
    SettingsMenu, SettingsPageGoldenTest,
    testing::Values(SettingsPageRun{"map", 85, 137, "MapTilt", "30"},
                    SettingsPageRun{"navigation", 395, 137, "RoutingVehicle", "4"},
                    SettingsPageRun{"interface", 85, 324, nullptr, nullptr},
                    SettingsPageRun{"poi_filter", 240, 324, nullptr, nullptr},
                    SettingsPageRun{"online_services", 395, 324, nullptr, nullptr},
                    SettingsPageRun{"alerts", 85, 511, "SpeedLimitsSoundMute", "1"},
                    SettingsPageRun{"regional", 240, 511, nullptr, nullptr},
                    SettingsPageRun{"system", 395, 511, "SoundDontChange", "0"},
                    SettingsPageRun{"profiles", 240, 698, nullptr, nullptr},
                    SettingsPageRun{"tracks", 395, 698, nullptr, nullptr},
                    // The interface page's "Map buttons" button, and the right part of the POI
                    // filter's "Auto" row.
                    SettingsPageRun{"map_buttons", 85, 324, nullptr, nullptr, 240, 98},
                    SettingsPageRun{"poi_row", 240, 324, nullptr, nullptr, 452, 139}),
    [](const testing::TestParamInfo<SettingsPageRun>& info) { return std::string(info.param.name); });

// The bindings record of one action as the settings file stores it: five little-endian
// words {action, changeable, code, pressed, flags}, each byte as two letters from 'A', low
// half first.
std::string keyBindingRecord(uint32_t action, uint32_t changeable, uint32_t code, uint32_t pressed)
{
    std::string out;
    for (uint32_t word : {action, changeable, code, pressed, 0u})
        for (int shift = 0; shift < 32; shift += 8) {
            const uint32_t byte = (word >> shift) & 0xFF;
            out += char('A' + (byte & 0x0F));
            out += char('A' + (byte >> 4));
        }
    return out;
}

// "Information on buttons" bound to Tab opens the overview of the bound keys from the map:
// the fixed defaults and the action itself, each with its key cap.
TEST(KeyAssignmentGoldenTest, TheOverviewOfBoundKeysEqualsItsReviewedPicture)
{
    if (!onPathTool("crudini") || !onPathTool("compare"))
        GTEST_SKIP() << "crudini and ImageMagick's compare are needed";
    TempDir dir;
    answerFirstStartQuestions(dir);
    ASSERT_TRUE(crudiniSet(dir, "QuitPromptDontAsk", "1"));
    ASSERT_TRUE(crudiniSet(dir, "CanUseInternetForServices", "0"));
    ASSERT_TRUE(crudiniSet(dir, "GpsSource", "2"));
    // The seven fixed defaults, then action 24 on Tab (key code 9 on its release).
    const struct {
        uint32_t action, code, pressed;
    } fixed[] = {{0, 38, 1}, {1, 40, 1}, {2, 37, 0}, {3, 39, 0}, {4, 3, 0}, {5, 154, 0}, {6, 155, 0}};
    std::string binds;
    for (const auto& f : fixed)
        binds += keyBindingRecord(f.action, 0, f.code, f.pressed);
    binds += keyBindingRecord(24, 1, 9, 0);
    ASSERT_TRUE(crudiniSet(dir, "KeyBinds", binds));
    dir.write("script.txt", "wait 1500\nkey 9\nwait 1200\n");
    ProgramRun run = runHost({"--headless", "--size", "480x800", "--root", dir / "root", "--events", dir / "script.txt",
                              "--screenshot", dir / "page.png"},
                             dir);
    EXPECT_EQ(run.status, programQuit) << run.err;
    const std::string golden = KESTRUN_SOURCE_DIR "/tests/fixtures/screens/settings/key_overview_page.png";
    if (std::getenv("KESTRUN_UPDATE_GOLDEN"))
        std::filesystem::copy_file(dir / "page.png", golden, std::filesystem::copy_options::overwrite_existing);
    const std::string command = "compare -metric AE '" + (dir / "page.png") + "' '" + golden + "' null: 2>&1";
    std::string differing;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[128];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) != 0;)
            differing.append(buffer, n);
        pclose(pipe);
    }
    EXPECT_EQ(differing.substr(0, differing.find_first_of(" \n")), "0") << differing;
    // Looking changed nothing.
    EXPECT_EQ(crudiniGet(dir, "KeyBinds"), binds);
}

}  // namespace
