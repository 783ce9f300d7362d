#pragma once

#include "exchange/ExchangeReaders.h"
#include "exchange/gpx/GpxFiles.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"

#include <cstdint>
#include <vector>

namespace os {
class DataWriter;
class InputStream;
class OutputStream;
}

namespace exchange {

// The text conventions of OziExplorer files: comma-separated fields of 8-bit text in the
// interface language's code page, a comma inside a text written as the byte 0xD1.
namespace OziText {

// Just after the next comma before end; end when there is none or the comma is the last
// byte before end.
const char* skipField(const char* position, const char* end);
// The field from its start up to the comma before the next field's start, trailing blanks
// removed, with 0xD1 read back as a comma where the text is not one of a code page that
// uses the byte.
void readText(const char* start, const char* next, os::String& out);
// The text with commas as 0xD1 and line breaks as blanks, at most maxBytes (-1: all).
void writeText(os::DataWriter& data, const os::String& text, int32_t maxBytes);
// Rounded half up to at most 5 decimals, all of them written.
void writeFixed(os::DataWriter& data, float value, uint32_t decimals);
void writeFixedDouble(os::DataWriter& data, double value, uint32_t decimals);
void writeUnsigned(os::DataWriter& data, uint32_t value);

}  // namespace OziText

// The largest OziExplorer file that is read: the readers hold the whole file in memory.
constexpr uint64_t largestOziFile = uint64_t(64) << 20;

// The stream's bytes; false (nothing read) for a file over largestOziFile or a short read.
bool loadOziFile(os::InputStream& stream, std::vector<char>& out);
// The line's first field is "WGS 84" or a beginning of it (an empty one passes).
bool isWgs84Datum(const char* line, const char* end);

// The tracks of a .plt file, its break codes starting new tracks.
class OziTrackReader : public TrackReader {
public:
    explicit OziTrackReader(os::OwnedPtr<os::InputStream> stream);

    void rewind() override;
    os::String itemName() override;
    bool nextItem() override;
    bool readPoint(GpsFix& fix) override;
    bool atItemEnd() override;
    bool isExhausted() override;
    uint32_t progressPercent(uint32_t scale) override;

private:
    const char* lineAfter(const char* line) const;
    bool isBreak(const char* line, const char* next) const;
    bool atEnd() const { return !m_valid || m_current >= m_end || !m_next; }

    std::vector<char> m_bytes;
    const char* m_begin = nullptr;
    const char* m_end = nullptr;
    const char* m_firstPoint = nullptr;
    const char* m_current = nullptr;
    const char* m_next = nullptr;
    bool m_valid = false;
    const char* m_name = nullptr;
    uint32_t m_nameLength = 0;
    uint32_t m_trackCounter = 0;
    float m_previousLongitude = 0;
    float m_previousLatitude = 0;
    bool m_previousValid = false;
    double m_previousDate = 0;
    bool m_previousDateValid = false;
    float m_previousAltitude = 0;
    bool m_previousAltitudeValid = false;
};

// The waypoints of a .wpt file.
class OziWaypointReader : public WaypointReader {
public:
    explicit OziWaypointReader(os::OwnedPtr<os::InputStream> stream);
    bool readAll(os::Vector<Waypoint*>& out) override;

private:
    std::vector<char> m_bytes;
    bool m_loaded = false;
};

// The waypoint store as a .wpt file.
class OziWaypointWriter : public ExchangeWriter {
public:
    void write(os::OutputStream& out) override;
    bool isUnicode() override { return false; }
    static void writeWaypoints(os::OutputStream& out, const Waypoint* first);
};

// The routes of a .rte file.
class OziRouteReader : public RouteReader {
public:
    // Which waypoint lines of a route reach the entry.
    enum PointFilter { namedPoints, endPointsOnly, allPoints };

    explicit OziRouteReader(os::OwnedPtr<os::InputStream> stream);

    void rewind() override;
    os::String itemName() override { return m_routeName; }
    bool takeItemName(os::String& name) override;
    bool nextItem() override;
    bool atItemEnd() override;
    bool isExhausted() override { return m_current >= m_end; }
    bool readRoute(RouteFileEntry& entry, os::Progress* progress) override;
    uint32_t progressPercent(uint32_t scale) override;
    void parseRouteLine(const char* line) override;
    bool readRoutePointLine(const char* line) override;
    bool isRouteLine() override;

    PointFilter pointFilter() const { return m_filter; }
    const os::String& routeDescription() const { return m_routeDescription; }

protected:
    // Sets the point filter from lines 5 and 6.
    void classifyFile();
    // The datum of the line, tested once; false when it failed.
    bool checkDatum(const char* line, const char* end);
    const char* lineEnd(const char* line) const;
    void appendPoint(const os::String& name, double latitude, double longitude);

    std::vector<char> m_bytes;
    const char* m_begin = nullptr;
    const char* m_end = nullptr;
    const char* m_current = nullptr;
    const char* m_currentEnd = nullptr;
    os::String m_routeName;
    os::String m_routeDescription;
    uint32_t m_lineCounter = 0;
    bool m_datumTested = false;
    bool m_datumAccepted = false;
    RouteFileEntry* m_target = nullptr;
    PointFilter m_filter = namedPoints;
};

// The routes of an OziExplorer CE .rt2 file: every waypoint line reaches the entry.
class OziCeRouteReader : public OziRouteReader {
public:
    explicit OziCeRouteReader(os::OwnedPtr<os::InputStream> stream);

    bool nextItem() override;
    void parseRouteLine(const char* line) override;
    bool readRoutePointLine(const char* line) override;
    bool isRouteLine() override;
};

// The active route as a .rte file; the route comes from the source when the file is
// written (only the header without one).
class OziRouteWriter : public ExchangeWriter {
public:
    explicit OziRouteWriter(ExportedRouteSource source)
        : m_source(std::move(source))
    {
    }
    void write(os::OutputStream& out) override;
    bool isUnicode() override { return false; }
    static void writeRoute(os::OutputStream& out, const ExportedRoute* route);

private:
    ExportedRouteSource m_source;
};

os::OwnedPtr<TrackReader> makeOziTrackReader(os::OwnedPtr<os::InputStream> stream);
os::OwnedPtr<TrackReader> makeOziRouteReader(os::OwnedPtr<os::InputStream> stream);
os::OwnedPtr<TrackReader> makeOziCeRouteReader(os::OwnedPtr<os::InputStream> stream);
os::OwnedPtr<WaypointReader> makeOziWaypointReader(os::OwnedPtr<os::InputStream> stream);
os::OwnedPtr<ExchangeWriter> makeOziWaypointWriter();

}  // namespace exchange
