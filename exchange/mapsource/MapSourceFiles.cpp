/*
 * Writes and reads MapSource documents: tracks as 'T' records, waypoints as 'W' records, each
 * framed by a length and a type letter. The writers put down a fixed header, their records and an
 * end record; the readers start behind the signature and hop from record to record by length,
 * passing over types they do not use. Track records are written before their size is known and
 * patched later, so the output stream must be able to seek. Coordinates are map units doubled on
 * writing and halved on reading. The byte offsets in each writer and its reader mirror each other
 * and must change together.
 */
#include "exchange/mapsource/MapSourceFiles.h"

#include "exchange/WaypointStore.h"
#include "gps/GpsFix.h"
#include "os/io/ByteCursor.h"
#include "os/io/DataWriter.h"
#include "os/io/InputStream.h"
#include "os/io/OutputStream.h"
#include "os/text/Locale.h"
#include "os/text/TextConversion.h"
#include "render/view/MapUnits.h"

#include <cmath>
#include <cstring>

namespace exchange {

namespace {

// Two coordinates of 4 bytes, then altitude (flag and double, 9), time (flag and u32, 5) and depth
// (flag and double, 9): 8 + 9 + 5 + 9 = 31.
constexpr uint32_t mpsPointSize = 31;
// Counts the NUL, so a text has at most 255 bytes of its own.
constexpr uint32_t mpsNameLimit = 256;
// The first version letter whose waypoint records the reader knows.
constexpr uint8_t oldestWaypointLayout = 'g';

// A 6-byte signature, a 'D' record with 2 bytes of data and an 'A' record with 26: 6 + 7 + 31 =
// 44. The readers begin at offset 6 because the first record head stands there. The first data
// byte of 'D' is the version letter, here 'h', which readAll checks against oldestWaypointLayout.
const uint8_t mapSourceHeader[44] = {'M', 's', 'R', 'c', 'd', 0, 2, 0, 0, 0, 'D', 'h', 0, 26, 0, 0, 0, 'A', 0x9D,
    0x01, 'K', 'G', 0, 'A', 'p', 'r', ' ', '3', '0', ' ', '2', '0', '1', '3', 0, '2', '2', ':', '3', '1', ':', '0',
    '6', 0};

// Lowest byte first, whatever the byte order of the machine: 31000 (0x7918) becomes 18 79 00 00.
void putU32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(value >> (8 * i));
}

void putDouble(uint8_t* out, double value)
{
    // Copying the bits through an integer keeps the value exact and lets the shifts fix the byte
    // order; out may be unaligned, as at point + 9.
    uint64_t bits = 0;
    std::memcpy(&bits, &value, 8);
    for (int i = 0; i < 8; ++i)
        out[i] = uint8_t(bits >> (8 * i));
}

double getDouble(const uint8_t* in)
{
    uint64_t bits = 0;
    // From the highest byte down, since putDouble stores the lowest first.
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | in[i];
    double value = 0;
    std::memcpy(&value, &bits, 8);
    return value;
}

uint32_t getU32(const uint8_t* in)
{
    // Each byte is widened to unsigned before its shift; as a plain int, a high byte of 0x80 or
    // more would run into the sign bit.
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

// The text in the code page, grown as needed: 3 bytes a character and the NUL. Returns the
// byte count including the NUL.
uint32_t ansiText(const os::String& text, os::Vector<char>& out)
{
    out.resize(3 * text.length() + 1);
    const uint32_t written = os::toAnsi(text, out.data(), out.size());
    // A conversion that yields nothing counts as the NUL alone. The result is thus at least 1, and
    // the writer can take n - 1 text bytes without wrapping below zero.
    return written == 0 ? 1 : written;
}

os::String textOf(const os::Vector<char>& bytes)
{
    // The bytes carry no NUL, so their count is passed on.
    os::String out;
    if (!bytes.empty())
        os::fromAnsi(out, bytes.data(), bytes.size());
    return out;
}

}  // namespace

// The next byte, -1 at the end (memory streams throw from readByte there).
int32_t mpsNextByte(os::InputStream& stream)
{
    uint8_t byte = 0;
    return stream.read(&byte, 1) == 1 ? int32_t(byte) : -1;
}

bool readExactly(os::InputStream& stream, void* out, uint32_t count)
{
    uint8_t* bytes = static_cast<uint8_t*>(out);
    uint32_t got = 0;
    // A stream may deliver fewer bytes than asked for, so it is read until count is reached or
    // nothing more comes. On false, the bytes that did arrive are already in out.
    while (got < count) {
        const uint32_t n = stream.read(bytes + got, count - got);
        if (n == 0)
            return false;
        got += n;
    }
    return true;
}

bool readRecordHead(os::InputStream& stream, GarminRecordHead& head)
{
    // The head is changed only after all 5 bytes are there.
    uint8_t bytes[5];
    if (!readExactly(stream, bytes, 5))
        return false;
    head.length = getU32(bytes);
    head.type = bytes[4];
    return true;
}

// Unlike the name loop in findNextTrack, which shortens a long text, this gives up at the limit.
// On false, out keeps the bytes read so far and the stream stands behind them.
bool readCText(os::InputStream& stream, uint32_t limit, os::Vector<char>& out)
{
    out.resize(0);
    for (uint32_t i = 0; i < limit; ++i) {
        const int32_t c = mpsNextByte(stream);
        if (c < 0)
            return false;
        if (c == 0)
            return true;
        out.push_back(char(c));
    }
    return false;
}

bool isSameWaypointName(const os::String& a, const os::String& b)
{
    // "Home" and "home  " are the same name, "Home" and "Home2" are not. An empty name equals one
    // made of blanks only.
    const uint32_t shorter = a.length() < b.length() ? a.length() : b.length();
    const os::String& longer = a.length() < b.length() ? b : a;
    for (uint32_t i = shorter; i < longer.length(); ++i) {
        if (longer.c_str()[i] != u' ')
            return false;
    }
    // Cut to the common length, because the comparison takes NUL-terminated text and would
    // otherwise see the trailing blanks.
    const os::String left(a.c_str(), shorter), right(b.c_str(), shorter);
    return os::compareNoCase(left.c_str(), right.c_str()) == 0;
}

// Walks the list from its start for each call. For the names "A", "a" and "A " the results are 0,
// 1 and 2. The waypoint must be in the list, or the whole list is counted.
uint32_t duplicateNumber(const Waypoint* first, const Waypoint* waypoint)
{
    uint32_t count = 0;
    for (const Waypoint* w = first; w && w != waypoint; w = w->next) {
        if (!w->name.isEmpty() && isSameWaypointName(w->name, waypoint->name))
            ++count;
    }
    return count;
}

void writeEndRecord(os::DataWriter& data)
{
    static const uint8_t end[7] = {2, 0, 0, 0, 'V', 0, 1};
    data.write(end, 7);
}

// ---- track writer ----

void MapSourceTrackWriter::writeHeader(const os::DateTime&)
{
    data().write(mapSourceHeader, sizeof mapSourceHeader);
    m_trackOpen = false;
}

// Can run repeatedly on the same record: it overwrites both fields and returns to the end, so
// further points may follow. It relies on pointCount() still being the count of the open track.
void MapSourceTrackWriter::finishTrack()
{
    const uint64_t end = stream().position();
    uint8_t word[4];
    stream().seek(int64_t(m_trackStart), 1);
    // The length leaves out the 5-byte head. A name of 6 bytes with its NUL and 2 points give 6 +
    // 5 + 4 + 62 = 77 from an end 82 bytes behind the start.
    putU32(word, uint32_t(end - m_trackStart - 5));
    stream().write(word, 4);
    stream().seek(int64_t(m_countPosition), 1);
    putU32(word, pointCount());
    stream().write(word, 4);
    stream().seek(int64_t(end), 1);
}

void MapSourceTrackWriter::beginTrack(const os::String& name)
{
    // An open record without points is used for the new track instead of leaving an empty one
    // behind; it keeps the name it was opened with.
    if (m_trackOpen && pointCount() == 0)
        return;
    if (m_trackOpen)
        finishTrack();
    m_trackStart = uint32_t(stream().position());
    uint8_t head[5];
    // Provisional, like the count of 1000 below (1000 points of 31 bytes), until finishTrack puts
    // in the real values. In a file that ends before then, a record reaching past the end lets
    // findNextTrack salvage the whole points.
    putU32(head, 31000);
    head[4] = 'T';
    data().write(head, 5);
    char buffer[64];
    uint32_t written = os::toAnsi(name, buffer, sizeof buffer);
    // Without a converted name the NUL is still needed, as the reader finds the following fields
    // by it.
    if (written == 0) {
        buffer[0] = 0;
        written = 1;
    }
    data().write(buffer, written);
    const uint8_t displayAndColour[5] = {0, 0, 0, 0, 0};
    data().write(displayAndColour, 5);
    // Remembered for finishTrack, since the place depends on the length of the name.
    m_countPosition = uint32_t(stream().position());
    uint8_t count[4];
    putU32(count, 1000);
    data().write(count, 4);
    m_trackOpen = true;
}

void MapSourceTrackWriter::writePoint(const GpsFix& fix)
{
    // Zeroed first, so a value the fix lacks has flag 0 and value 0.
    uint8_t point[mpsPointSize] = {};
    // Doubled as unsigned, where negative units wrap without overflow: -5 is stored as 0xFFFFFFF6,
    // which is -10, and the reader's signed shift gives -5 again.
    putU32(point, uint32_t(degreesToMapUnits(double(fix.latitude))) * 2u);
    putU32(point + 4, uint32_t(degreesToMapUnits(double(fix.longitude))) * 2u);
    if (fix.has(GpsFix::AltitudeValid)) {
        point[8] = 1;
        putDouble(point + 9, double(fix.altitude));
    }
    if (fix.has(GpsFix::TimeValid)) {
        point[17] = 1;
        putU32(point + 18, fix.time.toTimeT());
    }
    if (fix.has(GpsFix::DepthValid)) {
        point[22] = 1;
        putDouble(point + 23, double(fix.depth));
    }
    data().write(point, mpsPointSize);
}

void MapSourceTrackWriter::beforeFlush()
{
    // A file cut off after this flush still reads up to here.
    if (m_trackOpen)
        finishTrack();
}

void MapSourceTrackWriter::finishFile()
{
    // Must come before the end record, or the track's length would include it.
    if (m_trackOpen)
        finishTrack();
    m_trackOpen = false;
    writeEndRecord(data());
}

// ---- track reader ----

MapSourceTrackReader::MapSourceTrackReader(os::OwnedPtr<os::InputStream> stream)
    : TrackReader(std::move(stream))
{
    // Finds the first track at once, so itemName and isExhausted answer before any point is read.
    rewind();
}

void MapSourceTrackReader::rewind()
{
    m_nextRecord = 6;
    m_pointCount = 0;
    findNextTrack();
}

// Moves to the next 'T' record and leaves the stream at its first point. It stops at that record
// even if it is empty or damaged; m_pointCount is then 0, as it is at the end of the file.
void MapSourceTrackReader::findNextTrack()
{
    os::InputStream& in = stream();
    const uint64_t size = in.size();
    for (;;) {
        // Cleared first, so every early return below means there is no track to read.
        m_pointCount = 0;
        m_pointsRead = 0;
        if (m_nextRecord + 5 >= size)
            return;
        if (!in.seek(int64_t(m_nextRecord), 1))
            return;
        GarminRecordHead head;
        if (!readRecordHead(in, head))
            return;
        // Set before the body is read, so the next search starts at the following record however
        // many points were taken. The sum is 64 bits wide because a damaged length can be close to
        // 4 GB.
        m_nextRecord += uint64_t(head.length) + 5;
        if (head.type != 'T')
            continue;
        // The name up to its NUL; a longer one keeps its first 255 bytes.
        m_name.resize(0);
        // Reads on to the NUL even when the name is full, as the fields behind it start there.
        for (;;) {
            const int32_t c = mpsNextByte(in);
            if (c <= 0)
                break;
            if (m_name.size() < mpsNameLimit - 1)
                m_name.push_back(char(c));
        }
        // The 5 display and colour bytes, then the point count.
        uint8_t rest[9];
        if (!readExactly(in, rest, 9))
            return;
        const uint32_t count = getU32(rest + 5);
        const uint64_t points = in.position();
        const uint64_t end = points + uint64_t(mpsPointSize) * count;
        // An intact track's points end exactly where its record ends.
        if (end <= size && end == m_nextRecord) {
            m_pointCount = count;
            m_motion.reset();
        } else if (end > m_nextRecord || count == 0 || m_nextRecord > size) {
            // A track cut off by the end of the file (a recording that did not finish)
            // keeps its whole points.
            if (m_nextRecord > size && points <= size && count > 0) {
                // With 322 bytes left and a count of 1000, 322 / 31 gives 10 points and the 12
                // bytes over are dropped. The check of points against size keeps the subtraction
                // from wrapping.
                const uint64_t whole = (size - points) / mpsPointSize;
                m_pointCount = uint32_t(whole < count ? whole : count);
                m_motion.reset();
            }
        }
        return;
    }
}

os::String MapSourceTrackReader::itemName()
{
    return m_pointsRead < m_pointCount ? textOf(m_name) : os::String();
}

bool MapSourceTrackReader::nextItem()
{
    // Points not yet read are skipped, as m_nextRecord already lies behind this track.
    findNextTrack();
    return m_pointCount != 0;
}

// Runs on into the next track by itself when the current one is used up; a caller that keeps
// tracks apart has to ask atItemEnd before each call.
bool MapSourceTrackReader::readPoint(GpsFix& fix)
{
    if (m_pointsRead >= m_pointCount) {
        findNextTrack();
        if (m_pointCount == 0)
            return false;
    }
    uint8_t point[mpsPointSize];
    if (!readExactly(stream(), point, mpsPointSize)) {
        // Makes isExhausted and atItemEnd true after a short read.
        m_pointCount = 0;
        return false;
    }
    ++m_pointsRead;
    // The shift is done on the signed value, so southern and western coordinates stay negative.
    const int32_t latitudeUnits = int32_t(getU32(point)) >> 1;
    const int32_t longitudeUnits = int32_t(getU32(point + 4)) >> 1;
    const float longitude = float(mapUnitsToDegrees(longitudeUnits));
    const float latitude = float(mapUnitsToDegrees(latitudeUnits));
    fix.longitude = longitude;
    fix.latitude = latitude;
    fix.flags |= GpsFix::PositionValid;
    const bool hasTime = point[17] != 0;
    const uint32_t seconds = getU32(point + 18);
    const bool hasAltitude = point[8] != 0;
    const float altitude = float(getDouble(point + 9));
    m_motion.apply(fix, hasTime, seconds, hasAltitude, altitude);
    if (point[22] != 0) {
        const float depth = float(getDouble(point + 23));
        // Tested after narrowing, so a double too large for a float is dropped as well as NaN and
        // infinity.
        if (std::isfinite(depth)) {
            fix.depth = depth;
            fix.flags |= GpsFix::DepthValid;
        }
    }
    return true;
}

// ---- waypoint reader ----

bool MapSourceWaypointReader::readAll(os::Vector<Waypoint*>& out)
{
    os::InputStream& in = stream();
    const uint64_t size = in.size();
    uint64_t next = 6;
    os::Vector<char> text;
    for (;;) {
        if (next >= size)
            return true;
        // Seeking to each record passes over whatever the previous one left unread.
        if (!in.seek(int64_t(next), 1))
            return false;
        GarminRecordHead head;
        if (!readRecordHead(in, head))
            return false;
        next += uint64_t(head.length) + 5;
        // A record that runs past the end: the file is cut or no document at all.
        if (next > size)
            return false;
        if (head.type == 'D') {
            // The version letter: from 'g' on the records are laid out as read here. The
            // older layouts ('d' to 'f') place the waypoint fields elsewhere; such a file is
            // refused rather than read with every waypoint at a wrong position.
            uint8_t version = 0;
            if (!readExactly(in, &version, 1) || version < oldestWaypointLayout)
                return false;
        } else if (head.type == 'W') {
            // The waypoint is created with out before its fields are read and is not appended
            // later.
            Waypoint* w = newImportedWaypoint(out);
            if (!readCText(in, mpsNameLimit, text))
                return false;
            w->name = textOf(text);
            // Class, the country as a text of its own, then the fixed fields: subclass,
            // latitude, longitude, altitude and one byte.
            uint8_t first[40];
            // The country text has a variable length, so the fixed fields are read only after its
            // NUL is found; the text itself is overwritten by the description.
            if (!readExactly(in, first, 4) || !readCText(in, mpsNameLimit, text) || !readExactly(in, first, 40))
                return false;
            if (!readCText(in, mpsNameLimit, text))
                return false;
            w->description = textOf(text);
            // Proximity, display, colour and type; the city, state and facility texts; one
            // byte, the depth and seven bytes.
            uint8_t second[21];
            uint8_t third[17];
            if (!readExactly(in, second, 21))
                return false;
            for (int i = 0; i < 3; ++i) {
                if (!readCText(in, mpsNameLimit, text))
                    return false;
            }
            if (!readExactly(in, third, 17))
                return false;
            const int32_t latitude = int32_t(getU32(first + 22));
            const int32_t longitude = int32_t(getU32(first + 26));
            // x is the longitude and y the latitude, though the file has the latitude first.
            w->position = gfx::Point{longitude >> 1, latitude >> 1};
            // No time is taken from the record, so the waypoint gets the time of import.
            w->time = os::DateTime::now(true);
            const double altitude = getDouble(first + 31);
            // The flag in the file says an altitude is present, the one in the waypoint that it is
            // missing, hence the reversal here and in the writer.
            if (first[30] != 0 && std::isfinite(altitude)) {
                w->altitude = float(altitude);
                w->flags &= ~uint32_t(Waypoint::NoAltitude);
            } else {
                w->altitude = 0;
                w->flags |= Waypoint::NoAltitude;
            }
            const double proximity = getDouble(second + 1);
            w->proximity = second[0] != 0 && std::isfinite(proximity) ? float(proximity) : 0.0f;
            const double depth = getDouble(third + 2);
            if (third[1] != 0 && std::isfinite(depth)) {
                w->depth = float(depth);
                w->flags |= Waypoint::DepthValid;
            } else {
                w->depth = 0;
            }
            // The masks keep stray file values in range: type up to 16383, display up to 3, colour
            // one byte.
            w->setType(getU32(second + 17) & 0x3FFFu);
            w->setDisplay(getU32(second + 9) & 3u);
            w->colour = uint8_t(getU32(second + 13) & 0xFFu);
        }
    }
}

// ---- waypoint writer ----

void MapSourceWaypointWriter::write(os::OutputStream& out)
{
    writeWaypoints(out, WaypointStore::instance().first());
}

void MapSourceWaypointWriter::writeWaypoints(os::OutputStream& out, const Waypoint* first)
{
    os::DataWriter data(out);
    data.write(mapSourceHeader, sizeof mapSourceHeader);
    os::Vector<char> name, description;
    for (const Waypoint* w = first; w; w = w->next) {
        if (w->isHidden() || w->name.isEmpty())
            continue;
        os::String exported = w->name;
        // Hidden waypoints count here though they are not written, so a visible "A" behind a
        // hidden "A" is exported as "A(1)".
        const uint32_t k = duplicateNumber(first, w);
        if (k > 0)
            exported = os::String::concat(exported, os::String::format(u"(%i)", int32_t(k)));
        const uint32_t n = ansiText(exported, name);
        const uint32_t m = ansiText(w->description, description);
        uint8_t head[5];
        // n and m include their NULs: "Home" with an empty description gives 5 + 45 + 1 + 41 = 92.
        putU32(head, n + 45 + m + 41);
        head[4] = 'W';
        data.write(head, 5);
        // The NUL is written separately, because after a failed conversion the buffer need not
        // hold one.
        data.write(name.data(), n - 1);
        data.write("", 1);
        // Byte 4 is the empty country's NUL, so offset i here is offset i - 5 in the reader's
        // first array: the latitude at 27 is read at 22.
        uint8_t block[45] = {};
        // class 0, an empty country, the subclass.
        std::memset(block + 9, 0xFF, 12);
        std::memset(block + 23, 0xFF, 4);
        putU32(block + 27, uint32_t(w->position.y) * 2u);
        putU32(block + 31, uint32_t(w->position.x) * 2u);
        block[35] = (w->flags & Waypoint::NoAltitude) ? 0 : 1;
        putDouble(block + 36, double(w->altitude));
        data.write(block, 45);
        data.write(description.data(), m - 1);
        data.write("", 1);
        // Bytes 0 to 20 match the reader's second array, 21 to 23 are the three NULs, and 24 on
        // match its third: the depth flag at 25 is read as third[1].
        uint8_t tail[41] = {};
        // A proximity of 0 means none, and the reader turns a cleared flag back into 0.
        tail[0] = w->proximity != 0.0f ? 1 : 0;
        putDouble(tail + 1, double(w->proximity));
        putU32(tail + 9, w->display());
        putU32(tail + 13, w->colour);
        putU32(tail + 17, w->type());
        // Three empty texts (city, state, facility) and a byte, then the depth.
        tail[25] = (w->flags & Waypoint::DepthValid) ? 1 : 0;
        putDouble(tail + 26, double(w->depth));
        data.write(tail, 41);
    }
    writeEndRecord(data);
    out.flush();
}

// Creating the reader already searches the stream for the first track.
os::OwnedPtr<TrackReader> makeMapSourceTrackReader(os::OwnedPtr<os::InputStream> stream)
{
    return os::OwnedPtr<TrackReader>(new MapSourceTrackReader(std::move(stream)));
}

os::OwnedPtr<WaypointReader> makeMapSourceWaypointReader(os::OwnedPtr<os::InputStream> stream)
{
    return os::OwnedPtr<WaypointReader>(new MapSourceWaypointReader(std::move(stream)));
}

os::OwnedPtr<ExchangeWriter> makeMapSourceWaypointWriter()
{
    return os::OwnedPtr<ExchangeWriter>(new MapSourceWaypointWriter);
}

}  // namespace exchange
