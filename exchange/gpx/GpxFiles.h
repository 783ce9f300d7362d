#pragma once

#include "exchange/ExchangeReaders.h"
#include "exchange/TrackWriter.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/io/Path.h"
#include "os/text/DateTime.h"

#include <cstdint>

struct GpsFix;

namespace os {
class InputStream;
class XMLReader;
}

namespace exchange {

// The creator attribute of the files we write: the program, its version and the maker's
// web address.
const char* gpxCreator();

// The recorder's GPX 1.0 track file: one trk per track, its points in trkseg elements; a
// point of fix quality 0 starts a new segment. Markup is ASCII, the track name in the
// interface language's code page.
class GpxTrackWriter : public TrackWriter {
public:
    using TrackWriter::TrackWriter;

protected:
    void writeHeader(const os::DateTime& utcStart) override;
    void beginTrack(const os::String& name) override;
    void writePoint(const GpsFix& fix) override;
    os::String extension() const override { return os::String(u"gpx"); }
    void finishFile() override;

private:
    bool m_segmentOpen = false;
};

// A recorded GPX track file that the program did not finish (it was ended while
// recording): its last incomplete line is cut and the open segment, track and file are
// closed, through the atomic replace. Files of other creators and finished ones are left
// as they are. True when the file was repaired.
bool repairUnfinishedTrack(const os::Path& path);

// What the GPX and OziExplorer track readers derive from the point before: speed, vertical
// speed and course, each with its validity bit.
struct PreviousTrackPoint {
    float longitude = 0;
    float latitude = 0;
    bool valid = false;
    os::DateTime time;
    bool timeValid = false;
    float altitude = 0;
    bool altitudeValid = false;

    void clear() { valid = timeValid = altitudeValid = false; }
    // Fills the derived values of fix (position, time and altitude already set, the latter
    // two given by their flags) and remembers the point.
    void derive(GpsFix& fix, bool timeKnown, const os::DateTime& time, bool altitudeKnown, float altitude);
};

// The tracks of a GPX file, and its routes read as tracks of their route points (rte and
// rtept as trk and trkpt), streamed through the XML reader. Malformed XML raises
// os::XMLFormatException, bad UTF-8 os::TokenizerFormatException, out of readPoint,
// takeItemName, nextItem and rewind.
class GpxTrackReader : public TrackReader {
public:
    explicit GpxTrackReader(os::OwnedPtr<os::InputStream> stream);
    ~GpxTrackReader() override;

    void rewind() override;
    os::String itemName() override { return m_name; }
    bool takeItemName(os::String& name) override;
    bool nextItem() override;
    bool readPoint(GpsFix& fix) override;
    bool atItemEnd() override { return !m_insideTrack; }
    bool isExhausted() override { return m_atEnd; }

private:
    void findNextTrack();

    os::String m_name;
    bool m_insideTrack = false;
    bool m_insideRoute = false;
    bool m_atEnd = false;
    os::OwnedPtr<os::XMLReader> m_xml;
    PreviousTrackPoint m_previous;
};

// Every wpt element of a GPX file, at any depth. A wpt without a readable lat and lon is
// skipped; XML errors pass to the caller with the waypoints read before them appended.
class GpxWaypointReader : public WaypointReader {
public:
    explicit GpxWaypointReader(os::OwnedPtr<os::InputStream> stream);
    ~GpxWaypointReader() override;
    bool readAll(os::Vector<Waypoint*>& out) override;

private:
    void readWaypoint(os::Vector<Waypoint*>& out);

    os::OwnedPtr<os::XMLReader> m_xml;
};

// The waypoint store as a GPX 1.0 file in UTF-8 with Garmin's waypoint extensions and our
// waypoint type.
class GpxWaypointWriter : public ExchangeWriter {
public:
    void write(os::OutputStream& out) override;
    bool isUnicode() override { return true; }
    // The file of the given list (the store's first waypoint and on) at the given time.
    static void writeWaypoints(os::OutputStream& out, const Waypoint* first, const os::DateTime& utcNow);
};

os::OwnedPtr<TrackReader> makeGpxTrackReader(os::OwnedPtr<os::InputStream> stream);
os::OwnedPtr<WaypointReader> makeGpxWaypointReader(os::OwnedPtr<os::InputStream> stream);
os::OwnedPtr<ExchangeWriter> makeGpxWaypointWriter();

// The whole text as a number (blanks around it allowed), in single precision.
bool parseFloatText(const os::String& text, float& value);
// The same number in double precision, for coordinates (a float is off by up to 2e-6
// degrees).
bool parseDoubleText(const os::String& text, double& value);
bool parseUnsignedText(const os::String& text, uint32_t& value);

}  // namespace exchange
