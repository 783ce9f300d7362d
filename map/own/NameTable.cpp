/*
 * Finds and decodes the names of a map from bit-packed tables in a stream. A call to init takes
 * the stream and makes one slot per language; a language's run tables are read into its slot when
 * it is first asked for. A lookup turns a name id into a bit position, through the language's
 * remap table and a search of its runs, and the text is then decoded from there with the run's
 * Huffman table. A language must be selected before lookups succeed. Pointers to loaded languages
 * point into the slots and hold until the next init.
 */
#include "map/own/NameTable.h"

#include "map/own/HuffmanTable.h"
#include "os/core/FastMath.h"
#include "os/io/BitReader.h"
#include "os/io/InputStream.h"

#include <optional>

namespace {

// A bit reader at an absolute bit position, or none when the position lies beyond what a
// reader can address or beyond the stream.
class PlacedReader {
public:
    PlacedReader(os::InputStream& stream, uint64_t byteOffset, uint64_t bitOffset = 0)
    {
        // Byte offset 10 with bit offset 13 is bit 93, so the reader starts at byte 11, bit 5. The
        // byte offset is also checked by itself, because a huge one could wrap in the product and
        // seem to fit.
        const uint64_t bit = byteOffset * 8 + bitOffset;
        const uint64_t byte = bit / 8;
        if (byteOffset <= 0xFFFFFFFFu && byte <= 0xFFFFFFFFu && byte < stream.size())
            m_reader.emplace(stream, uint32_t(byte), uint32_t(bit % 8));
    }

    bool valid() const { return m_reader.has_value(); }
    os::BitReader& operator*() { return *m_reader; }

private:
    std::optional<os::BitReader> m_reader;
};


}

NameTable::NameTable() = default;
NameTable::~NameTable() = default;

void NameTable::init(os::InputStream* stream, uint32_t areaOffset, uint32_t defaultSize, uint16_t defaultLanguage,
    const HuffmanTable* group0, const HuffmanTable* group1)
{
    m_stream.reset(stream);
    m_areaOffset = areaOffset;
    m_defaultSize = defaultSize;
    m_defaultLanguage = defaultLanguage;
    m_group0 = group0;
    m_group1 = group1;
    // It points into m_languages, so it must be cleared before the slots are resized.
    m_current = nullptr;
    m_languages.resize(0);
    m_idWidth = 0;

    uint32_t languages = 0;
    if (defaultSize != 0 && m_stream) {
        // The directory follows the default language's part: a 32-bit remap count, a 16-bit
        // language count, then the entries. Only the language count is needed here, hence the 4
        // bytes passed over.
        const uint64_t directory = uint64_t(areaOffset) + defaultSize;
        PlacedReader reader(*m_stream, directory + 4);
        if (reader.valid()) {
            languages = (*reader).read(16);
            // Each directory entry takes 10 bytes; no more than the file holds.
            const uint64_t size = streamSize();
            const uint64_t room = size > directory + 6 ? (size - directory - 6) / 10 : 0;
            if (languages > room)
                languages = uint32_t(room);
        }
    }
    // Slot 0 is for the default language and slot i + 1 for directory entry i. The vector keeps
    // this size until the next init, so entry pointers stay valid.
    m_languages.resize(1 + languages);
}

uint64_t NameTable::streamSize() const
{
    return m_stream ? m_stream->size() : 0;
}

bool NameTable::findInDirectory(uint16_t language, uint32_t& index, uint64_t& partStart, uint64_t& remapOffset,
    uint32_t& remapCount)
{
    const uint64_t directory = uint64_t(m_areaOffset) + m_defaultSize;
    PlacedReader placed(*m_stream, directory);
    if (!placed.valid())
        return false;
    os::BitReader& reader = *placed;
    remapCount = reader.read(32);
    // Steps over the stored language count; the loop uses the slot count instead, which init has
    // limited to what the file can hold.
    reader.read(16);
    const uint32_t entries = m_languages.size() - 1;
    for (uint32_t i = 0; i < entries; ++i) {
        if (reader.read(16) != language) {
            // The two 32-bit offsets of an entry for another language.
            reader.skip(64);
            continue;
        }
        // Both offsets count from the start of the directory, not of the file.
        partStart = directory + reader.read(32);
        remapOffset = directory + reader.read(32);
        index = i + 1;
        return true;
    }
    return false;
}

