/*
 * Turns text files of road warnings into one binary file, warns.qwi, and answers look-ups from it
 * by distance, by rectangle and by nearness to a route. Text passes from the line reader through
 * the parser into a record table and a spatial index, which are written together with a
 * description of the source files they came from. A rebuild compares those descriptions with the
 * files present and writes again when they differ, then loads the result. Loading checks the whole
 * layout before the database takes anything over, so a failed load leaves it empty. The look-ups
 * search the in-memory index first and then test the records it names.
 */
#include "nav/RoadWarningDatabase.h"

#include "map/Map.h"
#include "map/layered/RTree.h"
#include "os/core/Exception.h"
#include "os/io/BitWriter.h"
#include "os/io/CrcFileWriter.h"
#include "os/io/CrcReadStream.h"
#include "os/io/FileInputStream.h"
#include "os/io/FileIterator.h"
#include "os/io/FileSystem.h"
#include "os/io/InputStream.h"
#include "os/io/MemoryInputStream.h"
#include "os/io/OutputStream.h"
#include "os/text/DateTime.h"
#include "render/geometry/GroundGeometry.h"
#include "render/geometry/PlaneGeometry.h"
#include "render/view/MapUnits.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t readChunk = 4096;

// Cuts blanks and control bytes, including the carriage return of a CR LF line end, from both ends
// of [begin, end). A field of nothing but blanks comes back empty. The bytes are compared unsigned
// so that UTF-8 bytes from 0x80 up are kept even where char is signed.
std::string trimmedField(const std::string& text, size_t begin, size_t end)
{
    while (begin < end && (uint8_t(text[begin]) <= ' '))
        ++begin;
    while (end > begin && (uint8_t(text[end - 1]) <= ' '))
        --end;
    return text.substr(begin, end - begin);
}

// A whole field as a decimal integer: optional sign, digits; nothing else.
bool parseWarningInt(const std::string& field, int32_t& out)
{
    size_t i = 0;
    bool negative = false;
    if (i < field.size() && (field[i] == '-' || field[i] == '+'))
        negative = field[i++] == '-';
    // Nine digits at most keep the value at or below 999999999, so the arithmetic below can't
    // overflow an int32_t. An empty field or a lone sign also ends here.
    if (i == field.size() || field.size() - i > 9)
        return false;
    int32_t value = 0;
    for (; i < field.size(); ++i) {
        if (field[i] < '0' || field[i] > '9')
            return false;
        value = value * 10 + (field[i] - '0');
    }
    out = negative ? -value : value;
    return true;
}

// A plain decimal: optional sign, digits, optional point and fraction, no exponent; any
// length.
bool parseWarningDegrees(const std::string& field, double& out)
{
    size_t i = 0;
    bool negative = false;
    if (i < field.size() && (field[i] == '-' || field[i] == '+'))
        negative = field[i++] == '-';
    double value = 0.0;
    bool digits = false;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
        value = value * 10.0 + (field[i] - '0');
        digits = true;
        // Stops long digit runs early; the limit is wide because the caller checks the real ranges
        // of longitude and latitude.
        if (value > 1000.0)
            return false;
    }
    if (i < field.size() && field[i] == '.') {
        double scale = 0.1;
        for (++i; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i, scale *= 0.1) {
            value += (field[i] - '0') * scale;
            digits = true;
        }
    }
    // One digit on either side of the point is enough: ".5" and "5." pass, "." and "-" don't.
    // Anything left over, such as an exponent, rejects the field.
    if (!digits || i != field.size())
        return false;
    out = negative ? -value : value;
    return true;
}

// The stored type of a text file's type code; -1 for an unknown code.
int32_t warningTypeOfCode(int32_t code)
{
    switch (code) {
    case 1: return 0;
    case 5: return 1;
    case 2:
    case 3: return 2;
    case 4: return 3;
    case 101: return 4;
    case 100: return 10;
    // Codes 102 to 106 map to types 5 to 9, for example 104 to 7. Type 11, the speed limit of the
    // road driven, has no code, so a text file can't produce it.
    default: return code >= 102 && code <= 106 ? code - 97 : -1;
    }
}

WarningTextReader* makeWarningTextReader(os::InputStream& stream)
{
    return new WarningTextReader(stream);
}

