/*
 * Parses the text of a skin style into a SkinStyleData. The header comes first, because its minor
 * version decides which fields the records have; then the keyword lines fill colours, widths,
 * fonts and layout; then the sections are read in a fixed order. The record parsers take the start
 * of a line and return the start of the next useful one, or null to refuse the text. The smaller
 * parsers move a position forward through the range held by the reader. A refused text leaves the
 * data partly filled.
 */
#include "skin/style/SkinStyleReader.h"

#include "os/io/InputStream.h"
#include "os/text/TextRange.h"
#include "skin/SkinSource.h"
#include "skin/style/PatternStrip.h"
#include "skin/style/SkinStyleData.h"
#include "skin/style/StyleTables.h"

#include <algorithm>
#include <cstring>

namespace {

// matchName takes the first entry that the text starts with, so a word that begins another word
// must stand after the longer one. The value 0 of "none" differs from black, which has its alpha
// byte set.
const StyleName colourWords[] = {
    {"black", int32_t(0xFF000000)},  {"white", int32_t(0xFFFFFFFF)},     {"ltgray", int32_t(0xFFC0C0C0)},
    {"gray", int32_t(0xFF808080)},   {"dkgray", int32_t(0xFF606060)},    {"red", int32_t(0xFFFF0000)},
    {"dkred", int32_t(0xFF800000)},  {"green", int32_t(0xFF00FF00)},     {"dkgreen", int32_t(0xFF008000)},
    {"blue", int32_t(0xFF0000FF)},   {"dkblue", int32_t(0xFF000080)},    {"yellow", int32_t(0xFFFFFF00)},
    {"dkyellow", int32_t(0xFF808000)}, {"cyan", int32_t(0xFF00FFFF)},    {"dkcyan", int32_t(0xFF008080)},
    {"magenta", int32_t(0xFFFF00FF)}, {"dkmagenta", int32_t(0xFF800080)}, {"none", 0},
};

const StyleName boolWords[] = {{"true", 1}, {"false", 0}};

// -1 is also what parsePolyline stores for a second line without a colour.
const StyleName lineStyleWords[] = {{"none", -1}, {"solid", 0}, {"dash", 1}, {"dot", 2}, {"null", 5}};

// The value 0 means no label: parsePolyline then expects no label colours after it.
const StyleName lineLabelWords[] = {{"none", 0}, {"small", 18}, {"medium", 19}, {"big", 19}};

const StyleName pointLabelWords[] = {{"none", 0}, {"point", 14}, {"small", 15}, {"medium", 16}, {"big", 17}};

template <size_t N>
constexpr uint32_t countOf(const StyleName (&)[N])
{
    return uint32_t(N);
}

// The polygon and polyline loops accept exactly this many records. The point tables are refused as
// soon as they are full, so they hold at most 2,999.
constexpr uint32_t largestPolygons = 1024;
constexpr uint32_t largestPolylines = 2048;
constexpr uint32_t pointTableRoom = 3000;

bool isStyleBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Types whose edge and shadow colours come from the named colours in texts before minor version 8.
bool isBuildingType(uint32_t type)
{
    return type == 6 || type == 0x13 || (type >= 0x6C && type <= 0x6F);
}

}  // namespace

SkinStyleReader::SkinStyleReader(const char* begin, const char* end)
    : m_begin(begin)
    , m_end(end)
{
}

// A copy of the reader that ends at the line feed. Optional fields are read through it, because
// skipBlanks and matchName step over line feeds and would otherwise take a word from the following
// record.
SkinStyleReader SkinStyleReader::lineOnly(const char* position) const
{
    SkinStyleReader line(*this);
    const char* lineEnd = position < m_end ? static_cast<const char*>(std::memchr(position, '\n', m_end - position))
                                           : nullptr;
    line.m_end = lineEnd ? lineEnd : m_end;
    return line;
}

// Stays on the line, unlike skipBlanks, which also passes carriage returns and line feeds.
void SkinStyleReader::skipSpaces(const char*& position) const
{
    while (position < m_end && (*position == ' ' || *position == '\t'))
        ++position;
}

void SkinStyleReader::skipBlanks(const char*& position) const
{
    while (position < m_end && isStyleBlank(*position))
        ++position;
}

// Tests a prefix only, with no check for the end of the word. The position is compared with the
// end first, because the difference is then used as an unsigned size.
bool SkinStyleReader::startsWith(const char* position, const char* word) const
{
    size_t length = std::strlen(word);
    return position <= m_end && size_t(m_end - position) >= length && std::memcmp(position, word, length) == 0;
}

