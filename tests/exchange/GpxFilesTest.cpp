/*
 * Runs the GPX track and waypoint code in both directions: writers turn fixes or waypoints into
 * bytes, and readers turn bytes back into fixes or waypoints that are compared with what went in.
 * The expected side comes from fixture files, from documents spelled out in the tests, or from
 * gpsbabel and xmllint, whose checks are left out when the program is not on the path.
 * recordFixtureTrack and fillWaypoints supply the input of several tests, so changing a value in
 * them also changes what the fixtures must hold. readTracks and itemNames rewind their reader
 * first and can therefore follow each other on one reader. Damaged input is judged by how many
 * points or waypoints survive and by whether an exception reaches the caller.
 */
#include "exchange/gpx/GpxFiles.h"

#include "ExchangeTestSupport.h"
#include "os/formats/Tokenizer.h"
#include "os/formats/XMLReader.h"
#include "os/io/ByteBufferOutputStream.h"

#include <algorithm>
#include <cmath>

namespace gpxfilestest {

using namespace exchangetest;
using exchange::GpxTrackReader;
using exchange::GpxTrackWriter;
using exchange::GpxWaypointReader;
using exchange::GpxWaypointWriter;

// The track of the fixture: two points in one segment, then a track whose point of fix
// quality 0 starts a second segment.
void recordFixtureTrack(TrackWriter& writer)
{
    // The flags are added with |= so that whatever fixAt has set stays. A value such as the
    // altitude counts as present through its flag, so each assignment below needs its bit here.
    GpsFix a = fixAt(55.75, 37.62);
    a.flags |= GpsFix::AltitudeValid | GpsFix::TimeValid | GpsFix::HdopValid | GpsFix::QualityValid;
    a.altitude = 150.5f;
    a.time = utcTime(2012, 7, 5, 8, 3, 9);
    a.hdop = 1.2f;
    a.quality = 3;
    // The copy takes over a's flags and its quality of 3. One second and 0.001 degree on both axes
    // separate the two points, and the read-back test computes its expected speed, climb and
    // course from exactly these steps.
    GpsFix b = a;
    b.latitude = 55.751f;
    b.longitude = 37.621f;
    b.altitude = 151.0f;
    b.time = utcTime(2012, 7, 5, 8, 3, 10);
    b.hdop = 0.9f;
    writer.addPoint(a);
    writer.addPoint(b);
    // The points from here on belong to "Track 001". The first of them must read back without a
    // speed, because nothing may be derived across the border between two tracks.
    writer.startNewTrack();
    GpsFix c = fixAt(-33.5, -70.25);
    c.flags |= GpsFix::GeoidHeightValid | GpsFix::VdopValid | GpsFix::SatellitesValid | GpsFix::QualityValid;
    c.geoidHeight = 21;
    c.vdop = 2.5f;
    c.satellitesUsed = 7;
    c.quality = 2;
    // The four points after the track change have the qualities 2, 0, 6 and 1. The read-back test
    // expects the 2 to return as it is and the other three to return without a valid quality.
    GpsFix d = fixAt(-33.501, -70.251);
    d.flags |= GpsFix::QualityValid | GpsFix::TimeValid;
    d.quality = 0;
    d.time = utcTime(2012, 7, 5, 8, 5, 0);
    GpsFix e = fixAt(-33.502, -70.252);
    e.flags |= GpsFix::QualityValid;
    e.quality = 6;
    GpsFix f = fixAt(-33.503, -70.253);
    f.flags |= GpsFix::QualityValid;
    f.quality = 1;
    // The order fixes the indexes used later: c to f are points 2 to 5 of the file.
    for (const GpsFix* fix : {&c, &d, &e, &f})
        writer.addPoint(*fix);
    // Closing completes the file, which the callers read or validate as soon as the writer is
    // gone.
    writer.close();
}

// The name is stored with each fix because itemName belongs to the reader's current position and
// changes when the reader enters the next track.
struct TrackPoint {
    GpsFix fix;
    std::string track;
};

// Every point of every track with the name of its track.
std::vector<TrackPoint> readTracks(exchange::TrackReader& reader)
{
    std::vector<TrackPoint> points;
    // itemNames may have run the same reader to its end before, so the pass has to start over
    // here.
    reader.rewind();
    // The guard ends the loop after 100,000 reads. A reader that stops advancing then shows up as
    // a wrong count instead of a test that hangs.
    for (int guard = 0; guard < 100000 && !reader.isExhausted(); ++guard) {
        GpsFix fix;
        if (!reader.readPoint(fix))
            break;
        // A successful read is not taken as a point by itself: fixes without a position are
        // dropped, so the sizes the tests compare are numbers of positions.
        if (fix.has(GpsFix::PositionValid))
            points.push_back({fix, utf8(reader.itemName())});
    }
    return points;
}

std::vector<std::string> itemNames(exchange::TrackReader& reader)
{
    std::vector<std::string> names;
    reader.rewind();
    os::String name;
    // The limit of 100 names plays the part of the guard above: a reader that hands out the same
    // name without end yields a list that fails the comparison.
    while (names.size() < 100 && reader.takeItemName(name))
        names.push_back(utf8(name));
    return names;
}

TEST(GpxFilesTest, ARecordedTrackIsTheHandCheckedFile)
{
    FolderHost host;
    {
        // The inner block destroys the writer before the file is read, so nothing can still be
        // waiting in it.
        GpxTrackWriter writer(host);
        recordFixtureTrack(writer);
    }
    // The comparison is byte for byte. Indentation, number formatting and line ends count as much
    // as the values, so any change to the writer's text needs a new fixture.
    EXPECT_EQ(readAll(host.onlyFile()), fixture("recorded_track.gpx"));
}

TEST(GpxFilesTest, ReadsBackWhatTheRecorderWrote)
{
    // Reading the fixture instead of a fresh recording keeps the reader's result independent of
    // the writer. The string is a local that outlives the reader, so the stream stays usable even
    // if it refers to these bytes.
    const std::string bytes = fixture("recorded_track.gpx");
    exchange::GpxTrackReader reader(memoryStream(bytes));
    EXPECT_EQ(itemNames(reader), (std::vector<std::string>{"Track 000", "Track 001"}));
    const std::vector<TrackPoint> points = readTracks(reader);
    ASSERT_EQ(points.size(), 6u);
    const GpsFix& a = points[0].fix;
    EXPECT_EQ(points[0].track, "Track 000");
    // Positions are held in single precision. Near 55 degrees neighbouring values lie about 3.8e-6
    // degrees apart, so 1e-5 allows for the rounding and little more.
    EXPECT_NEAR(a.latitude, 55.75, 1e-5);
    EXPECT_NEAR(a.longitude, 37.62, 1e-5);
    EXPECT_TRUE(a.has(GpsFix::AltitudeValid | GpsFix::TimeValid | GpsFix::HdopValid | GpsFix::QualityValid));
    EXPECT_FLOAT_EQ(a.altitude, 150.5f);
    EXPECT_EQ(a.time.second, 9);
    EXPECT_FLOAT_EQ(a.hdop, 1.2f);
    EXPECT_EQ(a.quality, 3u);
    EXPECT_FALSE(a.has(GpsFix::SpeedValid)) << "the first point has nothing to derive from";
    const GpsFix& b = points[1].fix;
    // 0.001 deg north and east in one second.
    const double east = 0.001 / 360 * 40000000 * std::cos(55.751 * M_PI / 180);
    const double north = 0.001 / 360 * 40000000;
    EXPECT_TRUE(b.has(GpsFix::SpeedValid | GpsFix::VerticalSpeedValid | GpsFix::CourseValid));
    // With 40,000,000 m to the full circle, 0.001 degree is 111.1 m to the north and, after the
    // cosine of the latitude, about 62.5 m to the east. Together that is 127.5 m in one second,
    // and the factor 3.6 makes it about 459 km/h.
    EXPECT_NEAR(b.speed, std::hypot(east, north) * 3.6, 0.5);
    // The altitude rises from 150.5 to 151.0 in one second, which gives 0.5 m/s.
    EXPECT_NEAR(b.verticalSpeed, 0.5, 1e-3);
    // atan2 measures the angle from east counterclockwise, while a course runs clockwise from
    // north. Subtracting from 90 converts it: 90 - 60.6 gives a course of about 29.4 degrees.
    EXPECT_NEAR(b.course, 90 - std::atan2(north, east) * 180 / M_PI, 0.1);
    const GpsFix& c = points[2].fix;
    EXPECT_EQ(points[2].track, "Track 001");
    EXPECT_TRUE(c.has(GpsFix::GeoidHeightValid | GpsFix::VdopValid | GpsFix::SatellitesValid));
    EXPECT_FLOAT_EQ(c.geoidHeight, 21);
    EXPECT_FLOAT_EQ(c.vdop, 2.5f);
    EXPECT_EQ(c.satellitesUsed, 7u);
    EXPECT_EQ(c.quality, 2u);
    EXPECT_FALSE(c.has(GpsFix::SpeedValid)) << "a new track derives nothing from the last";
    EXPECT_FALSE(points[3].fix.has(GpsFix::QualityValid)) << "none gives no quality";
    EXPECT_FALSE(points[4].fix.has(GpsFix::QualityValid)) << "dgps gives no quality";
    // This point was recorded with quality 1, which also comes back without the flag. A round trip
    // through GPX therefore does not keep every quality.
    EXPECT_FALSE(points[5].fix.has(GpsFix::QualityValid));
}

// gpsbabel reads our recorded file into the same points and tracks, and our speed and
// course agree with the ones it computes.
TEST(GpxFilesTest, GpsbabelReadsTheRecordedTrack)
{
    if (!onPath("gpsbabel"))
        GTEST_SKIP() << "gpsbabel is not installed";
    FolderHost host;
    std::string csv = "lat,lon,ele,utc_d,utc_t\n";
    {
        GpxTrackWriter writer(host);
        // A minute apart, so that the positions' single precision (0.4 m) moves the speed
        // by less than 0.05 km/h.
        for (int i = 0; i < 20; ++i) {
            // Latitude grows evenly, 0.001 degree or about 111 m a minute, while longitude grows
            // with the square of i. Speed and course thus change from point to point, and a value
            // taken from the wrong neighbour would not match.
            GpsFix fix = fixAt(48.1 + 0.001 * i, 11.5 + 0.0007 * i * i / 10);
            fix.flags |= GpsFix::TimeValid | GpsFix::AltitudeValid;
            // The minute equals the index, so the check of fix.time.minute further down also
            // proves the order of the points.
            fix.time = utcTime(2020, 3, 1, 10, i, 0);
            fix.altitude = float(500 + i);
            // The new track begins before point 10 is added, so points 0 to 9 fall into the first
            // track and 10 to 19 into the second.
            if (i == 10)
                writer.startNewTrack();
            writer.addPoint(fix);
        }
        writer.close();
    }
    const std::string ours = host.onlyFile();
    const std::string again = host.native("again.gpx");
    // gpsbabel is used twice on our file. Here it rewrites the file as GPX, which shows the
    // points, names and tracks it understood; the call below makes it compute course and speed
    // itself.
    run("gpsbabel -i gpx -f " + quote(ours) + " -o gpx -F " + quote(again));
    // The option -t selects tracks, the track filter adds course and speed, and utc=0 keeps the
    // times in UTC. The table arrives on standard output, so error output is discarded to keep
    // messages out of the rows.
    const std::string table = commandOutput("gpsbabel -t -i gpx -f " + quote(ours) +
        " -x track,course,speed -o unicsv,utc=0 -F - 2>/dev/null");
    CsvTable rows(table);
    // This must be an ASSERT, because the loop below indexes the rows up to 19.
    ASSERT_EQ(rows.rows.size(), 20u) << table;

    const std::string againBytes = readAll(again);
    GpxTrackReader mine(memoryStream(againBytes));
    EXPECT_EQ(itemNames(mine), (std::vector<std::string>{"Track 000", "Track 001"}));
    const std::vector<TrackPoint> points = readTracks(mine);
    ASSERT_EQ(points.size(), 20u);
    for (size_t i = 0; i < points.size(); ++i) {
        const GpsFix& fix = points[i].fix;
        EXPECT_EQ(points[i].track, i < 10 ? "Track 000" : "Track 001");
        EXPECT_NEAR(fix.latitude, std::stod(rows.at(i, "Latitude")), 2e-5) << i;
        EXPECT_NEAR(fix.longitude, std::stod(rows.at(i, "Longitude")), 2e-5) << i;
        EXPECT_NEAR(fix.altitude, std::stod(rows.at(i, "Altitude")), 1e-3) << i;
        EXPECT_EQ(fix.time.minute, int(i)) << i;
        // The first point of each track has no predecessor in it, so there is no derived speed or
        // course to compare.
        if (i == 0 || i == 10)
            continue;
        // gpsbabel gives m/s in unicsv, and its course and speed start again per track.
        ASSERT_TRUE(fix.has(GpsFix::SpeedValid | GpsFix::CourseValid)) << i;
        EXPECT_NEAR(fix.speed, std::stod(rows.at(i, "Speed")) * 3.6, 0.1) << i;
        EXPECT_NEAR(fix.course, std::stod(rows.at(i, "Course")), 1.0) << i;
    }
}

// Files that gpsbabel writes, as GPX 1.0 and as GPX 1.1 with Garmin's extensions, with
// fractional seconds: the same points, names, whole-second times and elevations.
TEST(GpxFilesTest, ReadsTheTracksGpsbabelWrites)
{
    if (!onPath("gpsbabel"))
        GTEST_SKIP() << "gpsbabel is not installed";
    FolderHost host;
    const std::string input = host.native("in.csv");
    std::string csv = "name,lat,lon,ele,utc_d,utc_t\n";
    for (int i = 0; i < 12; ++i) {
        char line[160];
        // Odd points get half a second, even ones a whole second. Point 3 is written as 12:30:13.5
        // and must read back as second 13, so the fraction is cut off and not rounded up.
        std::snprintf(line, sizeof line, "P%02d,%.6f,%.6f,%d,2021/06/0%d,12:30:%02d.%d\n", i, -12.5 + 0.00013 * i,
            130.25 - 0.0002 * i, 20 + 3 * i, 1, 10 + i, i % 2 ? 5 : 0);
        csv += line;
    }
    writeAll(input, csv);
    // Both formats are written to the same out.gpx. That works because each round reads the file
    // completely before the next one overwrites it.
    for (const char* format : {"gpx,gpxver=1.0", "gpx,garminextensions"}) {
        const std::string out = host.native("out.gpx");
        // The CSV rows arrive as waypoints. The transform filter makes a track of them, and del
        // removes the waypoints, so the file holds the twelve positions as track points.
        ASSERT_EQ(run("gpsbabel -i unicsv,utc=0 -f " + quote(input) + " -x transform,trk=wpt,del -o " + format +
                      " -F " + quote(out)),
            0);
        const std::string bytes = readAll(out);
        GpxTrackReader reader(memoryStream(bytes));
        const std::vector<TrackPoint> points = readTracks(reader);
        ASSERT_EQ(points.size(), 12u) << format;
        for (int i = 0; i < 12; ++i) {
            const GpsFix& fix = points[size_t(i)].fix;
            EXPECT_NEAR(fix.latitude, -12.5 + 0.00013 * i, 2e-5) << format << i;
            EXPECT_NEAR(fix.longitude, 130.25 - 0.0002 * i, 2e-5) << format << i;
            EXPECT_FLOAT_EQ(fix.altitude, float(20 + 3 * i)) << format << i;
            ASSERT_TRUE(fix.has(GpsFix::TimeValid)) << format << i;
            EXPECT_EQ(fix.time.hour, 12);
            EXPECT_EQ(fix.time.minute, 30);
            EXPECT_EQ(fix.time.second, 10 + i) << format;
        }
    }
}

// Each waypoint stands for one case: markup characters and quotes that need escaping, a name
// outside ASCII with depth and temperature but no altitude, one with hardly anything set, and a
// hidden one. The tests expect three waypoints in the output, so the hidden one must not be
// written.
void fillWaypoints(WaypointList& list)
{
    Waypoint& home = list.add(u"Home & <garden>", 55.75, 37.62);
    home.altitude = 150;
    // This flag says that the altitude is missing, so storing a value is not enough and the bit
    // must be cleared as well.
    home.flags &= ~uint32_t(Waypoint::NoAltitude);
    home.description = os::String(u"\"quoted\" 'text'");
    home.proximity = 50;
    home.setType(7);
    home.time = utcTime(2019, 1, 2, 3, 4, 5);
    Waypoint& lake = list.add(u"\u041e\u0437\u0435\u0440\u043e", -33.5, -70.25);
    lake.depth = 12.5f;
    lake.temperature = 4.25f;
    // Depth and temperature work the other way round from the altitude: their flags say that the
    // value is present and have to be set.
    lake.flags |= Waypoint::DepthValid | Waypoint::TemperatureValid;
    lake.setType(150);
    Waypoint& plain = list.add(u"Plain", 10, 20);
    // The type is set here so that its loss can be seen: the round-trip test expects this waypoint
    // to come back with the default type.
    plain.setType(33);
    Waypoint& hidden = list.add(u"Hidden", 1, 2);
    hidden.hide();
}

TEST(GpxFilesTest, WaypointFileIsTheHandCheckedText)
{
    WaypointList list;
    fillWaypoints(list);
    os::ByteBufferOutputStream out(256);
    // The file's time is passed in as an argument. With a fixed value the text is the same on each
    // run and can be compared with the fixture.
    GpxWaypointWriter::writeWaypoints(out, list.first(), utcTime(2020, 5, 6, 7, 8, 9));
    const std::string text = taken(out);
    EXPECT_EQ(text, fixture("waypoints.gpx"));
}

// The track and waypoint files hold to the GPX 1.1 schema they declare (xmllint with the
// schema of the standard); the old header, version 1.0 around 1.1 elements, did not.
TEST(GpxFilesTest, TheWrittenFilesHoldToTheGpx11Schema)
{
    if (!onPath("xmllint"))
        GTEST_SKIP() << "xmllint is not installed";
    const std::string schema = std::string(KESTRUN_SOURCE_DIR) + "/tests/fixtures/exchange/gpx11.xsd";
    FolderHost host;
    {
        GpxTrackWriter writer(host);
        recordFixtureTrack(writer);
    }
    const std::string track = host.onlyFile();
    WaypointList list;
    fillWaypoints(list);
    os::ByteBufferOutputStream out(256);
    GpxWaypointWriter::writeWaypoints(out, list.first(), utcTime(2020, 5, 6, 7, 8, 9));
    const std::string waypoints = host.native("waypoints.gpx");
    writeAll(waypoints, taken(out));
    // This copy is the counter-check: the same track labelled 1.0 has to be refused. Without it, a
    // validation that accepts everything would pass the two checks of the good files.
    std::string old = readAll(track);
    const std::string declared = "version=\"1.1\"";
    // replace would throw std::out_of_range if the text were not found, so the test stops here
    // first. The XML declaration says 1.0, so the search passes over it.
    ASSERT_NE(old.find(declared), std::string::npos);
    old.replace(old.find(declared), declared.size(), "version=\"1.0\"");
    const std::string mislabelled = host.native("mislabelled.gpx");
    writeAll(mislabelled, old);

    // An exit code of 0 means the file is valid. The messages of xmllint are discarded, and the
    // checks below print the file itself when they fail.
    auto valid = [&](const std::string& path) {
        return run("xmllint --noout --schema " + quote(schema) + " " + quote(path) + " 2>/dev/null") == 0;
    };
    EXPECT_TRUE(valid(track)) << readAll(track);
    EXPECT_TRUE(valid(waypoints)) << readAll(waypoints);
    EXPECT_FALSE(valid(mislabelled));
}

// gpsbabel reads our waypoint file into the same names, positions, descriptions,
// proximity, depth and temperature; our reader reads it back whole.
TEST(GpxFilesTest, WaypointsGoToGpsbabelAndBack)
{
    WaypointList list;
    fillWaypoints(list);
    os::ByteBufferOutputStream out(256);
    GpxWaypointWriter::writeWaypoints(out, list.first(), utcTime(2020, 5, 6, 7, 8, 9));
    const std::string bytes = taken(out);

    ReadWaypoints read;
    GpxWaypointReader reader(memoryStream(bytes));
    EXPECT_TRUE(reader.readAll(read.list));
    ASSERT_EQ(read.list.size(), 3u);
    // The hidden waypoint is the last in the source list, so the first three indexes mean the same
    // waypoint on both sides. A hidden one placed earlier would shift them.
    for (uint32_t i = 0; i < 3; ++i) {
        const Waypoint& a = *list.items[i];
        const Waypoint& b = *read.list[i];
        EXPECT_EQ(utf8(b.name), utf8(a.name));
        EXPECT_EQ(utf8(b.description), utf8(a.description));
        // The position passes through decimal text on its way, so it is allowed to differ by up to
        // 12 map units.
        EXPECT_NEAR(b.position.x, a.position.x, 12) << i;
        EXPECT_NEAR(b.position.y, a.position.y, 12) << i;
        // The mask restricts the comparison to the three flags that tell which values are present;
        // other bits may differ.
        EXPECT_EQ(b.flags & (Waypoint::NoAltitude | Waypoint::DepthValid | Waypoint::TemperatureValid),
            a.flags & (Waypoint::NoAltitude | Waypoint::DepthValid | Waypoint::TemperatureValid))
            << i;
        EXPECT_FLOAT_EQ(b.proximity, a.proximity);
        // Only the extension block carries the type: without it the default stays.
        EXPECT_EQ(b.type(), i == 2 ? Waypoint::defaultType : a.type()) << i;
        EXPECT_EQ(b.time.isValid(), a.time.isValid());
    }
    EXPECT_FLOAT_EQ(read.list[0]->altitude, 150);
    EXPECT_EQ(read.list[0]->time.second, 5);
    EXPECT_FLOAT_EQ(read.list[1]->depth, 12.5f);
    EXPECT_FLOAT_EQ(read.list[1]->temperature, 4.25f);

    // The skip comes this late so that the checks of our own reader run on machines without
    // gpsbabel too. The test is then still reported as skipped.
    if (!onPath("gpsbabel"))
        GTEST_SKIP() << "gpsbabel is not installed";
    FolderHost host;
    const std::string path = host.native("ours.gpx");
    writeAll(path, bytes);
    const std::string table = commandOutput("gpsbabel -i gpx -f " + quote(path) + " -o unicsv,utc=0 -F - 2>/dev/null");
    CsvTable rows(table);
    ASSERT_EQ(rows.rows.size(), 3u) << table;
    EXPECT_EQ(rows.at(0, "Name"), "Home & <garden>");
    EXPECT_EQ(rows.at(0, "Description"), "\"quoted\" 'text'");
    EXPECT_NEAR(std::stod(rows.at(0, "Latitude")), 55.75, 2e-5);
    EXPECT_NEAR(std::stod(rows.at(0, "Altitude")), 150, 1e-3);
    EXPECT_NEAR(std::stod(rows.at(0, "Proximity")), 50, 1e-3);
    // These are the UTF-8 bytes of the name that fillWaypoints gives in UTF-16.
    EXPECT_EQ(rows.at(1, "Name"), "\xd0\x9e\xd0\xb7\xd0\xb5\xd1\x80\xd0\xbe");
    EXPECT_NEAR(std::stod(rows.at(1, "Depth")), 12.5, 1e-3);
    EXPECT_NEAR(std::stod(rows.at(1, "Temperature")), 4.25, 1e-3);
    EXPECT_NEAR(std::stod(rows.at(1, "Longitude")), -70.25, 2e-5);
    EXPECT_EQ(rows.at(2, "Name"), "Plain");
    // Known difference: gpsbabel copies the name into an empty description.
    EXPECT_TRUE(rows.at(2, "Description").empty() || rows.at(2, "Description") == "Plain");
}

// Other programs write texts as CDATA sections: they read as the text they hold.
TEST(GpxFilesTest, CDataSectionsAreText)
{
    // Inside CDATA the characters & and < stand for themselves, while the entity outside it still
    // has to be decoded. The description joins three pieces, "a ", "b" and " c & d", and must keep
    // the blanks at the seams.
    const std::string bytes = "<?xml version=\"1.0\"?>\n<gpx><wpt lat=\"1\" lon=\"2\"><name><![CDATA[Fish & <Chips>]]></name>"
                              "<desc>a <![CDATA[b]]> c &amp; d</desc></wpt>"
                              "<trk><name><![CDATA[Road]]></name><trkseg><trkpt lat=\"1\" lon=\"2\"></trkpt></trkseg></trk>"
                              "</gpx>";
    ReadWaypoints read;
    GpxWaypointReader reader(memoryStream(bytes));
    EXPECT_TRUE(reader.readAll(read.list));
    ASSERT_EQ(read.list.size(), 1u);
    EXPECT_EQ(utf8(read.list[0]->name), "Fish & <Chips>");
    EXPECT_EQ(utf8(read.list[0]->description), "a b c & d");
    // The same document goes to the track reader, which has to pass over the waypoint to reach the
    // track. The name is asked for before any point has been read.
    GpxTrackReader tracks(memoryStream(bytes));
    os::String name;
    ASSERT_TRUE(tracks.takeItemName(name));
    EXPECT_EQ(utf8(name), "Road");
    // Other markup in a text is still an error.
    const std::string child = "<?xml version=\"1.0\"?>\n<gpx><wpt lat=\"1\" lon=\"2\"><name>a<b/></name></wpt></gpx>";
    ReadWaypoints none;
    GpxWaypointReader bad(memoryStream(child));
    EXPECT_THROW(bad.readAll(none.list), os::XMLFormatException);
}

// Files laid out by hand or by other programs set values on lines of their own, indented
// with tabs: the numbers and times read as they stand between the blanks.
TEST(GpxFilesTest, ValuesIndentedWithTabsAndLineBreaksRead)
{
    // The blanks are placed where a parser can trip over them: a tab between two attributes, line
    // breaks around the elevation and the time, and a carriage return after the type number.
    const std::string bytes = "<?xml version=\"1.0\"?>\n<gpx>\n\t<wpt lat=\"1.5\"\tlon=\"2.5\">\n"
                              "\t\t<ele>\n\t\t\t12.5\n\t\t</ele>\n"
                              "\t\t<time>\t2019-01-02T03:04:05Z\t</time>\n"
                              "\t\t<name>Tab\there</name>\n"
                              "\t\t<extensions><KestrunWaypointType>\t7\r\n</KestrunWaypointType></extensions>\n"
                              "\t</wpt>\n"
                              "\t<trk><trkseg><trkpt lat=\"-3.25\" lon=\"4.75\">\n"
                              "\t\t<ele>\t100</ele><sat>\t6\t</sat><time>\n\t2019-01-02T03:04:06Z\n\t</time>\n"
                              "\t</trkpt></trkseg></trk>\n</gpx>\n";
    ReadWaypoints read;
    GpxWaypointReader reader(memoryStream(bytes));
    EXPECT_TRUE(reader.readAll(read.list));
    ASSERT_EQ(read.list.size(), 1u);
    const Waypoint& w = *read.list[0];
    EXPECT_FALSE(w.flags & Waypoint::NoAltitude);
    EXPECT_FLOAT_EQ(w.altitude, 12.5f);
    ASSERT_TRUE(w.time.isValid());
    EXPECT_EQ(w.time.second, 5);
    // Names are text, not numbers, so the tab inside this one is kept.
    EXPECT_EQ(utf8(w.name), "Tab\there");
    EXPECT_EQ(w.type(), 7u);

    GpxTrackReader tracks(memoryStream(bytes));
    const std::vector<TrackPoint> points = readTracks(tracks);
    ASSERT_EQ(points.size(), 1u);
    const GpsFix& fix = points[0].fix;
    EXPECT_TRUE(fix.has(GpsFix::AltitudeValid));
    EXPECT_FLOAT_EQ(fix.altitude, 100);
    EXPECT_TRUE(fix.has(GpsFix::SatellitesValid));
    EXPECT_EQ(fix.satellitesUsed, 6u);
    ASSERT_TRUE(fix.has(GpsFix::TimeValid));
    EXPECT_EQ(fix.time.second, 6);
}

TEST(GpxFilesTest, DamagedWaypointsAreSkippedAndOutOfRangeTypesBecomeTheDefault)
{
    // Of the five waypoints three are dropped: one has a latitude that is no number, one has no
    // latitude, and one is a self-closing element. The other two show that a waypoint is found
    // inside a folder element and that the type is read with or without the extensions element
    // around it.
    const std::string bytes = "<?xml version=\"1.0\"?>\n<gpx>"
                              "<wpt lat=\"north\" lon=\"1\"><name>bad</name></wpt>"
                              "<wpt lon=\"1\"><name>no lat</name></wpt>"
                              "<wpt lat=\"1\" lon=\"2\"/>"
                              "<folder><wpt lat=\"1.5\" lon=\"2.5\"><name>deep</name>"
                              "<extensions><KestrunWaypointType>230</KestrunWaypointType></extensions></wpt></folder>"
                              "<wpt lat=\"3\" lon=\"4\"><KestrunWaypointType>16600</KestrunWaypointType></wpt>"
                              "</gpx>";
    ReadWaypoints read;
    GpxWaypointReader reader(memoryStream(bytes));
    // Skipped waypoints do not make the import fail: the answer is still true.
    EXPECT_TRUE(reader.readAll(read.list));
    ASSERT_EQ(read.list.size(), 2u);
    EXPECT_EQ(utf8(read.list[0]->name), "deep");
    // The type 230 is refused while 216 is accepted further down, so the limit of the usable
    // symbols lies between the two.
    EXPECT_EQ(read.list[0]->type(), Waypoint::defaultType);
    EXPECT_TRUE(read.list[0]->flags & Waypoint::NoAltitude);
    EXPECT_FALSE(read.list[0]->time.isValid());
    // 16600 & 0x3FFF = 216, a real symbol.
    EXPECT_EQ(read.list[1]->type(), 216u);
}

// A file cut anywhere keeps the points read before the cut; the error of the cut (if the
// reader sees one) still reaches the caller.
TEST(GpxFilesTest, AFileCutAnywhereKeepsThePointsBeforeTheCut)
{
    const std::string whole = fixture("recorded_track.gpx");
    size_t lastCount = 0;
    // The loop runs from the empty file to the whole one, hence <= and not <. Each cut gets a
    // reader of its own, so nothing carries over from a shorter prefix.
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        const std::string bytes = whole.substr(0, cut);
        // The counter lives outside the try block, so the points read before an exception still
        // count.
        size_t count = 0;
        try {
            GpxTrackReader reader(memoryStream(bytes));
            for (int guard = 0; guard < 1000 && !reader.isExhausted(); ++guard) {
                GpsFix fix;
                if (!reader.readPoint(fix))
                    break;
                if (fix.has(GpsFix::PositionValid))
                    ++count;
            }
        } catch (const os::FormatException&) {
        }
        // One more byte of input must not cost a point that a shorter file already gave. The check
        // for 6 after the loop is needed too, because a reader that finds nothing would pass this
        // one.
        EXPECT_GE(count, lastCount) << "cut at " << cut;
        lastCount = count;
    }
    EXPECT_EQ(lastCount, 6u);