// Stores the word with its low byte first whatever the machine's byte order: 0x01020304 becomes 04
// 03 02 01. getWarningWord is its inverse, and the two must change together.
void putWarningWord(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(value >> (8 * i));
}

uint32_t getWarningWord(const uint8_t* in)
{
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

void writeWarningWord(os::OutputStream& stream, uint32_t value)
{
    uint8_t bytes[4];
    putWarningWord(bytes, value);
    stream.write(bytes, 4);
}

// Fills up with zeros to a multiple of four bytes counted from start, not from the beginning of
// the stream. After 15 bytes it writes one zero, after 16 none.
void padWarningStream(os::OutputStream& stream, uint64_t start)
{
    static const uint8_t zeros[4] = {};
    const uint32_t rest = uint32_t(stream.position() - start) % 4;
    if (rest)
        stream.write(zeros, 4 - rest);
}

// Reads exactly count bytes at offset; false when the stream ends before.
bool readWarningBytes(os::InputStream& stream, uint64_t offset, void* out, uint32_t count)
{
    return stream.seek(int64_t(offset), os::seekStart) && os::readFully(stream, out, count);
}

// The index answers by leaves: the ids of every leaf that meets the query, each then tested
// with its own alert square.
class WarningSearch : public RTreeSearchCallback {
public:
    std::vector<uint32_t> ids;
    // Ids from here up are dropped. The callers set it to the record count before searching, since
    // with the initial 0 no id would be accepted and a damaged index could otherwise name a record
    // that doesn't exist.
    uint32_t limit = 0;
    bool found(uint32_t id) override
    {
        if (id < limit)
            ids.push_back(id);
        return true;
    }
};

// Edges count as part of both rectangles, so a square that just touches the query meets it.
bool alertSquareMeets(const RoadWarning& r, const gfx::Rect& query)
{
    gfx::Rect a;
    RoadWarning::alertRect(r, a);
    return !(a.maxX < query.minX || a.minX > query.maxX || a.maxY < query.minY || query.maxY < a.minY);
}

}  // namespace

WarningTextReader::WarningTextReader(os::InputStream& stream) : m_stream(stream) {}

// Returns false only at the end of the stream with no byte read for this line, so an empty line
// and a last line without a newline both count as lines. The newline is consumed but not stored.
// Bytes past maxLineBytes are read and dropped up to the newline, which makes the next call start
// on the following line.
bool WarningTextReader::nextLine(std::string& line, bool& tooLong)
{
    line.clear();
    tooLong = false;
    bool any = false;
    for (;;) {
        if (m_pos == m_buffer.size()) {
            if (m_eof)
                return any;
            m_buffer.resize(readChunk);
            const uint32_t got = m_stream.read(m_buffer.data(), readChunk);
            m_buffer.resize(got);
            m_pos = 0;
            if (got == 0) {
                // Remembered so that later calls don't read the stream again; with the buffer now
                // empty they return false at once.
                m_eof = true;
                return any;
            }
        }
        any = true;
        const uint8_t byte = m_buffer[m_pos++];
        if (byte == '\n')
            return true;
        if (line.size() < maxLineBytes)
            line.push_back(char(byte));
        else
            tooLong = true;
    }
}

