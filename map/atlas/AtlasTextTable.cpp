/*
 * Loads a pool of texts in several languages from an atlas index and decodes single texts on
 * demand. read() parses the language list, the matrix of text ids and the character dictionary
 * once, and keeps a pointer to the stream. Afterwards row() takes ids from textId() and hands them
 * to readText(), which goes back to the borrowed stream for the packed characters. Before read()
 * has succeeded, the lookups find nothing.
 */
#include "map/atlas/AtlasTextTable.h"

#include "map/atlas/AtlasIndexFault.h"
#include "os/io/BitReader.h"
#include "os/io/DataReader.h"
#include "os/io/IOExceptions.h"
#include "os/io/InputStream.h"

namespace {

// Refuses the index unless bytes more bytes follow the stream's position.
void requireTextBytes(os::InputStream& stream, uint64_t bytes)
{
    const uint64_t size = stream.size();
    const uint64_t at = stream.position();
    // Testing the position first keeps size - at from wrapping below zero.
    if (at > size || bytes > size - at)
        refuseAtlasIndex(u"the text pool runs past the end of the file");
}

}

void AtlasTextTable::read(os::InputStream& stream)
{
    if (m_stream)
        return;
    os::DataReader reader(stream);
    requireTextBytes(stream, 4);
    const uint32_t languageCount = reader.readUInt32();
    // Two bytes per language plus the row count that follows: 3 languages need 10 bytes.
    requireTextBytes(stream, uint64_t(languageCount) * 2 + 4);
    os::Vector<uint16_t> languages;
    if (!languages.reserve(languageCount))
        throw std::bad_alloc();
    for (uint32_t j = 0; j < languageCount; ++j)
        languages.push_back(uint16_t(reader.readUInt16()));
    const uint32_t rows = reader.readUInt32();
    requireTextBytes(stream, uint64_t(rows) * languageCount * 4 + 4);
    std::vector<int32_t> ids(size_t(rows) * languageCount);
    for (int32_t& id : ids)
        id = reader.readInt32();
    const uint32_t textBase = reader.readUInt32();
    os::BitReader bits(stream, uint32_t(stream.position()), 0);
    ValueDictionary chars;
    if (!chars.read(bits, false))
        refuseAtlasIndex(u"the text pool's characters run past the end of the file");

    // Members change only after the whole table was parsed, m_stream last, so a refused index
    // leaves isRead() false.
    m_languages = std::move(languages);
    m_textIds = std::move(ids);
    m_rows = rows;
    m_textBase = textBase;
    m_chars = std::move(chars);
    m_stream = &stream;
}

int32_t AtlasTextTable::textId(uint32_t r, uint32_t j) const
{
    if (r >= m_rows || j >= m_languages.size())
        return -1;
    return m_textIds[size_t(r) * m_languages.size() + j];
}

os::String AtlasTextTable::text(int32_t t) const
{
    os::String out;
    readText(t, out);
    return out;
}

bool AtlasTextTable::readText(int32_t t, os::String& out) const
{
    out.clear();
    if (!m_stream || t < 0)
        return false;
    const uint64_t totalBits = m_stream->size() * 8;
    const uint32_t width = m_chars.indexBits();
    // Ids count character slots, not texts: with base 100, width 6 and id 5 the text starts at bit
    // 830, which is byte 103, bit 6.
    const uint64_t start = uint64_t(m_textBase) * 8 + uint64_t(uint32_t(t)) * width;
    if (start >= totalBits || start / 8 > 0xFFFFFFFFu)
        return false;
    os::BitReader reader(*m_stream, uint32_t(start / 8), uint32_t(start % 8));
    uint64_t at = start;
    // A text without an end character stops at the length limit or the last whole index, and still
    // counts as read.
    while (out.length() < maxTextLength && at + width <= totalBits) {
        const uint32_t c = m_chars.lookup(reader);
        at += width;
        if (c == 0)
            break;
        out.append(c <= 0xFFFF ? char16_t(c) : u'\uFFFD');
    }
    return true;
}

void AtlasTextTable::row(int32_t r, LocalizedText& out) const
{
    if (!m_stream || r < 0 || uint32_t(r) >= m_rows)
        return;
    for (uint32_t j = 0; j < m_languages.size(); ++j) {
        os::String text;
        // The -1 that textId() gives for a missing cell fails here too.
        if (readText(textId(uint32_t(r), j), text))
            out.set(m_languages[j], text);
    }
}