// Skips empty lines and lines starting with #, and returns the first character after the
// indentation, or m_end. From "polygons" followed by an empty line, an indented # line and "  1
// 2", the result points at the 1.
const char* SkinStyleReader::nextLine(const char* position) const
{
    const char* p = position;
    for (;;) {
        const char* lineFeed = p < m_end ? static_cast<const char*>(std::memchr(p, '\n', m_end - p)) : nullptr;
        if (!lineFeed)
            return m_end;
        p = lineFeed + 1;
        // Passing the indentation first lets an indented # count as a comment and a line of mere
        // spaces as empty.
        while (p < m_end && (*p == ' ' || *p == '\t'))
            ++p;
        if (p >= m_end)
            return m_end;
        if (*p != '\n' && *p != '\r' && *p != '#')
            return p;
    }
}

// Works on a copy of the position, so callers may pass one variable as both position and next.
// When nothing matches, next and value keep what they had.
bool SkinStyleReader::matchName(const char* position, const char*& next, const StyleName* table, uint32_t count,
                                int32_t& value) const
{
    const char* p = position;
    skipBlanks(p);
    if (p >= m_end)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (startsWith(p, table[i].word)) {
            value = table[i].value;
            next = p + std::strlen(table[i].word);
            return true;
        }
    }
    return false;
}

// Takes a colour word or three hexadecimal components, which come out opaque. The colour is
// written on success only, but the position may already have moved on failure, so readSections
// gives it a pointer of its own.
bool SkinStyleReader::parseColour(const char*& position, Colour& colour) const
{
    int32_t word = 0;
    if (matchName(position, position, colourWords, countOf(colourWords), word)) {
        colour = Colour(word);
        return true;
    }
    skipBlanks(position);
    uint32_t components[3] = {};
    for (uint32_t& component : components) {
        // Each component sees at most two characters, which splits packed digits: 1A2B3C is read
        // as 1A, 2B and 3C and becomes 0xFF1A2B3C.
        const char* windowEnd = position + std::min<ptrdiff_t>(2, m_end - position);
        const char* next = nullptr;
        if (position >= m_end || !os::TextRange::parseHex(position, windowEnd, next, component))
            return false;
        position = next;
    }
    colour = 0xFF000000u | (components[0] << 16) | (components[1] << 8) | components[2];
    return true;
}

// Reads one or more widths joined by slashes, where a trailing m marks metres. "3/20m" sets pixels
// to 3 and metres to 20 with both mode bits. Numbers keep their low eight bits. A failure after a
// slash leaves the width partly filled and the position unmoved.
bool SkinStyleReader::parseWidth(const char*& position, WidthSpec& width) const
{
    const char* p = position;
    for (;;) {
        uint32_t number = 0;
        const char* next = nullptr;
        if (!os::TextRange::parseUnsigned(p, m_end, next, number))
            return false;
        p = next;
        while (p < m_end && *p == ' ')
            ++p;
        if (p < m_end && (*p == 'm' || *p == 'M')) {
            ++p;
            width.metres = uint8_t(number);
            width.mode |= WidthSpec::metreMode;
        } else {
            width.pixels = uint8_t(number);
            width.mode |= WidthSpec::pixelMode;
        }
        // The spaces after a width are passed only to look for a slash; without one the position
        // goes back to just behind the width.
        const char* afterWidth = p;
        while (p < m_end && *p == ' ')
            ++p;
        if (p >= m_end || *p != '/') {
            position = afterWidth;
            return true;
        }
        ++p;
    }
}

bool SkinStyleReader::parseBool(const char*& position, uint8_t& value) const
{
    int32_t word = 0;
    if (!matchName(position, position, boolWords, countOf(boolWords), word))
        return false;
    value = uint8_t(word);
    return true;
}

bool SkinStyleReader::parseLineStyle(const char*& position, int16_t& style) const
{
    int32_t word = 0;
    if (!matchName(position, position, lineStyleWords, countOf(lineStyleWords), word))
        return false;
    style = int16_t(word);
    return true;
}

// Recognises "Font" directly followed by a digit and returns the number as written, without the
// offset of the named fonts.
bool SkinStyleReader::parseCustomFontRef(const char* position, uint32_t& n, const char*& next) const
{
    if (!startsWith(position, "Font") || position + 4 >= m_end || position[4] < '0' || position[4] > '9')
        return false;
    const char* p = position + 4;
    uint64_t value = 0;
    while (p < m_end && *p >= '0' && *p <= '9') {
        // Held at the largest 32-bit value instead of wrapping: Font4294967297 would otherwise
        // pass for Font1.
        value = std::min<uint64_t>(value * 10 + uint64_t(*p - '0'), UINT32_MAX);
        ++p;
    }
    n = uint32_t(value);
    next = p;
    return true;
}

