#include "FuzzSupport.h"

#include "nav/VoicePackDownload.h"
#include "os/core/Exception.h"
#include "os/io/MemoryInputStream.h"
#include "os/io/Path.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

// Unpacks the input as a voice-pack archive: whatever it holds, only plain files appear,
// all directly in the pack folder, and nothing else below the device root changes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace fs = std::filesystem;
    const std::string& root = fuzz::deviceRoot();
    fs::create_directories(root + "/pack");
    static const std::set<std::string> before = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(root))
            names.insert(entry.path().filename().string());
        return names;
    }();
    os::MemoryInputStream input(data, uint32_t(size));
    try {
        VoicePackUnpacker::unpack(input, os::Path(u"\\pack"), nullptr, nullptr);
    } catch (const os::IOException&) {
    }
    for (const auto& entry : fs::directory_iterator(root + "/pack"))
        if (!entry.is_regular_file() || entry.is_symlink())
            fuzz::fail("the pack folder holds something other than a plain file");
    for (const auto& entry : fs::directory_iterator(root))
        if (!before.count(entry.path().filename().string()))
            fuzz::fail(("a file outside the pack folder: " + entry.path().filename().string()).c_str());
    fuzz::removeDeviceFolder("pack");
    return 0;
}
