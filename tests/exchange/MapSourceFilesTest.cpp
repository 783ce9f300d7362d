/*
 * Checks the MapSource format down to its bytes. Expected documents are either put together here
 * from little-endian pieces or produced by a Python script from a JSON description, which can also
 * state lengths and counts that do not fit the data. What the writers produce is compared with
 * these and read back, and damaged documents go to both readers. The two answer differently: the
 * track reader keeps the whole points it can reach, while the waypoint reader refuses a document
 * whose records do not hold together. Finally one drive is recorded as MapSource and as GPX, and
 * both must read back alike.
 */
#include "exchange/mapsource/MapSourceFiles.h"

#include "ExchangeTestSupport.h"
#include "exchange/gpx/GpxFiles.h"

#include <cmath>
#include <cstring>

namespace mapsourcefilestest {

using namespace exchangetest;
using exchange::MapSourceTrackReader;
using exchange::MapSourceTrackWriter;
using exchange::MapSourceWaypointReader;
using exchange::MapSourceWaypointWriter;

const std::string writerScript = std::string(KESTRUN_SOURCE_DIR) + "/tools/mpswriter/mpswriter.py";

// Shifting takes the lowest byte first whatever the byte order of the machine: 26 becomes 1A 00 00
// 00.
std::string le32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char(v >> (8 * i));
    return s;
}

std::string leDouble(double d)
{
    // memcpy takes over the bit pattern without breaking the aliasing rules; the shifts below then
    // put it in little-endian order.
    uint64_t bits = 0;
    std::memcpy(&bits, &d, 8);
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i)
        s[size_t(i)] = char(bits >> (8 * i));
    return s;
}

// The strings are built with explicit lengths because they contain zero bytes. A record is its
// length, a type letter and the body, and the length covers the body alone: 2 for "h\0" and 26 for
// the second record. Everything together is 44 bytes, the 44u of the size checks. The last literal
// is split in two because \0 directly followed by 22 would be read as one octal escape.
const std::string header = std::string("MsRcd\0", 6) + le32(2) + "D" + std::string("h\0", 2) + le32(26) + "A" +
    std::string("\x9D\x01KG\0Apr 30 2013\0" "22:31:06\0", 26);
// A length of 2, the letter V and two bytes of body make 7 bytes, the 7 at the end of the size
// checks.
const std::string endRecord("\x02\x00\x00\x00V\x00\x01", 7);

// A document that the writer script makes from the JSON description.
std::string scripted(const FolderHost& host, const std::string& json)
{
    // Each call reuses the same two file names. The bytes are returned as a string, so an earlier
    // result is not touched by a later call.
    const std::string out = host.native("scripted.mps");
    const std::string input = host.native("scripted.json");
    writeAll(input, json);
    EXPECT_EQ(run("/usr/bin/python3 " + quote(writerScript) + " " + quote(out) + " < " + quote(input)), 0);
    return readAll(out);
}

// Reading starts where the reader stands, so a caller that has used itemNames must rewind first.
// If names is given, it receives one entry for each point and its indexes match those of the
// result.
std::vector<GpsFix> readAllPoints(exchange::TrackReader& reader, std::vector<std::string>* names = nullptr)
{
    std::vector<GpsFix> points;
    for (int guard = 0; guard < 100000; ++guard) {
        GpsFix fix;
        if (!reader.readPoint(fix))
            break;
        if (names)
            names->push_back(utf8(reader.itemName()));
        points.push_back(fix);
    }
    return points;
}

std::vector<std::string> itemNames(exchange::TrackReader& reader)
{
    std::vector<std::string> names;
    reader.rewind();
    os::String name;
    while (names.size() < 100 && reader.takeItemName(name))
        names.push_back(utf8(name));
    return names;
}

// A second writer in the same folder with track numbers of its own.
class SecondHost : public TrackWriterHost {
public:
    // The tracks go into the shared Tracks folder, so a test that uses both hosts tells the files
    // apart by their extension.
    os::Path tracksFolder() override { return os::Path(os::FileSystem::dataFolder(), os::String(u"Tracks")); }
    // The reference lets the writer advance the counter kept here. It starts at 0 and is separate
    // from the other host's, so both recordings can begin with "Track 000".
    uint32_t& runningTrackNumber() override { return running; }
    int32_t storedTrackNumber() override { return stored; }
    void storeTrackNumber(int32_t number) override { stored = number; }
    // The clock stands still for this writer.
    uint32_t ticks() override { return 0; }
    uint32_t running = 0;
    int32_t stored = 0;
};

