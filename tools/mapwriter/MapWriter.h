#pragma once

#include "BitSink.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The fixture writer of our own map files. It writes what the readers read, from short
// scene descriptions, and shares no code with them.
namespace mapwriter {

// One prefix code: code holds the bits in the order they are read (bit 0 first).
struct Code {
    uint32_t symbol = 0;
    uint32_t length = 0;
    uint32_t code = 0;
};

// Canonical codes of the lengths, symbol by symbol in the given order, every length taking
// part (0 included); msbFirst gives each code as written most significant bit first.
std::vector<Code> canonicalCodes(const std::vector<std::pair<uint32_t, uint32_t>>& symbolLengths,
    std::vector<uint32_t>* msbFirst = nullptr);

// The flat marker of a stored table (8 bits for form 0, 1 bit otherwise).
void writeMarker(BitSink& sink, uint32_t form, bool flat);
// A flat table with its marker: the count.
void writeFlat(BitSink& sink, uint32_t form, uint32_t count);
// Form 0: u16 count, then symbol (16), length (8) and the code in whole bytes.
void writeListed(BitSink& sink, const std::vector<Code>& codes);
// Form 1: symbol width (5), length width (6), u16 count, then length, symbol, code.
void writePacked(BitSink& sink, uint32_t symbolWidth, uint32_t lengthWidth, const std::vector<Code>& codes);
// Form 2: presence bit, four 6-bit widths, the entries (symbols increasing, deltas), a
// zero delta and the byte alignment. An empty list writes the presence bit 0 alone.
// Answers the canonical codes that a reader builds.
std::vector<Code> writeCanonical(BitSink& sink, const std::vector<std::pair<uint32_t, uint32_t>>& symbolLengths);

// A value dictionary: optional 6-bit width, u16 count, the values.
void writeDictionary(BitSink& sink, const std::vector<uint32_t>& values, bool withWidth, uint32_t width);

// The codes of every symbol of the names: symbol 0 and the UTF-16 units of the texts,
// a canonical code of equal lengths.
std::vector<Code> nameCodes(const std::vector<std::u16string>& texts);

// A names area.
struct NameRunScene {
    uint32_t bitsPerName = 0;
    std::vector<std::u16string> names;
};
struct NameGroupScene {
    std::vector<NameRunScene> runs;
};
struct NameLanguageScene {
    uint16_t language = 0;
    std::vector<NameGroupScene> groups;
    // Non-default languages: entry i is the id of name i in this language.
    std::vector<uint32_t> remap;
};
struct NameAreaScene {
    // The default language first.
    std::vector<NameLanguageScene> languages;
    bool twoGroups = true;
    // The remap count of the directory; when 0 the largest remap table's size.
    uint32_t remapCount = 0;
    // The directory's language count; when 0 the number of other languages.
    uint32_t languageCountOverride = 0;
};
struct NameArea {
    std::vector<uint8_t> bytes;
    // The size of the default language's part (header word 84); 0 for one language.
    uint32_t defaultSize = 0;
};
// Places the area at byte offset base of the file (its run tables are word-aligned there).
// group0 and group1 code the names of each group.
NameArea buildNameArea(const NameAreaScene& scene, uint32_t base, const std::vector<Code>& group0,
    const std::vector<Code>& group1);

// The 496-byte own map header.
struct HeaderScene {
    std::string magic = "GQTM";
    uint32_t version = 19;
    uint32_t dataStamp = 0;
    uint32_t keyBlockLength = 0;
    int32_t minX2 = 0;
    int32_t minY2 = 0;
    int32_t maxX2 = 0;
    int32_t maxY2 = 0;
    uint16_t scaleLimit = 0;
    uint16_t mapNumber = 0;
    uint16_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    uint32_t titleOffset = 0;
    uint32_t descriptionOffset = 0;
    uint32_t flags = 0;
    uint8_t labelOptions = 0;
    uint32_t languageWord = 0;
    uint32_t namesOffset = 0;
    uint32_t namesSize = 0;
    uint32_t quadtreeOffset = 0;
    uint32_t layered = 0;
    uint32_t pointCountWord = 0;
    uint32_t objectOffsetTable = 0;
    uint8_t streetNameBits = 0;
    uint32_t levelTableOffset = 0;
    uint32_t levelCount = 0;
    int32_t deltaBiasX = 0;
    int32_t deltaBiasY = 0;
    std::string producer;
    uint32_t addressDirectoryOffset = 0;
    uint32_t extraTablesOffset = 0;
    uint32_t tableDirectoryOffset = 0;
    uint32_t dictionaryOffset = 0;
    uint32_t auxiliaryWord = 0;
    uint8_t streetExtraBits = 0;
    uint8_t tableForm = 0;
    // Added to the real size when fileSize is patched (1: one above the size).
    int32_t fileSizeBias = 0;
};
std::vector<uint8_t> buildHeader(const HeaderScene& scene);

// A whole file: the header, then the body, padded to at least minimumSize bytes; fileSize
// is patched at the end with the real size plus the scene's bias.
std::vector<uint8_t> buildFile(const HeaderScene& scene, const std::vector<uint8_t>& body = {},
    uint32_t minimumSize = 496);

// Applies "key=value" lines (or words) of a header scene; numbers in decimal or 0x hex.
// False for an unknown key.
bool applyHeaderSetting(HeaderScene& scene, const std::string& key, const std::string& value);

}
