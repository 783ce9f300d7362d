#pragma once

#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/core/Vector.h"
#include "os/io/BitReader.h"

#include <cstdint>

class HuffmanTable;

namespace os {
class InputStream;
}

// A run of name slots of one width: names first..last, their slots starting at bit
// slotBit counted from the run table at tableOffset.
struct NameRun {
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t bitsPerName = 0;
    uint32_t tableOffset = 0;
    uint64_t slotBit = 0;
    const HuffmanTable* table = nullptr;
};

// The names of one language, loaded on first use.
struct NameLanguage {
    static constexpr uint16_t notLoaded = 0xFFFF;

    uint16_t language = notLoaded;
    uint32_t nameCount = 0;
    os::Vector<NameRun> runs;
    // Non-default languages: where the remap table lies, its entry count and width.
    uint64_t remapOffset = 0;
    uint32_t remapCount = 0;
    uint32_t remapWidth = 0;
};

template <>
struct os::IsRelocatable<NameLanguage> : std::true_type {};

// The multilingual names of an own map: name id to the place of the coded text in the
// requested language, falling back to the map's default language. Every count and offset
// read from the names area is bounded by the stream, so damaged areas give no names or
// wrong texts, never reads outside the file.
class NameTable {
public:
    static constexpr uint16_t defaultLanguageId = 0xFFFF;

    // Where a name's coded text lies and the table that decodes it.
    struct Location {
        uint32_t byteOffset = 0;
        uint64_t bitOffset = 0;
        uint32_t slotBits = 0;
        const HuffmanTable* table = nullptr;
    };

    NameTable();
    ~NameTable();
    NameTable(const NameTable&) = delete;
    NameTable& operator=(const NameTable&) = delete;

    // Takes the stream over and forgets the languages loaded so far. One group of names
    // when group1 is null (layered maps), else two.
    void init(os::InputStream* stream, uint32_t areaOffset, uint32_t defaultSize, uint16_t defaultLanguage,
        const HuffmanTable* group0, const HuffmanTable* group1);

    // The names of the language (defaultLanguageId: the default one), loaded on first use;
    // null when the file does not have it.
    NameLanguage* language(uint16_t language);
    // Selects the language; false (and nothing selected) when the file does not have it.
    bool setLanguage(uint16_t language);
    const NameLanguage* current() const { return m_current; }

    // The width of a name reference in object records: the bits of the default
    // language's largest id, plus the presence bit. Every record read asks for it: kept
    // once the default language has loaded, or with no stream to load it from.
    uint32_t idWidth() { return m_idWidth != 0 ? m_idWidth : workOutIdWidth(); }
    uint32_t nameCount(uint16_t language);
    uint32_t languageCount() const { return m_languages.size(); }
    uint16_t defaultLanguage() const { return m_defaultLanguage; }

    // Where name nameId lies in the language (the default one when the file lacks it);
    // false for id -1, an id outside every run or no selected language.
    bool lookup(int32_t nameId, uint16_t language, Location& out);
    // The id of a name in a non-default language.
    uint32_t remap(const NameLanguage& entry, uint32_t nameId);

    // Decodes a name: symbols up to the ending 0, at most to the end of the slot and at
    // most limit characters. False when no table decodes it.
    bool readText(const Location& location, os::String& text, uint32_t limit = 1000000);
    // The name in the language; an empty text in a language other than the default one
    // is read again in the default language. False when the name has no place.
    bool readName(int32_t nameId, uint16_t language, os::String& text);

private:
    bool loadRuns(NameLanguage& entry, uint64_t partStart);
    bool loadRunTable(NameLanguage& entry, uint64_t tableOffset, const HuffmanTable* table, uint64_t& nextId);
    bool findInDirectory(uint16_t language, uint32_t& index, uint64_t& partStart, uint64_t& remapOffset,
        uint32_t& remapCount);
    uint64_t streamSize() const;
    uint32_t workOutIdWidth();

    os::OwnedPtr<os::InputStream> m_stream;
    uint32_t m_areaOffset = 0;
    uint32_t m_defaultSize = 0;
    uint16_t m_defaultLanguage = 0;
    const HuffmanTable* m_group0 = nullptr;
    const HuffmanTable* m_group1 = nullptr;
    os::Vector<NameLanguage> m_languages;
    NameLanguage* m_current = nullptr;
    // idWidth once the default language has loaded (or with no stream); 0 before.
    uint32_t m_idWidth = 0;
};

// The name reference of an object record: a presence bit and the id in idWidth - 1 bits,
// padded to padTo bits when asked. -1 for an absent name. Inline: every record read takes
// one; a present name whose bit and id fit in 32 bits is read as one field (the presence
// bit is the next bit of the reader's word).
int32_t readNameRefSlow(os::BitReader& reader, uint32_t idWidth, uint32_t padTo);
inline int32_t readNameRef(os::BitReader& reader, uint32_t idWidth, uint32_t padTo = 0)
{
    if (padTo != 0 || idWidth - 1 >= 32)
        return readNameRefSlow(reader, idWidth, padTo);
    if (((reader.word() >> reader.bitIndex()) & 1u) == 0) {
        reader.read(1);
        return -1;
    }
    return int32_t(reader.read(idWidth) >> 1);
}
void skipNameRef(os::BitReader& reader, uint32_t idWidth);
