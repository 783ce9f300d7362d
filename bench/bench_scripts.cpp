// The automation scripts: compiling a script of 10,000 lines against a plain loop that only
// splits the same text into command words and arguments, and one screen bitmap of 480 x 800
// (painted by a recording map, written through the atomic replace) against one write() of
// the same bytes to a file. Ratios are time ours / time peer.

#include "app/script/ScriptInterpreter.h"
#include "os/io/DeviceRoot.h"
#include "support/ScriptDoubles.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The compile pair shares one text, built once from ten sample lines repeated a thousand times
// with CR LF endings; the samples mix commands with and without arguments, a trailing comment and
// a line that is only a comment. The bitmap pair shares a temporary device root, which has to be
// set up before the interpreter loads its instructions from it. The interpreter runs against a
// fake host throughout.
const std::string& scriptText()
{
    static const std::string text = [] {
        const char* lines[] = {"move 55.75, 37.62", "zoom 5", "drag left ; a comment", "sleep 2",
                               "  # a note", "routeGoTo 48.1060, 11.5100", "dump odometer", "dumpScreen shot",
                               "view3D off", "useJams on"};
        std::string out;
        for (int i = 0; i < 10000; ++i)
            out += std::string(lines[i % 10]) + "\r\n";
        return out;
    }();
    return text;
}

// The device root of the bitmaps, removed at exit.
struct BenchRoot {
    BenchRoot()
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/kestrun-bench-scripts-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        folder = made ? made : "/tmp";
        os::setDeviceRoot(folder);
        std::filesystem::create_directories(folder + "/Instructions");
        // Gives load() a script to find. The temporary stream closes at the end of the statement,
        // so the file is complete by then.
        std::ofstream(folder + "/Instructions/bench.txt") << "sleep 1\n";
    }
    ~BenchRoot()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string folder;
};

BenchRoot& benchRoot()
{
    // Made on first use, so a run of the compile benchmarks alone creates no folder.
    static BenchRoot root;
    return root;
}

void compile_ours(benchmark::State& state)
{
    const std::string& text = scriptText();
    script_doubles::FakeScriptHost host;
    for (auto _ : state) {
        // A new interpreter for each pass keeps scripts from piling up between passes.
        script::ScriptInterpreter interpreter(host);
        interpreter.compileText(os::String(u"bench"), text.data(), text.size());
        benchmark::DoNotOptimize(interpreter.scriptCount());
    }
}

void compile_lineSplit(benchmark::State& state)
{
    const std::string& text = scriptText();
    for (auto _ : state) {
        std::vector<std::pair<std::string, std::string>> words;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            const size_t space = line.find(' ');
            // Without a space the whole line is the command. "zoom 5" gives "zoom" and "5", while
            // the indented note gives an empty command, because its first space is at position 0.
            // Comments are not stripped: "drag left ; a comment" keeps "left ; a comment" as its
            // argument.
            words.emplace_back(line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1));
            start = end + 1;
        }
        benchmark::DoNotOptimize(words.data());
    }
}

void dumpScreen_ours(benchmark::State& state)
{
    BenchRoot& root = benchRoot();
    script_doubles::FakeScriptHost host;
    host.instructions = os::Path(os::String(u"\\Instructions"));
    script::ScriptInterpreter interpreter(host);
    if (!interpreter.load()) {
        state.SkipWithError("the script did not load");
        return;
    }
    script::ScriptInstruction instruction;
    // Filling the instruction by hand leaves the parsing of script text out of this measurement.
    // The script name and the argument reappear in the path of the result, Results/bench/shot.bmp.
    instruction.name = os::String(u"dumpScreen");
    instruction.arguments = os::String(u"shot");
    instruction.scriptName = os::String(u"bench");
    for (auto _ : state) {
        // Each pass compiles a step, runs it and releases it, and the bitmap lands on the same
        // path every time.
        os::OwnedPtr<script::ScriptStep> step(interpreter.compile(instruction));
        benchmark::DoNotOptimize(step->run());
    }
    const auto size = std::filesystem::file_size(root.folder + "/Instructions/Results/bench/shot.bmp");
    // The bitmap headers take 54 bytes and each pixel 4, which makes 1,536,054 bytes.
    if (size != 54u + 480u * 800u * 4u)
        state.SkipWithError("the bitmap has the wrong size");
}

void dumpScreen_write(benchmark::State& state)
{
    BenchRoot& root = benchRoot();
    const std::string path = root.folder + "/peer.bmp";
    // As many bytes as the bitmap above, filled before timing starts, so the loop holds only the
    // open, the write and the close.
    std::vector<char> bytes(54 + 480 * 800 * 4, 0x33);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
        ::close(fd);
    }
}

}  // namespace

BENCHMARK(compile_ours)->Name("Compile10000Lines/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(compile_lineSplit)->Name("Compile10000Lines/lineSplit")->Unit(benchmark::kMillisecond);
BENCHMARK(dumpScreen_ours)->Name("DumpScreen480x800/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(dumpScreen_write)->Name("DumpScreen480x800/write")->Unit(benchmark::kMillisecond);
