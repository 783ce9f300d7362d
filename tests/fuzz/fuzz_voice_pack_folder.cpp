// The installed voice packs as the program finds them: the input is cut at its first two
// NUL bytes into up to four pack folder names (one a line), the packs' header
// ("vmconfig.cfg") and a sample file. Every named folder of the voices folder gets that
// header and the sample as a WAVE and a Speex file, and the folder itself a loose sample.
// The pack list is scanned and each pack's header read and format detected; the first
// installed pack is selected and its rules measure a sample and say a few messages, and
// every folder is chosen once by its name. Nothing may crash or hang, and every event chain
// ends. The packs hold the same header: selecting each of them (three times over) read the
// same rules again and again, most of an input's time.
#include "FuzzSupport.h"

#include "nav/FolderVoiceRules.h"
#include "nav/VoiceEvents.h"
#include "nav/VoiceMessage.h"
#include "nav/VoicePackList.h"
#include "os/io/FileBlockCache.h"
#include "os/sys/HostBridge.h"
#include "os/sys/SoundDevice.h"
#include "os/text/TextConversion.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

class SilentHost : public os::HostBridge {
public:
    HRESULT playSound(const void*, uint32_t, uint32_t, uint32_t) override { return S_OK; }
};

// The device path of a file below the device root (relative path with '/').
os::String devicePath(const std::string& relative)
{
    std::string device = "\\" + relative;
    for (char& c : device)
        c = c == '/' ? '\\' : c;
    os::String path;
    os::fromUtf8(path, device.c_str());
    return path;
}

// Writes a file below the device root (relative path with '/'); the block cache forgets
// whatever it holds of an earlier input's file of that name.
os::String writeBelowRoot(const std::string& relative, const std::string& bytes)
{
    std::ofstream out(fuzz::deviceRoot() + "/" + relative, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    os::String path = devicePath(relative);
    os::FileBlockCache::forgetFile(path);
    return path;
}

// A name the file system can hold as one folder below the voices folder.
bool usableName(const std::string& name)
{
    return !name.empty() && name.size() <= 64 && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\\') == std::string::npos;
}

size_t chainLength(VoiceEvent* head)
{
    size_t n = 0;
    for (VoiceEvent* e = head; e && n <= 4096; e = e->next)
        ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static SilentHost host;
    static os::SoundDevice device;
    os::HostBridge::install(&host);
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t namesEnd = std::min(input.find('\0'), input.size());
    const size_t headerEnd = namesEnd < input.size() ? std::min(input.find('\0', namesEnd + 1), input.size()) : input.size();
    const std::string names = input.substr(0, namesEnd);
    const std::string header = namesEnd < input.size() ? input.substr(namesEnd + 1, headerEnd - namesEnd - 1) : std::string();
    const std::string sample = headerEnd < input.size() ? input.substr(headerEnd + 1) : std::string();

    // The voices folder stays from one input to the next: what this input does not name is
    // removed, the rest is written over. Removed and made again whole, the folder's system
    // calls were a large share of an input's time.
    const std::string voices = fuzz::deviceRoot() + "/Voices";
    std::vector<std::string> folders;
    size_t at = 0;
    while (at <= names.size() && folders.size() < 4) {
        const size_t end = std::min(names.find('\n', at), names.size());
        const std::string name = names.substr(at, end - at);
        at = end + 1;
        // The loose sample's name is a file's; a name given twice is one folder.
        if (usableName(name) && name != "loose.wav" && std::find(folders.begin(), folders.end(), name) == folders.end())
            folders.push_back(name);
    }
    std::error_code failed;
    std::filesystem::create_directories(voices, failed);
    for (const auto& entry : std::filesystem::directory_iterator(voices, failed)) {
        const std::string name = entry.path().filename().string();
        const bool kept = entry.is_directory(failed) && !entry.is_symlink(failed) &&
                          std::find(folders.begin(), folders.end(), name) != folders.end();
        if (!kept && name != "loose.wav")
            std::filesystem::remove_all(entry.path(), failed);
    }
    std::vector<os::String> written;
    written.push_back(writeBelowRoot("Voices/loose.wav", sample));
    for (auto name = folders.begin(); name != folders.end();) {
        std::filesystem::create_directory(voices + "/" + *name, failed);
        if (!std::filesystem::is_directory(voices + "/" + *name, failed)) {
            name = folders.erase(name);
            continue;
        }
        written.push_back(writeBelowRoot("Voices/" + *name + "/vmconfig.cfg", header));
        written.push_back(writeBelowRoot("Voices/" + *name + "/turn.wav", sample));
        written.push_back(writeBelowRoot("Voices/" + *name + "/turn.spx", sample));
        ++name;
    }

    VoicePackList list;
    list.scan({os::String(u"\\Voices")}, os::String());
    FolderVoiceRules rules(device);
    bool selected = false;
    for (uint32_t i = 0; i < list.count(); ++i) {
        VoicePackInfo info = list.at(i);
        VoicePackList::readInfo(info.folder, info);
        VoicePackList::detectFormat(info.folder);
        VoicePackKey key;
        os::String display;
        VoicePackList::parseName(info.folder, key, display);
        if (selected || !list.at(i).installed || !list.select(int32_t(i), rules))
            continue;
        selected = true;
        rules.hasVoicePack();
        rules.sampleDuration(os::String(u"turn"));
        rules.knowsSound(os::String(u"turn"));
        rules.sampleFile(os::String(u"turn"));
        for (uint32_t kind = 0; kind < 4; ++kind) {
            VoiceMessage message;
            message.msg = kind == 0 ? VoiceMessage::left : VoiceMessage::right;
            message.dist = int32_t(100 * kind);
            VoiceEvent* events = rules.messageEvents(message, kind);
            if (chainLength(events) > 4096)
                fuzz::fail("an event chain does not end");
            VoiceEvent::deleteChain(events);
        }
    }
    list.findDefault(os::String(), 0x0409);
    for (const std::string& name : folders) {
        // By its name: the name's check, then the folder's path (the folder's own
        // selection, which a choice by path would repeat).
        os::String wide;
        os::fromUtf8(wide, name.c_str());
        rules.selectPack(os::String(u"\\Voices"), wide);
    }
    os::HostBridge::install(nullptr);
    // The cache lets go of this input's files now: what an input takes it gives back, so
    // libFuzzer's leak check (which runs an input again whenever it allocated more than it
    // freed) finds nothing to look at.
    for (const os::String& path : written)
        os::FileBlockCache::forgetFile(path);
    return 0;
}
