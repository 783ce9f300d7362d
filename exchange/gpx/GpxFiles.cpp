/*
 * Reads and writes GPX 1.1 files: recorded tracks, routes and waypoints, and mends a track file
 * whose writing broke off. Both readers pull nodes from an XMLReader on the shared stream, gather
 * an element's texts as strings and convert them only once its end tag is reached, so missing or
 * malformed optional values just leave their flags unset. The track reader holds one place in the
 * document that its scanning methods all move forward; only rewind() goes back. PreviousTrackPoint
 * carries the last point along to work out speed, climb and course. The track writer keeps its
 * tags open between calls, and repairUnfinishedTrack relies on its creator text and line layout to
 * recognise and close such a file.
 */
#include "exchange/gpx/GpxFiles.h"

#include "exchange/WaypointStore.h"
#include "gps/GpsFix.h"
#include "os/core/ByteBuffer.h"
#include "os/core/ProgramVersion.h"
#include "os/formats/XMLReader.h"
#include "os/core/Exception.h"
#include "os/io/DataWriter.h"
#include "os/io/FileInputStream.h"
#include "os/io/FileOutputStream.h"
#include "os/io/FileSystem.h"
#include "os/io/InputStream.h"
#include "os/io/OutputStream.h"
#include "os/text/TextConversion.h"
#include "os/text/TextRange.h"
#include "render/view/MapUnits.h"

#include <cmath>
#include <cstring>
#include <string>


