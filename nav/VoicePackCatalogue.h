#pragma once

#include "nav/VoicePackList.h"
#include "os/core/Exception.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/net/Url.h"
#include "os/sys/AppMessage.h"
#include "os/sys/MessageHandler.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace os {
class HttpConnector;
}

class VoicePackListRequest;

// A voice-pack list file that does not follow its format, with the 1-based line.
class RVPLFormatException : public os::FormatException {
public:
    RVPLFormatException(const os::String& text, uint32_t line)
        : m_text(text)
        , m_line(line)
    {
    }
    os::String message() const override { return m_text; }
    uint32_t line() const { return m_line; }

private:
    os::String m_text;
    uint32_t m_line;
};

// One pack that the content server offers.
struct VoicePackCatalogueEntry {
    os::String name;
    os::String url;
    uint32_t size = 0;
    uint32_t version = 0;
};

// The voice packs the content server offers, from its list file "vplist.txt": one pack a
// line in five columns separated by TABs (name, download URL, format, size, version);
// empty lines and lines starting with "#" are skipped. Only the packs of one format
// (Speex unless WAV is asked for) enter the list. A fresh list file is fetched on a
// worker thread and replaces the old one whole. Application thread only.
class VoicePackCatalogue : public os::MessageHandler {
public:
    // The list file is never read beyond this size.
    static constexpr uint32_t maxListBytes = 1u << 20;
    // Posted after a fetched list file was loaded.
    static constexpr int32_t listChangedMessage = os::AppMessage::voicePackListMessage;

    explicit VoicePackCatalogue(bool offerWav = false);
    ~VoicePackCatalogue() override;
    VoicePackCatalogue(const VoicePackCatalogue&) = delete;
    VoicePackCatalogue& operator=(const VoicePackCatalogue&) = delete;

    // Where the list lives and comes from: the list file, the list's URL on the content
    // server, the connector (not owned; null for the built-in one) and the message id the
    // end of a fetch arrives under. Loads the list file; a missing or malformed one leaves
    // the list empty.
    void setSource(const os::String& listPath, const os::Url& listUrl, os::HttpConnector* connector,
                   int32_t messageId);
    // Fetches the list file again on a worker thread, stopping a fetch under way.
    bool startDownload();
    // The end of a fetch: result 0 loads the new file and posts listChangedMessage, unless
    // it is malformed (the old entries stay). True for its own id.
    int32_t onMessage(int32_t id, uintptr_t payload) override;
    // The last fetch's error text; empty after success.
    os::String downloadError() const;
    const os::String& listPath() const { return m_listPath; }

    // Replaces the entries by those of the text; a malformed text throws
    // RVPLFormatException and keeps the old entries.
    void parse(const char* bytes, size_t size);
    // The list file at path; a missing file throws the stream's exception, a longer one
    // than maxListBytes RVPLFormatException.
    void load(const os::String& path);

    uint32_t count() const { return uint32_t(m_entries.size()); }
    const VoicePackCatalogueEntry& at(uint32_t index) const { return m_entries[index]; }
    // The pack's key; language 0 and no name when the name has not the pack form.
    VoicePackKey keyAt(uint32_t index) const;
    int32_t indexOf(const VoicePackKey& key) const;
    uint32_t sizeOf(const VoicePackKey& key) const;

private:
    bool m_offerWav;
    os::String m_listPath;
    os::OwnedPtr<VoicePackListRequest> m_request;
    int32_t m_messageId = 0;
    std::vector<VoicePackCatalogueEntry> m_entries;
};