// The text's own fonts follow the 80 named ones, so Font3 becomes 83. A font outside the list or
// an unknown word fails and leaves the position alone.
bool SkinStyleReader::parseLineLabelFont(const char*& position, int32_t& font) const
{
    const char* p = position;
    skipBlanks(p);
    uint32_t n = 0;
    const char* next = nullptr;
    if (parseCustomFontRef(p, n, next)) {
        // The sum is made in 64 bits; in 32 bits the largest number plus 80 would wrap to 79 and
        // look like a named font.
        if (!labelFontInRange(uint64_t(n) + 80))
            return false;
        font = int32_t(80 + n);
        position = next;
        return true;
    }
    int32_t word = 0;
    if (!matchName(p, position, lineLabelWords, countOf(lineLabelWords), word))
        return false;
    font = word;
    return true;
}

// Returns true in every case and reports through the font: -1 for a font outside the list, which
// parsePoint refuses, and 0 for an unknown or absent word, with the position unmoved.
bool SkinStyleReader::parsePointLabelFont(const char*& position, int32_t& font) const
{
    const char* p = position;
    skipBlanks(p);
    uint32_t n = 0;
    const char* next = nullptr;
    font = 0;
    if (parseCustomFontRef(p, n, next)) {
        // A font beyond the list is refused by the caller through the 64-bit test.
        font = labelFontInRange(uint64_t(n) + 80) ? int32_t(80 + n) : -1;
        position = next;
        return true;
    }
    int32_t word = 0;
    if (matchName(p, position, pointLabelWords, countOf(pointLabelWords), word))
        font = word;
    return true;
}

// Only the size is required. "24 true false 2" gives size 24, bold, no smoothing and outline width
// 2; with the size alone the result is not bold, smoothed, with outline width 1.
bool SkinStyleReader::parseFontSpec(const char*& position, FontSpec& spec) const
{
    uint32_t size = 0;
    const char* p = nullptr;
    if (!os::TextRange::parseUnsigned(position, m_end, p, size))
        return false;
    spec.pixelSize = std::min(size, FontSpec::largestSize);
    spec.bold = 0;
    spec.smoothing = 1;
    spec.outlineWidth = 1;
    // The two words are told apart by order alone, so smoothing is looked for only after a bold
    // word was found.
    if (parseBool(p, spec.bold))
        parseBool(p, spec.smoothing);
    const char* lineEnd = p < m_end ? static_cast<const char*>(std::memchr(p, '\n', m_end - p)) : nullptr;
    if (!lineEnd)
        lineEnd = m_end > m_begin ? m_end - 1 : m_end;
    const char* q = p;
    while (q < lineEnd && (*q == ' ' || *q == '\t'))
        ++q;
    uint32_t outline = 0;
    const char* next = nullptr;
    if (q < lineEnd && os::TextRange::parseUnsigned(q, lineEnd, next, outline)) {
        // Outline widths are 1 or 2: a 0 in the text becomes 1, and 5 becomes 2.
        spec.outlineWidth = outline >= 2 ? 2 : 1;
        p = next;
    }
    position = p;
    return true;
}

// Turns a picture number into its place in the list, which must be sorted ascending for the binary
// search. With the numbers 5, 9 and 12, the text 9 gives id 1. A number missing from the list
// still returns true, with id -1; false means there was no number to read.
bool SkinStyleReader::parseImageNumber(const char*& position, const os::Vector<int32_t>& numbers,
                                       int32_t& id) const
{
    uint32_t number = 0;
    const char* next = nullptr;
    id = -1;
    if (!os::TextRange::parseUnsigned(position, m_end, next, number))
        return false;
    position = next;
    const int32_t* found = std::lower_bound(numbers.begin(), numbers.end(), int64_t(number),
                                            [](int32_t a, int64_t b) { return int64_t(a) < b; });
    if (found != numbers.end() && int64_t(*found) == int64_t(number))
        id = int32_t(found - numbers.begin());
    return true;
}

// Like parseImageNumber, but for the 16-bit ids of records and with -1 as the way to write "no
// image". Any other negative number is refused, while an unknown positive one counts as no image.
bool SkinStyleReader::parseImageRef(const char*& position, const os::Vector<int32_t>& numbers, int16_t& id,
                                    bool oldNumbering) const
{
    const char* p = position;
    skipBlanks(p);
    bool negative = p < m_end && *p == '-';
    if (negative)
        ++p;
    uint32_t number = 0;
    const char* next = nullptr;
    if (!os::TextRange::parseUnsigned(p, m_end, next, number))
        return false;
    if (negative) {
        if (number != 1)
            return false;
        id = noImageId;
        position = next;
        return true;
    }
    // Texts with the old numbering count one lower than the list, so a 4 there looks for 5. The
    // sum is 64-bit to keep the largest number from wrapping to 0.
    uint64_t wanted = uint64_t(number) + (oldNumbering ? 1 : 0);
    const int32_t* found = std::lower_bound(numbers.begin(), numbers.end(), int64_t(wanted),
                                            [](int32_t a, int64_t b) { return int64_t(a) < b; });
    // Record image numbers are 16-bit: a place beyond them counts as no image.
    ptrdiff_t place = found - numbers.begin();
    id = found != numbers.end() && int64_t(*found) == int64_t(wanted) && place <= INT16_MAX ? int16_t(place)
                                                                                            : noImageId;
    position = next;
    return true;
}

