#pragma once

#include "map/LocalizedText.h"
#include "map/ValueDictionary.h"

#include <cstdint>
#include <vector>

namespace os {
class OutputStream;
}

// The localized texts of an atlas index being built (map titles, copyright lines, the
// atlas title): one row per distinct text, one column per language of the atlas. Written
// as the text pool section the atlas's AtlasTextTable reads.
class TextPool {
public:
    static constexpr uint32_t noText = 0xFFFFFFFF;

    // The languages, sorted and without duplicates.
    explicit TextPool(const std::vector<uint16_t>& languages);

    // Merges the row into one that names the same thing (same text in the existing row's
    // first language), else appends a copy.
    void add(const LocalizedText& row);
    // Writes the section at the stream's position; answers that position. Texts in a
    // language outside the pool's are left out.
    uint32_t write(os::OutputStream& stream);
    // The number of the row equal to the text (same texts in every language), or noText.
    uint32_t findTextRow(const LocalizedText& text) const;

    const std::vector<uint16_t>& languages() const { return m_languages; }
    const std::vector<LocalizedText>& rows() const { return m_rows; }

private:
    int32_t columnOf(uint16_t language) const;

    std::vector<uint16_t> m_languages;
    std::vector<LocalizedText> m_rows;
    std::vector<uint32_t> m_characters;
    ValueDictionary m_chars;
    std::vector<uint32_t> m_textIds;
    uint32_t m_textBase = 0;
};
