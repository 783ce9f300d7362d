/*
 * Translates between the program's waypoints and routes and the record format of MapSource
 * database files. Each record is a 4-byte body length, a type letter and the body, so a reader
 * normally gets to the next one by adding the length and 5. The version in the 'D' record decides
 * the text encoding and which fields exist, so it must come before the records that depend on it.
 * One function writes the files of both writers; one reader steps through tracks and routes, the
 * other collects waypoints in a single pass. Coordinates are stored doubled and halved again on
 * reading.
 */
#include "exchange/gdb/GdbFiles.h"

#include "exchange/WaypointStore.h"
#include "exchange/mapsource/MapSourceFiles.h"
#include "gps/GpsFix.h"
#include "map/route/RoadPosition.h"
#include "nav/ActiveRouteFile.h"
#include "os/io/DataWriter.h"
#include "os/io/InputStream.h"
#include "os/io/OutputStream.h"
#include "os/sys/Progress.h"
#include "os/text/TextConversion.h"
#include "render/view/MapUnits.h"

#include <cmath>
#include <cstring>
#include <string>

namespace exchange {

namespace {

constexpr uint32_t gdbTextLimit = 256;
constexpr uint32_t gdbWaypointTypes = 221;

const uint8_t gdbHeader[54] = {'M', 's', 'R', 'c', 'f', 0, 2, 0, 0, 0, 'D', 'm', 0, 26, 0, 0, 0, 'A', 0x58, 0x02, 'K',
    'G', 0, 'A', 'p', 'r', ' ', '3', '0', ' ', '2', '0', '1', '3', 0, '2', '2', ':', '3', '1', ':', '0', '5', 0, 'M',
    'a', 'p', 'S', 'o', 'u', 'r', 'c', 'e', 0};

uint32_t gdbU32(const uint8_t* in)
{
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

double gdbDouble(const uint8_t* in)
{
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | in[i];
    double value = 0;
    std::memcpy(&value, &bits, 8);
    return value;
}

int32_t gdbNextByte(os::InputStream& stream)
{
    uint8_t byte = 0;
    return stream.read(&byte, 1) == 1 ? int32_t(byte) : -1;
}

// A NUL-terminated text: at most the limit's bytes are kept, the rest up to the NUL is
// passed over. False when the stream ended before the NUL.
bool readGdbText(os::InputStream& stream, std::vector<char>& out, uint32_t limit = gdbTextLimit)
{
    out.clear();
    for (;;) {
        const int32_t c = gdbNextByte(stream);
        if (c < 0)
            return false;
        if (c == 0)
            return true;
        // The position afterwards does not depend on the limit: with a limit of 255, a 300-byte
        // text keeps 255 bytes and consumes 301.
        if (out.size() < limit)
            out.push_back(char(c));
    }
}

bool readU32(os::InputStream& stream, uint32_t& value)
{
    uint8_t bytes[4];
    if (!readExactly(stream, bytes, 4))
        return false;
    value = gdbU32(bytes);
    return true;
}

// A presence byte and, when it is 1, a double.
bool readOptionalDouble(os::InputStream& stream, bool& present, double& value)
{
    const int32_t flag = gdbNextByte(stream);
    if (flag < 0)
        return false;
    present = flag == 1;
    value = 0;
    if (!present)
        return true;
    uint8_t bytes[8];
    if (!readExactly(stream, bytes, 8))
        return false;
    value = gdbDouble(bytes);
    // The eight bytes are consumed either way, so the stream stays aligned while an infinity or
    // NaN is treated as absent.
    if (!std::isfinite(value))
        present = false;
    return true;
}

bool skipBytes(os::InputStream& stream, uint32_t count)
{
    // Reads instead of seeking, so a stream that ends too early is noticed. A count of 70 goes as
    // 32, 32 and 6.
    uint8_t bytes[32];
    while (count > 0) {
        const uint32_t n = count < sizeof bytes ? count : uint32_t(sizeof bytes);
        if (!readExactly(stream, bytes, n))
            return false;
        count -= n;
    }
    return true;
}

// A corner: latitude, longitude, an altitude flag and its double when set.
bool skipCorner(os::InputStream& stream)
{
    uint8_t bytes[8];
    bool present = false;
    double altitude = 0;
    return readExactly(stream, bytes, 8) && readOptionalDouble(stream, present, altitude);
}

// The creator text that follows the application record in database files: "MapSource"
// or "BaseCamp" and a NUL. Its length, 0 when there is none.
uint32_t creatorLength(os::InputStream& stream, uint64_t at)
{
    uint8_t bytes[10] = {};
    // The second argument picks the origin: 1 counts from the start of the stream, as here, and 0
    // from the current position, as in readRoute.
    if (!stream.seek(int64_t(at), 1))
        return 0;
    const uint32_t got = stream.read(bytes, 10);
    auto matches = [&](const char* text) {
        // The NUL takes part in the comparison, so a longer word that merely starts the same does
        // not match. Letters compare without regard to case.
        const size_t length = std::strlen(text) + 1;
        if (got < length)
            return false;
        for (size_t i = 0; i < length; ++i) {
            uint8_t a = bytes[i], b = uint8_t(text[i]);
            if (a >= 'A' && a <= 'Z')
                a = uint8_t(a + 32);
            if (b >= 'A' && b <= 'Z')
                b = uint8_t(b + 32);
            if (a != b)
                return false;
        }
        return true;
    };
    if (matches("MapSource"))
        return 10;
    if (matches("BaseCamp"))
        return 9;
    return 0;
}

// ---- writing ----

class GdbRecordWriter {
public:
    // Both members write to the same stream. writeGdbRouteRecord reads positions from the stream
    // between writes and seeks back in it, so bytes must not linger in m_data.
    explicit GdbRecordWriter(os::OutputStream& out)
        : m_out(out)
        , m_data(out)
    {
    }
    void bytes(const void* data, uint32_t count) { m_data.write(data, count); }
    void byte(uint8_t value) { m_data.write(&value, 1); }
    void repeat(uint8_t value, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
            byte(value);
    }
    void u32(uint32_t value)
    {
        uint8_t b[4];
        for (int i = 0; i < 4; ++i)
            b[i] = uint8_t(value >> (8 * i));
        bytes(b, 4);
    }
    void f64(double value)
    {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, 8);
        uint8_t b[8];
        for (int i = 0; i < 8; ++i)
            b[i] = uint8_t(bits >> (8 * i));
        bytes(b, 8);
    }
    void optional(bool present, double value)
    {
        byte(present ? 1 : 0);
        if (present)
            f64(value);
    }
    // The bytes and a NUL.
    void text(const std::string& utf8)
    {
        bytes(utf8.data(), uint32_t(utf8.size()));
        byte(0);
    }
    // y goes before x, the order readRoute takes them in, and the closing 0 says that no altitude
    // follows. Nine bytes in all.
    void corner(int32_t y, int32_t x)
    {
        u32(uint32_t(y) * 2u);
        u32(uint32_t(x) * 2u);
        byte(0);
    }
    os::OutputStream& stream() { return m_out; }
    os::DataWriter& data() { return m_data; }

private:
    os::OutputStream& m_out;
    os::DataWriter m_data;
};

std::string utf8Bytes(const os::String& text)
{
    // Four bytes per unit are ample, as a UTF-16 unit takes at most three in UTF-8. The count
    // returned is treated as including the NUL, hence the cut by one: 4 for "abc" yields three
    // bytes.
    std::vector<char> buffer(4 * size_t(text.length()) + 1);
    const uint32_t written = os::toUtf8(text, buffer.data(), uint32_t(buffer.size()));
    return written > 1 ? std::string(buffer.data(), written - 1) : std::string();
}

std::string withDuplicateNumber(const os::String& name, uint32_t k)
{
    std::string bytes = utf8Bytes(name);
    if (k > 0) {
        bytes += '(';
        bytes += std::to_string(k);
        bytes += ')';
    }
    return bytes;
}

void writeGdbWaypointRecord(GdbRecordWriter& w, const Waypoint& waypoint, const std::string& name, bool routePoint)
{
    const std::string comment = utf8Bytes(waypoint.description);
    const std::string link = utf8Bytes(waypoint.link);
    const bool altitude = !(waypoint.flags & Waypoint::NoAltitude);
    const bool proximity = waypoint.proximity != 0.0f;
    const bool depth = (waypoint.flags & Waypoint::DepthValid) != 0;
    const bool temperature = (waypoint.flags & Waypoint::TemperatureValid) != 0;
    const bool time = waypoint.time.isValid();
    // The length goes out before the body, so it must equal the bytes written after the 'W'. The
    // 35 covers the fixed fields between the name and the altitude flag, the 40 the remaining
    // fixed ones, including the four presence flags and the time flag. Name "A" with empty texts
    // and nothing optional gives 2 + 35 + 1 + 1 + 40 = 79; an altitude adds 8. A field added below
    // must be added here.
    uint32_t length = uint32_t(name.size() + 1 + 35 + comment.size() + 1 + link.size() + 1 + 40);
    length += 8 * (uint32_t(altitude) + uint32_t(proximity) + uint32_t(depth) + uint32_t(temperature));
    length += time ? 4 : 0;
    w.u32(length);
    w.byte('W');
    w.text(name);
    w.u32(routePoint ? 12 : 0);
    w.byte(0);
    w.repeat(0x00, 8);
    w.repeat(0xFF, 8);
    w.repeat(0x00, 2);
    // These four 0xFF bytes are what readWaypoint checks at offset 18 of its block: they make it
    // keep a record of class 12 as a user waypoint.
    w.repeat(0xFF, 4);
    w.u32(uint32_t(waypoint.position.y) * 2u);
    w.u32(uint32_t(waypoint.position.x) * 2u);
    w.optional(altitude, double(waypoint.altitude));
    w.text(comment);
    w.optional(proximity, double(waypoint.proximity));
    w.u32(waypoint.display());
    w.u32(0);
    w.u32(waypoint.type());
    w.repeat(0, 3);
    w.byte(0);
    w.optional(depth, double(waypoint.depth));
    w.repeat(0, 2);
    w.u32(0);
    // An empty text, then a count of one for the link that follows, even when that link is empty.
    w.byte(0);
    w.u32(1);
    w.text(link);
    w.repeat(0, 2);
    w.optional(temperature, double(waypoint.temperature));
    w.byte(time ? 1 : 0);
    if (time)
        w.u32(waypoint.time.toTimeT());
    w.repeat(0, 6);
}

void writeExportedRoutePointWaypoint(GdbRecordWriter& w, const ExportedRoute& route, const ExportedRoutePoint& point,
    const ExportedRoutePoint* self)
{
    // k counts the equal names before this point. The start is not among the points and passes a
    // null self, so it counts them all: a start "A" with two later points "A" becomes "A(2)",
    // while those are "A" and "A(1)".
    uint32_t k = 0;
    if (!point.name.isEmpty()) {
        for (const ExportedRoutePoint& other : route.points) {
            if (&other == self)
                break;
            if (!other.name.isEmpty() && isSameWaypointName(other.name, point.name))
                ++k;
        }
    }
    // With add false the store does not link the record, and it is freed here. The empty, non-null
    // name avoids the search for a free number; the real name is handed over separately.
    os::OwnedPtr<Waypoint> temporary(WaypointStore::instance().create(point.position, os::DateTime::now(true), 0,
        false, u"", u"", false));
    writeGdbWaypointRecord(w, *temporary, withDuplicateNumber(point.name, k), true);
}

// A null to marks the last point of the route. The bytes after the name match what readRoute
// consumes: a 27-byte block, then 23 bytes ending in the link count.
void writeGdbRouteEntry(GdbRecordWriter& w, const os::String& name, const gfx::Point& from, const gfx::Point* to)
{
    w.text(utf8Bytes(name));
    w.u32(0);
    w.byte(0);
    w.repeat(0x00, 4);
    w.repeat(0xFF, 12);
    w.repeat(0x00, 2);
    w.repeat(0xFF, 4);
    // Must not be 0xFF, which readRoute takes as the start of an extra eight-byte field.
    w.byte(0);
    w.u32(3);
    w.u32(0xFFFFFFFFu);
    w.repeat(0, 10);
    // A leg carries its two ends and, after a 0, the corners of its box, maximum first. The last
    // entry has no links and a 1 in place of the box.
    w.u32(to ? 2 : 0);
    if (!to) {
        w.byte(1);
    } else {
        w.corner(from.y, from.x);
        w.corner(to->y, to->x);
        w.byte(0);
        w.corner(std::max(from.y, to->y), std::max(from.x, to->x));
        w.corner(std::min(from.y, to->y), std::min(from.x, to->x));
    }
    w.repeat(0xFF, 8);
    w.repeat(0, 2);
}

void writeGdbRouteRecord(GdbRecordWriter& w, const ExportedRoute& route)
{
    if (!route.hasBounds)
        return;
    os::OutputStream& out = w.stream();
    const uint64_t p0 = out.position();
    // A placeholder: the body length is known only at the end, when the head is written again in
    // place. The stream must therefore support seeking.
    w.u32(0);
    w.byte('R');
    const uint64_t p1 = out.position();
    w.text(utf8Bytes(route.name.isEmpty() ? os::String(u"GoTo") : route.name));
    w.byte(0);
    w.byte(0);
    w.corner(route.bounds.maxY, route.bounds.maxX);
    w.corner(route.bounds.minY, route.bounds.minX);
    // One entry per leg and one for the last point.
    w.u32(uint32_t(route.points.size()) + 1);
    // Each pass writes the leg from previous to q, beginning at the route's start. For points A
    // and B after a start S, the entries are S to A, A to B, and B alone.
    const ExportedRoutePoint* previous = &route.start;
    for (const ExportedRoutePoint& q : route.points) {
        writeGdbRouteEntry(w, previous->name, previous->position, &q.position);
        previous = &q;
    }
    writeGdbRouteEntry(w, previous->name, previous->position, nullptr);
    if (!route.linkText.isEmpty()) {
        w.u32(1);
        w.text(utf8Bytes(route.linkText));
    } else {
        w.u32(0);
    }
    w.repeat(0, 5);
    w.byte(0);
    const uint64_t p2 = out.position();
    // Overwrites the five head bytes and returns to the end, without which the next record would
    // land inside this one. The length runs from p1, so it leaves the head out.
    out.seek(int64_t(p0), 1);
    w.u32(uint32_t(p2 - p1));
    w.byte('R');
    out.seek(int64_t(p2), 1);
}

}  // namespace

void writeGdbFile(os::OutputStream& out, const ExportedRoute* route, const Waypoint* first)
{
    GdbRecordWriter w(out);
    w.bytes(gdbHeader, sizeof gdbHeader);
    if (route)
        writeExportedRoutePointWaypoint(w, *route, route->start, nullptr);
    for (const Waypoint* waypoint = first; waypoint; waypoint = waypoint->next) {
        if (waypoint->isHidden() || waypoint->name.isEmpty())
            continue;
        writeGdbWaypointRecord(w, *waypoint, withDuplicateNumber(waypoint->name, duplicateNumber(first, waypoint)),
            false);
    }
    if (route) {
        if (!first) {
            for (const ExportedRoutePoint& point : route->points)
                writeExportedRoutePointWaypoint(w, *route, point, &point);
        }
        writeGdbRouteRecord(w, *route);
    }
    writeEndRecord(w.data());
    out.flush();
}

void GdbWaypointWriter::write(os::OutputStream& out)
{
    writeGdbFile(out, nullptr, WaypointStore::instance().first());
}

void GdbRouteWriter::write(os::OutputStream& out)
{
    ExportedRoute route;
    const bool haveRoute = m_source && m_source(route);
    writeGdbFile(out, haveRoute ? &route : nullptr, nullptr);
}

// ---- track and route reader ----

GdbTrackReader::GdbTrackReader(os::OwnedPtr<os::InputStream> stream)
    : TrackReader(std::move(stream))
{
    // The constructor already goes to the first track or route, so itemName answers before any
    // nextItem call.
    rewind();
}

os::String GdbTrackReader::decode(const std::vector<char>& bytes) const
{
    os::String out;
    if (bytes.empty())
        return out;
    if (m_utf8)
        os::fromUtf8(out, bytes.data(), uint32_t(bytes.size()));
    else
        os::fromAnsi(out, bytes.data(), uint32_t(bytes.size()));
    return out;
}

void GdbTrackReader::rewind()
{
    m_nextRecord = 6;
    m_itemPosition = 0;
    m_name.clear();
    stream().seek(0, 1);
    findNextItem();
}

bool GdbTrackReader::isExhausted()
{
    return stream().position() >= stream().size();
}

// Finds the next track or route and sets the item state, or parks the stream at its end with the
// item position at 0, which the other methods read as no item.
void GdbTrackReader::findNextItem()
{
    os::InputStream& in = stream();
    const uint64_t size = in.size();
    for (;;) {
        m_pointCount = 0;
        m_pointsRead = 0;
        m_itemPosition = 0;
        m_route = false;
        if (m_nextRecord + 5 > size || !in.seek(int64_t(m_nextRecord), 1)) {
            in.seek(int64_t(size), 1);
            return;
        }
        GarminRecordHead head;
        if (!readRecordHead(in, head)) {
            in.seek(int64_t(size), 1);
            return;
        }
        // Moved on before the body is read, so a continue on a broken body goes to the next
        // record. Each pass advances by at least 5 bytes, so the loop ends.
        m_nextRecord += uint64_t(head.length) + 5;
        if (head.type == 'T') {
            readGdbText(in, m_name, gdbTextLimit - 1);
            uint8_t rest[9];
            if (!readExactly(in, rest, 9))
                continue;
            m_pointCount = gdbU32(rest + 5);
            m_itemPosition = in.position();
            m_motion.reset();
            return;
        }
        if (head.type == 'R') {
            readGdbText(in, m_name, gdbTextLimit - 1);
            uint8_t skip = 0;
            const int32_t boundsAbsent = readExactly(in, &skip, 1) ? gdbNextByte(in) : -1;
            if (boundsAbsent < 0)
                continue;
            if (boundsAbsent == 0 && (!skipCorner(in) || !skipCorner(in)))
                continue;
            if (!readU32(in, m_entryCount))
                continue;
            m_itemPosition = in.position();
            // A route counts as one item with one unread point, which makes itemName give its
            // name; readPoint refuses it through m_route.
            m_pointCount = 1;
            m_motion.reset();
            m_route = true;
            return;
        }
        if (head.type == 'A') {
            // The creator text lies outside the 'A' record's length, so the next head is that many
            // bytes later.
            m_nextRecord += creatorLength(in, m_nextRecord);
        } else if (head.type == 'D') {
            uint8_t version[2] = {};
            if (readExactly(in, version, 2)) {
                // Bytes 6C 00 make 0x006C. That version has its own extra bytes in route entries,
                // and from 0x006D on texts are UTF-8 and link lists are counted.
                const uint32_t v = uint32_t(version[0]) | uint32_t(version[1]) << 8;
                m_version2 = v == 0x006C;
                m_utf8 = v >= 0x006D;
            }
        }
    }
}

os::String GdbTrackReader::itemName()
{
    return m_pointsRead < m_pointCount ? decode(m_name) : os::String();
}

bool GdbTrackReader::takeItemName(os::String& name)
{
    if (isExhausted() && m_pointCount == 0) {
        name.clear();
        return false;
    }
    name = itemName();
    nextItem();
    return true;
}

bool GdbTrackReader::nextItem()
{
    findNextItem();
    return m_itemPosition != 0;
}

bool GdbTrackReader::readPoint(GpsFix& fix)
{
    // When the current track is used up, the search goes on and the same call reads the first
    // point of the next track. A route or the end stops it with false.
    if (m_pointsRead >= m_pointCount)
        findNextItem();
    if (m_itemPosition == 0 || m_route)
        return false;
    os::InputStream& in = stream();
    // Positions itself from m_itemPosition on each call, and that is advanced only after a whole
    // point has been accepted, so a point that fails leaves the position where it was.
    if (!in.seek(int64_t(m_itemPosition), 1))
        return false;
    uint8_t position[8];
    bool hasAltitude = false, hasDepth = false, hasTemperature = false;
    double altitude = 0, depth = 0, temperature = 0;
    uint32_t seconds = 0;
    if (!readExactly(in, position, 8) || !readOptionalDouble(in, hasAltitude, altitude))
        return false;
    const int32_t timeFlag = gdbNextByte(in);
    if (timeFlag < 0)
        return false;
    const bool hasTime = timeFlag == 1;
    if (hasTime && !readU32(in, seconds))
        return false;
    if (!readOptionalDouble(in, hasDepth, depth) || !readOptionalDouble(in, hasTemperature, temperature))
        return false;
    const uint64_t p = in.position();
    if (p > m_nextRecord || p > in.size())
        return false;
    ++m_pointsRead;
    m_itemPosition = p;
    // The conversion to int32 comes before the shift so that western and southern values keep
    // their sign: 0xFFFFFFF6 is -10 and gives -5.
    const float latitude = float(mapUnitsToDegrees(int32_t(gdbU32(position)) >> 1));
    const float longitude = float(mapUnitsToDegrees(int32_t(gdbU32(position + 4)) >> 1));
    fix.longitude = longitude;
    fix.latitude = latitude;
    fix.flags |= GpsFix::PositionValid;
    m_motion.apply(fix, hasTime, seconds, hasAltitude, float(altitude));
    if (hasDepth) {
        fix.depth = float(depth);
        fix.flags |= GpsFix::DepthValid;
    }
    if (hasTemperature) {
        fix.waterTemperature = float(temperature);
        fix.flags |= GpsFix::WaterTemperatureValid;
    }
    return true;
}

bool GdbTrackReader::readRoute(RouteFileEntry& entry, os::Progress* progress)
{
    if (!m_route || m_itemPosition == 0)
        return false;
    os::InputStream& in = stream();
    if (!in.seek(int64_t(m_itemPosition), 1))
        return false;
    // Every entry takes at least 52 bytes of the record, and a record that claims to reach
    // past the file's end holds no more than the file: the count cannot promise more.
    const uint64_t end = std::min<uint64_t>(m_nextRecord, in.size());
    const uint64_t room = end > m_itemPosition ? (end - m_itemPosition) / 52 : 0;
    entry.points.reserve(entry.points.size() + size_t(std::min<uint64_t>(m_entryCount, room)));
    std::vector<char> text;
    bool haveFinal = false;
    route::RoadPosition final;
    for (uint32_t i = 0; i < m_entryCount; ++i) {
        if (in.position() >= m_nextRecord)
            return false;
        if (!readGdbText(in, text, gdbTextLimit - 1))
            return false;
        const os::String name = decode(text);
        uint8_t block[27];
        if (!readExactly(in, block, 27))
            return false;
        // All ones in any of these three fields mark a point set by the user; writeGdbRouteEntry
        // writes all three that way.
        const bool userPoint = gdbU32(block + 13) == 0xFFFFFFFFu || gdbU32(block + 17) == 0xFFFFFFFFu
            || gdbU32(block + 23) == 0xFFFFFFFFu;
        const int32_t marker = gdbNextByte(in);
        if (marker < 0)
            return false;
        // An optional eight-byte field begins with 0xFF. Any other byte belongs to the 23 fixed
        // ones and is handed back by stepping back one.
        if (marker == 0xFF) {
            if (!skipBytes(in, 7))
                return false;
        } else {
            in.seek(-1, 0);
        }
        uint8_t fixed[23];
        if (!readExactly(in, fixed, 23))
            return false;
        const uint32_t links = gdbU32(fixed + 19);
        for (uint32_t j = 0; j < links; ++j) {
            uint8_t corner[8];
            bool present = false;
            double altitude = 0;
            if (in.position() >= m_nextRecord || !readExactly(in, corner, 8)
                || !readOptionalDouble(in, present, altitude))
                return false;
            route::RoadPosition point = route::RoadPosition::at(
                gfx::Point{int32_t(gdbU32(corner + 4)) >> 1, int32_t(gdbU32(corner)) >> 1});
            point.name = name;
            const bool last = j + 1 == links;
            // Legs share their ends, so an entry's last link is dropped as the next entry's first.
            // The first link is taken for user points only, the links between always. The
            // second-to-last entry's last link is the destination, with no later entry to repeat
            // it, so it waits for the last entry's name. Entries S (S, A), A (A, B) and B (none)
            // yield S, A, B.
            if ((j == 0 && userPoint) || !last) {
                entry.points.push_back(point);
            } else if (i + 2 == m_entryCount) {
                final = point;
                haveFinal = true;
            }
        }
        if (i + 1 == m_entryCount && haveFinal) {
            final.name = name;
            entry.points.push_back(final);
        }
        if (gdbNextByte(in) < 0)
            return false;
        if (i + 1 < m_entryCount && (!skipCorner(in) || !skipCorner(in)))
            return false;
        if (m_version2 && !skipBytes(in, 8))
            return false;
        if (m_utf8 && !skipBytes(in, 10))
            return false;
        if (progress) {
            progress->setPercent(int32_t(progressPercent(100)));
            // Cancelling looks like a failure to the caller; the points added so far stay in
            // entry.
            if (progress->isCancelled())
                return false;
        }
    }
    bool haveLink = false;
    // Later versions list any number of links, of which the last read stays in text. haveLink is
    // needed because with a count of 0 text still holds the name of the last route entry.
    if (m_utf8) {
        uint32_t count = 0;
        if (!readU32(in, count))
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            if (in.position() >= m_nextRecord || !readGdbText(in, text))
                return false;
            haveLink = true;
            if (progress) {
                progress->setPercent(int32_t(progressPercent(100)));
                if (progress->isCancelled())
                    return false;
            }
        }
    } else {
        if (!readGdbText(in, text))
            return false;
        haveLink = true;
    }
    if (haveLink)
        entry.texts[2] = decode(text);
    // What follows is optional: if the five bytes are missing, the route still counts as read.
    if (m_utf8 && skipBytes(in, 5)) {
        text.clear();
        for (uint32_t i = 0; i < gdbTextLimit && in.position() < m_nextRecord; ++i) {
            const int32_t c = gdbNextByte(in);
            if (c <= 0)
                break;
            text.push_back(char(c));
        }
        entry.texts[1] = decode(text);
    }
    return true;
}