// False alone means the line is left to the other keywords; false with m_error set makes
// readKeywords give up. The position moves on success only.
bool SkinStyleReader::defineCustomFont(const char*& position, os::Vector<FontSpec>& fonts)
{
    uint32_t n = 0;
    const char* p = nullptr;
    if (!parseCustomFontRef(position, n, p))
        return false;
    // The list must already hold the named fonts, or this subtraction would wrap. Own fonts are
    // numbered without gaps: while none is defined, Font0 is accepted and Font1 is an error.
    uint32_t defined = fonts.size() - SkinStyleData::namedFontCount;
    if (n > defined) {
        m_error = true;
        return false;
    }
    FontSpec spec;
    if (!parseFontSpec(p, spec))
        return false;
    if (!fonts.push_back(spec)) {
        m_error = true;
        return false;
    }
    position = p;
    return true;
}

// Reads either a list or a range. "1,2,5" gives three types with last 0; "10 1F" gives the one
// type 0x10 with last 0x1F. A last value below the first makes ObjectStyleTable index the first
// type alone, so list entries do not turn into ranges.
bool SkinStyleReader::parseTypes(const char*& position, uint16_t* types, uint32_t room, uint32_t& count,
                                 uint16_t& last) const
{
    uint32_t value = 0;
    const char* next = nullptr;
    if (!os::TextRange::parseHex(position, m_end, next, value))
        return false;
    const char* p = next;
    while (p < m_end && *p == ' ')
        ++p;
    if (p < m_end && *p == ',') {
        count = 0;
        if (room == 0)
            return false;
        types[count++] = uint16_t(value);
        while (p < m_end && *p == ',') {
            ++p;
            // The room is tested before the write below, so a list longer than the caller's array
            // is refused and not cut short.
            if (!os::TextRange::parseHex(p, m_end, next, value) || count == room)
                return false;
            types[count++] = uint16_t(value);
            p = next;
            while (p < m_end && *p == ' ')
                ++p;
        }
        last = 0;
        position = p;
        return true;
    }
    uint32_t second = 0;
    if (!os::TextRange::parseHex(next, m_end, p, second) || room == 0)
        return false;
    types[0] = uint16_t(value);
    count = 1;
    last = uint16_t(second);
    position = p;
    return true;
}

// Reads the type range, pattern, fill colour, edge and shadow colours where the version has them,
// two label colours, and an optional font with a level limit. The record is filled at the very
// end, after the fields were accepted.
const char* SkinStyleReader::parsePolygon(const char* line, const Colour* colours, PolygonStyle& record) const
{
    const char* following = nextLine(line);
    const char* p = line;
    uint32_t first = 0;
    uint32_t last = 0;
    if (!os::TextRange::parseHex(p, m_end, p, first) || !os::TextRange::parseHex(p, m_end, p, last))
        return nullptr;
    PolygonStyleLevel style;
    while (p < m_end && *p == ' ')
        ++p;
    bool negative = p < m_end && *p == '-';
    if (negative)
        ++p;
    uint32_t pattern = 0;
    if (!os::TextRange::parseUnsigned(p, m_end, p, pattern))
        return nullptr;
    if (negative) {
        if (pattern != 1 && pattern != 2)
            return nullptr;
        // The two negative patterns are stored at the top of the byte: -1 becomes 255 and -2
        // becomes 254.
        style.pattern = uint8_t(256 - pattern);
    } else {
        style.pattern = uint8_t(pattern);
    }
    if (!parseColour(p, style.fillColour))
        return nullptr;
    if (minorVersion() >= 8) {
        if (!parseColour(p, style.edgeColour) || !parseColour(p, style.shadowColour))
            return nullptr;
    } else if (isBuildingType(first)) {
        // Older texts carry no such fields, so the named colours stand in. They must have been
        // read by then, which is why readKeywords runs before readSections.
        style.edgeColour = colours[34];
        style.shadowColour = colours[33];
    }
    if (!parseColour(p, style.labelColour) || !parseColour(p, style.labelHaloColour))
        return nullptr;
    // The font is optional, so the search for it must not run into the next record's line.
    SkinStyleReader rest = lineOnly(p);
    rest.skipSpaces(p);
    uint32_t n = 0;
    const char* next = nullptr;
    if (rest.parseCustomFontRef(p, n, next)) {
        if (!labelFontInRange(uint64_t(n) + 80))
            return nullptr;
        style.labelFont = 80 + n;
        uint32_t limit = 0;
        const char* afterLimit = nullptr;
        // Without a number the limit is 0. For view levels from 0 up, levelIndexFor then picks
        // this level only when it is the last or the sole one.
        style.maxLevel = os::TextRange::parseUnsigned(next, rest.m_end, afterLimit, limit) ? int32_t(limit) : 0;
    }
    record.typeFirst = uint16_t(first);
    record.typeLast = uint16_t(last);
    if (!record.levels.push_back(style))
        return nullptr;
    return following;
}

