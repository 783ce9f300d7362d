// The host's --sound file from a whole run: a voice pack made by espeak-ng in the content
// folder, a replayed GPS track, and the prompt the found position gives, read back with
// python3's wave module.
#include "TempDir.h"
#include "support/TimeScale.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace spokenprompttest {

using namespace std::chrono_literals;

const std::string dataFolder = "root/Applications/Data/6d1f3a52-0c47-4b8e-9a2d-5e7b1c9f4a30/Data/IsolatedStore";

bool onPath(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

int shell(const std::string& command) { return std::system(command.c_str()); }

std::string output(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

std::chrono::seconds scaled(std::chrono::seconds limit)
{
    return limit * test_support::timeScale();
}

pid_t spawnHost(const std::vector<std::string>& arguments, const TempDir& dir)
{
    std::vector<std::string> argv {KESTRUN_HOST_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The tests' content: the first start's dialogs already answered.
    if (std::find(arguments.begin(), arguments.end(), "--content") == arguments.end())
        argv.insert(argv.end(), {"--content", KESTRUN_TEST_CONTENT});
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    const std::string outPath = dir / "stdout.txt", errPath = dir / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = -1;
    if (posix_spawn(&child, KESTRUN_HOST_BINARY, &actions, nullptr, args.data(), environ) != 0)
        child = -1;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// Waits for the child's end within the limit (killing it after); its exit status, or -1.
int waitForEnd(pid_t child, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) != child) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(20ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A short drive at 50 km/h, a fix a second, as GPX.
void writeDrive(const std::string& path)
{
    const double v = 50.05 / 3.6, latitude = 48.1030, longitude = 11.5005, earth = 6371000.0;
    const double step = v / (earth * std::cos(latitude * M_PI / 180.0)) * 180.0 / M_PI;
    std::ofstream out(path);
    out << "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\" creator=\"test\" "
           "xmlns=\"http://www.topografix.com/GPX/1/0\"><trk><trkseg>\n";
    for (int i = 0; i < 120; ++i) {
        char line[400];
        std::snprintf(line, sizeof line,
                      "<trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>500</ele><time>2024-05-01T10:%02d:%02dZ</time>"
                      "<course>90</course><speed>%.3f</speed><fix>3d</fix><sat>8</sat></trkpt>\n",
                      latitude, longitude + i * step, i / 60, i % 60, v);
        out << line;
    }
    out << "</trkseg></trk></gpx>\n";
}

// python3's wave module: "<rate> <channels> <frames>" of a file, and whether the second
// file's frames hold the first's as one run.
const char* const waveTool = R"(
import sys, wave
def frames(path):
    with wave.open(path) as w:
        return w.getframerate(), w.getnchannels(), w.readframes(w.getnframes())
if sys.argv[1] == "info":
    rate, channels, data = frames(sys.argv[2])
    print(rate, channels, len(data))
else:
    sample = frames(sys.argv[2])
    run = frames(sys.argv[3])
    print("same format" if sample[:2] == run[:2] else "other format", "found" if sample[2] in run[2] else "missing")
)";

TEST(SpokenPromptEndToEndTest, TheFoundPositionIsSpokenIntoTheSoundFileInTheInstalledPacksVoice)
{
    if (!onPath("espeak-ng") || !onPath("gpsbabel") || !onPath("crudini") || !onPath("python3"))
        GTEST_SKIP() << "espeak-ng, gpsbabel, crudini and python3 are needed";
    TempDir dir;
    // A first run lays out the root and its settings.
    const pid_t first = spawnHost({"--headless", "--root", dir / "root", "--run-for", "0.5"}, dir);
    ASSERT_GT(first, 0);
    ASSERT_EQ(waitForEnd(first, scaled(60s)), 3);
    const std::string settings = dir / (dataFolder + "/Software/Brask/Kestrun Navigator/settings.001.ini");
    // The host's location service as the GPS, the first start's questions answered.
    for (const char* setting : {"GpsSource 2", "EnableKestrunJams 1", "EnableKestrunFriends 1"})
        ASSERT_EQ(shell("crudini --set '" + settings + "' '' " + setting), 0) << setting;

    // The pack: its folder name gives language and name, the samples come from espeak-ng.
    const std::string pack = dir / (dataFolder + "/KestrunContent/Voices/0409~Espeak");
    std::filesystem::create_directories(pack);
    ASSERT_EQ(shell("espeak-ng -w '" + pack + "/GPSConnected.wav' 'GPS on'"), 0);
    ASSERT_EQ(shell("espeak-ng -w '" + pack + "/GPSDisconnected.wav' 'GPS off'"), 0);
    const std::string tool = dir / "wave_tool.py";
    std::ofstream(tool) << waveTool;
    const std::string sampleInfo = output("python3 '" + tool + "' info '" + pack + "/GPSConnected.wav'");
    const size_t sampleBytes = std::stoul(sampleInfo.substr(sampleInfo.rfind(' ') + 1));
    ASSERT_GT(sampleBytes, 0u);

    writeDrive(dir / "drive.gpx");
    ASSERT_EQ(shell("gpsbabel -i gpx -f '" + (dir / "drive.gpx") + "' -o nmea -F '" + (dir / "drive.nmea") + "'"), 0);

    const std::string sound = dir / "out.wav";
    const pid_t run = spawnHost({"--headless", "--root", dir / "root", "--gps", dir / "drive.nmea", "--sound", sound}, dir);
    ASSERT_GT(run, 0);
    // The sound file's header is complete after every buffer, and silence keeps the time
    // line before it: wait until the sample is in it, then end the run.
    const auto deadline = std::chrono::steady_clock::now() + scaled(60s);
    const auto soundBytes = [&sound] {
        std::error_code missing;
        const uintmax_t bytes = std::filesystem::file_size(sound, missing);
        return missing ? uintmax_t(0) : bytes;
    };
    const std::string find = "python3 '" + tool + "' find '" + pack + "/GPSConnected.wav' '" + sound + "'";
    int status = 0;
    bool ended = false;
    while (std::chrono::steady_clock::now() < deadline && !ended) {
        if (soundBytes() >= 44 + sampleBytes && output(find) == "same format found")
            break;
        ended = waitpid(run, &status, WNOHANG) == run;
        std::this_thread::sleep_for(200ms);
    }
    if (!ended) {
        kill(run, SIGTERM);
        status = waitForEnd(run, scaled(60s));
    } else {
        status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::ifstream errors(dir / "stderr.txt");
    const std::string err((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(ended) << "the run ended by itself: " << err;
    EXPECT_EQ(status, 3) << err;
    ASSERT_GE(soundBytes(), 44 + sampleBytes) << err;
    EXPECT_EQ(output(find), "same format found");
}

}  // namespace spokenprompttest