NameLanguage* NameTable::language(uint16_t language)
{
    if (!m_stream)
        return nullptr;
    if (language == defaultLanguageId)
        language = m_defaultLanguage;
    if (m_current && m_current->language == language)
        return m_current;
    const bool isDefault = language == m_defaultLanguage;
    // Without a default size there is no directory to search, so only the default language can
    // exist.
    if (m_defaultSize == 0 && !isDefault)
        return nullptr;
    for (NameLanguage& entry : m_languages) {
        if (entry.language == language)
            return &entry;
    }

    uint32_t index = 0;
    uint64_t partStart = m_areaOffset;
    uint64_t remapOffset = 0;
    uint32_t remapCount = 0;
    if (!isDefault && !findInDirectory(language, index, partStart, remapOffset, remapCount))
        return nullptr;
    // Loaded into a local first: a failure halfway leaves the slot marked as not loaded, and a
    // later call tries again.
    NameLanguage loaded;
    if (!loadRuns(loaded, partStart))
        return nullptr;
    if (!isDefault) {
        loaded.remapOffset = remapOffset;
        loaded.remapCount = remapCount;
        // Taken from the count itself, not from the largest id as in workOutIdWidth; the two
        // differ when the count is a power of two.
        loaded.remapWidth = os::highestBit(remapCount);
    }
    loaded.language = language;
    NameLanguage& entry = m_languages[index];
    entry = static_cast<NameLanguage&&>(loaded);
    return &entry;
}

bool NameTable::loadRuns(NameLanguage& entry, uint64_t partStart)
{
    // Shared by both groups, so the ids of the second go on where the first ended.
    uint64_t nextId = 0;
    if (!m_group1)
        return loadRunTable(entry, partStart, m_group0, nextId);
    PlacedReader reader(*m_stream, partStart);
    if (!reader.valid())
        return false;
    // With two groups, the part opens with the byte size of the first, which tells where the
    // second run table starts. With one group, the run table starts the part directly.
    const uint32_t group0Size = (*reader).read(32);
    return loadRunTable(entry, partStart + 4, m_group0, nextId)
        && loadRunTable(entry, partStart + 4 + group0Size, m_group1, nextId);
}

bool NameTable::loadRunTable(NameLanguage& entry, uint64_t tableOffset, const HuffmanTable* table, uint64_t& nextId)
{
    // NameRun and Location keep this offset in 32 bits.
    if (tableOffset > 0xFFFFFFFFu)
        return false;
    PlacedReader placed(*m_stream, tableOffset);
    if (!placed.valid())
        return false;
    os::BitReader& reader = *placed;
    const uint32_t runCount = reader.read(32);
    // Each pair takes 8 bytes of the file.
    const uint64_t size = streamSize();
    // The subtraction cannot wrap: a valid reader means tableOffset is below the stream size. The
    // test also bounds the loop when the count is damaged.
    if (uint64_t(runCount) * 8 > size - tableOffset)
        return false;
    // Slots start after the 32-bit count and the 64-bit pairs, then follow each other without
    // gaps. With two runs the first starts at bit 160; if it holds 10 names of 40 bits, the second
    // starts at 560.
    uint64_t slotBit = 32 + 64 * uint64_t(runCount);
    for (uint32_t i = 0; i < runCount; ++i) {
        const uint32_t bitsPerName = reader.read(32);
        const uint32_t count = reader.read(32);
        // An empty run would have its last id below its first and upset the search in lookup.
        if (count == 0)
            continue;
        // Ids are 32-bit and consecutive through the runs.
        if (nextId + count > 0x80000000u)
            return false;
        // The limit above keeps ids within 0x7FFFFFFF, so each one fits the signed ids that lookup
        // takes.
        NameRun run;
        run.first = uint32_t(nextId);
        run.last = uint32_t(nextId + count - 1);
        run.bitsPerName = bitsPerName;
        run.tableOffset = uint32_t(tableOffset);
        run.slotBit = slotBit;
        run.table = table;
        if (!entry.runs.push_back(run))
            return false;
        slotBit += uint64_t(count) * bitsPerName;
        nextId += count;
        entry.nameCount += count;
    }
    return true;
}