// Reads a polyline record and then rearranges its two lines for drawing, so the stored widths,
// colours and kinds can differ from those in the text.
const char* SkinStyleReader::parsePolyline(const char* line, PolylineStyle& record) const
{
    const char* following = nextLine(line);
    const char* p = line;
    // Texts before minor version 5 have no subtype fields; their records cover the subtypes 0 to
    // 13.
    uint32_t first = 0, last = 0, firstSubtype = 0, lastSubtype = 13;
    if (!os::TextRange::parseHex(p, m_end, p, first) || !os::TextRange::parseHex(p, m_end, p, last))
        return nullptr;
    if (minorVersion() >= 5 &&
        (!os::TextRange::parseHex(p, m_end, p, firstSubtype) || !os::TextRange::parseHex(p, m_end, p, lastSubtype)))
        return nullptr;
    PolylineStyleLevel style;
    if (!parseLineStyle(p, style.lineKindA) || !parseWidth(p, style.widthA) || !parseColour(p, style.colourA))
        return nullptr;
    // The side colours must follow without a space, as in "red/blue/green". The second one is
    // looked for only after the first.
    if (minorVersion() >= 6 && p < m_end && *p == '/') {
        ++p;
        if (!parseColour(p, style.sideColourA))
            return nullptr;
        if (p < m_end && *p == '/') {
            ++p;
            if (!parseColour(p, style.sideColourB))
                return nullptr;
        }
    }
    if (!parseWidth(p, style.widthB) || !parseColour(p, style.colourB))
        return nullptr;
    int32_t labelFont = 0;
    if (!parseLineLabelFont(p, labelFont) || labelFont < 0)
        return nullptr;
    style.labelFont = uint32_t(labelFont);
    if (style.labelFont != 0 &&
        (!parseColour(p, style.labelColour) || !parseColour(p, style.labelHaloColour) ||
         !parseBool(p, style.labelFlag)))
        return nullptr;
    SkinStyleReader rest = lineOnly(p);
    // A limit is read only behind an extra colour. A limit of 0 counts as none and keeps the
    // level's default.
    if (rest.parseColour(p, style.extraColour)) {
        uint32_t limit = 0;
        const char* next = nullptr;
        if (os::TextRange::parseUnsigned(p, rest.m_end, next, limit) && limit != 0)
            style.maxLevel = int32_t(limit);
    } else {
        style.extraColour = 0;
    }
    // Only the word "none" yields 0 here, because colours written in digits are opaque. Without a
    // second colour there is no second line.
    style.lineKindB = style.colourB == 0 ? int16_t(-1) : int16_t(0);
    // The second width is added on both sides: 4 pixels with 1 pixel of the second line become 6.
    // This must precede the branch below, which replaces widthB. Metre widths are not combined.
    style.widthA.pixels = uint8_t(style.widthA.pixels + 2 * style.widthB.pixels);
    // A dashed or dotted line with a second colour is turned round: line A becomes solid in the
    // second colour, and line B takes the dash kind and the first colour. "dash 3 red 1 white"
    // ends as a solid white A of 5 pixels with a dashed red B.
    if (style.lineKindB == 0 && (style.lineKindA == 1 || style.lineKindA == 2)) {
        std::swap(style.colourA, style.colourB);
        // Copied before lineKindA is overwritten two lines down, or the dash kind would be lost.
        style.lineKindB = style.lineKindA;
        style.widthB = {1, 0, WidthSpec::pixelMode};
        style.lineKindA = 0;
    }
    record.typeFirst = uint16_t(first);
    record.typeLast = uint16_t(last);
    record.kindFirst = uint16_t(firstSubtype);
    record.kindLast = uint16_t(lastSubtype);
    if (!record.levels.push_back(style))
        return nullptr;
    return following;
}

