/*
 * Gathers each map's languages into one sorted column list and a bit matrix, stores them as
 * counted arrays, and answers queries by testing bits. The row width is not stored but taken from
 * the number of languages, so the language list and the matrix must come from the same build or
 * read. The queries change no member, and a row outside the table gives no languages and no
 * default.
 */
#include "map/atlas/MapLanguageTable.h"

#include "map/atlas/AtlasIndexFault.h"
#include "os/io/DataReader.h"
#include "os/io/DataWriter.h"
#include "os/io/IOExceptions.h"
#include "os/io/InputStream.h"

#include <algorithm>

namespace {

// Comparing against size - at, once at > size is ruled out, keeps a huge byte count from wrapping
// the sum and passing.
void requireLanguageBytes(os::DataReader& reader, uint64_t bytes)
{
    os::InputStream& stream = reader.stream();
    const uint64_t size = stream.size();
    const uint64_t at = stream.position();
    if (at > size || bytes > size - at)
        refuseAtlasIndex(u"the language table runs past the end of the file");
}

}

void MapLanguageTable::build(const std::vector<std::vector<uint16_t>>& mapLanguages,
    const std::vector<uint16_t>& defaults, uint32_t mapCount)
{
    m_languages.clear();
    m_defaults.clear();
    m_matrix.clear();
    for (const std::vector<uint16_t>& list : mapLanguages)
        m_languages.insert(m_languages.end(), list.begin(), list.end());
    std::sort(m_languages.begin(), m_languages.end());
    m_languages.erase(std::unique(m_languages.begin(), m_languages.end()), m_languages.end());
    // Exactly mapCount defaults are kept: missing ones become noLanguage, surplus ones are
    // dropped.
    for (uint32_t r = 0; r < mapCount; ++r)
        m_defaults.push_back(r < defaults.size() ? defaults[r] : noLanguage);

    const uint64_t columns = m_languages.size();
    const uint64_t totalBits = columns * mapCount;
    if (totalBits == 0)
        return;
    // Rounds up to whole bytes: 5 maps with 3 languages need 15 bits, so 2 bytes.
    m_matrix.assign(size_t((totalBits + 7) / 8), 0);
    for (uint32_t r = 0; r < mapCount && r < mapLanguages.size(); ++r) {
        for (uint16_t language : mapLanguages[r]) {
            const auto at = std::lower_bound(m_languages.begin(), m_languages.end(), language);
            // The search cannot miss, as every list went into the union. With 3 columns, row 2 and
            // column 1 give bit 7: byte 0, mask 0x80.
            const uint64_t bit = r * columns + uint64_t(at - m_languages.begin());
            m_matrix[size_t(bit / 8)] |= uint8_t(1u << (bit % 8));
        }
    }
}

void MapLanguageTable::write(os::DataWriter& writer) const
{
    writer.writeInt16(int32_t(m_languages.size()));
    // A non-zero word here tells read that the defaults follow.
    writer.writeInt16(1);
    for (uint16_t language : m_languages)
        writer.writeInt16(language);
    writer.writeInt32(int32_t(m_defaults.size()));
    for (uint16_t language : m_defaults)
        writer.writeInt16(language);
    writer.writeInt32(int32_t(m_matrix.size()));
    if (!m_matrix.empty())
        writer.write(m_matrix.data(), uint32_t(m_matrix.size()));
}

void MapLanguageTable::read(os::DataReader& reader)
{
    requireLanguageBytes(reader, 4);
    const uint32_t count = reader.readUInt16();
    const uint32_t withDefaults = reader.readUInt16();
    requireLanguageBytes(reader, uint64_t(count) * 2);
    std::vector<uint16_t> languages(count);
    for (uint16_t& language : languages)
        language = uint16_t(reader.readUInt16());
    std::vector<uint16_t> defaults;
    if (withDefaults != 0) {
        requireLanguageBytes(reader, 4);
        const uint32_t defaultCount = reader.readUInt32();
        // Widened before doubling: a count of 0x80000000 would wrap to 0 in 32 bits and pass the
        // check.
        requireLanguageBytes(reader, uint64_t(defaultCount) * 2);
        defaults.resize(defaultCount);
        for (uint16_t& language : defaults)
            language = uint16_t(reader.readUInt16());
    }
    requireLanguageBytes(reader, 4);
    const uint32_t matrixSize = reader.readUInt32();
    requireLanguageBytes(reader, matrixSize);
    std::vector<uint8_t> matrix(matrixSize);
    if (matrixSize != 0 && reader.read(matrix.data(), matrixSize) != matrixSize)
        refuseAtlasIndex(u"the language table runs past the end of the file");
    // The members are replaced only after the whole table was read, so a refused one leaves the
    // earlier contents in place.
    m_languages = std::move(languages);
    m_defaults = std::move(defaults);
    m_matrix = std::move(matrix);
}

bool MapLanguageTable::bit(uint64_t index) const
{
    // A matrix that was read may be shorter than the rows asked for; bits past its end count as
    // clear.
    return index / 8 < m_matrix.size() && (m_matrix[size_t(index / 8)] >> (index % 8) & 1) != 0;
}

void MapLanguageTable::languagesOf(uint32_t row, os::Vector<uint16_t>& out) const
{
    out.resize(0);
    if (m_matrix.empty())
        return;
    const uint64_t columns = m_languages.size();
    for (uint64_t j = 0; j < columns; ++j) {
        if (bit(row * columns + j))
            out.push_back(m_languages[size_t(j)]);
    }
}

uint16_t MapLanguageTable::defaultLanguageOf(uint32_t row) const
{
    // When defaults are present they alone decide, even if the entry is noLanguage. Without them
    // the row's first set column stands in.
    if (!m_defaults.empty())
        return row < m_defaults.size() ? m_defaults[row] : noLanguage;
    if (m_matrix.empty())
        return noLanguage;
    const uint64_t columns = m_languages.size();
    for (uint64_t j = 0; j < columns; ++j) {
        if (bit(row * columns + j))
            return m_languages[size_t(j)];
    }
    return noLanguage;
}