// Each step is 10 s, 1 m up, about 100 m north and 74 m east, which makes roughly 45 km/h. Being a
// pure function of i, it gives two writers identical points.
GpsFix drivePoint(int i)
{
    GpsFix fix = fixAt(52.5 + 0.0009 * i, 13.4 + 0.0011 * i);
    fix.flags |= GpsFix::TimeValid | GpsFix::AltitudeValid;
    fix.time = utcTime(2022, 8, 9, 10, 11, 12).addSeconds(10 * i);
    fix.altitude = 34.5f + float(i);
    return fix;
}

TEST(MapSourceFilesTest, OneTrackOfThreePointsIsTheHandCheckedBytes)
{
    FolderHost host;
    {
        MapSourceTrackWriter writer(host);
        // The three points cover the optional fields: a has altitude, time and depth, b has none
        // of them, and c has the time but no altitude.
        GpsFix a = drivePoint(0);
        a.flags |= GpsFix::DepthValid;
        a.depth = 3.25f;
        GpsFix b = fixAt(-45, -170);
        GpsFix c = drivePoint(2);
        c.flags &= ~uint32_t(GpsFix::AltitudeValid);
        writer.addPoint(a);
        writer.addPoint(b);
        writer.addPoint(c);
        writer.close();
    }
    // A point takes 31 bytes: two coordinates of 4, altitude 9, time 5 and depth 9. Each optional
    // field is a presence byte of 1 and its value. A missing one is filled with zeros at full
    // width, so points keep a fixed size.
    auto point = [](double lat, double lon, const char* ele, uint32_t time, const char* depth) {
        // The detour through float repeats the rounding of the single-precision fix. The file's
        // unit is half a map unit, hence the factor 2, applied after the cast to unsigned so that
        // negative values wrap in a defined way: -45 degrees becomes 0xE0000000.
        std::string p = le32(uint32_t(degreesToMapUnits(double(float(lat)))) * 2) +
            le32(uint32_t(degreesToMapUnits(double(float(lon)))) * 2);
        p += ele ? std::string(ele, 9) : std::string(9, '\0');
        p += time ? "\x01" + le32(time) : std::string(5, '\0');
        p += depth ? std::string(depth, 9) : std::string(9, '\0');
        return p;
    };
    const std::string ele0 = "\x01" + leDouble(34.5);
    const std::string depth0 = "\x01" + leDouble(3.25);
    const uint32_t t0 = utcTime(2022, 8, 9, 10, 11, 12).toTimeT();
    const std::string name("Track 000\0", 10);
    // The length counts the name with its terminator and 102 more bytes: 9 between the name and
    // the points (one byte and two 32-bit numbers, the last being the point count) and 3 x 31 = 93
    // for the points.
    std::string expected = header + le32(uint32_t(name.size()) + 102) + "T" + name + std::string(1, '\0') + le32(0) +
        le32(3);
    expected += point(52.5, 13.4, ele0.data(), t0, depth0.data());
    expected += point(-45, -170, nullptr, 0, nullptr);
    expected += point(52.5 + 0.0018, 13.4 + 0.0022, nullptr, t0 + 20, nullptr);
    expected += endRecord;
    const std::string got = readAll(host.onlyFile());
    // In order: header, record length and letter, name, the 9 bytes up to the points, the points,
    // end record. That makes 168 bytes.
    EXPECT_EQ(got.size(), 44u + 5 + 10 + 9 + 93 + 7);
    EXPECT_EQ(got, expected);

    // Read back: the three points in one track, -45 exactly.
    const std::string bytes = got;
    MapSourceTrackReader reader(memoryStream(bytes));
    std::vector<std::string> names;
    const std::vector<GpsFix> points = readAllPoints(reader, &names);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(names[0], "Track 000");
    EXPECT_FLOAT_EQ(points[0].depth, 3.25f);
    EXPECT_TRUE(points[0].has(GpsFix::AltitudeValid | GpsFix::TimeValid | GpsFix::DepthValid));
    EXPECT_NEAR(points[1].latitude, -45, 1e-6);
    EXPECT_NEAR(points[1].longitude, -170, 1e-6);
    EXPECT_FALSE(points[1].has(GpsFix::TimeValid) || points[1].has(GpsFix::AltitudeValid));
    EXPECT_TRUE(points[2].has(GpsFix::SpeedValid)) << "the previous time is the first point's";
}