// One line can name several types, and each gets its own record with the same style. Records are
// written straight into the caller's array, which must have the given room, and count is set only
// on success.
const char* SkinStyleReader::parsePoint(const char* line, PointStyle* records, uint32_t room,
                                        const os::Vector<int32_t>& numbers, uint32_t& count) const
{
    const char* following = nextLine(line);
    const char* p = line;
    os::Vector<uint16_t> types;
    // Each listed type takes at least a digit and a comma, so half the remaining characters plus
    // one is enough: the five characters of "1,2,3" give 3. Capping it by the room keeps the
    // writes below inside the records array.
    if (!types.resize(std::min<uint32_t>(room, uint32_t(m_end - line) / 2 + 1)))
        return nullptr;
    uint32_t typeCount = 0;
    uint16_t last = 0;
    if (!parseTypes(p, types.data(), types.size(), typeCount, last))
        return nullptr;
    PointStyleLevel style;
    // Before minor version 7 a point has a single image in the old numbering, used for the plain
    // and the tilted view alike.
    if (minorVersion() < 7) {
        int16_t image = noImageId;
        if (!parseImageRef(p, numbers, image, true))
            return nullptr;
        style.image = style.imageTilted = image;
    } else {
        int16_t* slots[3][2] = {{&style.image, &style.imageTilted},
                                {&style.image2, &style.image2Tilted},
                                {&style.image3, &style.image3Tilted}};
        for (auto& pair : slots) {
            if (!parseImageRef(p, numbers, *pair[0], false) || !parseImageRef(p, numbers, *pair[1], false))
                return nullptr;
            // A tilted image that is absent or unknown falls back to the plain one of its pair.
            if (*pair[1] == noImageId)
                *pair[1] = *pair[0];
        }
        if (!parseBool(p, style.flag) || !parseBool(p, style.flagTilted))
            return nullptr;
    }
    int32_t labelFont = 0;
    parsePointLabelFont(p, labelFont);
    if (labelFont < 0)
        return nullptr;
    style.labelFont = uint32_t(labelFont);
    // Without a label font the rest of the line is ignored, so a level limit takes effect only on
    // points with labels.
    if (style.labelFont != 0) {
        if (!parseColour(p, style.labelColour) || !parseColour(p, style.labelHaloColour))
            return nullptr;
        SkinStyleReader rest = lineOnly(p);
        // The flag may be left out: the position then stays where it was and the limit is read
        // from the same place.
        rest.parseBool(p, style.labelFlag);
        uint32_t limit = 0;
        const char* next = nullptr;
        if (os::TextRange::parseUnsigned(p, rest.m_end, next, limit) && limit != 0)
            style.maxLevel = int32_t(limit);
    }
    for (uint32_t i = 0; i < typeCount; ++i) {
        PointStyle& record = records[i];
        record.typeFirst = types[i];
        record.typeLast = last;
        if (!record.addStyle(style))
            return nullptr;
    }
    count = typeCount;
    return following;
}

// The shorter relative of parsePoint: the same type list or range, then two images in the current
// numbering whatever the version, and no label fields.
const char* SkinStyleReader::parseInterfacePoint(const char* line, InterfacePointStyle* records, uint32_t room,
                                                 const os::Vector<int32_t>& numbers, uint32_t& count) const
{
    const char* following = nextLine(line);
    const char* p = line;
    os::Vector<uint16_t> types;
    if (!types.resize(std::min<uint32_t>(room, uint32_t(m_end - line) / 2 + 1)))
        return nullptr;
    uint32_t typeCount = 0;
    uint16_t last = 0;
    if (!parseTypes(p, types.data(), types.size(), typeCount, last))
        return nullptr;
    int16_t first = noImageId;
    int16_t second = noImageId;
    if (!parseImageRef(p, numbers, first, false) || !parseImageRef(p, numbers, second, false))
        return nullptr;
    for (uint32_t i = 0; i < typeCount; ++i)
        records[i] = {types[i], last, first, second};
    count = typeCount;
    return following;
}

// The caller owns the result. Null means the package has no strip, which does not make the style
// fail.
PatternStrip* SkinStyleReader::loadPatternStrip(SkinSource& package)
{
    os::InputStream* stream = package.openPatternStrip(0);
    if (!stream)
        return nullptr;
    // Deferred, so the image is not decoded while the style is read; isUsable() answers true until
    // then. The width 0 asks for square tiles.
    PatternStrip* strip = new PatternStrip(stream, 0, true);
    if (!strip->isUsable()) {
        delete strip;
        return nullptr;
    }
    return strip;
}

bool SkinStyleReader::readHeader()
{
    static const char* const headers[] = {
        "Kestrun Skin Version 1.4", "Kestrun Skin Version 1.5", "Kestrun Skin Version 1.6",
        "Kestrun Skin Version 1.7", "Kestrun Skin Version 1.8",
    };
    constexpr size_t headerLength = 24;
    // At least one character must follow the header, so a text consisting of the header alone is
    // refused.
    if (m_end - m_begin <= ptrdiff_t(headerLength))
        return false;
    for (uint32_t i = 0; i < 5; ++i) {
        if (std::memcmp(m_begin, headers[i], headerLength) == 0) {
            // The array order carries the minor version: "1.6" is entry 2 and gives 0x10006. A new
            // header must be appended in sequence, and the loop bound raised with it.
            m_version = 0x10004 + i;
            return true;
        }
    }
    return false;
}

