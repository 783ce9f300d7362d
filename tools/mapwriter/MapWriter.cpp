/*
 * Turns scene descriptions into the bytes of a map file: prefix codes and the stored forms of
 * their tables, names areas, the fixed header and whole files. Parts with odd bit widths go
 * through a BitSink, while byte-aligned parts are vectors filled in little-endian order. Names are
 * coded with codes made beforehand, for example by nameCodes, and a symbol missing from them
 * throws. A header scene is edited first, by applyHeaderSetting or directly, and buildFile then
 * lays it out, appends the body and patches the size last.
 */
#include "MapWriter.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <stdexcept>

namespace mapwriter {

namespace {

// Mirrors the low length bits: 110 of length 3 becomes 011. Bits above the length are dropped.
uint32_t reversed(uint32_t code, uint32_t length)
{
    uint32_t out = 0;
    for (uint32_t i = 0; i < length; ++i)
        if (code & (1u << i))
            out |= 1u << (length - 1 - i);
    return out;
}

// Overwrites bytes in place and does not grow the vector, so at + 2 bytes must already exist.
void putU16(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

void putU32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

void appendU16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void appendU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// A missing symbol throws instead of being skipped, since a dropped code would shift the meaning
// of the bits after it.
const Code& codeOf(const std::vector<Code>& codes, uint32_t symbol)
{
    for (const Code& c : codes)
        if (c.symbol == symbol)
            return c;
    throw std::invalid_argument("symbol without a code");
}

// One run table and its slots.
std::vector<uint8_t> buildRunTable(const NameGroupScene& group, const std::vector<Code>& codes)
{
    // The head comes first: the run count, then slot width and name count of each run, in 32-bit
    // fields. The slots of the runs follow back to back with no alignment between them.
    BitSink sink;
    sink.put(group.runs.size(), 32);
    std::vector<uint32_t> widths;
    for (const NameRunScene& run : group.runs) {
        uint32_t width = run.bitsPerName;
        // Without a given width the slot fits the run's longest name plus the ending symbol 0.
        // With 3-bit codes, "ab" needs 9 bits and "c" 6, so both get 9.
        if (width == 0) {
            for (const std::u16string& name : run.names) {
                uint32_t bits = codeOf(codes, 0).length;
                for (char16_t c : name)
                    bits += codeOf(codes, c).length;
                width = std::max(width, bits);
            }
        }
        widths.push_back(width);
        sink.put(width, 32);
        sink.put(run.names.size(), 32);
    }
    for (size_t r = 0; r < group.runs.size(); ++r) {
        for (const std::u16string& name : group.runs[r].names) {
            const size_t start = sink.bitPosition();
            const size_t end = start + widths[r];
            auto emit = [&](uint32_t symbol) {
                const Code& c = codeOf(codes, symbol);
                // A name longer than its slot is cut at the slot's end.
                for (uint32_t i = 0; i < c.length && sink.bitPosition() < end; ++i)
                    sink.put((c.code >> i) & 1u, 1);
            };
            for (char16_t c : name)
                emit(c);
            // The ending symbol is cut like the others: a name that fills a given width exactly is
            // stored without it.
            emit(0);
            // Zero bits fill the slot up, so that name n of a run starts n widths after the run's
            // first slot.
            while (sink.bitPosition() < end)
                sink.put(0, 1);
        }
    }
    return sink.bytes();
}

std::vector<uint8_t> buildPart(const NameLanguageScene& language, bool twoGroups, const std::vector<Code>& group0,
    const std::vector<Code>& group1)
{
    std::vector<uint8_t> part;
    std::vector<uint8_t> first = buildRunTable(language.groups.at(0), group0);
    if (!twoGroups)
        return first;
    // The second table starts word-aligned, as the first one does.
    while (first.size() % 4)
        first.push_back(0);
    // The leading word is the padded size of the first table and so leads to the second. A first
    // table of 10 bytes is padded to 12, and the second then starts at byte 16 of the part.
    appendU32(part, uint32_t(first.size()));
    part.insert(part.end(), first.begin(), first.end());
    // A language with a single group still gets a second table, which holds just a run count of 0.
    const NameGroupScene empty;
    std::vector<uint8_t> second =
        buildRunTable(language.groups.size() > 1 ? language.groups[1] : empty, group1);
    part.insert(part.end(), second.begin(), second.end());
    return part;
}

uint32_t parseNumber(const std::string& text)
{
    // Base 0 takes the base from the prefix, so a leading 0 means octal: "010" is 8. Trailing
    // characters are refused. A negative number wraps to 32 bits, and the signed settings turn it
    // back by their cast.
    size_t used = 0;
    const long long v = std::stoll(text, &used, 0);
    if (used != text.size())
        throw std::invalid_argument("not a number: " + text);
    return uint32_t(v);
}

}

std::vector<Code> canonicalCodes(const std::vector<std::pair<uint32_t, uint32_t>>& symbolLengths,
    std::vector<uint32_t>* msbFirst)
{
    // Lengths index tables of 34 entries and codes are 32 bits wide, so a length must not exceed
    // 32.
    uint32_t longest = 0;
    std::vector<uint64_t> count(34, 0);
    for (const auto& [symbol, length] : symbolLengths) {
        ++count[length];
        longest = std::max(longest, length);
    }
    std::vector<uint64_t> next(34, 0);
    // The first code of a length follows the last one of the length before, shifted by one bit.
    // Lengths 1, 2, 2 give next[1] = 0 and next[2] = 2, so the codes are 0, 10 and 11. Within a
    // length, codes go up in the order of the list.
    for (uint32_t l = 1; l <= longest; ++l)
        next[l] = (next[l - 1] + count[l - 1]) * 2;
    std::vector<Code> codes;
    if (msbFirst)
        msbFirst->clear();
    for (const auto& [symbol, length] : symbolLengths) {
        const uint32_t code = uint32_t(next[length]++);
        if (msbFirst)
            msbFirst->push_back(code);
        codes.push_back(Code{symbol, length, reversed(code, length)});
    }
    return codes;
}

void writeMarker(BitSink& sink, uint32_t form, bool flat)
{
    sink.put(flat ? 1 : 0, form == 0 ? 8 : 1);
}

void writeFlat(BitSink& sink, uint32_t form, uint32_t count)
{
    writeMarker(sink, form, true);
    sink.put(count, 32);
}

void writeListed(BitSink& sink, const std::vector<Code>& codes)
{
    sink.put(codes.size(), 16);
    for (const Code& c : codes) {
        sink.put(c.symbol, 16);
        sink.put(c.length, 8);
        // The code field is rounded up to whole bytes: a 5-bit code takes 8 bits and a 9-bit code
        // 16.
        sink.put(c.code, (c.length + 7) / 8 * 8);
    }
}

void writePacked(BitSink& sink, uint32_t symbolWidth, uint32_t lengthWidth, const std::vector<Code>& codes)
{
    // The width fields have 5 and 6 bits, which limits symbolWidth to 31 and lengthWidth to 63.
    // The caller picks widths that hold the largest symbol and length.
    sink.put(symbolWidth, 5);
    sink.put(lengthWidth, 6);
    sink.put(codes.size(), 16);
    for (const Code& c : codes) {
        sink.put(c.length, lengthWidth);
        sink.put(c.symbol, symbolWidth);
        sink.put(c.code, c.length);
    }
}

std::vector<Code> writeCanonical(BitSink& sink, const std::vector<std::pair<uint32_t, uint32_t>>& symbolLengths)
{
    if (symbolLengths.empty()) {
        sink.put(0, 1);
        return {};
    }
    uint32_t minLength = 64;
    uint32_t maxLength = 0;
    // Starting at 1 keeps the delta field at least one bit wide, even for a single symbol, so that
    // the closing zero delta has a bit to stand in.
    uint64_t maxDelta = 1;
    for (size_t i = 0; i < symbolLengths.size(); ++i) {
        minLength = std::min(minLength, symbolLengths[i].second);
        maxLength = std::max(maxLength, symbolLengths[i].second);
        if (i > 0) {
            // A repeated symbol would give a delta of 0, which ends the list for a reader.
            if (symbolLengths[i].first <= symbolLengths[i - 1].first)
                throw std::invalid_argument("canonical symbols must increase");
            maxDelta = std::max<uint64_t>(maxDelta, symbolLengths[i].first - symbolLengths[i - 1].first);
        }
    }
    const uint32_t firstWidth = std::max(1u, bitLength(symbolLengths[0].first));
    const uint32_t deltaWidth = bitLength(maxDelta);
    const uint32_t extraWidth = bitLength(maxLength - minLength);
    sink.put(1, 1);
    sink.put(firstWidth, 6);
    sink.put(deltaWidth, 6);
    sink.put(minLength, 6);
    sink.put(extraWidth, 6);
    // The first symbol is stored whole, later ones as steps: 3, 5, 10 become 3, then 2 and 5, with
    // both steps in 3 bits. Lengths are stored as the excess over the shortest.
    sink.put(symbolLengths[0].first, firstWidth);
    sink.put(symbolLengths[0].second - minLength, extraWidth);
    for (size_t i = 1; i < symbolLengths.size(); ++i) {
        sink.put(symbolLengths[i].first - symbolLengths[i - 1].first, deltaWidth);
        sink.put(symbolLengths[i].second - minLength, extraWidth);
    }
    sink.put(0, deltaWidth);
    sink.align(8);
    // The codes themselves are not stored. A reader has to derive them from the lengths in this
    // same order.
    return canonicalCodes(symbolLengths);
}

void writeDictionary(BitSink& sink, const std::vector<uint32_t>& values, bool withWidth, uint32_t width)
{
    if (withWidth)
        sink.put(width, 6);
    else
        width = 32;
    sink.put(values.size(), 16);
    for (uint32_t v : values)
        sink.put(v, width);
}

std::vector<Code> nameCodes(const std::vector<std::u16string>& texts)
{
    // Symbol 0 is put in first because buildRunTable ends names with it. The set also sorts the
    // symbols, as writeCanonical demands.
    std::set<uint32_t> symbols{0};
    for (const std::u16string& text : texts)
        for (char16_t c : text)
            symbols.insert(c);
    // Enough bits to number the symbols from 0: five symbols need 3 bits, and a lone symbol 0
    // still gets 1.
    const uint32_t length = std::max(1u, bitLength(symbols.size() - 1));
    std::vector<std::pair<uint32_t, uint32_t>> lengths;
    for (uint32_t s : symbols)
        lengths.emplace_back(s, length);
    return canonicalCodes(lengths);
}

NameArea buildNameArea(const NameAreaScene& scene, uint32_t base, const std::vector<Code>& group0,
    const std::vector<Code>& group1)
{
    NameArea area;
    area.bytes = buildPart(scene.languages.at(0), scene.twoGroups, group0, group1);
    if (scene.languages.size() == 1)
        return area;
    // The padding counts from the start of the file, not of the area, and becomes part of
    // defaultSize. The directory therefore starts at base + defaultSize, on a word boundary.
    while ((base + area.bytes.size()) % 4)
        area.bytes.push_back(0);
    area.defaultSize = uint32_t(area.bytes.size());

    uint32_t remapCount = scene.remapCount;
    // A given remapCount below the largest table is raised to that table's size, because the count
    // also sets the bit width of the ids.
    for (size_t i = 1; i < scene.languages.size(); ++i)
        remapCount = std::max<uint32_t>(remapCount, uint32_t(scene.languages[i].remap.size()));
    const size_t others = scene.languages.size() - 1;
    // The override changes the stored count alone; the entries written still match the real
    // languages.
    const uint32_t listed = scene.languageCountOverride ? scene.languageCountOverride : uint32_t(others);
    std::vector<uint8_t> directory;
    appendU32(directory, remapCount);
    appendU16(directory, listed);
    const size_t entriesAt = directory.size();
    // The entries are reserved before the loop so that the directory has its final size when
    // offsets are taken. They count from the directory's start. Two other languages make 6 + 20 =
    // 26 bytes, so the first part goes to offset 28.
    directory.resize(entriesAt + 10 * others, 0);
    std::vector<uint8_t> tail;
    const uint32_t remapWidth = bitLength(remapCount);
    for (size_t i = 1; i <= others; ++i) {
        const NameLanguageScene& language = scene.languages[i];
        // Pads the tail as a side effect, so it must be called right before the bytes it locates
        // are appended.
        auto offsetOf = [&]() {
            size_t at = directory.size() + tail.size();
            while ((base + area.defaultSize + at) % 4) {
                tail.push_back(0);
                ++at;
            }
            return uint32_t(at);
        };
        const uint32_t partOffset = offsetOf();
        std::vector<uint8_t> part = buildPart(language, scene.twoGroups, group0, group1);
        tail.insert(tail.end(), part.begin(), part.end());
        const uint32_t remapOffset = offsetOf();
        BitSink remap;
        for (uint32_t id : language.remap)
            remap.put(id, remapWidth);
        std::vector<uint8_t> remapBytes = remap.bytes();
        tail.insert(tail.end(), remapBytes.begin(), remapBytes.end());
        const size_t entry = entriesAt + 10 * (i - 1);
        putU16(directory, entry, language.language);
        putU32(directory, entry + 2, partOffset);
        putU32(directory, entry + 6, remapOffset);
    }
    area.bytes.insert(area.bytes.end(), directory.begin(), directory.end());
    area.bytes.insert(area.bytes.end(), tail.begin(), tail.end());
    return area;
}

std::vector<uint8_t> buildHeader(const HeaderScene& s)
{
    // Bytes without a field below stay zero, among them the size at byte 8, which buildFile fills
    // in. Magic and producer are cut at 4 and 8 characters and zero-filled when shorter.
    std::vector<uint8_t> h(496, 0);
    for (size_t i = 0; i < 4 && i < s.magic.size(); ++i)
        h[i] = uint8_t(s.magic[i]);
    putU32(h, 4, s.version);
    putU32(h, 12, s.dataStamp);
    putU32(h, 16, s.keyBlockLength);
    putU32(h, 20, uint32_t(s.minX2));
    putU32(h, 24, uint32_t(s.minY2));
    putU32(h, 28, uint32_t(s.maxX2));
    putU32(h, 32, uint32_t(s.maxY2));
    putU16(h, 36, s.scaleLimit);
    putU16(h, 38, s.mapNumber);
    putU16(h, 40, s.year);
    h[42] = s.month;
    h[43] = s.day;
    putU32(h, 44, s.titleOffset);
    putU32(h, 48, s.descriptionOffset);
    putU32(h, 68, s.flags);
    h[72] = s.labelOptions;
    putU32(h, 76, s.languageWord);
    putU32(h, 80, s.namesOffset);
    putU32(h, 84, s.namesSize);
    putU32(h, 88, s.quadtreeOffset);
    putU32(h, 92, s.layered);
    putU32(h, 96, s.pointCountWord);
    putU32(h, 100, s.objectOffsetTable);
    h[215] = s.streetNameBits;
    putU32(h, 216, s.levelTableOffset);
    putU32(h, 220, s.levelCount);
    putU32(h, 224, uint32_t(s.deltaBiasX));
    putU32(h, 228, uint32_t(s.deltaBiasY));
    for (size_t i = 0; i < 8 && i < s.producer.size(); ++i)
        h[232 + i] = uint8_t(s.producer[i]);
    putU32(h, 240, s.addressDirectoryOffset);
    putU32(h, 252, s.extraTablesOffset);
    putU32(h, 256, s.tableDirectoryOffset);
    putU32(h, 264, s.dictionaryOffset);
    putU32(h, 268, s.auxiliaryWord);
    h[280] = s.streetExtraBits;
    h[281] = s.tableForm;
    return h;
}

std::vector<uint8_t> buildFile(const HeaderScene& scene, const std::vector<uint8_t>& body, uint32_t minimumSize)
{
    std::vector<uint8_t> file = buildHeader(scene);
    file.insert(file.end(), body.begin(), body.end());
    if (file.size() < minimumSize)
        file.resize(minimumSize, 0);
    // The size is known once body and padding are in place. The sum is taken in 64 bits so that a
    // negative bias works too: 496 bytes with bias -1 store 495.
    putU32(file, 8, uint32_t(int64_t(file.size()) + scene.fileSizeBias));
    return file;
}

bool applyHeaderSetting(HeaderScene& s, const std::string& key, const std::string& value)
{
    if (key == "magic") {
        s.magic = value;
        return true;
    }
    if (key == "producer") {
        s.producer = value;
        return true;
    }
    // The tables point into the scene passed in, so they are built anew on each call. A value that
    // is not a number throws, while an unknown key falls through to false.
    const std::map<std::string, uint32_t*> words = {
        {"version", &s.version}, {"stamp", &s.dataStamp}, {"keyBlockLength", &s.keyBlockLength},
        {"flags", &s.flags}, {"language", &s.languageWord}, {"namesOffset", &s.namesOffset},
        {"namesSize", &s.namesSize}, {"layered", &s.layered}, {"levelTable", &s.levelTableOffset},
        {"levelCount", &s.levelCount}, {"auxiliary", &s.auxiliaryWord}, {"tableDirectory", &s.tableDirectoryOffset},
        {"dictionary", &s.dictionaryOffset}, {"extraTables", &s.extraTablesOffset},
        {"addressDirectory", &s.addressDirectoryOffset}};
    const std::map<std::string, int32_t*> signedWords = {{"minX2", &s.minX2}, {"minY2", &s.minY2},
        {"maxX2", &s.maxX2}, {"maxY2", &s.maxY2}, {"fileSizeBias", &s.fileSizeBias}};
    if (auto w = words.find(key); w != words.end()) {
        *w->second = parseNumber(value);
        return true;
    }
    if (auto w = signedWords.find(key); w != signedWords.end()) {
        *w->second = int32_t(parseNumber(value));
        return true;
    }
    if (key == "year") {
        s.year = uint16_t(parseNumber(value));
        return true;
    }
    if (key == "tableForm") {
        s.tableForm = uint8_t(parseNumber(value));
        return true;
    }
    return false;
}

}