// A new track started before any point of the current one reuses its record and name.
TEST(MapSourceFilesTest, ANewTrackWithoutPointsReusesTheOpenRecord)
{
    FolderHost host;
    {
        MapSourceTrackWriter writer(host);
        writer.addPoint(drivePoint(0));
        // Only the first of these two calls follows a point. The second must neither write an
        // empty record nor use up a number, so the next point goes to "Track 001" and not to
        // "Track 002".
        writer.startNewTrack();
        writer.startNewTrack();
        writer.addPoint(drivePoint(1));
        writer.close();
    }
    const std::string bytes = readAll(host.onlyFile());
    // There are two records of 55 bytes, each with one point. An additional empty one would add 24
    // bytes.
    EXPECT_EQ(bytes.size(), 44u + 2 * (5 + 10 + 9 + 31) + 7);
    MapSourceTrackReader reader(memoryStream(bytes));
    EXPECT_EQ(itemNames(reader), (std::vector<std::string>{"Track 000", "Track 001"}));
    // itemNames has run the reader past both tracks, and readAllPoints does not go back by itself.
    reader.rewind();
    EXPECT_EQ(readAllPoints(reader).size(), 2u);
}

// A recording the program did not close: the 30 s flush patched the open record, so the
// file reads up to the flush; the whole points of a record cut later are still read.
TEST(MapSourceFilesTest, ACutRecordingKeepsItsWholePoints)
{
    FolderHost host;
    std::string path;
    {
        MapSourceTrackWriter writer(host);
        for (int i = 0; i < 5; ++i)
            writer.addPoint(drivePoint(i));
        // The first five points are added at one clock value. The jump makes the flush due with
        // the sixth, so the file must hold six readable points while the writer is still open.
        host.tick = TrackWriter::flushInterval;
        writer.addPoint(drivePoint(5));
        path = host.onlyFile();
        // The file as a crash right after the flush leaves it.
        const std::string flushed = readAll(path);
        const std::string copy = flushed;
        MapSourceTrackReader reader(memoryStream(copy));
        EXPECT_EQ(readAllPoints(reader).size(), 6u) << "the length and count were patched at the flush";
        for (int i = 6; i < 9; ++i)
            writer.addPoint(drivePoint(i));
        writer.close();
    }
    const std::string whole = readAll(path);
    // Cut inside the ninth point: the record says 9 points, the file holds 8 whole ones.
    const std::string cut = whole.substr(0, whole.size() - 7 - 10);
    MapSourceTrackReader reader(memoryStream(cut));
    EXPECT_EQ(readAllPoints(reader).size(), 8u);
}

TEST(MapSourceFilesTest, ExportNamesAreNumberedAfterTheirDuplicates)
{
    WaypointList list;
    // Names count as equal regardless of case and trailing blanks. "home " has one equal name
    // before it and becomes "home (1)", with its blank kept. The last "Home" has three, the hidden
    // "HOME" included, and becomes "Home(3)". The unnamed waypoint and the hidden one are not
    // exported themselves.
    list.add(u"Home", 1, 2);
    list.add(u"Other", 1, 2);
    list.add(u"home ", 1, 2);
    list.add(u"", 3, 4);
    Waypoint& hidden = list.add(u"HOME", 1, 2);
    hidden.hide();
    list.add(u"Home", 5, 6);
    os::ByteBufferOutputStream out(256);
    MapSourceWaypointWriter::writeWaypoints(out, list.first());
    const std::string bytes = taken(out);
    ReadWaypoints read;
    MapSourceWaypointReader reader(memoryStream(bytes));
    EXPECT_TRUE(reader.readAll(read.list));
    std::vector<std::string> names;
    for (uint32_t i = 0; i < read.list.size(); ++i)
        names.push_back(utf8(read.list[i]->name));
    EXPECT_EQ(names, (std::vector<std::string>{"Home", "Other", "home (1)", "Home(3)"}));
    EXPECT_TRUE(exchange::isSameWaypointName(os::String(u"Home"), os::String(u"hOME   ")));
    EXPECT_FALSE(exchange::isSameWaypointName(os::String(u"Home"), os::String(u"Home x")));
}

