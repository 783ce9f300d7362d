/*
 * Looks up translations in a gettext catalogue, reading its tables from the file on demand.
 * Opening checks the table bounds and takes the plural rule from the catalogue header. A lookup
 * builds the message id, finds its index by hash or by binary search, and reads the string at the
 * same index of the translation table. Reads share one stream and its position, so calls must not
 * overlap. The folder class turns a locale code into a file and hands out the opened catalogue.
 */
#include "os/formats/MOFile.h"

#include "os/core/ByteOrder.h"
#include "os/io/CachedFile.h"
#include "os/io/FileSystem.h"
#include "os/io/InputStream.h"
#include "os/io/Path.h"
#include "os/text/TextConversion.h"

#include <cstdint>

namespace os {

namespace {

constexpr uint32_t moMagic = 0x950412DE;
constexpr Char pluralSeparator = 0x0003;
constexpr Char contextSeparator = 0x0004;

// The string hash of the MO format.
uint32_t moHash(const char* text)
{
    uint32_t h = 0;
    // Bytes are taken as unsigned, since sign extension would change the hash of non-ASCII ids.
    // Bits that reach the top four are folded into bits 4 to 7, which keeps the hash within 28
    // bits.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        h = (h << 4) + *p;
        uint32_t g = h & 0xF0000000u;
        if (g != 0)
            h = (h ^ (g >> 24)) & 0x0FFFFFFFu;
    }
    return h;
}

// Form number index of a text whose forms are separated by U+0003; empty past the last.
String pluralForm(const String& text, uint32_t index)
{
    uint32_t start = 0;
    for (uint32_t i = 0; i < index; ++i) {
        uint32_t separator = text.find(pluralSeparator, start);
        if (separator == npos)
            return String();
        start = separator + 1;
    }
    uint32_t end = text.find(pluralSeparator, start);
    return text.substr(start, end == npos ? npos : end - start);
}

// The rank of a UTF-16 unit in code point order: surrogates sort after U+E000..U+FFFF.
uint32_t codePointRank(Char unit)
{
    // U+E000..U+FFFF move down to 0xD800..0xF7FF and surrogates up to 0xF800..0xFFFF. So U+10000,
    // whose first unit 0xD800 has rank 0xF800, sorts after U+FFFF with rank 0xF7FF.
    if (unit >= 0xE000)
        return uint32_t(unit) - 0x800;
    if (unit >= 0xD800)
        return uint32_t(unit) + 0x2000;
    return unit;
}

// Orders two texts by code point, the UTF-8 byte order msgfmt sorts the message ids in.
int compareCodePoints(const String& a, const String& b)
{
    uint32_t aLength = a.length();
    uint32_t bLength = b.length();
    const Char* aChars = a.c_str();
    const Char* bChars = b.c_str();
    uint32_t n = aLength < bLength ? aLength : bLength;
    for (uint32_t i = 0; i < n; ++i) {
        if (aChars[i] != bChars[i])
            return codePointRank(aChars[i]) < codePointRank(bChars[i]) ? -1 : 1;
    }
    return aLength == bLength ? 0 : (aLength < bLength ? -1 : 1);
}

}

MOFile::MOFile() = default;

MOFile::~MOFile() = default;

void MOFile::close()
{
    // The stream was opened from m_file, so it is released first.
    m_input.reset();
    m_file.reset();
    m_plural.reset();
    m_count = 0;
    m_idTable = 0;
    m_translationTable = 0;
    m_hashSize = 0;
    m_hashTable = 0;
}

void MOFile::open(const Path& path)
{
    close();
    try {
        m_file.reset(new CachedFile(path.text()));
        m_input.reset(m_file->openStream(0, 0));
        readFields();
        readPluralRule();
    } catch (...) {
        // Nothing of a catalogue that failed part-way stays in use.
        close();
        throw;
    }
}

