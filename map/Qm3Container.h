#pragma once

#include <cstdint>

namespace os {
class InputStream;
}

// The header of a map container file ("*.qm3", "*.qm7"): magic "GQM3", a version 0..3 and
// the words that locate the content. The header is 12 bytes long in version 0 and 24
// bytes long otherwise; all words are little-endian.
class Qm3Container {
public:
    static constexpr uint32_t magicValue = 0x334D5147;  // "GQM3"
    static constexpr uint32_t highestVersion = 3;

    Qm3Container() = default;
    // Seeks the stream to its start and reads the header; valid() records the result.
    explicit Qm3Container(os::InputStream& stream);

    // Reads 12 bytes; for a version other than 0 reads the full 24 bytes again from the
    // start. True when the bytes came, the magic matches and the version is below 4.
    bool readHeader(os::InputStream& stream);
    // valid(), the magic and a version of at most maxVersion.
    bool accepts(uint32_t maxVersion) const;
    // 12 or 24 for a header accepted with version 3; otherwise throws os::IOException
    // "Cannot read qm3 header".
    static uint32_t headerSize(os::InputStream& stream);
    // True for a header accepted with version 3; otherwise throws as headerSize does.
    static bool check(os::InputStream& stream);
    // Seeks the stream to the content: 12 + skip for version 0, else 24 + skip. False when
    // the seek fails.
    bool seekContent(os::InputStream& stream) const;

    bool valid() const { return m_valid; }
    uint32_t version() const { return m_words[1]; }
    uint32_t word(uint32_t index) const { return index < 6 ? m_words[index] : 0; }
    // 12 for version 0, else 24.
    uint32_t size() const { return m_words[1] == 0 ? 12 : 24; }
    // Where the content starts in the file.
    uint64_t contentOffset() const { return m_words[1] == 0 ? 12 + uint64_t(m_words[2]) : 24 + uint64_t(m_words[3]); }

private:
    uint32_t m_words[6] = {};
    bool m_valid = false;
};