    // The waypoints before a cut stay in the vector when the error passes out.
    const std::string cutWaypoints = "<?xml version=\"1.0\"?>\n<gpx><wpt lat=\"1\" lon=\"2\"><name>a</name></wpt>"
                                     "<wpt lat=\"3\" lon=\"4\"><name>b</na";
    ReadWaypoints read;
    GpxWaypointReader reader(memoryStream(cutWaypoints));
    EXPECT_THROW(reader.readAll(read.list), os::XMLFormatException);
    // The second waypoint is cut inside its name, and the test leaves open whether it is in the
    // list. The first one has to be there.
    ASSERT_GE(read.list.size(), 1u);
    EXPECT_EQ(utf8(read.list[0]->name), "a");
}

TEST(GpxFilesTest, BadInputIsReportedWithoutCrashOrLoop)
{
    struct Case {
        const char* what;
        std::string bytes;
        size_t points;
        bool throws;
    };
    // The one point lies below 10,000 open elements. A reader that called itself once for each
    // level could exhaust the stack here.
    std::string deep = "<?xml version=\"1.0\"?>\n<gpx><trk>";
    for (int i = 0; i < 10000; ++i)
        deep += "<x>";
    deep += "<trkpt lat=\"1\" lon=\"2\"></trkpt>";
    for (int i = 0; i < 10000; ++i)
        deep += "</x>";
    deep += "</trk></gpx>";
    // Each case gives the number of points that must arrive and whether an exception must follow.
    // The entity is not expanded, so the latitude stays unreadable and the point is lost without
    // an error. A bad latitude in a track costs the points after it as well, unlike a bad
    // waypoint, which is skipped alone. In the first case, C3 announces a two-byte character and
    // 28 cannot continue it.
    const std::vector<Case> cases = {
        {"invalid UTF-8 in a name", "<?xml version=\"1.0\"?>\n<gpx><trk><name>\xC3\x28</name></trk></gpx>", 0, true},
        {"a DOCTYPE with an entity is not expanded",
            "<?xml version=\"1.0\"?>\n<!DOCTYPE gpx [<!ENTITY e \"12\">]>\n<gpx><trk><trkpt lat=\"&e;\" lon=\"2\">"
            "</trkpt></trk></gpx>",
            0, false},
        {"bad lat ends the track", "<?xml version=\"1.0\"?><gpx><trk><trkpt lat=\"x\" lon=\"2\"></trkpt>"
                                   "<trkpt lat=\"1\" lon=\"2\"></trkpt></trk></gpx>",
            0, false},
        {"no declaration", "<gpx><trk><trkpt lat=\"1\" lon=\"2\"></trkpt></trk></gpx>", 1, false},
        {"nesting 10,000 deep", deep, 1, false},
        {"self-closing points are passed over",
            "<?xml version=\"1.0\"?><gpx><trk><trkpt lat=\"1\" lon=\"2\"/><trkpt lat=\"3\" lon=\"4\"></trkpt>"
            "</trk></gpx>",
            1, false},
    };
    for (const Case& c : cases) {
        size_t count = 0;
        bool threw = false;
        try {
            GpxTrackReader reader(memoryStream(c.bytes));
            for (int guard = 0; guard < 1000 && !reader.isExhausted(); ++guard) {
                GpsFix fix;
                if (!reader.readPoint(fix))
                    break;
                if (fix.has(GpsFix::PositionValid))
                    ++count;
            }
        } catch (const os::FormatException&) {
            threw = true;
        }
        EXPECT_EQ(count, c.points) << c.what;
        EXPECT_EQ(threw, c.throws) << c.what;
    }
    // UTF-16 files are not recognised.
    static const char utf16Bytes[] =
        "\xFF\xFE<\0?\0x\0m\0l\0 \0v\0e\0r\0s\0i\0o\0n\0=\0\"\0001\0.\0000\0\"\0?\0>\0<\0g\0p\0x\0>\0";
    // The length is given explicitly because the data is full of zero bytes and a plain C string
    // would end at the first. The 1 leaves out the terminator of the literal. In the literal,
    // \0001 is a zero byte followed by the digit 1, since an octal escape takes at most three
    // digits.
    const std::string utf16(utf16Bytes, sizeof utf16Bytes - 1);
    os::OwnedPtr<os::InputStream> stream = memoryStream(utf16);
    exchange::GpxDetector detector;
    EXPECT_FALSE(detector.probe(stream.get()));
}

}  // namespace gpxfilestest