// ---- waypoint reader ----

bool GdbWaypointReader::readAll(os::Vector<Waypoint*>& out)
{
    os::InputStream& in = stream();
    const uint64_t size = in.size();
    uint64_t next = 6;
    // Records of other types fall through to the next turn. Waypoints read before a failure stay
    // in out.
    for (;;) {
        if (next >= size)
            return true;
        if (!in.seek(int64_t(next), 1))
            return false;
        GarminRecordHead head;
        if (!readRecordHead(in, head))
            return false;
        next += uint64_t(head.length) + 5;
        // A record that runs past the end: the file is cut or no database at all.
        if (next > size)
            return false;
        if (head.type == 'A') {
            next += creatorLength(in, next);
        } else if (head.type == 'D') {
            uint8_t version[2] = {};
            if (!readExactly(in, version, 2))
                return false;
            const uint32_t v = uint32_t(version[0]) | uint32_t(version[1]) << 8;
            m_utf8 = m_version3 = v >= 0x006D;
        } else if (head.type == 'W') {
            if (!readWaypoint(out, next))
                return false;
        }
    }
}

bool GdbWaypointReader::readWaypoint(os::Vector<Waypoint*>& out, uint64_t recordEnd)
{
    os::InputStream& in = stream();
    std::vector<char> text;
    auto decoded = [this, &text]() {
        os::String s;
        if (!text.empty()) {
            if (m_utf8)
                os::fromUtf8(s, text.data(), uint32_t(text.size()));
            else
                os::fromAnsi(s, text.data(), uint32_t(text.size()));
        }
        return s;
    };
    if (!readGdbText(in, text))
        return false;
    Waypoint* w = newImportedWaypoint(out);
    // newImportedWaypoint has put w at the end of out; fail takes it off before deleting, so no
    // dangling pointer remains.
    auto fail = [&out, w]() {
        out.popBack();
        delete w;
        return false;
    };
    w->name = decoded();
    // Class, the country as a text, the subclass, latitude and longitude.
    uint8_t classBytes[4];
    uint8_t block[30];
    if (!readExactly(in, classBytes, 4) || !readGdbText(in, text) || !readExactly(in, block, 30))
        return fail();
    if (gdbU32(classBytes) != 0 && gdbU32(block + 18) != 0xFFFFFFFFu) {
        // A map object, not a user waypoint.
        out.popBack();
        delete w;
        return true;
    }
    w->position = gfx::Point{int32_t(gdbU32(block + 26)) >> 1, int32_t(gdbU32(block + 22)) >> 1};
    bool present = false;
    double value = 0;
    if (!readOptionalDouble(in, present, value))
        return fail();
    if (present) {
        w->altitude = float(value);
        w->flags &= ~uint32_t(Waypoint::NoAltitude);
    } else {
        w->altitude = 0;
        w->flags |= Waypoint::NoAltitude;
    }
    if (!readGdbText(in, text))
        return fail();
    w->description = decoded();
    if (!readOptionalDouble(in, present, value))
        return fail();
    w->proximity = present ? float(value) : 0.0f;
    uint8_t words[12];
    if (!readExactly(in, words, 12))
        return fail();
    w->setDisplay(gdbU32(words) & 3u);
    // Types past the last symbol become the default one: one bad symbol does not make the
    // whole file unreadable.
    const uint32_t type = gdbU32(words + 8);
    w->setType(type < gdbWaypointTypes ? type : Waypoint::defaultType);
    for (int i = 0; i < 3; ++i) {
        if (!readGdbText(in, text))
            return fail();
    }
    if (!skipBytes(in, 1) || !readOptionalDouble(in, present, value))
        return fail();
    if (present) {
        w->depth = float(value);
        w->flags |= Waypoint::DepthValid;
    }
    if (!skipBytes(in, 6) || !readGdbText(in, text))
        return fail();
    bool haveLink = false;
    if (m_version3) {
        uint32_t count = 0;
        if (!readU32(in, count))
            return fail();
        // recordEnd stops a false count from reading texts out of the following records. The last
        // link wins; with a count of 0 the field is left alone.
        for (uint32_t i = 0; i < count; ++i) {
            if (in.position() >= recordEnd || !readGdbText(in, text))
                return fail();
            haveLink = true;
        }
    } else {
        if (!readGdbText(in, text))
            return fail();
        haveLink = true;
    }
    if (haveLink)
        w->link = decoded();
    if (!skipBytes(in, 2) || !readOptionalDouble(in, present, value))
        return fail();
    if (present) {
        w->temperature = float(value);
        w->flags |= Waypoint::TemperatureValid;
    }
    const int32_t timeFlag = gdbNextByte(in);
    if (timeFlag < 0)
        return fail();
    if (timeFlag == 1) {
        uint32_t seconds = 0;
        if (!readU32(in, seconds))
            return fail();
        w->time = os::DateTime(int64_t(seconds));
    }
    if (m_version3 && !skipBytes(in, 6))
        return fail();
    return true;
}

os::OwnedPtr<TrackReader> makeGdbTrackReader(os::OwnedPtr<os::InputStream> stream)
{
    return os::OwnedPtr<TrackReader>(new GdbTrackReader(std::move(stream)));
}

os::OwnedPtr<WaypointReader> makeGdbWaypointReader(os::OwnedPtr<os::InputStream> stream)
{
    return os::OwnedPtr<WaypointReader>(new GdbWaypointReader(std::move(stream)));
}

os::OwnedPtr<ExchangeWriter> makeGdbWaypointWriter()
{
    // The writer takes the store's list when write is called, not now.
    return os::OwnedPtr<ExchangeWriter>(new GdbWaypointWriter);
}

}  // namespace exchange