// Splits at the commas and accepts four fields (longitude, latitude, code, speed) or six (with
// direction and angle), plus a leading index when hasIndex is set. The index must be a number but
// is otherwise unused. out is assigned only when the whole line is valid.
bool WarningTextReader::parseLine(const std::string& line, bool hasIndex, RoadWarning& out)
{
    std::vector<std::string> fields;
    size_t begin = 0;
    for (;;) {
        const size_t comma = line.find(',', begin);
        fields.push_back(trimmedField(line, begin, comma == std::string::npos ? line.size() : comma));
        if (comma == std::string::npos)
            break;
        begin = comma + 1;
    }
    // A line has at least one field, even when empty, so the subtraction can't wrap. Unindexed
    // lines have 4 or 6 fields and indexed ones 5 or 7, so a line never fits both formats.
    const size_t first = hasIndex ? 1 : 0;
    const size_t n = fields.size() - first;
    if (n != 4 && n != 6)
        return false;
    int32_t index = 0;
    if (hasIndex && !parseWarningInt(fields[0], index))
        return false;
    double lon = 0.0, lat = 0.0;
    int32_t code = 0, speed = 0, direction = 0, angle = 0;
    if (!parseWarningDegrees(fields[first], lon) || !parseWarningDegrees(fields[first + 1], lat) ||
        !parseWarningInt(fields[first + 2], code) || !parseWarningInt(fields[first + 3], speed))
        return false;
    if (n == 6 && (!parseWarningInt(fields[first + 4], direction) || !parseWarningInt(fields[first + 5], angle)))
        return false;
    if (lon < -180.0 || lon > 180.0 || lat < -90.0 || lat > 90.0 || speed < 0 || angle < 0)
        return false;
    const int32_t type = warningTypeOfCode(code);
    if (type < 0 || direction < 0 || direction > 2)
        return false;
    RoadWarning r;
    r.kind = type;
    r.x = degreesToMapUnits(float(lon));
    r.y = degreesToMapUnits(float(lat));
    // Brings 360 and above back into 0 to 359. The table then stores the angle in steps of 15,
    // giving 0 to 23, which fits its five bits.
    r.direction = angle % 360;
    // Moves the file's 1 and 2 to 0 and 1, and uses 2 when the direction is 0 or the line has no
    // direction columns.
    r.directionKind = n == 4 || direction == 0 ? 2 : direction - 1;
    // Caps at 160 and rounds down to a multiple of 5: 83 becomes 80. The table stores speed / 5,
    // at most 32, in six bits, so raising the cap above 315 would overflow that field.
    r.speed = std::min(speed, 160) / 5 * 5;
    // The test follows the rounding, so a speed of 3 counts as 0 here. Types 0 to 4 need a speed;
    // the others may go without.
    if (r.speed == 0 && r.kind < 5)
        return false;
    out = r;
    return true;
}