namespace gpxfilestest {

// A recording the program was killed in: what reached the file ends after the last flushed
// point, or inside a line when the kill came during a write. The next start closes it after
// its last whole point; gpsbabel reads the repaired file as well as our reader.
TEST(GpxFilesTest, AnUnfinishedRecordingIsClosedAfterItsLastWholePoint)
{
    FolderHost host;
    // The writer stays open until the end of the test, so the file on disk lacks its closing tags,
    // as after a kill.
    GpxTrackWriter writer(host);
    for (int i = 0; i < 5; ++i) {
        GpsFix fix = fixAt(55.75 + 0.001 * i, 37.62);
        fix.flags |= GpsFix::TimeValid;
        fix.time = utcTime(2012, 7, 5, 8, 3, 9 + i);
        writer.addPoint(fix);
        // Moving the clock by a full interval after each point makes a flush due at the next one.
        // After the loop the file holds all five points although nothing closed it.
        host.tick += TrackWriter::flushInterval;
    }
    // onlyFile has to be asked now, before the test puts files of its own into the folder.
    const std::string flushed = readAll(host.onlyFile());
    struct Cut {
        const char* what;
        std::string bytes;
        size_t points;
    };
    // Cutting 20 bytes off the end lands inside the fifth point and leaves four. The last cut
    // keeps three characters of the first <trkseg>, so the file ends inside a tag and holds no
    // point.
    const std::vector<Cut> cuts = {
        {"after a point", flushed, 5},
        {"inside the last point", flushed.substr(0, flushed.size() - 20), 4},
        {"inside the header of a track", flushed.substr(0, flushed.find("<trkseg>") + 3), 0},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.what);
        writeAll(host.native("Tracks/killed.gpx"), cut.bytes);
        EXPECT_TRUE(exchange::repairUnfinishedTrack(os::Path(host.devicePath("Tracks\\killed.gpx"))));
        const std::string repaired = readAll(host.native("Tracks/killed.gpx"));
        EXPECT_EQ(repaired.compare(repaired.size() - 7, 7, "</gpx>\n"), 0) << repaired;
        exchange::GpxTrackReader reader(memoryStream(repaired));
        EXPECT_EQ(readTracks(reader).size(), cut.points);
        if (onPath("gpsbabel")) {
            // A heading line, then one line per point.
            const std::string csv = commandOutput("gpsbabel -t -i gpx -f " +
                                                  quote(host.native("Tracks/killed.gpx")) + " -o unicsv -F - 2>&1");
            // Error output is merged into the text for this check, so a complaint by gpsbabel adds
            // a line and makes the count wrong. Five points give six lines.
            EXPECT_EQ(size_t(std::count(csv.begin(), csv.end(), '\n')), cut.points + 1) << csv;
        }
        // A finished file, and one of another program, stay as they are.
        EXPECT_FALSE(exchange::repairUnfinishedTrack(os::Path(host.devicePath("Tracks\\killed.gpx"))));
    }
    // This file is just as unfinished, but its creator is another program. The repair must answer
    // false and leave its bytes alone.
    writeAll(host.native("Tracks/other.gpx"), "<?xml version=\"1.0\"?>\n<gpx creator=\"other\">\n  <trk>\n");
    EXPECT_FALSE(exchange::repairUnfinishedTrack(os::Path(host.devicePath("Tracks\\other.gpx"))));
    EXPECT_EQ(readAll(host.native("Tracks/other.gpx")), "<?xml version=\"1.0\"?>\n<gpx creator=\"other\">\n  <trk>\n");
    writer.close();
}

}  // namespace gpxfilestest
