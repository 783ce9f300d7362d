/*
 * Collects localized texts into rows and writes them as a section: languages, a grid of text ids,
 * a character dictionary, then the texts as dictionary indexes. Rows and characters gather through
 * add; write builds the dictionary from them and fills the grid while it emits the texts. The grid
 * and the text base come before the data they describe, so they are written twice, the second time
 * after seeking back. The stream must therefore be seekable.
 */
#include "map/atlas/indexer/TextPool.h"

#include "os/io/BitWriter.h"
#include "os/io/InputStream.h"
#include "os/io/OutputStream.h"

#include <algorithm>

namespace textpool {

// Lowest byte first, whatever the byte order of the host.
void writePoolWord(os::OutputStream& stream, uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    os::writeAll(stream, bytes, 4);
}

void writePoolHalf(os::OutputStream& stream, uint16_t value)
{
    const uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
    os::writeAll(stream, bytes, 2);
}

bool sameTexts(const LocalizedText& a, const LocalizedText& b)
{
    if (a.texts().size() != b.texts().size())
        return false;
    // With equal sizes, finding each entry of a in b is enough; b need not be walked as well.
    for (const LanguageText& entry : a.texts()) {
        const os::String* other = b.find(entry.language);
        if (!other || *other != entry.text)
            return false;
    }
    return true;
}

}

using namespace textpool;

TextPool::TextPool(const std::vector<uint16_t>& languages)
    : m_languages(languages)
{
    // Sorting lets unique drop the duplicates, and columnOf relies on it for its binary search.
    std::sort(m_languages.begin(), m_languages.end());
    m_languages.erase(std::unique(m_languages.begin(), m_languages.end()), m_languages.end());
}

void TextPool::add(const LocalizedText& row)
{
    bool merged = false;
    for (LocalizedText& existing : m_rows) {
        if (existing.isEmpty())
            continue;
        // Only the first text of the existing row decides. A row {7: Alps} takes in {7: Alps, 9:
        // Alpen} and gains language 9; where both have a language, the existing text stays.
        const LanguageText& first = existing.texts()[0];
        const os::String* text = row.find(first.language);
        if (!text || *text != first.text)
            continue;
        for (const LanguageText& entry : row.texts()) {
            if (!existing.find(entry.language))
                existing.set(entry.language, entry.text);
        }
        merged = true;
        break;
    }
    if (!merged)
        m_rows.push_back(row);
    // Done for merged rows as well; repeats are harmless because write removes them before
    // building the dictionary.
    for (const LanguageText& entry : row.texts())
        for (uint32_t i = 0; i < entry.text.length(); ++i)
            m_characters.push_back(*entry.text.charAt(i));
    m_characters.push_back(0);
}

int32_t TextPool::columnOf(uint16_t language) const
{
    auto found = std::lower_bound(m_languages.begin(), m_languages.end(), language);
    return found != m_languages.end() && *found == language ? int32_t(found - m_languages.begin()) : -1;
}

uint32_t TextPool::findTextRow(const LocalizedText& text) const
{
    for (uint32_t r = 0; r < m_rows.size(); ++r) {
        if (sameTexts(m_rows[r], text))
            return r;
    }
    // A merged row holds the text's languages and more.
    for (uint32_t r = 0; r < m_rows.size(); ++r) {
        // An empty text would match any row here, so it can only be found by the exact pass above.
        bool all = !text.isEmpty();
        for (const LanguageText& entry : text.texts()) {
            const os::String* other = m_rows[r].find(entry.language);
            all = all && other && *other == entry.text;
        }
        if (all)
            return r;
    }
    return noText;
}

uint32_t TextPool::write(os::OutputStream& stream)
{
    const auto result = uint32_t(stream.position());
    const auto languageCount = uint32_t(m_languages.size());
    writePoolWord(stream, languageCount);
    for (uint16_t language : m_languages)
        writePoolHalf(stream, language);
    writePoolWord(stream, uint32_t(m_rows.size()));
    // Cells without a text keep noText. The grid goes row by row: with three languages, row 2,
    // column 1 is cell 7.
    m_textIds.assign(m_rows.size() * languageCount, noText);
    const uint64_t idsAt = stream.position();
    for (uint32_t id : m_textIds)
        writePoolWord(stream, id);
    writePoolWord(stream, m_textBase);

    // Works on a copy, so m_characters is left as add built it. The 0 added here puts the
    // terminator in the dictionary even for an empty pool.
    std::vector<uint32_t> characters = m_characters;
    characters.push_back(0);
    std::sort(characters.begin(), characters.end());
    characters.erase(std::unique(characters.begin(), characters.end()), characters.end());
    m_chars.clear();
    for (uint32_t c : characters)
        m_chars.add(c);
    {
        os::BitWriter writer(stream);
        m_chars.write(writer, false);
        writer.flush();
    }

    // Taken after the dictionary's flush, so it is where the packed texts begin.
    m_textBase = uint32_t(stream.position());
    os::BitWriter writer(stream);
    uint32_t position = 0;
    for (size_t r = 0; r < m_rows.size(); ++r) {
        for (const LanguageText& entry : m_rows[r].texts()) {
            const int32_t column = columnOf(entry.language);
            if (column < 0)
                continue;
            // Ids count characters from the text base, not bytes, and include the terminator:
            // after a three-letter text at 0 the next one gets 4.
            m_textIds[r * languageCount + uint32_t(column)] = position;
            for (uint32_t i = 0; i < entry.text.length(); ++i)
                m_chars.writeIndex(writer, *entry.text.charAt(i));
            m_chars.writeIndex(writer, 0);
            position += entry.text.length() + 1;
        }
    }
    writer.flush();

    const uint64_t end = stream.position();
    stream.seek(int64_t(idsAt), os::seekStart);
    for (uint32_t id : m_textIds)
        writePoolWord(stream, id);
    writePoolWord(stream, m_textBase);
    // Back to the end of the section, so the caller's next write does not land in it.
    stream.seek(int64_t(end), os::seekStart);
    return result;
}