// Returns the next valid warning, or false at the end of the stream. Bad lines are counted and
// passed over, so one of them doesn't end the file.
bool WarningTextReader::readRecord(RoadWarning& out)
{
    std::string line;
    bool tooLong = false;
    while (nextLine(line, tooLong)) {
        if (m_firstLine) {
            m_firstLine = false;
            // The UTF-8 byte order mark has to go before parsing, or the first number of the file
            // would be rejected.
            if (line.size() >= 3 && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
                line.erase(0, 3);
        }
        // Blank lines are neither rejected nor taken for the header, so they may precede it. An
        // overlong line isn't blank even when the part kept of it is.
        if (trimmedField(line, 0, line.size()).empty() && !tooLong)
            continue;
        if (m_pendingHeader) {
            m_pendingHeader = false;
            // A first line that is a warning is kept; its column count gives the format.
            RoadWarning r;
            if (!tooLong && parseLine(line, false, r)) {
                out = r;
                return true;
            }
            if (!tooLong && parseLine(line, true, r)) {
                m_hasIndex = true;
                out = r;
                return true;
            }
            std::string lower = line;
            for (char& c : lower)
                c = char(std::tolower(uint8_t(c)));
            // A header containing "idx" in any case announces the index column for all later
            // lines. A header isn't counted as rejected.
            m_hasIndex = lower.find("idx") != std::string::npos;
            continue;
        }
        if (!tooLong && parseLine(line, m_hasIndex, out))
            return true;
        ++m_rejected;
    }
    return false;
}

const WarningFormatRegistry& WarningFormatRegistry::standard()
{
    static const WarningFormatRegistry registry = [] {
        WarningFormatRegistry r;
        r.registerReader(u"txt", 0, makeWarningTextReader);
        return r;
    }();
    return registry;
}

// Refuses a kind that is already registered, because entryOfKind finds readers by kind alone.
// Extensions aren't checked: the first entry with a matching one wins.
bool WarningFormatRegistry::registerReader(const os::String& extension, int32_t kind, Factory factory)
{
    if (entryOfKind(kind))
        return false;
    m_entries.push_back({kind, factory, extension});
    return true;
}

int32_t WarningFormatRegistry::kindOfExtension(const os::String& extension) const
{
    for (const Entry& entry : m_entries)
        if (entry.extension.compareNoCase(extension) == 0)
            return entry.kind;
    return noReader;
}

// The pointer refers into the entry vector, so registering another reader may invalidate it.
const WarningFormatRegistry::Entry* WarningFormatRegistry::entryOfKind(int32_t kind) const
{
    for (const Entry& entry : m_entries)
        if (entry.kind == kind)
            return &entry;
    return nullptr;
}

WarningSource WarningSource::ofFile(const os::Path& path)
{
    WarningSource source;
    const os::Path absolute = path.absolute();
    const os::String& text = absolute.text();
    // Cut to the length that is stored, so that the name of a present file can equal one read back
    // from the database.
    source.name.assign(text.c_str() ? text.c_str() : u"", std::min<uint32_t>(text.length(), maxNameChars));
    const uint64_t size = os::FileSystem::fileSize(path);
    // A size that can't be read becomes 0xFFFFFFFF; a larger one keeps its low 32 bits, the width
    // of the stored field.
    source.fileSize = size == os::FileSystem::fileSizeError ? 0xFFFFFFFFu : uint32_t(size);
    source.lastWrite = os::FileSystem::lastWriteTime(path).toOleDate();
    return source;
}

// Fills one fixed-size entry: the name as low-byte-first UTF-16 from byte 0, the file size at 256
// and the write time at 264. Bytes not set otherwise stay zero, and that zero fill ends a short
// name.
void WarningSource::write(uint8_t* out) const
{
    std::memset(out, 0, size);
    for (size_t i = 0; i < name.size() && i < maxNameChars; ++i) {
        out[2 * i] = uint8_t(name[i]);
        out[2 * i + 1] = uint8_t(name[i] >> 8);
    }
    out[252] = 0xFF;
    out[253] = 0xFF;
    putWarningWord(out + 256, fileSize);
    // The time is copied bit for bit, not converted, so it compares equal after a round trip
    // through the file.
    uint64_t bits;
    std::memcpy(&bits, &lastWrite, 8);
    putWarningWord(out + 264, uint32_t(bits));
    putWarningWord(out + 268, uint32_t(bits >> 32));
}

WarningSource WarningSource::read(const uint8_t* in)
{
    WarningSource source;
    // 126 characters cover bytes 0 to 251, just short of the two bytes write sets to 0xFF. A name
    // that fills them all needs no terminator.
    for (uint32_t i = 0; i < 126; ++i) {
        const char16_t c = char16_t(in[2 * i] | in[2 * i + 1] << 8);
        if (c == 0)
            break;
        source.name.push_back(c);
    }
    source.fileSize = getWarningWord(in + 256);
    const uint64_t bits = uint64_t(getWarningWord(in + 264)) | uint64_t(getWarningWord(in + 268)) << 32;
    std::memcpy(&source.lastWrite, &bits, 8);
    return source;
}

// Returns the record's position, which is the id under which the index must list it.
uint32_t RoadWarningTable::addRecord(const RoadWarning& record)
{
    m_records.push_back(record);
    return uint32_t(m_records.size() - 1);
}

void RoadWarningTable::addSource(const os::Path& path)
{
    m_sources.push_back(WarningSource::ofFile(path));
}

// Writes the record count, the bit-packed records, padding and then the sources. The result is the
// length of the part before the sources: one record takes 4 bytes for the count and 81 bits, 15
// bytes together, padded to 16.
uint32_t RoadWarningTable::write(os::OutputStream& stream) const
{
    const uint64_t start = stream.position();
    writeWarningWord(stream, uint32_t(m_records.size()));
    os::BitWriter bits(stream);
    for (const RoadWarning& r : m_records) {
        // The widths add up to 81 bits a record, the figure the size check in loadBody uses.
        // Changing a width or the order means changing that check and the record reader too.
        bits.write(4, uint32_t(r.kind));
        bits.write(32, uint32_t(r.x));
        bits.write(32, uint32_t(r.y));
        bits.write(6, uint32_t(r.speed / 5));
        bits.write(2, uint32_t(r.directionKind));
        bits.write(5, uint32_t(r.direction / 15));
    }
    // Pending bits must reach the stream before the padding is measured and whole words are
    // written to it directly.
    bits.flush();
    padWarningStream(stream, start);
    const auto a = uint32_t(stream.position() - start);
    writeWarningWord(stream, uint32_t(m_sources.size()));
    uint8_t entry[WarningSource::size];
    for (const WarningSource& source : m_sources) {
        source.write(entry);
        stream.write(entry, WarningSource::size);
    }
    return a;
}

RoadWarningDatabase::RoadWarningDatabase() = default;

RoadWarningDatabase::~RoadWarningDatabase()
{
    clear();
}

void RoadWarningDatabase::clear()
{
    // Users go before what they use: the records let go of their stream, and the streams are
    // dropped before the byte vectors they read from.
    m_records.setRecords(nullptr, 0);
    m_indexStream.reset();
    m_recordStream.reset();
    m_recordBytes.clear();
    m_indexBytes.clear();
    m_file.reset();
    m_sources.clear();
}

bool RoadWarningDatabase::load(const os::Path& folder)
{
    clear();
    os::StreamSource* file = nullptr;
    try {
        file = os::CrcReadStream::open(os::Path(folder, u"warns.qwi").text());
    } catch (const os::Exception&) {
        return false;
    }
    return file && loadBody(file);
}

// Takes ownership of body, also on failure. The layout is a magic word, the record table, the
// source count and entries, the index, and two closing words with the table's length and the
// index's offset.
bool RoadWarningDatabase::loadBody(os::StreamSource* body)
{
    clear();
    os::OwnedPtr<os::StreamSource> file(body);
    try {
        const uint64_t size = file->size();
        os::OwnedPtr<os::InputStream> whole(file->openStream(0, 0));
        // At least 16 bytes keep size - 8 from wrapping and the two ends apart; the upper bound
        // lets the lengths below be cast to 32 bits.
        if (!whole.get() || size < 16 || size > UINT32_MAX)
            return false;
        uint8_t head[8], tail[8];
        if (!readWarningBytes(*whole, 0, head, 8) || !readWarningBytes(*whole, size - 8, tail, 8))
            return false;
        if (getWarningWord(head) != magic)
            return false;
        const uint32_t count = getWarningWord(head + 4);
        // Held in 64 bits so that the sums and products in the checks can't wrap. With one record,
        // a is 16: the records occupy bytes 4 to 19, the source count is at 20 and the sources
        // start at 24, the lowest value b may have.
        const uint64_t a = getWarningWord(tail);
        const uint64_t b = getWarningWord(tail + 4);
        // Every count and offset must lie inside the body.
        if (a < 4 || a % 4 || 8 + a > size || b < 8 + a || b > size - 8 || 32 + 81 * uint64_t(count) > 8 * a)
            return false;
        uint8_t m[4];
        if (!readWarningBytes(*whole, 4 + a, m, 4))
            return false;
        const uint64_t sourceCount = getWarningWord(m);
        // Checked before the loop, so a wrong count can't make it read entries out of the index or
        // grow the list without bound.
        if (8 + a + WarningSource::size * sourceCount > b)
            return false;
        std::vector<WarningSource> sources;
        std::vector<uint8_t> entry(WarningSource::size);
        for (uint64_t i = 0; i < sourceCount; ++i) {
            if (!readWarningBytes(*whole, 8 + a + WarningSource::size * i, entry.data(), WarningSource::size))
                return false;
            sources.push_back(WarningSource::read(entry.data()));
        }
        // The records and the index are read once and searched in memory: look-ups along
        // the drive then cost no file access.
        std::vector<uint8_t> recordBytes(static_cast<size_t>(a));
        std::vector<uint8_t> indexBytes(static_cast<size_t>(size - 8 - b));
        if (!readWarningBytes(*whole, 4, recordBytes.data(), uint32_t(a)) ||
            !readWarningBytes(*whole, b, indexBytes.data(), uint32_t(indexBytes.size())))
            return false;
        // From here on nothing is rejected. The vectors are moved into the members first because
        // the streams are then built on the members' data.
        m_file = std::move(file);
        m_recordBytes = std::move(recordBytes);
        m_indexBytes = std::move(indexBytes);
        m_recordStream.reset(new os::MemoryInputStream(m_recordBytes.data(), uint32_t(m_recordBytes.size())));
        m_indexStream.reset(new os::MemoryInputStream(m_indexBytes.data(), uint32_t(m_indexBytes.size())));
        m_sources = std::move(sources);
        m_records.setRecords(m_recordStream.get(), count);
        return true;
    } catch (const os::Exception&) {
        clear();
        return false;
    }
}

// Appends to out, so several folders can be gathered into one list. A folder that can't be listed
// adds nothing.
void RoadWarningDatabase::listSourceFiles(const os::Path& folder, std::vector<os::Path>& out)
{
    os::RefPtr<os::FileIterator> listing = os::FileSystem::listDirectory(folder, u"*", false);
    if (!listing.get())
        return;
    const WarningFormatRegistry& registry = WarningFormatRegistry::standard();
    for (os::Path path = listing->next(); path.isValid(); path = listing->next())
        if (listing->isFile() && registry.kindOfExtension(path.extension()) != WarningFormatRegistry::noReader)
            out.push_back(path);
}

namespace {

// The warnings of one source file; false when it cannot be read.
bool readWarningFile(const os::Path& path, std::vector<RoadWarning>& out, bool firstOnly)
{
    const WarningFormatRegistry& registry = WarningFormatRegistry::standard();
    const WarningFormatRegistry::Entry* entry = registry.entryOfKind(registry.kindOfExtension(path.extension()));
    if (!entry)
        return false;
    try {
        os::FileInputStream stream(path.text());
        os::OwnedPtr<WarningTextReader> reader(entry->factory(stream));
        RoadWarning r;
        while (reader->readRecord(r)) {
            out.push_back(r);
            if (firstOnly)
                break;
        }
        return true;
    } catch (const os::Exception&) {
        return false;
    }
}

}  // namespace

// True without a loaded database, for a new or changed file that holds a warning, and when a
// stored source is gone. Files without warnings are never stored as sources, so they are opened on
// each check but don't force a rebuild.
bool RoadWarningDatabase::needsRebuild(const std::vector<os::Path>& candidates)
{
    if (!isLoaded())
        return true;
    size_t known = 0;
    for (const os::Path& path : candidates) {
        const WarningSource now = WarningSource::ofFile(path);
        bool stored = false;
        for (const WarningSource& source : m_sources)
            stored = stored || source == now;
        if (stored) {
            ++known;
            continue;
        }
        std::vector<RoadWarning> first;
        if (readWarningFile(path, first, true) && !first.empty())
            return true;
    }
    // Catches sources deleted, or changed so that they no longer hold a warning: with three stored
    // and two found unchanged, the counts differ.
    return known != m_sources.size();
}

// Gathers all records and their index in memory before opening the output. A source that can't be
// read or has no warnings is left out whole, so the source list names just the files that supplied
// records.
bool RoadWarningDatabase::write(const os::Path& folder, const std::vector<os::Path>& candidates)
{
    RoadWarningTable table;
    RTree tree;
    for (const os::Path& path : candidates) {
        std::vector<RoadWarning> found;
        if (!readWarningFile(path, found, false) || found.empty())
            continue;
        for (const RoadWarning& r : found) {
            gfx::Rect square;
            // The index stores the alert square, not the point, so a query finds a warning whose
            // square reaches it even when the warning itself lies outside.
            tree.insert(RoadWarning::alertRect(r, square), table.addRecord(r));
        }
        table.addSource(path);
    }
    try {
        os::CrcFileWriter writer(os::Path(folder, u"warns.qwi"));
        os::OutputStream& stream = writer.stream();
        const uint64_t start = stream.position();
        writeWarningWord(stream, magic);
        const uint32_t a = table.write(stream);
        // Counted from the magic word, while a counts from the word after it; loadBody relies on
        // this difference of four.
        const auto b = uint32_t(stream.position() - start);
        os::BitWriter bits(stream);
        if (!tree.write(bits))
            return false;
        padWarningStream(stream, start);
        writeWarningWord(stream, a);
        writeWarningWord(stream, b);
        writer.commit();
        return true;
    } catch (const os::Exception&) {
        return false;
    }
}

// Brings warns.qwi up to date with the source folders and loads it. On failure the database is
// left empty; m_rebuilt is set when a new file was written, even if loading it then fails.
bool RoadWarningDatabase::rebuild(const os::Path& folder, const std::vector<os::Path>& sourceFolders)
{
    clear();
    m_rebuilt = false;
    try {
        const os::Path old(folder, u"warn.qwi");
        if (os::FileSystem::isFile(old))
            os::FileSystem::remove(old, false);
        std::vector<os::Path> candidates;
        for (const os::Path& source : sourceFolders)
            listSourceFiles(source, candidates);
        // The result can be ignored: after a failed load nothing is loaded, and needsRebuild then
        // asks for a new file.
        load(folder);
        const bool stale = needsRebuild(candidates);
        // Lets go of the open warns.qwi before write replaces it.
        clear();
        if (stale) {
            if (!write(folder, candidates))
                return false;
            m_rebuilt = true;
        }
        return load(folder);
    } catch (const os::Exception&) {
        clear();
        return false;
    }
}

// Replaces the contents of out, also when nothing is loaded. The index gives a coarse choice, the
// alert square narrows it, and the distance to the alert zone decides, since the corners of a
// rectangle lie farther away than maxDistance.
void RoadWarningDatabase::findNear(const gfx::Point& point, float maxDistance, RoadWarningList& out)
{
    out.warnings.clear();
    // Set before the early return because keepNearRoute takes its scale from the list.
    out.cosine = cosMapLatitude(point.y);
    if (!isLoaded())
        return;
    gfx::Rect query;
    query.setEmpty();
    mapRectAroundPoint(query, point, maxDistance);
    WarningSearch search;
    search.limit = recordCount();
    // Offset 0 is right because the index stream holds only the index, cut out of the file at b.
    RTree::search(*m_indexStream, 0, query, search);
    for (uint32_t id : search.ids) {
        RoadWarning r;
        if (record(id, r) && alertSquareMeets(r, query) && RoadWarning::distanceToAlertZone(r, point) <= maxDistance)
            out.warnings.push_back(r);
    }
}

// Unlike findNear it appends to out, so a caller that reuses the vector must empty it first. No
// distance test follows: meeting the rectangle is enough.
void RoadWarningDatabase::findInRect(const gfx::Rect& rect, std::vector<RoadWarning>& out)
{
    if (!isLoaded())
        return;
    WarningSearch search;
    search.limit = recordCount();
    RTree::search(*m_indexStream, 0, rect, search);
    for (uint32_t id : search.ids) {
        RoadWarning r;
        if (record(id, r) && alertSquareMeets(r, rect))
            out.push_back(r);
    }
}

// Keeps, in their order, the warnings whose own point lies near the route's next elements. Without
// an atlas the list stays as it is; with an atlas but no valid route element it ends up empty.
void RoadWarningDatabase::keepNearRoute(RoadWarningList& list, route::IteratorPtr<route::RoadObjects> objects,
                                        Map* atlas)
{
    if (!atlas)
        return;
    constexpr uint32_t routeLookAhead = 2000;
    std::vector<bool> marked(list.warnings.size(), false);
    const PolylineNearness nearness{list.cosine};
    // The element that crosses the limit is still examined whole: with lengths 900, 800 and 700
    // the third is tested, as the total stands at 1700, and the walk ends at 2400. An element that
    // can't be loaded adds no length.
    uint64_t total = 0;
    // The element count bounds the walk too: a route that never ends is not followed for ever.
    for (uint32_t steps = 0; route::isValid(objects) && total < routeLookAhead && steps < 100000; ++steps) {
        RoadElement element;
        if (atlas->loadRoadElement(objects->current()->ids[0], element, RoadElement::partLinks | RoadElement::partGeometry)) {
            const auto count = int32_t(std::min<size_t>(element.points.size(), INT32_MAX));
            for (size_t i = 0; i < list.warnings.size(); ++i) {
                if (!marked[i] && isNearPolyline(nearness, list.warnings[i].point(), element.points.data(), count))
                    marked[i] = true;
            }
            total += element.length;
        }
        objects->next();
    }
    std::vector<RoadWarning> kept;
    for (size_t i = 0; i < list.warnings.size(); ++i) {
        if (marked[i])
            kept.push_back(list.warnings[i]);
    }
    list.warnings.swap(kept);
}

// Returns an object even when the rebuild fails. It is then not loaded, and its look-ups find
// nothing.
os::OwnedPtr<RoadWarningDatabase> loadRoadWarnings(const os::Path& dataFolder,
                                                   const std::vector<os::Path>& sourceFolders)
{
    os::OwnedPtr<RoadWarningDatabase> db(new RoadWarningDatabase);
    db->rebuild(dataFolder, sourceFolders);
    return db;
}
