/*
 * Reads a whole GPX document into memory while the reader is constructed, then hands its track
 * points out one at a time. readAll walks the XML nodes and fills m_points, and readPoint and
 * progress afterwards work only from that list and the m_next index. Track and segment boundaries
 * are not kept, so all points form one sequence. A document without a gpx element makes
 * construction throw, while one without usable points simply gives an empty list.
 */
#include "exchange/GpxTrackReader.h"

#include "os/core/Exception.h"
#include "os/formats/XMLReader.h"
#include "os/io/CachedFileInputStream.h"
#include "os/io/InputStream.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// A number of the C locale; false for text that is no finite number.
bool parseNumber(const os::String& text, double& value)
{
    // strtod needs narrow text; a character outside ASCII cannot belong to a number, so it fails
    // the whole text.
    std::string narrow;
    for (uint32_t i = 0; i < text.length(); ++i) {
        const os::Char c = text.c_str()[i];
        if (c > 0x7F)
            return false;
        narrow += char(c);
    }
    char* end = nullptr;
    value = std::strtod(narrow.c_str(), &end);
    while (end && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r'))
        ++end;
    // The number must reach the end of the text: "12.5" passes, "12.5m" stops at the m and fails.
    // strtod also accepts "inf" and "nan", which the finite check turns away.
    return end && end != narrow.c_str() && *end == '\0' && std::isfinite(value);
}

bool sameName(const os::String& name, const char16_t* wanted)
{
    return name == os::String(wanted);
}

}  // namespace

GpxTrackReader::GpxTrackReader(const os::Path& path)
{
    // The stream is needed only during construction, as the points are copied into m_points.
    os::CachedFileInputStream input(path.text());
    readAll(input);
}

GpxTrackReader::GpxTrackReader(os::InputStream& input)
{
    readAll(input);
}

void GpxTrackReader::readAll(os::InputStream& input)
{
    os::XMLReader xml(input);
    bool sawGpx = false;
    bool inPoint = false;
    GpsFix point;
    while (xml.next()) {
        const int32_t type = xml.nodeType();
        const os::String& name = xml.nodeName();
        if (type == os::XMLReader::nodeStartTag || type == os::XMLReader::nodeEmptyElement) {
            if (sameName(name, u"gpx"))
                sawGpx = true;
            if (sameName(name, u"trkpt")) {
                // Starts from an empty fix so that the time or height of the previous point does
                // not leak into this one.
                point = GpsFix();
                os::String lat, lon;
                double latitude = 0, longitude = 0;
                // A missing, unreadable or out-of-range coordinate leaves inPoint false, which
                // makes the child elements and the end tag of this point pass unused.
                inPoint = xml.attribute(os::String(u"lat"), lat) && xml.attribute(os::String(u"lon"), lon)
                    && parseNumber(lat, latitude) && parseNumber(lon, longitude) && std::fabs(latitude) <= 90
                    && std::fabs(longitude) <= 180;
                if (inPoint) {
                    point.latitude = float(latitude);
                    point.longitude = float(longitude);
                    point.flags |= GpsFix::PositionValid;
                }
                // An empty element has no end tag to store the point at, so it is stored here,
                // with its position alone.
                if (type == os::XMLReader::nodeEmptyElement && inPoint) {
                    m_points.push_back(point);
                    inPoint = false;
                }
                continue;
            }
            // Only elements inside an accepted point count; a time elsewhere in the document, such
            // as in its metadata, is passed over.
            if (!inPoint || type != os::XMLReader::nodeStartTag)
                continue;
            os::String text;
            double value = 0;
            if (sameName(name, u"time")) {
                if (xml.readText(text)) {
                    const os::DateTime time = os::DateTime::fromIso8601(text);
                    // A time that cannot be read costs the point only its time bit, not its place
                    // in the list.
                    if (time.isValid()) {
                        point.time = time;
                        point.flags |= GpsFix::TimeValid;
                    }
                }
            } else if (sameName(name, u"ele")) {
                if (xml.readText(text) && parseNumber(text, value)) {
                    point.altitude = float(value);
                    point.flags |= GpsFix::AltitudeValid;
                }
            } else if (sameName(name, u"speed")) {
                // GPX speeds are metres per second.
                if (xml.readText(text) && parseNumber(text, value) && value >= 0) {
                    point.speed = float(value * 3.6);
                    point.flags |= GpsFix::SpeedValid;
                }
            } else if (sameName(name, u"course")) {
                if (xml.readText(text) && parseNumber(text, value)) {
                    // The first fmod can leave a negative rest, so a full turn is added and the
                    // second takes off any excess: -90 becomes 270, and 725 becomes 5.
                    point.course = float(std::fmod(std::fmod(value, 360.0) + 360.0, 360.0));
                    point.flags |= GpsFix::CourseValid;
                }
            }
        } else if (type == os::XMLReader::nodeEndTag && sameName(name, u"trkpt")) {
            // Stored only now, once the child elements have filled in their fields.
            if (inPoint)
                m_points.push_back(point);
            inPoint = false;
        }
    }
    if (!sawGpx)
        throw os::FormatException();
}

bool GpxTrackReader::readPoint(GpsFix& fix)
{
    if (m_next >= m_points.size())
        return false;
    const GpsFix& point = m_points[m_next++];
    // The copy below overwrites the whole fix, so the caller's validity bits and quality are saved
    // first; the bits are merged back, and the quality returns unless the point has its own.
    const uint32_t kept = fix.flags;
    const uint32_t quality = fix.quality;
    fix = point;
    fix.flags |= kept;
    if (!(point.flags & GpsFix::QualityValid))
        fix.quality = quality;
    return true;
}

uint32_t GpxTrackReader::progress(uint32_t scale)
{
    if (m_points.empty())
        return scale;
    // Counts points handed out, not bytes read: 50 of 200 at scale 100 gives 25. The product is
    // taken in 64 bits so that a long track cannot overflow it.
    return uint32_t(uint64_t(m_next) * scale / m_points.size());
}

