#pragma once

#include "exchange/ExchangeReaders.h"
#include "exchange/TrackWriter.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"

#include <cstdint>

struct GpsFix;
struct Waypoint;

namespace os {
class DataWriter;
class InputStream;
class OutputStream;
}

namespace exchange {

// The shared record framing of the MapSource and Garmin database files: a u32 length of
// the data after the type letter, the letter, the data.
struct GarminRecordHead {
    uint32_t length = 0;
    uint8_t type = 0;
};

// Exactly count bytes at the stream's position; false at a short read.
bool readExactly(os::InputStream& stream, void* out, uint32_t count);
// The record head at the stream's position; false when the file ends inside it.
bool readRecordHead(os::InputStream& stream, GarminRecordHead& head);
// A NUL-terminated text of at most limit bytes with its NUL; false when no NUL came within
// them or the file ended first. out receives the bytes without the NUL.
bool readCText(os::InputStream& stream, uint32_t limit, os::Vector<char>& out);

// The two names are one waypoint name: equal without regard to case, and where one is
// longer, the rest of it is blanks only.
bool isSameWaypointName(const os::String& a, const os::String& b);
// The duplicate number of waypoint: how many waypoints before it in the list from first
// (hidden ones included) have a non-empty name that isSameWaypointName finds equal.
uint32_t duplicateNumber(const Waypoint* first, const Waypoint* waypoint);
// The end record: length 2, 'V', 0x00, 0x01.
void writeEndRecord(os::DataWriter& data);

// The recorder's MapSource track file: the header, one 'T' record per track (its length
// and point count patched when it is finished and at every flush), the end record.
class MapSourceTrackWriter : public TrackWriter {
public:
    using TrackWriter::TrackWriter;

protected:
    void writeHeader(const os::DateTime& utcStart) override;
    void beginTrack(const os::String& name) override;
    void writePoint(const GpsFix& fix) override;
    os::String extension() const override { return os::String(u"mps"); }
    void finishFile() override;
    void beforeFlush() override;

private:
    // Writes the open record's length and count at their places and comes back.
    void finishTrack();

    uint32_t m_trackStart = 0;
    uint32_t m_countPosition = 0;
    bool m_trackOpen = false;
};

// The tracks of a MapSource document, record by record through the stream. Never throws
// for bad content: a damaged track yields no points.
class MapSourceTrackReader : public TrackReader {
public:
    explicit MapSourceTrackReader(os::OwnedPtr<os::InputStream> stream);

    void rewind() override;
    os::String itemName() override;
    bool nextItem() override;
    bool readPoint(GpsFix& fix) override;
    bool atItemEnd() override { return m_pointsRead >= m_pointCount; }
    bool isExhausted() override { return m_pointCount == 0; }

private:
    void findNextTrack();

    uint64_t m_nextRecord = 6;
    os::Vector<char> m_name;
    uint32_t m_pointsRead = 0;
    uint32_t m_pointCount = 0;
    TrackMotion m_motion;
};

// Every 'W' record of a MapSource document; false for a damaged file (the waypoints read
// before the damage stay in the vector).
class MapSourceWaypointReader : public WaypointReader {
public:
    using WaypointReader::WaypointReader;
    bool readAll(os::Vector<Waypoint*>& out) override;
};

// The waypoint store as a MapSource document in the interface language's code page.
class MapSourceWaypointWriter : public ExchangeWriter {
public:
    void write(os::OutputStream& out) override;
    bool isUnicode() override { return false; }
    static void writeWaypoints(os::OutputStream& out, const Waypoint* first);
};

os::OwnedPtr<TrackReader> makeMapSourceTrackReader(os::OwnedPtr<os::InputStream> stream);
os::OwnedPtr<WaypointReader> makeMapSourceWaypointReader(os::OwnedPtr<os::InputStream> stream);
os::OwnedPtr<ExchangeWriter> makeMapSourceWaypointWriter();

}  // namespace exchange