void MOFile::readFields()
{
    if (readUInt32At(0) != moMagic || readUInt32At(4) != 0)
        throw MOFileFormatException();
    uint32_t count = readUInt32At(8);
    uint64_t idTable = readUInt32At(12);
    uint64_t translationTable = readUInt32At(16);
    uint64_t hashSize = readUInt32At(20);
    uint64_t hashTable = readUInt32At(24);

    // Every table must lie inside the file. A hash table of fewer than 3 slots has no
    // usable probe step.
    uint64_t fileSize = m_input->size();
    // An entry is a 4-byte length and a 4-byte offset. The sums are made in 64 bits: a count of
    // 0x20000000 would give 0 table bytes in 32 bits and pass the check.
    uint64_t tableBytes = uint64_t(count) * 8;
    if (idTable + tableBytes > fileSize || translationTable + tableBytes > fileSize)
        throw MOFileFormatException();
    if (hashSize != 0 && (hashSize < 3 || hashTable + hashSize * 4 > fileSize))
        throw MOFileFormatException();

    m_count = count;
    m_idTable = idTable;
    m_translationTable = translationTable;
    m_hashSize = hashSize;
    m_hashTable = hashTable;
}

void MOFile::readPluralRule()
{
    m_plural.reset();
    m_plural.addExpression(u"n != 1");
    if (m_count == 0)
        return;
    String header = readHeader();
    uint32_t at = header.find(String(u"Plural-Forms:"));
    if (at == npos)
        return;
    // A nplurals part too long for its field fails the scan and leaves the default.
    Char nplurals[16];
    String plural;
    // For "Plural-Forms: nplurals=2; plural=n != 1;" the two parts are "nplurals=2" and " plural=n
    // != 1", each added as an expression of its own.
    if (header.substr(at).scanf(u"Plural-Forms: %l[^;];%l[^;\n]", nplurals, &plural) < 2)
        return;
    // When either part is rejected the whole rule is reset, so the default does not stay in use
    // here.
    if (!m_plural.addExpression(String(nplurals)) || !m_plural.addExpression(plural))
        m_plural.reset();
}

void MOFile::readAt(uint64_t offset, void* buffer, uint32_t count)
{
    // The seek takes a signed offset, so a larger one is refused before the cast could turn it
    // negative.
    if (!m_input || offset > uint64_t(INT64_MAX) || !m_input->seek(int64_t(offset), seekStart))
        throw MOFileFormatException();
    if (m_input->read(buffer, count) != count)
        throw MOFileFormatException();
}

uint32_t MOFile::readUInt32At(uint64_t offset)
{
    uint8_t bytes[4];
    readAt(offset, bytes, 4);
    return loadU32(bytes);
}

String MOFile::readString(uint64_t tableOffset, uint32_t index)
{
    uint64_t entry = tableOffset + uint64_t(index) * 8;
    uint64_t length = readUInt32At(entry);
    uint64_t offset = readUInt32At(entry + 4);
    // One byte is kept for the terminator, so 5119 bytes is the longest string accepted. The
    // 64-bit length keeps the addition from wrapping at 0xFFFFFFFF.
    if (length + 1 > maxStringBytes)
        throw MOFileFormatException();
    if (length == 0)
        return String();
    char buffer[maxStringBytes];
    readAt(offset, buffer, uint32_t(length));
    // In the file a NUL separates the singular id from the plural id, and one plural form from the
    // next. As U+0003 it matches the text that lookup joins and the separator that pluralForm
    // splits at.
    for (uint64_t i = 0; i < length; ++i) {
        if (buffer[i] == 0)
            buffer[i] = char(pluralSeparator);
    }
    String text;
    fromUtf8(text, buffer, uint32_t(length));
    return text;
}

String MOFile::readHeader()
{
    if (m_count == 0)
        return String();
    // Message ids are sorted, so the empty id of the header is entry 0.
    return readString(m_translationTable, 0);
}

uint32_t MOFile::pluralIndex(int32_t n)
{
    try {
        m_plural.setVariable(u"n", n);
        return uint32_t(m_plural.evaluate());
    } catch (const CalculatorException&) {
        return 0;
    }
}

