#pragma once

#include "nav/VoicePackList.h"
#include "os/core/Exception.h"
#include "os/core/String.h"

#include <cstddef>
#include <cstdint>
#include <vector>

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
// (Speex unless WAV is asked for) enter the list. Application thread only.
class VoicePackCatalogue {
public:
    // The list file is never read beyond this size.
    static constexpr uint32_t maxListBytes = 1u << 20;

    explicit VoicePackCatalogue(bool offerWav = false)
        : m_offerWav(offerWav)
    {
    }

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
    std::vector<VoicePackCatalogueEntry> m_entries;
};
