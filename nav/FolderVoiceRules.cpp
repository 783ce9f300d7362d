/*
 * Turns sample names and voice messages into files, durations and chains of voice events for the
 * selected pack folder. Selection replaces folder and script together under m_lock. The questions
 * copy what they need under that lock and release it before they touch the disk, open a player or
 * call another method that locks. Event building takes the script once, asks it for names and gets
 * each length from sampleDuration, which finds the file through sampleFile.
 */
#include "nav/FolderVoiceRules.h"

#include "nav/ManeuverAnnouncement.h"
#include "nav/SamplePlayer.h"
#include "os/io/FileSystem.h"
#include "os/io/Path.h"

namespace {

// Applied to pack names and sample names alike. A name must be one path component: "a/b" and ".."
// fail, while "a..b" passes.
bool isPlainName(const os::String& name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    return name.findFirstOf(os::String(u"/\\")) == os::npos;
}

// Copies by length into storage of its own, so the result shares no block with text.
std::u16string plain(const os::String& text) { return std::u16string(text.c_str(), text.length()); }

// Holds the mutex to the end of the scope, early returns included. A copy would unlock a second
// time, so copying is deleted.
class Locked {
public:
    explicit Locked(os::Mutex& m)
        : m_mutex(m)
    {
        m_mutex.lock();
    }
    ~Locked() { m_mutex.unlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    os::Mutex& m_mutex;
};

}  // namespace

FolderVoiceRules::FolderVoiceRules(os::SoundDevice& device)
    : m_device(device)
{
}

bool FolderVoiceRules::selectPack(const os::String& voicesFolder, const os::String& name)
{
    // A bad name still goes through selectFolder, with an empty path, so the pack selected before
    // is dropped and not kept.
    if (voicesFolder.isEmpty() || !isPlainName(name))
        return selectFolder(os::String());
    return selectFolder(os::Path(os::Path(voicesFolder), name).text());
}

bool FolderVoiceRules::selectFolder(const os::String& path)
{
    std::u16string folder;
    if (!path.isEmpty() && os::FileSystem::isDirectory(os::Path(path)))
        folder = plain(path);
    // Parsed before the lock is taken; the sound thread goes on with the script it holds.
    std::shared_ptr<const VoiceScript> script;
    if (!folder.empty())
        script = VoiceScript::loadForFolder(os::String(folder.c_str()));
    // Folder and script change in one locked step, so no reader sees a new folder beside an old
    // script within one lock. An evaluation still running keeps the old script alive through its
    // own shared pointer.
    Locked lock(m_lock);
    m_packFolder = folder;
    m_script = std::move(script);
    return !folder.empty();
}

bool FolderVoiceRules::hasVoicePack()
{
    Locked lock(m_lock);
    return !m_packFolder.empty();
}

os::String FolderVoiceRules::sampleFile(const os::String& name)
{
    if (!isPlainName(name))
        return {};
    // Copied out so that the file checks below run without the lock.
    std::u16string folder;
    {
        Locked lock(m_lock);
        folder = m_packFolder;
    }
    if (folder.empty())
        return {};
    // The order decides when both files exist: ".spx" wins.
    for (const char16_t* extension : {u".spx", u".wav"}) {
        const os::Path file(os::Path(os::String(folder.c_str())), os::String::concat(name, os::String(extension)));
        if (os::FileSystem::isFile(file))
            return os::String(file.text().c_str());
    }
    return {};
}

bool FolderVoiceRules::knowsSound(const os::String& name) { return !sampleFile(name).isEmpty(); }

uint32_t FolderVoiceRules::sampleDuration(const os::String& name)
{
    const os::String file = sampleFile(name);
    // A missing sample is not remembered, so it is looked for again at the next call.
    if (file.isEmpty())
        return 0;
    // Kept by file, so another pack has durations of its own.
    const std::u16string key = plain(file);
    {
        Locked lock(m_lock);
        const auto found = m_durations.find(key);
        if (found != m_durations.end())
            return found->second;
    }
    // The lock is not held while the player opens the file. Two threads may therefore measure the
    // same file at once; the later one just stores over the entry.
    SamplePlayer player(file, m_device);
    const int32_t ms = player.duration();
    // A negative duration counts as 0, and that 0 is kept like any other result.
    const uint32_t duration = ms < 0 ? 0 : uint32_t(ms);
    Locked lock(m_lock);
    m_durations[key] = duration;
    return duration;
}

std::shared_ptr<const VoiceScript> FolderVoiceRules::script()
{
    Locked lock(m_lock);
    return m_script;
}

VoiceEvent* FolderVoiceRules::guidanceEvents(const GuidanceVoiceRequest& request)
{
    // This reference keeps the script alive through the whole loop, even when another pack is
    // selected meanwhile.
    const std::shared_ptr<const VoiceScript> rules = script();
    if (!rules)
        return nullptr;
    VoiceEvent* head = nullptr;
    for (const GuidanceVoiceRequest* r = &request; r; r = r->linked) {
        // Linked requests of another type add no samples, but the walk goes on behind them.
        const auto* prompt = dynamic_cast<const ManeuverAnnouncement*>(r);
        if (!prompt)
            continue;
        for (const std::u16string& name : rules->names(prompt->message())) {
            const os::String sample(name.c_str(), uint32_t(name.size()));
            auto* event = new VoiceEvent(sample, VoiceEventSource::guidanceKind, sampleDuration(sample));
            // The first event becomes the head that the caller receives and the others are
            // appended to it. Without any names the result stays null.
            if (head)
                VoiceEvent::append(head, event);
            else
                head = event;
        }
    }
    return head;
}

VoiceEvent* FolderVoiceRules::messageEvents(const VoiceMessage& message, uint32_t kind)
{
    const std::shared_ptr<const VoiceScript> rules = script();
    if (!rules)
        return nullptr;
    VoiceEvent* head = nullptr;
    for (const std::u16string& name : rules->names(message)) {
        const os::String sample(name.c_str(), uint32_t(name.size()));
        auto* event = new VoiceEvent(sample, kind, sampleDuration(sample));
        if (head)
            VoiceEvent::append(head, event);
        else
            head = event;
    }
    return head;
}

// Adds up the names that messageEvents would chain for the same message, without making events. A
// sample without a file adds 0.
uint32_t FolderVoiceRules::guidanceDuration(const VoiceMessage& message)
{
    const std::shared_ptr<const VoiceScript> rules = script();
    if (!rules)
        return 0;
    uint32_t total = 0;
    for (const std::u16string& name : rules->names(message))
        total += sampleDuration(os::String(name.c_str(), uint32_t(name.size())));
    return total;
}