// Handles the lines between the header and "polygons", and leaves the position just behind that
// word. Lines with unknown keywords are passed over. If the word does not occur, the position is
// the end of the text, which readSections then refuses.
bool SkinStyleReader::readKeywords(const char*& position, SkinStyleData& data)
{
    const char* p = nextLine(m_begin);
    while (p < m_end) {
        if (startsWith(p, "polygons")) {
            position = p + 8;
            return true;
        }
        int32_t index = 0;
        if (matchName(p, p, StyleTables::colourNames, StyleTables::colourNameCount, index)) {
            if (!parseColour(p, data.colours[index]))
                return false;
            WidthSpec width;
            const char* afterWidth = p;
            // The width behind a colour is optional, so it is tried on a copy of the position and
            // into a local value; a failed or half-read width changes nothing.
            if (parseWidth(afterWidth, width)) {
                data.widths[index] = width;
                p = afterWidth;
            }
        }
        const char* definition = p;
        bool defined = defineCustomFont(definition, data.fonts);
        // Checked before the result, because false from defineCustomFont can also mean that the
        // line simply defines no font.
        if (m_error)
            return false;
        if (defined) {
            p = definition;
        } else if (matchName(p, p, StyleTables::fontNames, StyleTables::fontNameCount, index)) {
            FontSpec spec;
            if (!parseFontSpec(p, spec))
                return false;
            data.fonts[uint32_t(index)] = spec;
        }
        if (!readLayoutKeyword(p, data.layout))
            return false;
        p = nextLine(p);
    }
    position = m_end;
    return true;
}

// Compares the line with the table and stores the value through an untyped pointer. The kind must
// therefore fit the field: number for uint32_t, decimal for float, and the bool and scale kinds
// for uint8_t. A line that matches no keyword is no error.
bool SkinStyleReader::readLayoutKeyword(const char* position, SkinStyleData::Layout& layout) const
{
    enum class Kind { number, decimal, requiredBool, optionalBool, scale };
    struct Setting {
        const char* keyword;
        Kind kind;
        void* field;
    };
    const Setting settings[] = {
        {"MapProgressBarHeight", Kind::number, &layout.mapProgressBarHeight},
        {"ListBottomMargin", Kind::number, &layout.listBottomMargin},
        {"ListNoBackground", Kind::optionalBool, &layout.listNoBackground},
        {"ListEditWidth", Kind::number, &layout.listEditWidth},
        {"MainMenuItemsColumnsCount", Kind::number, &layout.mainMenuColumns},
        {"MainMenuItemsRowsCount", Kind::decimal, &layout.mainMenuRows},
        {"MenuItemsColumnsCount", Kind::number, &layout.menuColumns},
        {"MenuItemsRowsCount", Kind::decimal, &layout.menuRows},
        {"HorizontalMargin", Kind::number, &layout.horizontalMargin},
        {"BottomMargin", Kind::number, &layout.bottomMargin},
        {"TripCompSmallGaugeRowCount", Kind::number, &layout.tripCompSmallGaugeRows},
        {"TripCompSmallGaugeColCount", Kind::number, &layout.tripCompSmallGaugeColumns},
        {"TripCompBigGaugeRowCount", Kind::number, &layout.tripCompBigGaugeRows},
        {"TripCompBigGaugeColCount", Kind::number, &layout.tripCompBigGaugeColumns},
        {"DlgBtnOldStyle", Kind::requiredBool, &layout.dlgBtnOldStyle},
        {"ZelkStyle", Kind::requiredBool, &layout.zelkStyle},
        {"LogPixel", Kind::scale, &layout.logPixel},
        {"ShowKeyboardHints", Kind::optionalBool, &layout.showKeyboardHints},
    };
    for (const Setting& setting : settings) {
        size_t length = std::strlen(setting.keyword);
        // A space or tab must follow the keyword, so a longer word that merely begins with it does
        // not match.
        if (!startsWith(position, setting.keyword) || size_t(m_end - position) <= length ||
            (position[length] != ' ' && position[length] != '\t'))
            continue;
        const char* value = position + length + 1;
        const char* next = nullptr;
        switch (setting.kind) {
        case Kind::number: {
            uint32_t number = 0;
            os::TextRange::parseUnsigned(value, m_end, next, number);
            *static_cast<uint32_t*>(setting.field) = number;
            break;
        }
        case Kind::decimal: {
            float number = 0.0f;
            if (!os::TextRange::parseFloat(value, m_end, next, number))
                number = 0.0f;
            *static_cast<float*>(setting.field) = number;
            break;
        }
        case Kind::scale: {
            uint32_t number = 0;
            os::TextRange::parseUnsigned(value, m_end, next, number);
            // A factor of 0 would collapse every length of the interface.
            uint8_t factor = uint8_t(number);
            *static_cast<uint8_t*>(setting.field) = factor == 0 ? 1 : factor;
            break;
        }
        // A required setting without true or false refuses the style; an optional one keeps its
        // default.
        case Kind::requiredBool:
            if (!parseBool(value, *static_cast<uint8_t*>(setting.field)))
                return false;
            break;
        case Kind::optionalBool:
            parseBool(value, *static_cast<uint8_t*>(setting.field));
            break;
        }
    }
    return true;
}