TEST(MapSourceFilesTest, WaypointsRoundTripAndMatchTheScriptedFile)
{
    WaypointList list;
    Waypoint& a = list.add(u"\u041a\u0430\u0444\u0435", 48.8566, 2.3522);
    a.altitude = 35;
    a.flags &= ~uint32_t(Waypoint::NoAltitude);
    a.description = os::String(u"Near the river");
    a.proximity = 120;
    a.setType(42);
    a.setDisplay(2);
    a.colour = 9;
    Waypoint& b = list.add(u"Deep", -45, 170.5);
    // Altitude, display and type are left as they are here, so this waypoint shows what is written
    // for values nobody set.
    b.depth = 20;
    b.flags |= Waypoint::DepthValid;
    os::ByteBufferOutputStream out(256);
    MapSourceWaypointWriter::writeWaypoints(out, list.first());
    const std::string ours = taken(out);

    ReadWaypoints read;
    MapSourceWaypointReader reader(memoryStream(ours));
    EXPECT_TRUE(reader.readAll(read.list));
    ASSERT_EQ(read.list.size(), 2u);
    const Waypoint& ra = *read.list[0];
    EXPECT_EQ(utf8(ra.name), "\xd0\x9a\xd0\xb0\xd1\x84\xd0\xb5") << "the interface code page, 1251";
    EXPECT_EQ(utf8(ra.description), "Near the river");
    // Positions are compared exactly here, unlike in the GPX round trip: the file holds an integer
    // twice as large, and halving it loses nothing.
    EXPECT_EQ(ra.position.x, a.position.x);
    EXPECT_EQ(ra.position.y, a.position.y);
    EXPECT_FLOAT_EQ(ra.altitude, 35);
    EXPECT_FALSE(ra.flags & Waypoint::NoAltitude);
    EXPECT_FLOAT_EQ(ra.proximity, 120);
    EXPECT_EQ(ra.type(), 42u);
    EXPECT_EQ(ra.display(), 2u);
    EXPECT_EQ(ra.colour, 9);
    const Waypoint& rb = *read.list[1];
    EXPECT_TRUE(rb.flags & Waypoint::NoAltitude);
    EXPECT_FLOAT_EQ(rb.altitude, 0);
    EXPECT_TRUE(rb.flags & Waypoint::DepthValid);
    EXPECT_FLOAT_EQ(rb.depth, 20);
    EXPECT_EQ(rb.position.y, b.position.y);

    // The script writes the same records from the format's tables.
    FolderHost host;
    // The first name is passed as raw bytes because the file stores it in a code page and not in
    // UTF-8. Coordinates go in as doubled map units, which avoids a second conversion from
    // degrees. Display 1 and symbol 18 of the second waypoint spell out the values our writer puts
    // there by default.
    const std::string script = scripted(host, "{\"records\": ["
        "{\"waypoint\": {\"name_hex\": \"cae0f4e5\", \"lat_sc\": " + std::to_string(a.position.y * 2) +
        ", \"lon_sc\": " + std::to_string(a.position.x * 2) + ", \"ele\": 35.0, \"desc\": \"Near the river\","
        " \"proximity\": 120.0, \"display\": 2, \"colour\": 9, \"symbol\": 42}},"
        "{\"waypoint\": {\"name\": \"Deep\", \"lat_sc\": " + std::to_string(b.position.y * 2) +
        ", \"lon_sc\": " + std::to_string(b.position.x * 2) + ", \"display\": 1, \"symbol\": 18, \"depth\": 20.0}}]}");
    EXPECT_EQ(script, ours);
}

