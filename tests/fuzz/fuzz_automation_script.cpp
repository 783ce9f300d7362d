// An automation script of any bytes, compiled and run against recording doubles of the
// map screen and the navigation session on a clock that moves only when the script timer
// fires. Whatever the text, the load either fails or the scripts run to their end within a
// bounded number of step messages, and nothing is written beside the results folder but
// the bitmaps and dumps of the script.

#include "FuzzSupport.h"

#include "app/script/ScriptInterpreter.h"
#include "support/ScriptDoubles.h"
#include "ui/settings/Settings.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace {

// Each script is one file directly under the device root; its results go to "Results".
constexpr const char* scriptFile = "script.txt";
constexpr int rounds = 4096;

void checkResults(const std::string& root)
{
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        if (name != scriptFile && name != "Results" && name != "Applications")
            fuzz::fail("a file was written beside the results folder");
    }
    const std::filesystem::path results = std::filesystem::path(root) / "Results";
    if (!std::filesystem::exists(results))
        return;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(results)) {
        const std::string extension = entry.path().extension().string();
        if (entry.is_regular_file() && extension != ".bmp" && extension != ".txt")
            fuzz::fail("the results hold a file that is neither a bitmap nor a dump");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static const bool ready = [] {
        fuzz::deviceRoot();
        Settings::initialize();
        return true;
    }();
    (void)ready;
    fuzz::removeDeviceFolder("Results");
    fuzz::writeDeviceFile(scriptFile, data, size);

    script_doubles::FakeScriptHost host;
    // Small screens keep the bitmaps small.
    host.screenWidth = 8;
    host.screenHeight = 4;
    host.instructions = os::Path(os::String(u"\\"));
    script::ScriptInterpreter interpreter(host);
    interpreter.seedRandom(1);
    if (!interpreter.load()) {
        if (interpreter.scriptCount() != 0)
            fuzz::fail("a failed load keeps scripts");
        return 0;
    }
    host.run(interpreter, rounds);
    checkResults(fuzz::deviceRoot());
    return 0;
}
