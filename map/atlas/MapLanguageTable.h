#pragma once

#include "os/core/Vector.h"

#include <cstdint>
#include <vector>

namespace os {
class DataReader;
class DataWriter;
}

// Which languages the component maps of an atlas have names in: the sorted union of their
// languages, each map's default language and a bit matrix of one row per map and one
// column per language, packed least-significant bit first.
class MapLanguageTable {
public:
    static constexpr uint16_t noLanguage = 0xFFFF;

    // From each map's languages and default language.
    void build(const std::vector<std::vector<uint16_t>>& mapLanguages, const std::vector<uint16_t>& defaults,
        uint32_t mapCount);
    void write(os::DataWriter& writer) const;
    // Reads the table at the reader's position. Counts that do not fit in the stream throw
    // MapFormatException (the index is refused) before anything is reserved.
    void read(os::DataReader& reader);

    // The languages of row's set bits, in column order.
    void languagesOf(uint32_t row, os::Vector<uint16_t>& out) const;
    uint16_t defaultLanguageOf(uint32_t row) const;

    const std::vector<uint16_t>& languages() const { return m_languages; }
    const std::vector<uint16_t>& defaults() const { return m_defaults; }
    const std::vector<uint8_t>& matrix() const { return m_matrix; }

private:
    bool bit(uint64_t index) const;

    std::vector<uint16_t> m_languages;
    std::vector<uint16_t> m_defaults;
    std::vector<uint8_t> m_matrix;
};