bool NameTable::setLanguage(uint16_t language)
{
    // A failed selection clears the earlier one too, and lookups then fail until a language is
    // selected.
    m_current = this->language(language);
    return m_current != nullptr;
}

uint32_t NameTable::workOutIdWidth()
{
    // A default language that did not load from the stream may load on a later call: its
    // width is worked out again. Without a stream (a map without names) none ever loads
    // until init, which forgets the width: that one is kept too.
    const NameLanguage* entry = language(defaultLanguageId);
    const uint32_t count = entry ? entry->nameCount : 0;
    // Five names have 4 as their largest id, which takes three bits; the presence bit makes the
    // width 4. With no names only the presence bit remains.
    const uint32_t width = count == 0 ? 1 : os::highestBit(count - 1) + 1;
    if (entry || !m_stream)
        m_idWidth = width;
    return width;
}

uint32_t NameTable::nameCount(uint16_t language)
{
    const NameLanguage* entry = this->language(language);
    return entry ? entry->nameCount : 0;
}

uint32_t NameTable::remap(const NameLanguage& entry, uint32_t nameId)
{
    // Ids beyond the table, or a language without one, keep their number.
    if (nameId >= entry.remapCount || entry.remapWidth == 0)
        return nameId;
    // Entries are packed without padding: id 5 at 12 bits each starts at bit 60, which is byte 7,
    // bit 4.
    PlacedReader reader(*m_stream, entry.remapOffset, uint64_t(nameId) * entry.remapWidth);
    if (!reader.valid())
        return nameId;
    const uint32_t mapped = (*reader).read(entry.remapWidth);
    // An entry that points outside the table is ignored and the id kept.
    return mapped < entry.remapCount ? mapped : nameId;
}

bool NameTable::lookup(int32_t nameId, uint16_t language, Location& out)
{
    if (!m_current || nameId < 0)
        return false;
    if (language == defaultLanguageId)
        language = m_defaultLanguage;
    NameLanguage* entry = m_current->language == language ? m_current : this->language(language);
    // The requested language may be absent from the file; its names are then taken from the
    // default one.
    if (!entry)
        entry = this->language(defaultLanguageId);
    if (!entry || entry->runs.empty())
        return false;

    uint32_t id = uint32_t(nameId);
    // Tests the entry in use, not the language asked for: after the fallback the id already is a
    // default-language id and must not be remapped.
    if (entry->language != m_defaultLanguage)
        id = remap(*entry, id);

    const os::Vector<NameRun>& runs = entry->runs;
    const NameRun* found = nullptr;
    uint32_t low = 0;
    // Needs at least one run, which the check above ensures.
    uint32_t high = runs.size() - 1;
    if (id >= runs[low].first && id <= runs[low].last) {
        found = &runs[low];
    } else if (id >= runs[high].first && id <= runs[high].last) {
        found = &runs[high];
    } else if (id > runs[low].last && id < runs[high].first) {
        // The id lies between runs low and high, neither of which holds it, and each step keeps
        // that true. With runs 0-9, 10-19, 20-29, 30-39 and id 25, middle 1 moves low to 1, and
        // middle 2 holds it.
        while (high - low > 1) {
            const uint32_t middle = low + (high - low) / 2;
            if (id < runs[middle].first) {
                high = middle;
            } else if (id > runs[middle].last) {
                low = middle;
            } else {
                found = &runs[middle];
                break;
            }
        }
    }
    if (!found)
        return false;
    out.byteOffset = found->tableOffset;
    // In a run that starts at bit 160 with id 0 and 40 bits per name, id 3 lies at bit 280.
    out.bitOffset = found->slotBit + uint64_t(id - found->first) * found->bitsPerName;
    out.slotBits = found->bitsPerName;
    out.table = found->table;
    return true;
}

