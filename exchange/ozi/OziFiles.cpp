/*
 * Turns comma-separated OziExplorer text into track points, waypoints and routes, and writes
 * waypoints and a single route back out. Each reader loads the whole file into m_bytes in its
 * constructor and then walks it with raw pointers, so that buffer must not change afterwards. The
 * track and route readers keep a current line which rewind, nextItem and the read methods share
 * and move, so the order of calls decides what is read next. The field positions the writers
 * produce have to stay in step with the field indexes the readers use.
 */
#include "exchange/ozi/OziFiles.h"

#include "exchange/WaypointStore.h"
#include "gps/GpsFix.h"
#include "map/route/RoadPosition.h"
#include "nav/ActiveRouteFile.h"
#include "os/core/FastMath.h"
#include "os/io/DataWriter.h"
#include "os/io/InputStream.h"
#include "os/io/OutputStream.h"
#include "os/sys/Progress.h"
#include "os/text/TextConversion.h"
#include "os/text/TextRange.h"
#include "render/view/MapUnits.h"

#include <cmath>
#include <cstring>

namespace exchange {

namespace {

// Altitudes are feet in the files and metres in memory: readers divide by this, the waypoint
// writer multiplies.
constexpr float feetPerMetre = 3.28084f;
// The route colour of the files we write: blue 170, green 0, red 255, alpha 255.
constexpr uint32_t oziRouteColour = 4294901930u;
// In bytes. classifyFile compares the whole file's size with it to choose between keeping all
// points and only the end points.
constexpr uint64_t smallRouteFile = 10000;

bool isLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

// Just after the line's LF, or the end.
const char* oziLineAfter(const char* line, const char* end)
{
    // Only LF ends a line, so the CR of a CR LF pair still belongs to the line, and text with lone
    // CRs counts as one line.
    const void* lf = std::memchr(line, '\n', size_t(end - line));
    return lf ? static_cast<const char*>(lf) + 1 : end;
}

bool parseFloatField(const char* start, const char* end, float& value)
{
    const char* next = start;
    // The position where parsing stopped is dropped, so text after the number is not checked. The
    // finite test keeps infinities and NaN out of positions and altitudes.
    return start < end && os::TextRange::parseFloat(start, end, next, value) && std::isfinite(value);
}

bool parseDoubleField(const char* start, const char* end, double& value)
{
    const char* next = start;
    return start < end && os::TextRange::parseDouble(start, end, next, value) && std::isfinite(value);
}

// The starts of fields 1 to count of the line (fields[0] is field 1).
void fieldStarts(const char* line, const char* end, const char** fields, int count)
{
    fields[0] = line;
    // Once the line runs out, skipField keeps returning end, so every missing field starts at end.
    // For "a,b" and a count of 4, fields[2] and fields[3] are both end. Callers rely on this when
    // they test a field with "< end".
    for (int i = 1; i < count; ++i)
        fields[i] = OziText::skipField(fields[i - 1], end);
}

// The name's text scans as one number.
bool scansAsNumber(const os::String& name)
{
    int32_t value = 0;
    return name.scanf(u"%d", &value) == 1;
}

bool scansAsAutoName(const os::String& name)
{
    uint32_t value = 0;
    // The form writeOziRoutePoint gives to points without a name of their own, such as "_auto7".
    return name.scanf(u"_auto%u", &value) == 1;
}

void writeCrLf(os::DataWriter& data)
{
    data.writeAscii("\r\n");
}

}  // namespace

// ---- text fields ----

const char* OziText::skipField(const char* position, const char* end)
{
    // position may equal end, which searches zero bytes and gives end again, but it must not lie
    // beyond end.
    const void* comma = std::memchr(position, ',', size_t(end - position));
    if (!comma)
        return end;
    const char* after = static_cast<const char*>(comma) + 1;
    return after >= end ? end : after;
}

void OziText::readText(const char* start, const char* next, os::String& out)
{
    const char* end = next;
    // next is normally one past the separating comma, which is cut off here. For the last field of
    // a line next is the line's end, so there may be no comma to cut.
    if (end > start && end[-1] == ',')
        --end;
    const size_t length = os::TextRange::trimmedLength(start, end);
    std::vector<char> bytes(start, start + length);
    size_t commas = 0, others = 0;
    for (char c : bytes) {
        if (uint8_t(c) == 0xD1)
            ++commas;
        else if (uint8_t(c) >= 0x80)
            ++others;
    }
    // In Windows-1251 the byte 0xD1 is a Cyrillic letter, and such text usually has many other
    // bytes from 0x80 up. With at most one other high byte, 0xD1 is read as an escaped comma; with
    // two or more it stays a letter.
    if (commas > 0 && others <= 1) {
        for (char& c : bytes) {
            if (uint8_t(c) == 0xD1)
                c = ',';
        }
    }
    // Cleared first, so an empty field leaves an empty string and not the caller's old text.
    out.clear();
    if (!bytes.empty())
        os::fromAnsi(out, bytes.data(), uint32_t(bytes.size()));
}

void OziText::writeText(os::DataWriter& data, const os::String& text, int32_t maxBytes)
{
    if (text.isEmpty())
        return;
    // Room for three bytes per character and a terminator. The count toAnsi returns is taken to
    // include that terminator, hence the one subtracted below; 0 stays 0.
    std::vector<char> buffer(3 * size_t(text.length()) + 1);
    const uint32_t written = os::toAnsi(text, buffer.data(), uint32_t(buffer.size()));
    uint32_t count = written > 0 ? written - 1 : 0;
    // The limit applies to converted bytes, not to characters, and a negative maxBytes means no
    // limit.
    if (maxBytes >= 0 && count > uint32_t(maxBytes))
        count = uint32_t(maxBytes);
    for (uint32_t i = 0; i < count; ++i) {
        char& c = buffer[i];
        // The readers split on these bytes alone: a raw comma would shift all later fields and a
        // line break would cut the record in two. Each replacement is one byte for one byte, so
        // count stays right.
        if (c == ',')
            c = char(0xD1);
        else if (isLineBreak(c))
            c = ' ';
    }
    data.write(buffer.data(), count);
}

void OziText::writeUnsigned(os::DataWriter& data, uint32_t value)
{
    char digits[12];
    int n = 0;
    // Digits come out lowest first and are reversed below. Testing after the first round makes 0
    // come out as "0"; the largest value has ten digits, which fits the buffers.
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    char out[12];
    for (int i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    data.write(out, uint32_t(n));
}

namespace {

void writeFraction(os::DataWriter& data, uint32_t fraction, uint32_t decimals)
{
    char out[8];
    // Filled from the right so that leading zeros are kept: fraction 5 with 3 decimals gives
    // ".005". The callers cap decimals at 5, which out has room for.
    for (uint32_t i = decimals; i > 0; --i) {
        out[i - 1] = char('0' + fraction % 10);
        fraction /= 10;
    }
    data.writeAscii(".");
    data.write(out, decimals);
}

}  // namespace

void OziText::writeFixed(os::DataWriter& data, float value, uint32_t decimals)
{
    if (!std::isfinite(value))
        value = 0;
    // The sign goes out first and the rest works on the magnitude, so negative halves round away
    // from zero.
    if (value < 0) {
        data.writeAscii("-");
        value = -value;
    }
    if (decimals > 5)
        decimals = 5;
    float scale = 1;
    for (uint32_t i = 0; i < decimals; ++i)
        scale *= 10;
    // Adding half of the last decimal before splitting lets rounding carry into the whole part.
    // With 5 decimals 1.999996 becomes about 2.000001 and is written as "2.00000"; rounding the
    // fraction alone would need a separate carry. The whole part must fit in an int32_t.
    value = value + 0.5f / scale;
    const int32_t whole = os::floorToInt(value);
    writeUnsigned(data, uint32_t(whole));
    int32_t fraction = os::floorToInt((value - float(whole)) * scale);
    // Floating-point error in the product could reach scale itself, which would need one digit
    // more than writeFraction writes.
    if (fraction >= int32_t(scale))
        fraction = int32_t(scale) - 1;
    writeFraction(data, uint32_t(fraction < 0 ? 0 : fraction), decimals);
}

// Same steps as writeFixed, kept in double for OLE dates: near 45000 days a float moves in steps
// of 1/256 day, over five minutes, while five decimals of a day are under one second.
void OziText::writeFixedDouble(os::DataWriter& data, double value, uint32_t decimals)
{
    if (!std::isfinite(value))
        value = 0;
    if (value < 0) {
        data.writeAscii("-");
        value = -value;
    }
    if (decimals > 5)
        decimals = 5;
    float scale = 1;
    for (uint32_t i = 0; i < decimals; ++i)
        scale *= 10;
    value = value + 0.5 / double(scale);
    const int32_t whole = os::floorToIntDouble(value);
    writeUnsigned(data, uint32_t(whole));
    int32_t fraction = os::floorToIntDouble((value - double(whole)) * double(scale));
    if (fraction >= int32_t(scale))
        fraction = int32_t(scale) - 1;
    writeFraction(data, uint32_t(fraction < 0 ? 0 : fraction), decimals);
}

bool loadOziFile(os::InputStream& stream, std::vector<char>& out)
{
    out.clear();
    const uint64_t size = stream.size();
    // Tested before the buffer is sized, so an oversized file costs no memory. It also keeps the
    // remaining size within the uint32_t that read takes.
    if (size > largestOziFile)
        return false;
    out.resize(size_t(size));
    stream.seek(0, 1);
    uint64_t got = 0;
    // A read may deliver fewer bytes than asked for, so it is repeated until the size is reached
    // or nothing more comes.
    while (got < size) {
        const uint32_t n = stream.read(out.data() + got, uint32_t(size - got));
        if (n == 0)
            break;
        got += n;
    }
    // After a short read the bytes received stay in out although the result is false, so callers
    // must act on the result: the track and route readers clear the buffer, the waypoint reader
    // remembers the failure.
    out.resize(size_t(got));
    return got == size;
}

bool isWgs84Datum(const char* line, const char* end)
{
    const char* field = line;
    while (field < end && *field != ',' && !isLineBreak(*field))
        ++field;
    static const char datum[] = "WGS 84";
    const size_t length = size_t(field - line);
    // The length test comes first so that memcmp stays within the six characters of datum. "WGS
    // 72" fails on its fifth byte, and a seventh character, even a blank, fails on length.
    return length <= sizeof datum - 1 && std::memcmp(line, datum, length) == 0;
}

// ---- track reader ----

OziTrackReader::OziTrackReader(os::OwnedPtr<os::InputStream> input)
    : TrackReader(std::move(input))
{
    // With an empty buffer the loop below never runs, m_valid stays false and the reader counts as
    // exhausted from the start.
    if (!loadOziFile(stream(), m_bytes))
        m_bytes.clear();
    m_begin = m_bytes.data();
    m_end = m_begin + m_bytes.size();
    uint32_t number = 1;
    for (const char* line = m_begin; line < m_end; ++number) {
        const char* next = oziLineAfter(line, m_end);
        if (!isLineBreak(*line)) {
            if (number == 2 && !isWgs84Datum(line, next))
                break;
            if (number == 5) {
                const char* fourth = OziText::skipField(OziText::skipField(OziText::skipField(line, next), next), next);
                const char* fifth = OziText::skipField(fourth, next);
                // fifth - 1 is the comma that closes the name, or the line's last byte when no
                // comma follows. If the line has no fourth field both pointers are the line's end,
                // the test fails and the name stays unset.
                if (fifth - 1 > fourth) {
                    // Points into m_bytes, without a copy.
                    m_name = fourth;
                    m_nameLength = uint32_t(os::TextRange::trimmedLength(fourth, fifth - 1));
                    if (m_nameLength == 0)
                        m_name = nullptr;
                }
            }
            if (number == 7) {
                m_firstPoint = line;
                m_valid = true;
                break;
            }
        }
        line = next;
    }
    rewind();
}

const char* OziTrackReader::lineAfter(const char* line) const
{
    return oziLineAfter(line, m_end);
}

bool OziTrackReader::isBreak(const char* line, const char* next) const
{
    // The third field is the break code, and any value but 0 starts a new track. A missing or
    // unreadable code counts as no break.
    const char* third = OziText::skipField(OziText::skipField(line, next), next);
    if (third >= next)
        return false;
    const char* after = third;
    uint32_t code = 0;
    return os::TextRange::parseUnsigned(third, next, after, code) && code != 0;
}

void OziTrackReader::rewind()
{
    // An invalid file gets null pointers, which atEnd and isExhausted treat as the end.
    m_current = m_valid ? m_firstPoint : nullptr;
    m_next = m_current ? lineAfter(m_current) : nullptr;
    m_trackCounter = 0;
    m_previousValid = m_previousDateValid = m_previousAltitudeValid = false;
}

bool OziTrackReader::nextItem()
{
    if (atEnd())
        return false;
    for (;;) {
        // The search starts on the line after the current one, so a break on the current line is
        // not found again. It stops on the break line itself, because that line also holds the new
        // track's first point, which readPoint then reads. Without another break the reader ends
        // up exhausted.
        m_current = m_next;
        if (m_current >= m_end)
            return false;
        m_next = lineAfter(m_current);
        if (isBreak(m_current, m_next))
            break;
    }
    ++m_trackCounter;
    return true;
}

os::String OziTrackReader::itemName()
{
    if (atEnd())
        return os::String();
    os::String name;
    if (m_name)
        os::fromAnsi(name, m_name, m_nameLength);
    if (name.isEmpty())
        name = os::String(u"Track");
    // Tracks of one file share its name, so those after a counted break get a number: "Lake", then
    // for example "Lake (2)".
    if (m_trackCounter != 0)
        name = os::String::concat(name, os::String::format(u" (%d)", int32_t(m_trackCounter)));
    return name;
}

bool OziTrackReader::atItemEnd()
{
    if (atEnd())
        return true;
    // Looks at the line about to be read, so it is also true on a track's own first line when that
    // carries a break code. It marks the end of a track only after a point of that track has been
    // read.
    return isBreak(m_current, m_next);
}

bool OziTrackReader::isExhausted()
{
    if (!m_valid || !m_current)
        return true;
    return m_current >= m_end;
}

uint32_t OziTrackReader::progressPercent(uint32_t scale)
{
    if (!m_valid || !m_current || m_end <= m_firstPoint)
        return 0;
    // Multiplied in 64 bits: at the 64 MB limit, an offset times 100 no longer fits in 32. The
    // distance counts from the first point, so the header adds no progress.
    return uint32_t(uint64_t(m_current - m_firstPoint) * scale / uint64_t(m_end - m_firstPoint));
}

bool OziTrackReader::readPoint(GpsFix& fix)
{
    if (atEnd())
        return false;
    const char* f[5];
    fieldStarts(m_current, m_next, f, 5);
    // Latitude and longitude must both be followed by a comma. This and the other false returns
    // leave m_current in place, so calling again meets the same line; nextItem moves past it.
    if (f[1] >= m_next || f[2] >= m_next)
        return false;
    const char* after = f[2];
    uint32_t code = 0;
    if (os::TextRange::parseUnsigned(f[2], m_next, after, code) && code != 0) {
        // Forgetting the previous point keeps speed, climb and course from being computed across
        // the gap between two tracks.
        m_previousValid = m_previousDateValid = m_previousAltitudeValid = false;
        ++m_trackCounter;
    }
    // Read in double precision and rounded once to the fix's floats.
    double latitudeRead = 0, longitudeRead = 0;
    if (!parseDoubleField(f[0], m_next, latitudeRead) || !parseDoubleField(f[1], m_next, longitudeRead))
        return false;
    const float latitude = float(latitudeRead), longitude = float(longitudeRead);
    float feet = 0;
    // -777 feet stands for no altitude, so only values above it count. 328.084 feet become 100
    // metres.
    const bool hasAltitude = f[3] < m_next && parseFloatField(f[3], m_next, feet) && feet > -777.0f;
    const float altitude = feet / feetPerMetre;
    double date = 0;
    const bool hasDate = f[4] < m_next && parseDoubleField(f[4], m_next, date) && date != 0.0;
    fix.longitude = longitude;
    fix.latitude = latitude;
    fix.flags |= GpsFix::PositionValid;
    if (m_previousValid) {
        // Flat-earth distances in metres, with 40,000,000 m for the full circle: one degree of
        // latitude is about 111,111 m, and one of longitude shrinks with the cosine, to half of
        // that at 60 degrees.
        const float angle = latitude * float(M_PI) / 180.0f;
        const float c = float(std::cos(double(angle)));
        const float east = (longitude - m_previousLongitude) / 360.0f * 40000000.0f * c;
        const float north = (latitude - m_previousLatitude) / 360.0f * 40000000.0f;
        if (hasDate && m_previousDateValid) {
            // Dates are in days, so this gives seconds. 100 m in 10 s yields 100 * 3.6 / 10 = 36
            // km/h, while the vertical speed stays in metres per second. Equal dates are skipped
            // to avoid dividing by zero.
            const float dt = float(date - m_previousDate) * 60.0f * 60.0f * 24.0f;
            if (dt != 0) {
                fix.speed = float(std::sqrt(double(east) * east + double(north) * north) * 3.6 / double(dt));
                fix.flags |= GpsFix::SpeedValid;
                if (hasAltitude && m_previousAltitudeValid) {
                    fix.verticalSpeed = (altitude - m_previousAltitude) / dt;
                    fix.flags |= GpsFix::VerticalSpeedValid;
                }
            }
        }
        if (east != 0 && north != 0) {
            // atan2 counts anticlockwise from east, a course clockwise from north. Moving equally
            // west and north gives 135 degrees, then 90 - 135 = -45, which wraps to 315.
            float course = float(90.0 - std::atan2(double(north), double(east)) * 180.0 / M_PI);
            if (course < 0)
                course += 360.0f;
            fix.course = course;
            fix.flags |= GpsFix::CourseValid;
        }
    }
    m_previousLongitude = longitude;
    m_previousLatitude = latitude;
    m_previousValid = true;
    if (hasDate) {
        const os::DateTime time = os::DateTime::fromOleDate(date);
        if (time.isValid()) {
            fix.time = time;
            fix.flags |= GpsFix::TimeValid;
        }
        // The raw day number is kept even when it does not convert to a valid time, since the next
        // point only needs the difference.
        m_previousDate = date;
        m_previousDateValid = true;
    }
    if (hasAltitude) {
        fix.altitude = altitude;
        fix.flags |= GpsFix::AltitudeValid;
        m_previousAltitude = altitude;
        m_previousAltitudeValid = true;
    }
    m_current = m_next;
    m_next = lineAfter(m_current);
    return true;
}

// ---- waypoint reader and writer ----

OziWaypointReader::OziWaypointReader(os::OwnedPtr<os::InputStream> input)
    : WaypointReader(std::move(input))
{
    m_loaded = loadOziFile(stream(), m_bytes);
}

bool OziWaypointReader::readAll(os::Vector<Waypoint*>& out)
{
    if (!m_loaded)
        return false;
    const char* begin = m_bytes.data();
    const char* end = begin + m_bytes.size();
    uint32_t counter = 1;
    for (const char* line = begin; line < end; ++counter) {
        const char* next = oziLineAfter(line, end);
        if (!isLineBreak(*line)) {
            // Tested before any waypoint line is reached, so a file of another datum leaves out
            // untouched.
            if (counter == 2 && !isWgs84Datum(line, next))
                return false;
            if (counter >= 5) {
                const char* f[15];
                fieldStarts(line, next, f, 15);
                double latitude = 0, longitude = 0;
                // The waypoint is made only after both coordinates parse. Other lines are skipped
                // without failing the file.
                if (parseDoubleField(f[2], next, latitude) && parseDoubleField(f[3], next, longitude)) {
                    Waypoint* w = newImportedWaypoint(out);
                    w->position = gfx::Point{degreesToMapUnits(longitude), degreesToMapUnits(latitude)};
                    OziText::readText(f[1], f[2], w->name);
                    // The description is taken only when a further field follows it, as f[11]
                    // marks where it ends.
                    if (f[11] < next)
                        OziText::readText(f[10], f[11], w->description);
                    double value = 0;
                    if (f[4] < next && parseDoubleField(f[4], next, value) && value != 0.0) {
                        const os::DateTime time = os::DateTime::fromOleDate(value);
                        if (time.isValid())
                            w->time = time;
                    }
                    if (f[13] < next && parseDoubleField(f[13], next, value))
                        w->proximity = float(value);
                    if (f[14] < next && parseDoubleField(f[14], next, value)) {
                        // The writer's "-777" comes back here as the NoAltitude flag. A line
                        // without this field leaves altitude and flag as they were.
                        if (value > -777.0) {
                            w->altitude = float(value / double(feetPerMetre));
                            w->flags &= ~uint32_t(Waypoint::NoAltitude);
                        } else {
                            w->altitude = 0;
                            w->flags |= Waypoint::NoAltitude;
                        }
                    }
                }
            }
        }
        line = next;
    }
    return true;
}

void OziWaypointWriter::write(os::OutputStream& out)
{
    writeWaypoints(out, WaypointStore::instance().first());
}

void OziWaypointWriter::writeWaypoints(os::OutputStream& out, const Waypoint* first)
{
    os::DataWriter data(out);
    data.writeAscii("OziExplorer Waypoint File Version 1.0\r\nWGS 84\r\nReserved 2\r\nReserved 3\r\n");
    uint32_t number = 1;
    for (const Waypoint* w = first; w; w = w->next) {
        // Hidden waypoints use up no number, so the numbers in the file have no gaps.
        if (w->isHidden())
            continue;
        OziText::writeUnsigned(data, number);
        data.writeAscii(",");
        if (w->name.isEmpty())
            OziText::writeUnsigned(data, number);
        else
            OziText::writeText(data, w->name, -1);
        data.writeAscii(",");
        // y is the latitude and x the longitude. writeFixed caps the 6 decimals at 5, about 1.1 m
        // of latitude.
        OziText::writeFixed(data, float(mapUnitsToDegrees(w->position.y)), 6);
        data.writeAscii(",");
        OziText::writeFixed(data, float(mapUnitsToDegrees(w->position.x)), 6);
        data.writeAscii(", ");
        if (w->time.isValid())
            OziText::writeFixedDouble(data, w->time.toOleDate(), 6);
        // These fixed fields put the description at index 10, and the two zeros after it put
        // proximity at 13 and altitude at 14, the indexes readAll uses.
        data.writeAscii(", 0, 1, 3,         0,     65535,");
        OziText::writeText(data, w->description, 40);
        data.writeAscii(", 0, 0, ");
        OziText::writeFixed(data, w->proximity, 6);
        data.writeAscii(", ");
        if (!(w->flags & Waypoint::NoAltitude))
            OziText::writeFixed(data, w->altitude * feetPerMetre, 6);
        else
            data.writeAscii("-777");
        writeCrLf(data);
        ++number;
    }
    out.flush();
}

// ---- route readers ----

OziRouteReader::OziRouteReader(os::OwnedPtr<os::InputStream> input)
    : RouteReader(std::move(input))
{
    if (!loadOziFile(stream(), m_bytes))
        m_bytes.clear();
    m_begin = m_bytes.data();
    m_end = m_begin + m_bytes.size();
    classifyFile();
    OziRouteReader::rewind();
}

const char* OziRouteReader::lineEnd(const char* line) const
{
    return oziLineAfter(line, m_end);
}

void OziRouteReader::classifyFile()
{
    m_filter = namedPoints;
    const char* line = m_begin;
    os::String fifth, sixth;
    for (uint32_t number = 1; line < m_end && number <= 6; ++number) {
        const char* next = lineEnd(line);
        if (number == 5)
            os::fromAnsi(fifth, line, uint32_t(next - line));
        if (number == 6)
            os::fromAnsi(sixth, line, uint32_t(next - line));
        line = next;
    }
    // fifth is the first route line, sixth its first waypoint line, both with their line breaks.
    if (fifth.find(os::String(u"Generated by OziMapConverter")) != os::npos) {
        m_filter = allPoints;
        return;
    }
    int32_t a = 0, b = 0, c = 0, d = 0;
    // The fourth number is the waypoint's name, so four matches mean that the first point is named
    // by a number. "W,0,1,1,1" matches four and the file's size decides: 9999 bytes keep all
    // points, 10000 only the ends. "W,0,1,1,Lake" matches three and the filter stays namedPoints.
    if (sixth.scanf(u"W,%d,%d,%d,%d", &a, &b, &c, &d) == 4)
        m_filter = uint64_t(m_end - m_begin) < smallRouteFile ? allPoints : endPointsOnly;
}

bool OziRouteReader::checkDatum(const char* line, const char* end)
{
    if (!m_datumTested) {
        m_datumTested = true;
        m_datumAccepted = isWgs84Datum(line, end);
    }
    return m_datumAccepted;
}

void OziRouteReader::rewind()
{
    m_current = m_begin;
    m_currentEnd = m_begin;
    m_lineCounter = 0;
    m_datumTested = m_datumAccepted = false;
    // Moves on to the first route line and parses it, so itemName is ready at once and m_current
    // stands on the line after it.
    nextItem();
}

bool OziRouteReader::nextItem()
{
    // A file of another datum has no routes: it is exhausted at once, so that listing its
    // routes ends.
    if (m_datumTested && !m_datumAccepted) {
        m_current = m_end;
        return false;
    }
    for (;;) {
        if (m_current >= m_end)
            return false;
        m_currentEnd = lineEnd(m_current);
        if (!isLineBreak(*m_current)) {
            if (m_lineCounter == 1 && !checkDatum(m_current, m_currentEnd)) {
                m_current = m_end;
                return false;
            }
            // m_lineCounter counts from 0, so 1 is the datum line and 4 the fifth line. It is not
            // advanced for route lines or for lines readRoute consumes, which does no harm, as
            // past the header only "at least 4" matters.
            if (m_lineCounter >= 4 && isRouteLine()) {
                parseRouteLine(m_current);
                m_current = m_currentEnd;
                return true;
            }
        }
        m_current = m_currentEnd;
        ++m_lineCounter;
        if (m_current >= m_end)
            return false;
    }
}

bool OziRouteReader::isRouteLine()
{
    return m_current < m_end && *m_current == 'R';
}

void OziRouteReader::parseRouteLine(const char* line)
{
    const char* end = lineEnd(line);
    const char* f[5];
    fieldStarts(line, end, f, 5);
    OziText::readText(f[2], f[3], m_routeName);
    // Cleared so that a route without a description does not keep the one of the route before.
    m_routeDescription.clear();
    if (f[4] < end)
        OziText::readText(f[3], f[4], m_routeDescription);
}

bool OziRouteReader::takeItemName(os::String& name)
{
    if (isExhausted())
        return false;
    // Returns the current route's name and moves on to the next route, which suits listing names.
    // To load a route, call readRoute before moving on, as its points follow m_current.
    name = m_routeName;
    nextItem();
    return true;
}

bool OziRouteReader::atItemEnd()
{
    // Tests the line after the current one, so m_currentEnd must be up to date; readRoute sets it
    // before each point line. The bounds test comes first because m_currentEnd may be one past the
    // buffer.
    if (m_currentEnd >= m_end || *m_currentEnd != 'W')
        return true;
    return isExhausted();
}

uint32_t OziRouteReader::progressPercent(uint32_t scale)
{
    if (m_end <= m_begin)
        return scale;
    return uint32_t(uint64_t(m_current - m_begin) * scale / uint64_t(m_end - m_begin));
}

void OziRouteReader::appendPoint(const os::String& name, double latitude, double longitude)
{
    route::RoadPosition point = route::RoadPosition::at(gfx::Point{degreesToMapUnits(longitude), degreesToMapUnits(latitude)});
    point.name = name;
    m_target->points.push_back(std::move(point));
}

bool OziRouteReader::readRoute(RouteFileEntry& entry, os::Progress* progress)
{
    // Borrowed for the duration of this call and reset on both ways out, since the point methods
    // append through it.
    m_target = &entry;
    bool ended = false;
    while (m_current < m_end) {
        m_currentEnd = lineEnd(m_current);
        // Leaves m_current on the line after the route's last point, where nextItem resumes its
        // search.
        if (ended)
            break;
        ended = readRoutePointLine(m_current);
        if (progress) {
            progress->setPercent(int32_t(progressPercent(100)));
            if (progress->isCancelled()) {
                m_target = nullptr;
                return false;
            }
        }
        m_current = m_currentEnd;
    }
    m_target = nullptr;
    // False also when points were present but the filter dropped all of them.
    return !entry.points.empty();
}

bool OziRouteReader::readRoutePointLine(const char* line)
{
    const char* end = lineEnd(line);
    const char* f[8];
    fieldStarts(line, end, f, 8);
    double latitude = 0, longitude = 0;
    // A line without readable coordinates ends the route; the points collected before it are kept.
    if (!parseDoubleField(f[5], end, latitude) || !parseDoubleField(f[6], end, longitude))
        return true;
    os::String name;
    OziText::readText(f[4], f[5], name);
    // Needed before filtering, as endPointsOnly has to know the last line. Of four waypoint lines
    // the first is kept because the entry is still empty, the fourth because the route ends there.
    const bool ended = atItemEnd();
    if (!m_target)
        return ended;
    bool append = true;
    if (m_filter == endPointsOnly)
        append = m_target->points.empty() || ended;
    else if (m_filter != allPoints && scansAsNumber(name))
        append = false;
    else if (scansAsAutoName(name))
        append = false;
    if (append)
        appendPoint(name, latitude, longitude);
    return ended;
}

OziCeRouteReader::OziCeRouteReader(os::OwnedPtr<os::InputStream> input)
    : OziRouteReader(std::move(input))
{
    // The base rewound with its own forms; again with these.
    rewind();
}

bool OziCeRouteReader::nextItem()
{
    if (m_datumTested && !m_datumAccepted) {
        m_current = m_end;
        return false;
    }
    for (;;) {
        if (m_current >= m_end)
            return false;
        m_currentEnd = lineEnd(m_current);
        if (!isLineBreak(*m_current)) {
            // The datum follows the "H2," prefix and is found by that prefix, not by line number;
            // a route line is accepted wherever it stands.
            if (os::TextRange::startsWithNoCase(m_current, m_currentEnd, "H2,", 3)) {
                if (!checkDatum(m_current + 3, m_currentEnd)) {
                    m_current = m_end;
                    return false;
                }
            } else if (isRouteLine()) {
                parseRouteLine(m_current);
                m_current = m_currentEnd;
                return true;
            }
        }
        m_current = m_currentEnd;
        ++m_lineCounter;
        if (m_current >= m_end)
            return false;
    }
}

bool OziCeRouteReader::isRouteLine()
{
    return m_current < m_end && os::TextRange::startsWithNoCase(m_current, lineEnd(m_current), "H3,", 3);
}

void OziCeRouteReader::parseRouteLine(const char* line)
{
    const char* end = lineEnd(line);
    const char* f[4];
    fieldStarts(line, end, f, 4);
    OziText::readText(f[1], f[2], m_routeName);
    m_routeDescription.clear();
    if (f[3] < end)
        OziText::readText(f[2], f[3], m_routeDescription);
}

// Name, latitude and longitude are fields 2 to 4 here. The filter chosen by the base constructor
// is not consulted.
bool OziCeRouteReader::readRoutePointLine(const char* line)
{
    const char* end = lineEnd(line);
    const char* f[4];
    fieldStarts(line, end, f, 4);
    double latitude = 0, longitude = 0;
    if (!parseDoubleField(f[2], end, latitude) || !parseDoubleField(f[3], end, longitude))
        return true;
    os::String name;
    OziText::readText(f[1], f[2], name);
    const bool ended = atItemEnd();
    if (m_target)
        appendPoint(name, latitude, longitude);
    return ended;
}

// ---- route writer ----

namespace {

void writeOziRoutePoint(os::DataWriter& data, const ExportedRoutePoint& point, uint32_t routePoint, uint32_t number)
{
    data.writeAscii("W,0,");
    OziText::writeUnsigned(data, routePoint);
    data.writeAscii(",");
    OziText::writeUnsigned(data, number);
    data.writeAscii(",");
    // Points without a name of their own get "_auto" and their number, which readRoutePointLine
    // recognises and, unless only end points are kept, leaves out.
    if (point.ownName && !point.name.isEmpty()) {
        OziText::writeText(data, point.name, -1);
    } else {
        data.writeAscii("_auto");
        OziText::writeUnsigned(data, number);
    }
    data.writeAscii(",");
    OziText::writeFixed(data, float(mapUnitsToDegrees(point.position.y)), 6);
    data.writeAscii(",");
    OziText::writeFixed(data, float(mapUnitsToDegrees(point.position.x)), 6);
    data.writeAscii(", ,0,1,3,0,65535,,0,0,");
    writeCrLf(data);
}

}  // namespace

void OziRouteWriter::write(os::OutputStream& out)
{
    ExportedRoute route;
    // Without a source, or when it returns false, writeRoute gets null and writes just the header.
    const bool haveRoute = m_source && m_source(route);
    writeRoute(out, haveRoute ? &route : nullptr);
}

void OziRouteWriter::writeRoute(os::OutputStream& out, const ExportedRoute* route)
{
    os::DataWriter data(out);
    data.writeAscii("OziExplorer Route File Version 1.0\r\nWGS 84\r\nReserved 1\r\nReserved 2\r\n");
    if (route) {
        data.writeAscii("R,");
        OziText::writeUnsigned(data, 0);
        data.writeAscii(",");
        OziText::writeText(data, route->name, -1);
        data.writeAscii(",");
        OziText::writeText(data, route->description, -1);
        data.writeAscii(",");
        // The field after the description is also what lets parseRouteLine accept the description
        // when the file is read back.
        OziText::writeUnsigned(data, oziRouteColour);
        writeCrLf(data);
        // The start is the first waypoint line. The first number counts from 1 and the second from
        // 0, so the start is 1,0 and the points go on with 2,1 and 3,2.
        writeOziRoutePoint(data, route->start, 1, 0);
        uint32_t number = 1;
        for (const ExportedRoutePoint& point : route->points) {
            writeOziRoutePoint(data, point, number + 1, number);
            ++number;
        }
    }
    out.flush();
}

os::OwnedPtr<TrackReader> makeOziTrackReader(os::OwnedPtr<os::InputStream> stream)
{
    // The constructor has already loaded and checked the file here; an unusable one gives an
    // exhausted reader, not a null pointer.
    return os::OwnedPtr<TrackReader>(new OziTrackReader(std::move(stream)));
}

os::OwnedPtr<TrackReader> makeOziRouteReader(os::OwnedPtr<os::InputStream> stream)
{
    return os::OwnedPtr<TrackReader>(new OziRouteReader(std::move(stream)));
}

os::OwnedPtr<TrackReader> makeOziCeRouteReader(os::OwnedPtr<os::InputStream> stream)
{
    return os::OwnedPtr<TrackReader>(new OziCeRouteReader(std::move(stream)));
}

os::OwnedPtr<WaypointReader> makeOziWaypointReader(os::OwnedPtr<os::InputStream> stream)
{
    // A failed load shows only later, when readAll returns false.
    return os::OwnedPtr<WaypointReader>(new OziWaypointReader(std::move(stream)));
}

os::OwnedPtr<ExchangeWriter> makeOziWaypointWriter()
{
    return os::OwnedPtr<ExchangeWriter>(new OziWaypointWriter);
}

}  // namespace exchange