uint32_t MOFile::findByHash(const String& key, const String& text)
{
    char utf8[maxStringBytes];
    // A key too long to convert cannot be in the catalogue, whose strings are shorter.
    uint32_t written = toUtf8(key, utf8, maxStringBytes);
    // A result of 1 is the terminator alone, which is right only for an empty key.
    if (written == 0 || (written == 1 && !key.isEmpty()))
        return npos;
    // Only the key is hashed, because the format's hash ends at the first NUL of an id. The
    // comparison below uses text, which includes the plural id.
    uint64_t h = moHash(utf8);
    uint64_t index = h % m_hashSize;
    // The step lies between 1 and m_hashSize - 2, so a probe always moves on and wraps at most
    // once. For h = 100 and 11 slots the index is 1 and the step 2, giving the slots 1, 3, 5, 7,
    // 9, 0 and so on.
    uint64_t step = 1 + h % (m_hashSize - 2);
    // A table with no empty slot on the probe path ends after one round.
    for (uint64_t probe = 0; probe < m_hashSize; ++probe) {
        uint32_t slot = readUInt32At(m_hashTable + index * 4);
        // Slots hold the entry index plus one, which leaves 0 to mark an empty slot and end the
        // search.
        if (slot == 0)
            return npos;
        if (slot > m_count)
            throw MOFileFormatException();
        if (readString(m_idTable, slot - 1) == text)
            return slot - 1;
        index = index >= m_hashSize - step ? index + step - m_hashSize : index + step;
    }
    return npos;
}

uint32_t MOFile::findBySearch(const String& text)
{
    int64_t low = 0;
    // Signed bounds let high reach -1, both for an empty catalogue and when text sorts before the
    // first id.
    int64_t high = int64_t(m_count) - 1;
    while (low <= high) {
        int64_t mid = (low + high) / 2;
        int order = compareCodePoints(readString(m_idTable, uint32_t(mid)), text);
        if (order == 0)
            return uint32_t(mid);
        if (order < 0)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return npos;
}

String MOFile::lookup(const String& msgid, const String& context, const String& plural, uint32_t index)
{
    String key = msgid;
    // The context goes in front of the id: "menu" and "Open" become "menu", U+0004, "Open". The
    // same msgid can thus have one translation per context.
    if (!context.isEmpty())
        key = String::concat(String::concat(context, contextSeparator), msgid);
    String text = key;
    if (!plural.isEmpty())
        text = String::concat(String::concat(key, pluralSeparator), plural);

    uint32_t found = m_hashSize > 0 ? findByHash(key, text) : findBySearch(text);
    if (found == npos)
        return String();
    String translation = readString(m_translationTable, found);
    // Without a plural id the translation is returned whole and index is ignored.
    if (plural.isEmpty())
        return translation;
    return pluralForm(translation, index);
}

MOFileFolder::MOFileFolder(const Path& folder)
    : m_folder(folder.isValid() ? folder : FileSystem::installFolder())
{
}

MOFileFolder::~MOFileFolder() = default;

Path MOFileFolder::fileOf(const String& localeCode) const
{
    return Path(m_folder, String::concat(localeCode, String(u".mo")));
}

bool MOFileFolder::has(const String& localeCode) const
{
    const Path path = fileOf(localeCode);
    return FileSystem::exists(path) && FileSystem::isFile(path);
}

OwnedPtr<MessageCatalogue> MOFileFolder::open(const String& localeCode) const
{
    const Path path = fileOf(localeCode);
    if (!has(localeCode))
        return OwnedPtr<MessageCatalogue>();
    // The owning pointer frees the catalogue if open throws; ownership passes to the base class
    // pointer only after it succeeds.
    OwnedPtr<MOFile> catalogue(new MOFile);
    catalogue->open(path);
    return OwnedPtr<MessageCatalogue>(catalogue.release());
}

}
