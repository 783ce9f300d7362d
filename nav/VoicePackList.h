#pragma once

#include "os/core/OwnedPtr.h"
#include "os/core/String.h"

#include <cstdint>
#include <vector>

namespace os {
class HttpConnector;
}

class FolderVoiceRules;
class VoicePackCatalogue;
class VoicePackDownloadHandle;

// The identity of a voice pack: its language (a Windows language id; 0 for the default
// pack), its name and its sample format.
struct VoicePackKey {
    enum Format : uint32_t { noFormat = 0, spxFormat = 1, wavFormat = 2 };

    uint16_t language = 0;
    os::String name;
    uint32_t format = noFormat;

    bool operator==(const VoicePackKey& other) const
    {
        return language == other.language && name == other.name && format == other.format;
    }
};

struct VoicePackInfo {
    // The version of a pack whose header could not be read.
    static constexpr uint32_t brokenVersion = 0xFFFFFFFF;

    VoicePackKey key;
    os::String displayText;
    os::String folder;
    bool installed = false;
    uint32_t version = 0;
    bool updateAvailable = false;
    bool builtIn = false;
};

// The installed voice packs: the pack folders ("<language in hex>~<name>", optionally
// ending in "(SPX)" or "(WAV)") inside the voices folders, and a default pack of loose WAV
// files. Each pack's header ("vmconfig.cfg") gives its name, version, format and language.
// Application thread only.
class VoicePackList {
public:
    // voicesFolders: the "Voices" folder of every content root, in order; installFolder:
    // the install folder's "wav" folder (its packs are built in), or empty.
    void scan(const std::vector<os::String>& voicesFolders, const os::String& installFolder);
    // Adds the catalogue's packs that are not installed and marks the installed ones that
    // the catalogue has in a newer version.
    void merge(const VoicePackCatalogue& catalogue);

    // The pack to use: the one in the folder named by the setting, else the first of the
    // system language, else of its primary language, else the default pack, else the first.
    int32_t findDefault(const os::String& settingFolder, uint16_t systemLanguage) const;
    // Makes the installed entry current in rules; false (nothing changes) for an index out
    // of range or a pack not installed.
    bool select(int32_t index, FolderVoiceRules& rules);
    int32_t current() const { return m_current; }
    // After an installation: the entry is installed in the voices folder, with the
    // header read again from there.
    void markInstalled(uint32_t index);
    // Starts downloading and installing the entry's pack from the catalogue; the end
    // arrives as the message with WebRequest's result (0 installed, 2 no response, 3
    // refused or stopped). Null when the catalogue has no such pack, its URL does not
    // parse or there is no voices folder. The connector (null: built-in) is not owned.
    os::OwnedPtr<VoicePackDownloadHandle> download(uint32_t index, int32_t messageId, const VoicePackCatalogue& catalogue,
                                      os::HttpConnector* connector) const;

    uint32_t count() const { return uint32_t(m_entries.size()); }
    const VoicePackInfo& at(uint32_t index) const { return m_entries[index]; }
    // Where new packs go: the first writable voices folder; empty when there is none.
    const os::String& voicesFolder() const { return m_voicesFolder; }
    int32_t indexOfFolder(const os::String& folder) const;
    int32_t indexOfKey(const VoicePackKey& key) const;

    // A folder or catalogue name in the pack form into key and display text.
    static bool parseName(const os::String& name, VoicePackKey& key, os::String& displayText);
    static os::String displayText(const VoicePackKey& key);
    // Applies the pack's header to entry; false without one. A broken header gives the
    // broken version.
    static bool readInfo(const os::String& folder, VoicePackInfo& entry);
    static uint32_t detectFormat(const os::String& folder);

private:
    void scanSubfolders(const os::String& folder, bool builtIn);
    void insert(VoicePackInfo entry);

    std::vector<VoicePackInfo> m_entries;
    os::String m_voicesFolder;
    // Every folder scanned, where installed packs may be replaced.
    std::vector<os::String> m_scanned;
    int32_t m_current = -1;
};