// Damaged documents: the reader's answer, never a crash, overread or loop.
TEST(MapSourceFilesTest, DamagedDocuments)
{
    if (run("/usr/bin/python3 -c 'import json' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3 is not installed";
    FolderHost host;
    // This record follows the damaged one in some cases, to see whether the reader finds its way
    // to the next record.
    const std::string good = "{\"track\": {\"name\": \"ok\", \"points\": [{\"lat\": 1, \"lon\": 2}, {\"lat\": 1.1, \"lon\": 2}]}}";
    struct Case {
        const char* what;
        std::string json;
        size_t points;
        int waypoints;  // -1: the reader answers false
    };
    // A name has to fit into 256 bytes with its terminator. 256 letters leave no room for it and
    // are refused, while the 255 letters taken from the same string just fit.
    std::string longName(300, 'n');
    std::string name256(256, 'x');
    // The large numbers aim at 32-bit arithmetic. A length of 4294967290 added to an offset would
    // wrap to 6 bytes before it. 138547333 points of 31 bytes are 4294967323, which wraps to 27
    // and would look harmless, so that track must give nothing and the 2 expected points match the
    // good track after it.
    const std::vector<Case> cases = {
        // The whole points of a track cut by the end of the file are kept.
        {"a length past the end", "{\"records\": [{\"track\": {\"name\": \"a\", \"points\": [{\"lat\": 1, \"lon\": 2}],"
                                  " \"length\": 4000}}], \"end\": false}", 1, -1},
        // For the waypoint import a record past the end makes the file damaged.
        {"a length near 2^32", "{\"records\": [{\"raw\": {\"type\": \"X\", \"length\": 4294967290}}, " + good + "]}", 0, -1},
        {"31 x count overflows 32 bits", "{\"records\": [{\"track\": {\"name\": \"a\", \"points\": [{\"lat\": 1, \"lon\": 2}],"
                                         " \"count\": 138547333}}, " + good + "]}", 2, 0},
        {"a count of 0xFFFFFFFF", "{\"records\": [{\"track\": {\"name\": \"a\", \"count\": 4294967295}}]}", 0, 0},
        {"a good track", "{\"records\": [" + good + "]}", 2, 0},
        {"a 300-byte track name", "{\"records\": [{\"track\": {\"name\": \"" + longName +
                                  "\", \"points\": [{\"lat\": 1, \"lon\": 2}]}}]}", 1, 0},
        {"a waypoint name without NUL in 256 bytes", "{\"records\": [{\"waypoint\": {\"name\": \"" + name256 +
                                                     "\", \"lat\": 1, \"lon\": 2}}]}", 0, -1},
        {"a 255-byte waypoint name", "{\"records\": [{\"waypoint\": {\"name\": \"" + name256.substr(1) +
                                     "\", \"lat\": 1, \"lon\": 2}}]}", 0, 1},
        {"symbol 230 and a country text", "{\"records\": [{\"waypoint\": {\"name\": \"s\", \"lat\": 1, \"lon\": 2,"
                                          " \"symbol\": 230, \"country\": \"Deutschland\"}}]}", 0, 1},
        {"version letter c", "{\"version\": \"c\", \"records\": [{\"waypoint\": {\"name\": \"s\", \"lat\": 1, \"lon\": 2}}]}",
            0, -1},
        // The older layouts ('d' to 'f') place the waypoint fields elsewhere: refused, never
        // read at wrong positions; from 'g' on the records are laid out as read here.
        {"version letter d", "{\"version\": \"d\", \"records\": [{\"waypoint\": {\"name\": \"s\", \"lat\": 1, \"lon\": 2}}]}",
            0, -1},
        {"version letter f", "{\"version\": \"f\", \"records\": [{\"waypoint\": {\"name\": \"s\", \"lat\": 1, \"lon\": 2}}]}",
            0, -1},
        {"version letter g", "{\"version\": \"g\", \"records\": [{\"waypoint\": {\"name\": \"s\", \"lat\": 1, \"lon\": 2}}]}",
            0, 1},
        {"version letter i", "{\"version\": \"i\", \"records\": [{\"waypoint\": {\"name\": \"s\", \"lat\": 1, \"lon\": 2}}]}",
            0, 1},
        {"a file ending inside a waypoint", "{\"records\": [{\"waypoint\": {\"name\": \"s\", \"lat\": 1, \"lon\": 2}}],"
                                            " \"end\": false, \"cut\": 70}", 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = scripted(host, c.json);
        // Both readers get the same bytes through streams of their own, so neither depends on how
        // far the other has read.
        MapSourceTrackReader tracks(memoryStream(bytes));
        EXPECT_EQ(readAllPoints(tracks).size(), c.points) << c.what;
        ReadWaypoints read;
        MapSourceWaypointReader reader(memoryStream(bytes));
        const bool ok = reader.readAll(read.list);
        EXPECT_EQ(ok, c.waypoints >= 0) << c.what;
        if (c.waypoints >= 0) {
            EXPECT_EQ(int(read.list.size()), c.waypoints) << c.what;
        }
    }
    // Symbol 230 becomes the default; the country text does not shift the fields after it.
    const std::string bytes = scripted(host, "{\"records\": [{\"waypoint\": {\"name\": \"s\", \"lat_sc\": 1001,"
                                             " \"lon_sc\": -3, \"symbol\": 230, \"country\": \"Deutschland\","
                                             " \"desc\": \"d\"}}]}");
    ReadWaypoints read;
    MapSourceWaypointReader reader(memoryStream(bytes));
    ASSERT_TRUE(reader.readAll(read.list));
    ASSERT_EQ(read.list.size(), 1u);
    EXPECT_EQ(read.list[0]->type(), Waypoint::defaultType);
    EXPECT_EQ(utf8(read.list[0]->description), "d");
    // Halving rounds down: 1001 gives 500, and -3 gives -2, where a division towards zero would
    // give -1.
    EXPECT_EQ(read.list[0]->position.y, 500) << "an odd semicircle loses its lowest bit";
    EXPECT_EQ(read.list[0]->position.x, -2);
}

// One drive recorded as MapSource and as GPX reads back alike.
TEST(MapSourceFilesTest, OneDriveInBothFormatsReadsBackAlike)
{
    FolderHost host;
    SecondHost second;
    {
        MapSourceTrackWriter mps(host);
        exchange::GpxTrackWriter gpx(second);
        for (int i = 0; i < 30; ++i) {
            // Both writers change the track before point 12, so the tracks hold 12 and 18 points
            // in either format.
            if (i == 12) {
                mps.startNewTrack();
                gpx.startNewTrack();
            }
            mps.addPoint(drivePoint(i));
            gpx.addPoint(drivePoint(i));
        }
        mps.close();
        gpx.close();
    }
    const std::string mpsBytes = readAll(host.fileWithExtension(".mps"));
    const std::string gpxBytes = readAll(host.fileWithExtension(".gpx"));
    MapSourceTrackReader a(memoryStream(mpsBytes));
    exchange::GpxTrackReader b(memoryStream(gpxBytes));
    EXPECT_EQ(itemNames(a), (std::vector<std::string>{"Track 000", "Track 001"}));
    EXPECT_EQ(itemNames(a), itemNames(b));
    // Both readers stand at their end after the names were listed.
    a.rewind();
    b.rewind();
    const std::vector<GpsFix> pa = readAllPoints(a);
    std::vector<GpsFix> pb;
    // The GPX side needs a loop of its own because fixes without a position have to be left out,
    // which readAllPoints does not do.
    for (int guard = 0; guard < 1000 && !b.isExhausted(); ++guard) {
        GpsFix fix;
        if (!b.readPoint(fix))
            break;
        if (fix.has(GpsFix::PositionValid))
            pb.push_back(fix);
    }
    ASSERT_EQ(pa.size(), 30u);
    ASSERT_EQ(pb.size(), 30u);
    for (size_t i = 0; i < 30; ++i) {
        // Single-precision latitudes near 52.5 lie 3.8e-6 apart, so this tolerance demands the
        // same value from both formats, not just a neighbouring one.
        EXPECT_NEAR(pa[i].latitude, pb[i].latitude, 2e-6) << i;
        EXPECT_NEAR(pa[i].longitude, pb[i].longitude, 2e-6) << i;
        EXPECT_FLOAT_EQ(pa[i].altitude, pb[i].altitude) << i;
        EXPECT_EQ(pa[i].time.toTimeT(), pb[i].time.toTimeT()) << i;
        // Both formats must agree on where a speed exists, such as at the start of a track, before
        // the values themselves are compared.
        EXPECT_EQ(pa[i].has(GpsFix::SpeedValid), pb[i].has(GpsFix::SpeedValid)) << i;
        if (pa[i].has(GpsFix::SpeedValid)) {
            EXPECT_NEAR(pa[i].speed, pb[i].speed, 0.2) << i;
        }
    }
}

}  // namespace mapsourcefilestest