bool NameTable::readText(const Location& location, os::String& text, uint32_t limit)
{
    text = os::String();
    if (!location.table || !m_stream)
        return false;
    PlacedReader placed(*m_stream, location.byteOffset, location.bitOffset);
    // A place outside the stream counts as an empty text, not a failure, which lets readName try
    // the default language.
    if (!placed.valid())
        return true;
    os::BitReader& reader = *placed;
    const uint64_t start = reader.bitPosition();
    // Names are short: they are gathered on the stack, and only a long one moves to the heap.
    char16_t local[128];
    uint32_t localCount = 0;
    os::Vector<char16_t> characters;
    // Either localCount or the vector's size is 0 at any time, so their sum is the length so far.
    while (localCount + characters.size() < limit && reader.bitPosition() - start < location.slotBits &&
           reader.bitsLeft() > 0) {
        const uint64_t before = reader.bitPosition();
        const uint32_t symbol = location.table->decode(reader);
        // A table of a single code gives it in no bits, the same character without end:
        // nothing tells where such a text stops, so it stops here.
        if (symbol == 0 || reader.bitPosition() == before || reader.bitPosition() - start > location.slotBits)
            break;
        // The test for an empty vector matters once the text has moved: localCount is 0 again by
        // then, and later characters would otherwise land in the array.
        if (localCount < sizeof(local) / sizeof(local[0]) && characters.empty()) {
            local[localCount++] = char16_t(symbol);
            continue;
        }
        // Reached with an empty vector only by the 129th character, which first moves the 128
        // gathered ones over. If that fails, localCount is still intact and the text ends there.
        if (characters.empty()) {
            if (!characters.append(local, localCount))
                break;
            localCount = 0;
        }
        if (!characters.push_back(char16_t(symbol)))
            break;
    }
    text = characters.empty() ? os::String(local, localCount) : os::String(characters.data(), characters.size());
    return true;
}

bool NameTable::readName(int32_t nameId, uint16_t language, os::String& text)
{
    Location location;
    if (!lookup(nameId, language, location) || !readText(location, text))
        return false;
    if (language == defaultLanguageId)
        language = m_defaultLanguage;
    // The fallback uses the original id, since lookup does any remapping itself. If the default
    // language has no place for it, the empty text stands and the call still succeeds.
    if (text.isEmpty() && language != m_defaultLanguage && lookup(nameId, defaultLanguageId, location))
        return readText(location, text);
    return true;
}

int32_t readNameRefSlow(os::BitReader& reader, uint32_t idWidth, uint32_t padTo)
{
    if (reader.read(1) == 0) {
        // Present and absent references take the same room when padded: with idWidth 14 and padTo
        // 16, an absent one is 1 + 15 bits, a present one 1 + 13 + 2.
        if (padTo > 1)
            reader.skip(padTo - 1);
        return -1;
    }
    const int32_t id = int32_t(reader.read(idWidth - 1));
    if (idWidth < padTo)
        reader.skip(padTo - idWidth);
    return id;
}

void skipNameRef(os::BitReader& reader, uint32_t idWidth)
{
    // Must use up the same bits as readNameRef without padding, or the fields after it are
    // misread; padded references cannot be skipped this way.
    if (reader.read(1) != 0)
        reader.skip(idWidth - 1);
}