namespace exchange {

namespace {

// The text begins with a blank and ends by closing the gpx tag, so it has to be the last thing put
// into that tag; other attributes go before it.
const char* const gpxNamespaceAttributes =
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xmlns=\"http://www.topografix.com/GPX/1/1\""
    " xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd\">\n";

// A complete start tag that declares its own namespaces. The matching end tag is part of the last
// format string of the extension block in writeWaypoints.
const char* const gpxxStartTag =
    "<gpxx:WaypointExtension xmlns:gpxx=\"http://www.garmin.com/xmlschemas/GpxExtensions/v3\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xsi:schemaLocation=\"http://www.garmin.com/xmlschemas/GpxExtensions/v3"
    " http://www.garmin.com/xmlschemas/GpxExtensions/v3/GpxExtensionsv3.xsd\">\n";

// Compares node type and whole name exactly, case included. A prefix such as "gpxx:" is plain text
// here, so an element that uses another prefix for the same namespace does not match.
bool isName(const os::XMLReader& xml, int32_t type, const char* name)
{
    if (xml.nodeType() != type)
        return false;
    const os::String& node = xml.nodeName();
    const size_t length = std::strlen(name);
    if (node.length() != length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        // The cast to uint8_t keeps a character above 0x7F from being sign-extended where char is
        // signed.
        if (node.c_str()[i] != os::Char(uint8_t(name[i])))
            return false;
    }
    return true;
}

bool isStart(const os::XMLReader& xml, const char* name)
{
    return isName(xml, os::XMLReader::nodeStartTag, name);
}

bool isEnd(const os::XMLReader& xml, const char* name)
{
    return isName(xml, os::XMLReader::nodeEndTag, name);
}

// Changes only A to Z, by adding 32 ('D', 68, becomes 'd', 100); other characters pass through, so
// the result does not depend on a locale.
os::String lowerAscii(const os::String& text)
{
    os::String out;
    for (uint32_t i = 0; i < text.length(); ++i) {
        os::Char c = text.c_str()[i];
        if (c >= 'A' && c <= 'Z')
            c = os::Char(c + 32);
        out.append(c);
    }
    return out;
}

bool equalsAsciiText(const os::String& text, const char* ascii)
{
    const size_t length = std::strlen(ascii);
    if (text.length() != length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        if (text.c_str()[i] != os::Char(uint8_t(ascii[i])))
            return false;
    }
    return true;
}

// The text after XML escaping, as UTF-8 without its NUL.
void writeEscapedUtf8(os::DataWriter& data, const os::String& text)
{
    os::ByteBuffer buffer;
    const int32_t length = os::toUtf8Buffer(os::XMLReader::escape(text), buffer);
    // The length includes the closing NUL, so 1 means an empty text and nothing is written.
    if (length > 1)
        data.write(buffer.data(), uint32_t(length - 1));
}

// For short texts known to be ASCII, such as a formatted time: it stops after 64 characters and
// keeps just the low 7 bits of each. Names and descriptions need writeEscapedUtf8 instead.
void writeAsciiText(os::DataWriter& data, const os::String& text)
{
    char buffer[64];
    uint32_t n = 0;
    for (uint32_t i = 0; i < text.length() && n < sizeof buffer; ++i)
        buffer[n++] = char(text.c_str()[i] & 0x7F);
    data.write(buffer, n);
}

}  // namespace

// Written into the header of both kinds of file and searched for by repairUnfinishedTrack. If this
// text changes, unfinished files that carry the former text are no longer recognised as the
// program's own.
const char* gpxCreator()
{
    return "Kestrun " KESTRUN_PROGRAM_VERSION " - " KESTRUN_MAKER_WEB_ADDRESS;
}

// The whole text must be one finite number, with blanks allowed on either side. On failure value
// keeps what it held, so callers may rely on their defaults.
bool parseDoubleText(const os::String& text, double& value)
{
    const os::Char* begin = text.c_str();
    const os::Char* end = begin + text.length();
    // Values often stand on lines of their own, set off by blanks.
    os::TextRange::skipBlanks(begin, end);
    const os::Char* next = begin;
    double parsed = 0;
    if (!os::TextRange::parseDouble16(begin, end, next, parsed))
        return false;
    os::TextRange::skipBlanks(next, end);
    if (next != end || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

// Also refuses a number that is finite as a double but too large for a float, such as 1e300. As
// with parseDoubleText, value is untouched on failure.
bool parseFloatText(const os::String& text, float& value)
{
    // Read in double precision and rounded once, so that a written float reads back as
    // itself.
    double parsed = 0;
    if (!parseDoubleText(text, parsed) || !std::isfinite(float(parsed)))
        return false;
    value = float(parsed);
    return true;
}

// The same contract for whole numbers: "12" followed by a line break is accepted, "12 m" is
// refused because something other than blanks remains, and value changes only on success.
bool parseUnsignedText(const os::String& text, uint32_t& value)
{
    const os::Char* begin = text.c_str();
    const os::Char* end = begin + text.length();
    os::TextRange::skipBlanks(begin, end);
    const os::Char* next = begin;
    uint32_t parsed = 0;
    if (!os::TextRange::parseUnsigned16(begin, end, next, parsed))
        return false;
    while (next < end && (*next == ' ' || *next == '\t' || *next == '\r' || *next == '\n'))
        ++next;
    if (next != end)
        return false;
    value = parsed;
    return true;
}

// ---- track file output ----

void GpxTrackWriter::writeHeader(const os::DateTime& t)
{
    // The gpx element opened here stays open until finishFile, with the tracks written in between.
    data().printfAscii("<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"%s\"%s"
                       "  <metadata><time>%04d-%02d-%02dT%02d:%02d:%02dZ</time></metadata>\n",
        gpxCreator(), gpxNamespaceAttributes, t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// The previous track is closed here, when the next one begins, and the last one by finishFile. The
// new track gets no segment yet; writePoint opens it with the first point.
void GpxTrackWriter::beginTrack(const os::String& name)
{
    if (pointCount() > 0)
        data().writeAscii("    </trkseg>\n  </trk>\n");
    // The file is UTF-8: the name goes in escaped, as a waypoint's does, whatever its script.
    data().writeAscii("  <trk><name>");
    writeEscapedUtf8(data(), name);
    data().writeAscii("</name>\n");
    m_segmentOpen = false;
}

// Writes one point, opening a segment if none is open. Optional elements appear only for values
// whose flag is set in the fix.
void GpxTrackWriter::writePoint(const GpsFix& fix)
{
    os::DataWriter& out = data();
    const bool quality = fix.has(GpsFix::QualityValid);
    // A point marked as having no fix ends the running segment and then becomes the first point of
    // a new one, so the track is not drawn as continuous across the gap. Several such points in a
    // row each start a segment.
    if (quality && fix.quality == 0 && m_segmentOpen) {
        out.writeAscii("    </trkseg>\n");
        m_segmentOpen = false;
    }
    if (!m_segmentOpen) {
        out.writeAscii("    <trkseg>\n");
        m_segmentOpen = true;
    }
    out.printfAscii("      <trkpt lat=\"%.6f\" lon=\"%.6f\">", double(fix.latitude), double(fix.longitude));
    // The elements in the order of the GPX 1.1 schema.
    if (fix.has(GpsFix::AltitudeValid))
        out.printfAscii("<ele>%.6f</ele>", double(fix.altitude));
    if (fix.has(GpsFix::TimeValid)) {
        const os::DateTime& t = fix.time;
        out.printfAscii("<time>%d-%02d-%02dT%02d:%02d:%02dZ</time>", t.year, t.month, t.day, t.hour, t.minute,
            t.second);
    }
    if (fix.has(GpsFix::GeoidHeightValid))
        out.printfAscii("<geoidheight>%.6f</geoidheight>", double(fix.geoidHeight));
    if (quality) {
        // Several quality codes share one GPX word: 2 and 4 give "2d", 5 to 8 give "dgps". Codes
        // without a case, such as 1, produce no fix element.
        switch (fix.quality) {
        case 0:
            out.writeAscii("<fix>none</fix>");
            break;
        case 2:
        case 4:
            out.writeAscii("<fix>2d</fix>");
            break;
        case 3:
            out.writeAscii("<fix>3d</fix>");
            break;
        case 5:
        case 6:
        case 7:
        case 8:
            out.writeAscii("<fix>dgps</fix>");
            break;
        default:
            break;
        }
    }
    if (fix.has(GpsFix::SatellitesValid))
        out.printfAscii("<sat>%u</sat>", fix.satellitesUsed);
    if (fix.has(GpsFix::HdopValid))
        out.printfAscii("<hdop>%.1f</hdop>", double(fix.hdop));
    if (fix.has(GpsFix::VdopValid))
        out.printfAscii("<vdop>%.1f</vdop>", double(fix.vdop));
    // The point ends its line here. repairUnfinishedTrack cuts at the last line break, so a point
    // must stay on one line for the cut to remove it whole.
    out.writeAscii("</trkpt>\n");
}

// Closes segment, track and document in that order. repairUnfinishedTrack appends the same three
// lines, so the two have to be changed together.
void GpxTrackWriter::finishFile()
{
    if (m_segmentOpen)
        data().writeAscii("    </trkseg>\n");
    m_segmentOpen = false;
    data().writeAscii("  </trk>\n</gpx>\n");
}

// ---- derived values ----

void PreviousTrackPoint::derive(GpsFix& fix, bool timeKnown, const os::DateTime& t, bool altitudeKnown, float alt)
{
    // The first point after clear() has nothing to be compared with and is only remembered. Later
    // ones are measured on a sphere of 40,000,000 m circumference, where one degree of latitude is
    // about 111,111 m.
    if (valid) {
        const float angle = fix.latitude * float(M_PI) / 180.0f;
        const float cosLatitude = float(std::cos(double(angle)));
        // A degree of longitude shrinks with the cosine of the latitude: at 60 degrees it is about
        // 55,556 m, half of its length at the equator.
        const float east = (fix.longitude - longitude) / 360.0f * 40000000.0f * cosLatitude;
        const float north = (fix.latitude - latitude) / 360.0f * 40000000.0f;
        if (timeKnown && timeValid) {
            const uint32_t dt = uint32_t(os::DateTime::secondsBetween(t, time));
            // Two points with the same time give no speed, which would be a division by zero, but
            // they can still give a course.
            if (dt != 0) {
                // Metres per second times 3.6 gives km/h: 0.001 degrees north in 10 s is about 111
                // m, hence 40 km/h. The vertical speed below stays in altitude units per second.
                fix.speed = float(std::sqrt(double(east) * east + double(north) * north) * 3.6 / double(dt));
                fix.flags |= GpsFix::SpeedValid;
                if (altitudeKnown && altitudeValid) {
                    fix.verticalSpeed = (alt - altitude) / float(dt);
                    fix.flags |= GpsFix::VerticalSpeedValid;
                }
            }
        }
        // Without movement there is no direction, so the course flag stays unset instead of
        // reporting a made-up heading.
        if (east != 0 || north != 0) {
            // Turns the mathematical angle, counted from east against the clock, into a compass
            // course from north. Due east is 90 - 0 = 90; due west is 90 - 180 = -90, which the
            // correction below makes 270.
            double course = 90.0 - std::atan2(double(north), double(east)) * 180.0 / M_PI;
            float single = float(course);
            if (single < 0)
                single += 360.0f;
            fix.course = single;
            fix.flags |= GpsFix::CourseValid;
        }
    }
    // Remembered only after the differences have been taken; storing earlier would compare the
    // point with itself.
    longitude = fix.longitude;
    latitude = fix.latitude;
    valid = true;
    if (timeKnown) {
        time = t;
        timeValid = true;
    }
    if (altitudeKnown) {
        altitude = alt;
        altitudeValid = true;
    }
}

// ---- track reader ----

GpxTrackReader::GpxTrackReader(os::OwnedPtr<os::InputStream> stream)
    : TrackReader(std::move(stream))
{
    // The constructor already parses up to the first track or route, so a new reader stands on its
    // first item, or has m_atEnd set if there is none.
    rewind();
}

// Defined here, where XMLReader is a complete type, as deleting the object held by m_xml requires.
GpxTrackReader::~GpxTrackReader() = default;

// Moves on to the next trk or rte start tag and stops on it, with the item's name and points still
// unread. The previous point is cleared so that no speed or course is derived across two items.
void GpxTrackReader::findNextTrack()
{
    for (;;) {
        if (!m_xml->next()) {
            m_atEnd = true;
            return;
        }
        // A route is read as a track of its route points.
        const bool route = isStart(*m_xml, "rte");
        if (route || isStart(*m_xml, "trk")) {
            m_insideTrack = true;
            m_insideRoute = route;
            m_previous.clear();
            return;
        }
    }
}

// The parser cannot step back, so it is dropped and a new one is made once the stream stands at
// its start again. This is also the one place that takes back m_atEnd.
void GpxTrackReader::rewind()
{
    m_xml.reset();
    m_atEnd = false;
    m_insideTrack = false;
    stream().seek(0, 1);
    m_xml.reset(new os::XMLReader(stream()));
    findNextTrack();
}

// Skips whatever is left of the current item, since the search simply runs on from the parser's
// place.
bool GpxTrackReader::nextItem()
{
    findNextTrack();
    return !m_atEnd;
}

// Gives the current item's name and moves on to the next item, so repeated calls list the names in
// file order until false. The points are passed over on the way: call rewind() before reading
// them. An item without a name still answers true, with an empty text.
bool GpxTrackReader::takeItemName(os::String& name)
{
    name.clear();
    for (;;) {
        if (!m_xml->next()) {
            m_atEnd = true;
            return false;
        }
        if (isStart(*m_xml, "name"))
            break;
        // An item whose points come first has no name: a point's name is not the item's.
        if (m_insideTrack && (isStart(*m_xml, m_insideRoute ? "rtept" : "trkpt") ||
                              isEnd(*m_xml, m_insideRoute ? "rte" : "trk"))) {
            m_name.clear();
            findNextTrack();
            return true;
        }
    }
    m_xml->readText(m_name);
    name = m_name;
    findNextTrack();
    return true;
}

// Reads the next point of the current item. True without PositionValid being set means the item
// has ended; false means the document ended or the position could not be read. Flags are only
// added, so the caller must pass a fix whose flags are clear.
bool GpxTrackReader::readPoint(GpsFix& fix)
{
    // After an item's end has been reported, a further call goes on with the first point of the
    // next item.
    if (!m_insideTrack)
        findNextTrack();
    os::XMLReader& xml = *m_xml;
    os::String lat, lon;
    for (;;) {
        if (!xml.next()) {
            m_atEnd = true;
            return false;
        }
        if (isStart(xml, m_insideRoute ? "rtept" : "trkpt")) {
            xml.attribute(os::String(u"lat"), lat);
            xml.attribute(os::String(u"lon"), lon);
            break;
        }
        if (isEnd(xml, m_insideRoute ? "rte" : "trk")) {
            m_insideTrack = false;
            return true;
        }
        // Reached only outside a point, so this is the item's own name. A name inside a point
        // falls to the loop below, which ignores it.
        if (isStart(xml, "name"))
            xml.readText(m_name);
    }
    os::String time, ele, geoid, hdop, vdop, sat, quality;
    // Collects the texts first, as the child elements may come in any order, and converts them
    // after the point's end tag. A point cut off by the end of the document is therefore never
    // delivered.
    for (;;) {
        if (!xml.next()) {
            m_atEnd = true;
            return false;
        }
        if (isEnd(xml, m_insideRoute ? "rtept" : "trkpt"))
            break;
        if (xml.nodeType() != os::XMLReader::nodeStartTag)
            continue;
        os::String* target = nullptr;
        if (isStart(xml, "time"))
            target = &time;
        else if (isStart(xml, "ele"))
            target = &ele;
        else if (isStart(xml, "geoidheight"))
            target = &geoid;
        else if (isStart(xml, "hdop"))
            target = &hdop;
        else if (isStart(xml, "vdop"))
            target = &vdop;
        else if (isStart(xml, "sat"))
            target = &sat;
        else if (isStart(xml, "fix"))
            target = &quality;
        if (target)
            xml.readText(*target);
    }
    double latitude = 0, longitude = 0;
    // By now the parser is past this point, so after a bad position the next call goes on with the
    // following one. m_atEnd stays as it was, which tells this case from the end of the document.
    if (!parseDoubleText(lat, latitude) || !parseDoubleText(lon, longitude))
        return false;
    fix.longitude = float(longitude);
    fix.latitude = float(latitude);
    fix.flags |= GpsFix::PositionValid;
    float altitude = 0, value = 0;
    const bool altitudeKnown = parseFloatText(ele, altitude);
    if (parseFloatText(geoid, value)) {
        fix.geoidHeight = value;
        fix.flags |= GpsFix::GeoidHeightValid;
    }
    if (parseFloatText(hdop, value)) {
        fix.hdop = value;
        fix.flags |= GpsFix::HdopValid;
    }
    if (parseFloatText(vdop, value)) {
        fix.vdop = value;
        fix.flags |= GpsFix::VdopValid;
    }
    uint32_t satellites = 0;
    if (parseUnsignedText(sat, satellites)) {
        fix.satellitesUsed = satellites;
        fix.flags |= GpsFix::SatellitesValid;
    }
    const os::String fixText = lowerAscii(quality.trim());
    // -1 stands for a text that was not recognised or not present; the quality flag then stays
    // unset.
    int32_t fixQuality = -1;
    if (equalsAsciiText(fixText, "3d"))
        fixQuality = 3;
    else if (equalsAsciiText(fixText, "2d"))
        fixQuality = 2;
    else if (equalsAsciiText(fixText, "invalid"))
        fixQuality = 0;
    if (fixQuality >= 0) {
        fix.quality = uint32_t(fixQuality);
        fix.flags |= GpsFix::QualityValid;
    }
    const os::DateTime when = os::DateTime::fromIso8601(time.trim());
    const bool timeKnown = when.isValid();
    // Needs the new position in the fix already. Time and altitude are passed separately because
    // the fix receives them only afterwards.
    m_previous.derive(fix, timeKnown, when, altitudeKnown, altitude);
    if (timeKnown) {
        fix.time = when;
        fix.flags |= GpsFix::TimeValid;
    }
    if (altitudeKnown) {
        fix.altitude = altitude;
        fix.flags |= GpsFix::AltitudeValid;
    }
    return true;
}

// ---- waypoint reader ----

GpxWaypointReader::GpxWaypointReader(os::OwnedPtr<os::InputStream> stream)
    : WaypointReader(std::move(stream))
{
}

GpxWaypointReader::~GpxWaypointReader() = default;

// Always starts from the beginning of the stream with a new parser. The answer is true even if
// some waypoints were left out; one without a usable position is skipped and the search continues.
bool GpxWaypointReader::readAll(os::Vector<Waypoint*>& out)
{
    stream().seek(0, 1);
    m_xml.reset(new os::XMLReader(stream()));
    while (m_xml->next()) {
        if (isStart(*m_xml, "wpt"))
            readWaypoint(out);
    }
    return true;
}

// Must be called with the parser on the wpt start tag, because the attributes are read before it
// moves. The waypoint is created only after its end tag, so a bad position or a document that
// breaks off adds nothing.
void GpxWaypointReader::readWaypoint(os::Vector<Waypoint*>& out)
{
    os::XMLReader& xml = *m_xml;
    os::String lat, lon;
    double latitude = 0, longitude = 0;
    if (!xml.attribute(os::String(u"lat"), lat) || !xml.attribute(os::String(u"lon"), lon)
        || !parseDoubleText(lat, latitude) || !parseDoubleText(lon, longitude))
        return;
    os::String time, ele, name, desc, temperature, proximity, depth, type;
    // Elements are matched by name at whatever depth they stand, which is how the values nested
    // inside the extensions are found without following the nesting.
    for (;;) {
        if (!xml.next())
            return;
        if (isEnd(xml, "wpt"))
            break;
        if (xml.nodeType() != os::XMLReader::nodeStartTag)
            continue;
        os::String* target = nullptr;
        if (isStart(xml, "time"))
            target = &time;
        else if (isStart(xml, "ele"))
            target = &ele;
        else if (isStart(xml, "name"))
            target = &name;
        else if (isStart(xml, "desc"))
            target = &desc;
        else if (isStart(xml, "gpxx:Temperature"))
            target = &temperature;
        else if (isStart(xml, "gpxx:Proximity"))
            target = &proximity;
        else if (isStart(xml, "gpxx:Depth"))
            target = &depth;
        else if (isStart(xml, "KestrunWaypointType"))
            target = &type;
        if (target)
            xml.readText(*target);
    }
    Waypoint* w = newImportedWaypoint(out);
    // x is the longitude and y the latitude, the reverse of the usual spoken order; writeWaypoints
    // converts them back the same way.
    w->position = gfx::Point{degreesToMapUnits(longitude), degreesToMapUnits(latitude)};
    if (!name.isEmpty())
        w->name = name;
    if (!desc.isEmpty())
        w->description = desc;
    float value = 0;
    if (parseFloatText(ele, value)) {
        w->altitude = value;
        // This flag works the other way round from the others: it marks a missing altitude and so
        // is cleared once one has been read.
        w->flags &= ~uint32_t(Waypoint::NoAltitude);
    }
    w->time = os::DateTime::fromIso8601(time.trim());
    if (parseFloatText(temperature, value)) {
        w->temperature = value;
        w->flags |= Waypoint::TemperatureValid;
    }
    if (parseFloatText(proximity, value))
        w->proximity = value;
    if (parseFloatText(depth, value)) {
        w->depth = value;
        w->flags |= Waypoint::DepthValid;
    }
    uint32_t kind = 0;
    // Only the low 14 bits reach setType, so a larger number in a file cannot touch higher bits:
    // 16385 (0x4001) becomes 1.
    if (parseUnsignedText(type, kind))
        w->setType(kind & 0x3FFFu);
}

// ---- waypoint writer ----

void GpxWaypointWriter::write(os::OutputStream& out)
{
    writeWaypoints(out, WaypointStore::instance().first(), os::DateTime::now(true));
}

void GpxWaypointWriter::writeWaypoints(os::OutputStream& out, const Waypoint* first, const os::DateTime& t)
{
    os::DataWriter data(out);
    data.printfAscii("<?xml version=\"1.0\" encoding=\"UTF-8\" ?><gpx version=\"1.1\" creator=\"%s\"%s"
                     "<metadata><time>%d-%02d-%02dT%02d:%02d:%02dZ</time></metadata>\n",
        gpxCreator(), gpxNamespaceAttributes, t.year, t.month, t.day, t.hour, t.minute, t.second);
    // Follows the list through next; hidden waypoints are passed over. A null first gives a valid
    // file that holds just the header.
    for (const Waypoint* w = first; w; w = w->next) {
        if (w->isHidden())
            continue;
        data.printfAscii("<wpt lat=\"%.6f\" lon=\"%.6f\">", mapUnitsToDegrees(w->position.y),
            mapUnitsToDegrees(w->position.x));
        if (!(w->flags & Waypoint::NoAltitude))
            data.printfAscii("<ele>%.6f</ele>", double(w->altitude));
        if (w->time.isValid()) {
            data.writeAscii("<time>");
            writeAsciiText(data, w->time.toIso8601());
            data.writeAscii("</time>");
        }
        if (!w->name.isEmpty()) {
            data.writeAscii("<name>");
            writeEscapedUtf8(data, w->name);
            data.writeAscii("</name>");
        }
        if (!w->description.isEmpty()) {
            data.writeAscii("<desc>");
            writeEscapedUtf8(data, w->description);
            data.writeAscii("</desc>");
        }
        const bool temperature = (w->flags & Waypoint::TemperatureValid) != 0;
        const bool depth = (w->flags & Waypoint::DepthValid) != 0;
        // Proximity has no flag of its own: zero means that none is set. The extension block is
        // opened if at least one of the three values exists, and its end tags are written together
        // with the type.
        if (temperature || w->proximity != 0.0f || depth) {
            data.writeAscii("<extensions>\n");
            data.writeAscii(gpxxStartTag);
            if (temperature)
                data.printfAscii("<gpxx:Temperature>%f</gpxx:Temperature>", double(w->temperature));
            if (w->proximity != 0.0f)
                data.printfAscii("<gpxx:Proximity>%f</gpxx:Proximity>", double(w->proximity));
            if (depth)
                data.printfAscii("<gpxx:Depth>%f</gpxx:Depth>", double(w->depth));
            data.printfAscii("<gpxx:Extensions><KestrunWaypointType>%u</KestrunWaypointType></gpxx:Extensions>"
                             "</gpxx:WaypointExtension>\n</extensions>\n",
                w->type());
        }
        data.writeAscii("</wpt>\n");
    }
    data.writeAscii("</gpx>");
    out.flush();
}

os::OwnedPtr<TrackReader> makeGpxTrackReader(os::OwnedPtr<os::InputStream> stream)
{
    return os::OwnedPtr<TrackReader>(new GpxTrackReader(std::move(stream)));
}

os::OwnedPtr<WaypointReader> makeGpxWaypointReader(os::OwnedPtr<os::InputStream> stream)
{
    return os::OwnedPtr<WaypointReader>(new GpxWaypointReader(std::move(stream)));
}

os::OwnedPtr<ExchangeWriter> makeGpxWaypointWriter()
{
    return os::OwnedPtr<ExchangeWriter>(new GpxWaypointWriter);
}

}  // namespace exchange

namespace exchange {

namespace {

// Whether the last opening tag comes after the last closing one.
bool leftOpen(const std::string& text, const char* opening, const char* closing)
{
    // Comparing the last positions is enough because these elements do not nest in themselves.
    // Track names are written escaped, so a name containing such a tag cannot be mistaken for one.
    const size_t opened = text.rfind(opening);
    if (opened == std::string::npos)
        return false;
    const size_t closed = text.rfind(closing);
    return closed == std::string::npos || closed < opened;
}

}  // namespace

// True only if the file was completed and replaced. A finished file, one without this program's
// creator text, one over the size limit or one that cannot be read or written gives false. The
// file must no longer be in use by a writer.
bool repairUnfinishedTrack(const os::Path& path)
{
    std::string text;
    try {
        // The stream lives only inside this block, so it is gone before the file is replaced
        // further down.
        os::FileInputStream file(path.text());
        // The whole file is held in memory, so anything above 256 MiB is left alone. The limit
        // also keeps the size within the 32 bits that the read call below takes.
        if (file.size() > (256u << 20))
            return false;
        text.resize(size_t(file.size()));
        if (!text.empty() && !os::readFully(file, text.data(), uint32_t(text.size())))
            return false;
    } catch (const os::IOException&) {
        return false;
    }
    const std::string creator = std::string("creator=\"") + gpxCreator() + "\"";
    if (text.compare(0, 5, "<?xml") != 0 || text.find(creator) == std::string::npos)
        return false;
    const size_t lastTag = text.find_last_not_of(" \t\r\n");
    // lastTag is the index of the final non-blank character, and the six characters ending there
    // are compared: in a text ending in "</gpx>" plus a line break it points at ">", five places
    // after "<".
    if (lastTag != std::string::npos && lastTag >= 5 && text.compare(lastTag - 5, 6, "</gpx>") == 0)
        return false;
    // Only whole lines were flushed together; a line cut by the end is dropped.
    text.resize(text.rfind('\n') + 1);
    // Closed from the inside out. A file cut within a point gets all three end tags; one cut right
    // after a second track's name line has its last segment closed already and gets only those of
    // track and document.
    if (leftOpen(text, "<trkseg>", "</trkseg>"))
        text += "    </trkseg>\n";
    if (leftOpen(text, "<trk>", "</trk>"))
        text += "  </trk>\n";
    text += "</gpx>\n";
    const os::Path temporary = os::FileSystem::temporaryFor(path);
    try {
        os::OwnedPtr<os::FileOutputStream> out(os::FileSystem::createTemporary(temporary));
        os::writeAll(*out, text.data(), uint32_t(text.size()));
        // Written and closed completely before it takes the original's place, so up to the swap a
        // failure leaves the original as it was.
        out->close();
        out.reset();
        os::FileSystem::replaceWithTemporary(temporary, path);
    } catch (const os::IOException&) {
        // The output stream has already been destroyed by the unwinding, so the temporary file is
        // not held open here when it is removed.
        os::FileSystem::remove(temporary, false);
        return false;
    }
    return true;
}

}  // namespace exchange