// Expects the sections in the order polygons, polylines, points and, optionally, interfacepoints.
// The first three need at least one record each.
bool SkinStyleReader::readSections(const char* position, SkinSource& package, SkinStyleData& data)
{
    const os::Vector<int32_t>& numbers = package.poiNumbers();
    // Set before any record is parsed, since their font references are checked against this list.
    // Fonts must not be added afterwards.
    setFontCount(data.fonts.size());
    if (position >= m_end)
        return false;
    // "polygons", with an optional colour on its own line.
    const char* p = position;
    {
        // Limited to the line, because a missing colour would otherwise be looked for in the first
        // record.
        SkinStyleReader line = lineOnly(p);
        Colour colour = 0;
        if (line.parseColour(p, colour))
            data.polygonsColour = colour;
    }
    p = nextLine(position);
    for (;;) {
        // Tested before a record is parsed, so a section keyword right after "polygons" is refused
        // as an empty section, and so is a text that ends here.
        if (p >= m_end || startsWith(p, "polylines") || data.polygons.size() == largestPolygons)
            return false;
        PolygonStyle record;
        p = parsePolygon(p, data.colours, record);
        if (!p || !data.polygons.push_back(std::move(record)))
            return false;
        // Looked at after the record is stored, so a table of exactly the largest size still
        // passes when its section ends here.
        if (startsWith(p, "polylines"))
            break;
    }
    const char* word = p + 9;
    {
        SkinStyleReader line = lineOnly(word);
        Colour colour = 0;
        if (line.parseColour(word, colour))
            data.polylinesColour = colour;
    }
    p = nextLine(p);
    for (;;) {
        if (p >= m_end || startsWith(p, "points") || data.polylines.size() == largestPolylines)
            return false;
        PolylineStyle record;
        p = parsePolyline(p, record);
        if (!p || !data.polylines.push_back(std::move(record)))
            return false;
        if (startsWith(p, "points"))
            break;
    }
    word = p + 6;
    parseImageNumber(word, numbers, data.pointImage);
    p = nextLine(p);
    // Sized in advance so that parsePoint can write into the table directly; the unused tail is
    // cut off once the count is known.
    if (!data.points.resize(pointTableRoom))
        return false;
    uint32_t pointCount = 0;
    for (;;) {
        if (p >= m_end || startsWith(p, "interfacepoints"))
            return false;
        uint32_t count = 0;
        p = parsePoint(p, data.points.data() + pointCount, pointTableRoom - pointCount, numbers, count);
        if (!p)
            return false;
        pointCount += count;
        if (pointCount >= pointTableRoom)
            return false;
        // The text may end after the points, as the interface section is optional.
        if (p >= m_end || startsWith(p, "interfacepoints"))
            break;
    }
    data.points.resize(pointCount);
    // The point image serves the interface points only when their section is absent. Once it is
    // present, parseImageNumber stores -1 for a missing or unknown number.
    data.interfaceImages[0] = data.pointImage;
    if (p < m_end) {
        word = p + 15;
        parseImageNumber(word, numbers, data.interfaceImages[0]);
        // Two lines of a fixed-length keyword and an image number each.
        const size_t keywordLengths[] = {17, 18};
        for (uint32_t i = 0; i < 2; ++i) {
            p = nextLine(p);
            if (p >= m_end)
                break;
            // The keyword itself is not compared, only its length is skipped. The minimum keeps
            // the pointer inside the text when the last line is shorter.
            word = p + std::min<size_t>(keywordLengths[i], size_t(m_end - p));
            parseImageNumber(word, numbers, data.interfaceImages[i + 1]);
        }
        if (p < m_end)
            p = nextLine(p);
        if (!data.interfacePoints.resize(pointTableRoom))
            return false;
        uint32_t interfaceCount = 0;
        // Unlike the points, this section may be empty.
        while (p < m_end) {
            uint32_t count = 0;
            p = parseInterfacePoint(p, data.interfacePoints.data() + interfaceCount, pointTableRoom - interfaceCount,
                                    numbers, count);
            if (!p)
                return false;
            interfaceCount += count;
            if (interfaceCount >= pointTableRoom)
                return false;
        }
        data.interfacePoints.resize(interfaceCount);
    }
    // Opened last, so a text refused earlier never touches the strip. The data takes ownership of
    // it, and null stands for no patterns.
    data.patternStrip.reset(loadPatternStrip(package));
    return true;
}
