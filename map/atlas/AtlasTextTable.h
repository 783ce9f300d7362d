#pragma once

#include "map/LocalizedText.h"
#include "map/ValueDictionary.h"
#include "os/core/Vector.h"

#include <cstdint>
#include <vector>

namespace os {
class InputStream;
}

// The text pool of an atlas index: rows of texts, one text id per language, the texts
// packed as character indices into a dictionary and ended by character 0.
class AtlasTextTable {
public:
    // Texts longer than this are cut.
    static constexpr uint32_t maxTextLength = 4096;

    // Reads the table at the stream's position unless it was read before. Counts that do
    // not fit in the stream refuse the index (MapFormatException) before anything is reserved. The
    // stream is borrowed and must outlive the table's use.
    void read(os::InputStream& stream);
    // Sets the texts of row r into out; nothing for a row that does not exist or a table
    // not read. Text ids that lie outside the stream are left out.
    void row(int32_t r, LocalizedText& out) const;

    bool isRead() const { return m_stream != nullptr; }
    uint32_t rowCount() const { return m_rows; }
    const os::Vector<uint16_t>& languages() const { return m_languages; }
    int32_t textId(uint32_t r, uint32_t j) const;
    // The text at text id t; empty when it lies outside the stream.
    os::String text(int32_t t) const;
    // The same; false for an id below 0 or outside the stream.
    bool readText(int32_t t, os::String& out) const;

private:
    os::Vector<uint16_t> m_languages;
    std::vector<int32_t> m_textIds;
    uint32_t m_rows = 0;
    uint32_t m_textBase = 0;
    ValueDictionary m_chars;
    os::InputStream* m_stream = nullptr;
};
