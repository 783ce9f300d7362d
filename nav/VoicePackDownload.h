#pragma once

#include "nav/VoicePackList.h"
#include "nav/WebRequest.h"
#include "os/core/Mutex.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/io/Path.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace os {
class Event;
class InputStream;
}

// Unpacks a voice-pack archive flat into one folder: every file entry lands directly in
// it under the last component of its name, folder entries are skipped. The whole
// directory is checked before the first file is written, so a damaged or refused archive
// changes nothing: an entry name that is empty, ".", "..", longer than maxNameBytes or
// holding a control character, an entry neither stored nor deflated (or encrypted), more
// than maxEntries entries or more than maxBytes unpacked refuse it. Names that differ
// only in letter case are one file.
class VoicePackUnpacker {
public:
    static constexpr uint32_t maxEntries = 4096;
    static constexpr uint64_t maxBytes = 512ull << 20;
    // A file name's limit less the ".tmp" of the scratch file an entry is written to.
    static constexpr uint32_t maxNameBytes = 251;

    // done and total count the archive's entries.
    using Progress = std::function<void(uint32_t done, uint32_t total)>;

    // True when every entry came out; false when a stop was asked (stop may be null).
    // Throws os::IOException for a refused or damaged archive ("Voice pack unzip failed",
    // "Voice pack has too many files", "Voice pack is too large", or the archive's own
    // texts); what was extracted before a late failure stays for the caller to remove.
    static bool unpack(os::InputStream& archive, const os::Path& folder, os::Event* stop, const Progress& progress);
    // The file name an entry lands under; false for one that is refused.
    static bool leafName(const os::String& entryName, os::String& leaf);
};

// Downloads one voice pack's zip into the voices folder and installs it in place of the
// pack's folder ("<language as 4 hex digits>~<name>"): the zip is unpacked into
// "<pack>.tmp", the old folder and any pack folder are removed and the temporary folder
// takes the pack folder's name; the zip is deleted in any case. A failure or a stop keeps
// the old pack. Runs on its own worker thread; the progress words may be read from any.
class VoicePackDownload final : public WebRequest {
public:
    enum State : uint32_t { created = 1, downloading = 2, installing = 3 };

    // voicesFolders: where removable pack folders may lie (the old folder must be inside
    // one of them). bodyLimit: the most bytes the zip may have (the catalogue's size).
    VoicePackDownload(const os::Url& url, const VoicePackKey& key, const os::Path& voicesFolder,
                      const os::Path& oldFolder, std::vector<os::String> voicesFolders, uint64_t bodyLimit,
                      os::HttpConnector* connector);
    ~VoicePackDownload() override;

    void progress(uint32_t& state, uint32_t& done, uint32_t& total) const;

    os::Path zipFile() const;
    os::Path temporaryFolder() const;
    os::Path packFolder() const;

protected:
    bool handleAnswer(os::HttpResponse& response, os::Event& stop) override;
    os::HttpConnector* connector() override { return m_connector; }

private:
    bool install(os::Event& stop);
    void setProgress(uint32_t state, uint32_t done, uint32_t total);
    // The folder's real place lies strictly inside one of the voices folders and the
    // folder itself is no link.
    bool isRemovablePackFolder(const os::Path& folder) const;

    VoicePackKey m_key;
    os::Path m_voicesFolder;
    os::Path m_oldFolder;
    std::vector<os::String> m_voicesFolders;
    uint64_t m_bodyLimit;
    os::HttpConnector* m_connector;
    mutable os::Mutex m_lock;
    uint32_t m_state = created;
    uint32_t m_done = 0;
    uint32_t m_total = 0;
};

// The page's hold on a running download.
class VoicePackDownloadHandle {
public:
    explicit VoicePackDownloadHandle(VoicePackDownload* download)
        : m_download(download)
    {
    }
    ~VoicePackDownloadHandle() { stop(); }
    VoicePackDownloadHandle(const VoicePackDownloadHandle&) = delete;
    VoicePackDownloadHandle& operator=(const VoicePackDownloadHandle&) = delete;

    void progress(uint32_t& state, uint32_t& done, uint32_t& total) const;
    bool hasError() const;
    os::String errorText() const;
    // Asks the job to stop, waits for its worker and deletes the job.
    void stop();

private:
    os::OwnedPtr<VoicePackDownload> m_download;
};
