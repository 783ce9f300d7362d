/*
 * Checks the OziExplorer waypoint, track, route and CE route readers, and the waypoint and route
 * writers, against text built in the tests and against files exchanged with gpsbabel. The input
 * mostly goes from a byte string through a memory stream into a reader; written output is compared
 * with a literal text, then handed to gpsbabel or to our own reader. The small helpers rewind a
 * track reader before they walk it, so one reader can be listed for names first and read for
 * points afterwards. The tests that need gpsbabel skip themselves when it is not on the path.
 * Waypoint and route positions come back in map units, with latitude in y and longitude in x,
 * while track fixes carry degrees.
 */
#include "exchange/ozi/OziFiles.h"
#include "exchange/gpx/GpxFiles.h"

#include "ExchangeTestSupport.h"
#include "nav/ActiveRouteFile.h"

#include <cmath>

namespace ozifilestest {

using namespace exchangetest;
using exchange::OziCeRouteReader;
using exchange::OziRouteReader;
using exchange::OziTrackReader;
using exchange::OziWaypointReader;

// Rewinds, then takes names until the reader has none left. The limit of 100 names turns a reader
// that never finishes into a failed comparison instead of a hang. The reader is left at the end of
// its names, so whoever uses it next has to rewind.
std::vector<std::string> trackNames(exchange::TrackReader& reader)
{
    std::vector<std::string> names;
    reader.rewind();
    os::String name;
    while (names.size() < 100 && reader.takeItemName(name))
        names.push_back(utf8(name));
    return names;
}

// Reads on across track boundaries: the points of all tracks come back in one flat list, and a
// break between two tracks does not show in it. The guard only bounds a reader that would never
// report the end.
std::vector<GpsFix> allPoints(exchange::TrackReader& reader)
{
    std::vector<GpsFix> points;
    reader.rewind();
    for (int guard = 0; guard < 100000; ++guard) {
        GpsFix fix;
        if (!reader.readPoint(fix))
            break;
        points.push_back(fix);
    }
    return points;
}

// Walks the reader one item at a time: the name is asked for first, then the route is read, then
// nextItem moves on. A reader that is exhausted right after rewind gives an empty list, which is
// how a refused file shows up here. When entries is given, it receives one entry per name in the
// same order, so names[i] belongs to entries[i].
std::vector<std::string> routeNames(exchange::TrackReader& reader, std::vector<RouteFileEntry>* entries = nullptr)
{
    std::vector<std::string> names;
    reader.rewind();
    for (int guard = 0; guard < 100 && !reader.isExhausted(); ++guard) {
        names.push_back(utf8(reader.itemName()));
        RouteFileEntry entry;
        reader.readRoute(entry, nullptr);
        if (entries)
            entries->push_back(std::move(entry));
        if (!reader.nextItem())
            break;
    }
    return names;
}

// Reduces a route to its point names in file order, so that a point left out or moved shows up in
// a single comparison.
std::vector<std::string> pointNames(const RouteFileEntry& entry)
{
    std::vector<std::string> names;
    for (const auto& p : entry.points)
        names.push_back(utf8(p.name));
    return names;
}

// The first four lines of a track file. Tests add the fifth line, which carries the track name,
// and a sixth with a number; points start at line seven. As this is a plain pointer, what is added
// to it must be a std::string for + to join the two.
const char* const pltHeader = "OziExplorer Track Point File Version 2.1\r\nWGS 84\r\nAltitude is in Feet\r\nReserved 3\r\n";

TEST(OziFilesTest, WaypointFileIsTheHandCheckedText)
{
    WaypointList list;
    Waypoint& a = list.add(u"A,B", 55.755833, 37.617778);
    a.description = os::String(u"A description that is longer than forty bytes in all");
    a.proximity = 25;
    a.altitude = 100;
    // The second waypoint keeps the flags that add gave it and is written with -777 as its
    // altitude. Clearing the bit here is what lets the 100 m reach the file.
    a.flags &= ~uint32_t(Waypoint::NoAltitude);
    a.time = utcTime(2020, 1, 2, 3, 4, 5);
    list.add(u"", -33.5, -70.25);
    Waypoint& hidden = list.add(u"Gone", 1, 1);
    // A hidden waypoint stays in the list but must leave no line in the output, so the expected
    // text ends with record 2.
    hidden.hide();
    os::ByteBufferOutputStream out(256);
    exchange::OziWaypointWriter::writeWaypoints(out, list.first());
    // The comma in the name becomes byte 0xD1, since a real one would split the field. The literal
    // is broken after \xD1 because the B that follows would be read as another hex digit. The time
    // is in days: January 2, 2020 is 43832, and 03:04:05 is 11045 / 86400 = 0.12784. The
    // description stops after 40 bytes, its last one a blank. 100 m is 328.0839895 feet, which
    // single precision holds as 328.083984, hence 328.08398. An empty name is replaced by the
    // record number, 2.
    const std::string expected = std::string("OziExplorer Waypoint File Version 1.0\r\nWGS 84\r\nReserved 2\r\nReserved 3\r\n") +
        "1,A\xD1" "B,55.75583,37.61778, 43832.12784, 0, 1, 3,         0,     65535,A description that is longer than forty "
        ", 0, 0, 25.00000, 328.08398\r\n"
        "2,2,-33.50000,-70.25000, , 0, 1, 3,         0,     65535,, 0, 0, 0.00000, -777\r\n";
    EXPECT_EQ(taken(out), expected);
}

TEST(OziFilesTest, WaypointsReadBackWithTheirCommasAndCodePage)
{
    // Four records for three waypoints: the third has a latitude that is no number and is dropped
    // without ending the read. The second ends in a lone LF, and the fourth stops after the
    // longitude, which is enough for a waypoint.
    const std::string bytes = std::string("OziExplorer Waypoint File Version 1.1\r\nWGS 84\r\nReserved 2\r\nReserved 3\r\n") +
        "1,A\xD1" "B,55.75583,37.61778, 43832.12784, 0, 1, 3,         0,     65535,Desc\xD1 more, 0, 0, 25.00000, 328.08400\r\n"
        "2,\xCC\xEE\xF1\xEA\xE2\xE0 \xD1,-33.50000,-70.25000, , 0, 1, 3,         0,     65535,, 0, 0, 0.00000, -777\n"
        "3,bad,north,20, \r\n"
        "4,short,1.5,2.5\r\n";
    ReadWaypoints read;
    OziWaypointReader reader(memoryStream(bytes));
    ASSERT_TRUE(reader.readAll(read.list));
    // Must be an ASSERT, because the checks below index the list up to 2. The dropped record
    // leaves no gap, so "short" is at index 2.
    ASSERT_EQ(read.list.size(), 3u);
    // In a text with no other high bytes, 0xD1 is read back as the comma it stands for.
    EXPECT_EQ(utf8(read.list[0]->name), "A,B");
    EXPECT_EQ(utf8(read.list[0]->description), "Desc, more");
    EXPECT_NEAR(mapUnitsToDegrees(read.list[0]->position.y), 55.75583, 1e-5);
    // The file holds feet: 328.084 * 0.3048 is 100.000003 m.
    EXPECT_NEAR(read.list[0]->altitude, 100, 1e-3);
    EXPECT_FALSE(read.list[0]->flags & Waypoint::NoAltitude);
    EXPECT_FLOAT_EQ(read.list[0]->proximity, 25);
    EXPECT_EQ(read.list[0]->time.hour, 3);
    // Five decimals of a day are steps of 0.864 s, so the time is only that exact: 0.12784 * 86400
    // = 11045.4 s, which is 03:04:05 and a fraction.
    EXPECT_EQ(read.list[0]->time.second, 5);
    // Cyrillic in the interface code page: 0xD1 among other high bytes is a letter.
    EXPECT_EQ(utf8(read.list[1]->name), "\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0 \xd0\xa1");
    // -777 marks a missing altitude and must set the flag instead of being converted to metres.
    EXPECT_TRUE(read.list[1]->flags & Waypoint::NoAltitude);
    EXPECT_EQ(utf8(read.list[2]->name), "short");
    EXPECT_TRUE(read.list[2]->description.isEmpty());
}

TEST(OziFilesTest, DatumsHeadersAndLineEnds)
{
    // One track file and the number of points that can be read from it; a refused file counts as
    // 0.
    struct Case {
        const char* what;
        std::string plt;
        size_t points;
    };
    // A complete point line: latitude, longitude, break flag, altitude in feet, time in days.
    const std::string point = "10.5,20.25,1,328.084,43832.12784,,\r\n";
    // The sixth line of the first case says 0 and the point is still read, so that number does not
    // limit the reading. With lone CRs the whole text is a single line, too few for a track. In
    // the last two cases a good point follows the bad line and must stay unread: the track ends
    // there, it does not resume.
    const std::vector<Case> cases = {
        {"WGS 84", pltHeader + std::string("0,2,255,Road,0\r\n0\r\n") + point, 1},
        {"WGS 72 fails", "OziExplorer Track Point File\r\nWGS 72\r\n3\r\n4\r\n5\r\n6\r\n" + point, 0},
        {"a beginning of WGS 84 passes", "OziExplorer Track Point File\r\nWGS\r\n3\r\n4\r\n5\r\n6\r\n" + point, 1},
        {"fewer than 7 lines", "OziExplorer Track Point File\r\nWGS 84\r\n3\r\n4\r\n5\r\n6\r\n", 0},
        {"lone LF", "OziExplorer Track Point File\nWGS 84\n3\n4\n5\n6\n10.5,20.25,0,-777,0\n", 1},
        {"lone CR is no line end", "OziExplorer Track Point File\rWGS 84\r3\r4\r5\r6\r10.5,20.25,0\r", 0},
        {"a short line ends the track", pltHeader + std::string("5\r\n6\r\n10.5,20.25\r\n") + point, 0},
        {"an empty line ends the track", pltHeader + std::string("5\r\n6\r\n") + point + "\r\n" + point, 1},
    };
    for (const Case& c : cases) {
        OziTrackReader reader(memoryStream(c.plt));
        EXPECT_EQ(allPoints(reader).size(), c.points) << c.what;
    }
    // The record itself is well formed, so only the datum line can make readAll fail. The list
    // must stay empty as well.
    const std::string wpt72 = "OziExplorer Waypoint File Version 1.1\r\nWGS 72\r\n3\r\n4\r\n1,A,1,2, \r\n";
    ReadWaypoints read;
    OziWaypointReader reader(memoryStream(wpt72));
    EXPECT_FALSE(reader.readAll(read.list));
    EXPECT_EQ(read.list.size(), 0u);
}

TEST(OziFilesTest, TrackNamesBreaksAltitudesAndDerivedValues)
{
    // The name has trailing blanks, which are trimmed. A break flag of 1 starts a track: the one
    // on the first point opens "Road" and adds no empty track before it, the one on the third
    // opens "Road (1)". The second time is later by 0.000115740741 of a day, which is 10 s. The
    // third point has 0 as its time, which means no time.
    const std::string plt = pltHeader + std::string("0,2,255,Road  ,0,0,2,8421376\r\n3\r\n") +
        "10.5,20.25,1,328.084,43832.0,,\r\n"
        "10.5009,20.25,0,-777,43832.000115740741,,\r\n"
        "10.6,20.35,1,0,0,,\r\n";
    OziTrackReader reader(memoryStream(plt));
    EXPECT_EQ(trackNames(reader), (std::vector<std::string>{"Road", "Road (1)"}));
    const std::vector<GpsFix> points = allPoints(reader);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_TRUE(points[0].has(GpsFix::AltitudeValid | GpsFix::TimeValid));
    EXPECT_NEAR(points[0].altitude, 100, 1e-3);
    EXPECT_FALSE(points[1].has(GpsFix::AltitudeValid));
    // 100 m due north in ten seconds: a speed, no course.
    EXPECT_TRUE(points[1].has(GpsFix::SpeedValid));
    // The speed is in km/h: 0.0009 degrees of latitude is about 100 m, and 100 m in 10 s is 10
    // m/s, or 36 km/h.
    EXPECT_NEAR(points[1].speed, 36, 0.5);
    EXPECT_FALSE(points[1].has(GpsFix::CourseValid));
    // Without a time there is no interval to the point before, so no speed can be derived either.
    EXPECT_FALSE(points[2].has(GpsFix::TimeValid) || points[2].has(GpsFix::SpeedValid));

    // With an empty name field the tracks are called "Track", numbered the same way as named ones.
    // These point lines have just three fields, the fewest that make a point.
    const std::string unnamed = pltHeader + std::string("0,2,255,,0\r\n2\r\n10.5,20.25,1\r\n10.6,20.35,1\r\n");
    OziTrackReader plain(memoryStream(unnamed));
    EXPECT_EQ(trackNames(plain), (std::vector<std::string>{"Track", "Track (1)"}));
}

TEST(OziFilesTest, ReadsWhatGpsbabelWrites)
{
    // The program is an outside one that a build machine may lack, so its absence skips the test
    // and does not fail it.
    if (!onPath("gpsbabel"))
        GTEST_SKIP() << "gpsbabel is not installed";
    FolderHost host;
    const std::string gpx = host.native("in.gpx");
    // One source for all three kinds: two waypoints, a route of three points and two tracks. The
    // second track is there to show what becomes of its name and its start once it is in a track
    // file.
    writeAll(gpx, "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                  "<wpt lat=\"10.5\" lon=\"20.25\"><ele>100</ele><name>\xd0\x94\xd0\xbe\xd0\xbc</name><desc>First</desc></wpt>\n"
                  "<wpt lat=\"-10.51\" lon=\"-20.26\"><name>Two</name></wpt>\n"
                  "<rte><name>Trip</name><rtept lat=\"1.5\" lon=\"2.5\"><name>A</name></rtept>"
                  "<rtept lat=\"1.6\" lon=\"2.6\"><name>B</name></rtept><rtept lat=\"1.7\" lon=\"2.7\"><name>C</name></rtept></rte>\n"
                  "<trk><name>Road</name><trkseg>\n"
                  "<trkpt lat=\"10.5\" lon=\"20.25\"><ele>100</ele><time>2020-01-02T03:04:05Z</time></trkpt>\n"
                  "<trkpt lat=\"10.5003\" lon=\"20.2504\"><ele>101.5</ele><time>2020-01-02T03:04:15Z</time></trkpt>\n"
                  "</trkseg></trk>\n<trk><name>Other</name><trkseg>\n"
                  "<trkpt lat=\"10.6\" lon=\"20.35\"><ele>90</ele><time>2020-01-02T03:05:05Z</time></trkpt>\n"
                  "</trkseg></trk>\n</gpx>\n");
    // Each file its own base name: gpsbabel's writer makes the other kinds beside it.
    const std::string plt = host.native("t.plt"), wpt = host.native("w.wpt"), rte = host.native("r.rte");
    // The pack option puts all tracks into one file. In the next command the codec makes gpsbabel
    // write the Cyrillic name in the code page the reader decodes.
    ASSERT_EQ(run("gpsbabel -t -i gpx -f " + quote(gpx) + " -o ozi,pack -F " + quote(plt)), 0);
    ASSERT_EQ(run("gpsbabel -w -i gpx -f " + quote(gpx) + " -o ozi,codec=windows-1251 -F " + quote(wpt)), 0);
    ASSERT_EQ(run("gpsbabel -r -i gpx -f " + quote(gpx) + " -o ozi -F " + quote(rte)), 0);

    const std::string pltBytes = readAll(plt);
    OziTrackReader tracks(memoryStream(pltBytes));
    // A track file has room for one name, so "Other" is lost; the second track survives only as a
    // break and comes back as "Road (1)".
    EXPECT_EQ(trackNames(tracks), (std::vector<std::string>{"Road", "Road (1)"}));
    const std::vector<GpsFix> points = allPoints(tracks);
    ASSERT_EQ(points.size(), 3u);
    // Latitude, longitude, altitude in metres and the seconds part of the time for each track
    // point.
    const double expected[3][4] = {{10.5, 20.25, 100, 5}, {10.5003, 20.2504, 101.5, 15}, {10.6, 20.35, 90, 5}};
    for (size_t i = 0; i < 3; ++i) {
        // 1.1 m, and the altitude written in feet with one decimal.
        EXPECT_NEAR(points[i].latitude, expected[i][0], 1e-5) << i;
        EXPECT_NEAR(points[i].longitude, expected[i][1], 1e-5) << i;
        EXPECT_NEAR(points[i].altitude, expected[i][2], 0.05) << i;
        ASSERT_TRUE(points[i].has(GpsFix::TimeValid)) << i;
        const double seconds = points[i].time.second + points[i].time.milliseconds / 1000.0;
        // The difference of the seconds on a 60 s circle, brought into the range from -30 to 30,
        // so that a value just across a minute does not look 59 s off. The 90 is 60 to keep the
        // argument of fmod positive plus the 30 taken off again. Reading 4.9 for 5 gives 89.9,
        // then 29.9, then -0.1. Minutes and hours are not compared.
        double off = std::fmod(seconds - expected[i][3] + 90, 60) - 30;
        EXPECT_NEAR(off, 0, 1.0) << i;
    }

    const std::string wptBytes = readAll(wpt);
    ReadWaypoints read;
    OziWaypointReader waypoints(memoryStream(wptBytes));
    ASSERT_TRUE(waypoints.readAll(read.list));
    ASSERT_EQ(read.list.size(), 2u);
    EXPECT_EQ(utf8(read.list[0]->name), "\xd0\x94\xd0\xbe\xd0\xbc");
    EXPECT_EQ(utf8(read.list[0]->description), "First");
    // Wider than for track points: it leaves room for an altitude rounded to whole feet, which can
    // be off by half a foot, 0.15 m.
    EXPECT_NEAR(read.list[0]->altitude, 100, 0.2);
    EXPECT_NEAR(mapUnitsToDegrees(read.list[1]->position.x), -20.26, 1e-5);

    const std::string rteBytes = readAll(rte);
    OziRouteReader routes(memoryStream(rteBytes));
    std::vector<RouteFileEntry> entries;
    routeNames(routes, &entries);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(pointNames(entries[0]), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_NEAR(mapUnitsToDegrees(entries[0].points[2].point.y), 1.7, 1e-5);
}

// Coordinates with all the digits the files carry, made by gpsbabel from one table: the
// waypoints and route points of GPX (nine decimals) and OziExplorer files (six decimals)
// land on the map unit of the coordinates they give, as a double read of them does.
TEST(OziFilesTest, CoordinatesOfGpsbabelsFilesReadToTheMapUnit)
{
    if (!onPath("gpsbabel"))
        GTEST_SKIP() << "gpsbabel is not installed";
    FolderHost host;
    // Both signs of latitude and longitude, and values next to the equator, the 180th meridian and
    // the south pole, where a rounding or sign mistake would show most. Six decimals is what the
    // OziExplorer files carry, so no digit is lost on the way.
    const double places[][2] = {{55.751234, 37.621234}, {-33.876543, 151.209876}, {64.123457, -21.987654},
        {0.000001, -179.999999}, {-89.999999, 0.654321}};
    std::string csv = "name,lat,lon\n";
    std::string gpxRoute = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" "
                           "xmlns=\"http://www.topografix.com/GPX/1/1\">\n<rte><name>R</name>";
    for (size_t i = 0; i < std::size(places); ++i) {
        // The longest line built here is the route point, about 64 characters, so 96 is enough. A
        // longer format would be cut by snprintf without an error, and the GPX text would be
        // broken.
        char line[96];
        std::snprintf(line, sizeof line, "P%zu,%.6f,%.6f\n", i, places[i][0], places[i][1]);
        csv += line;
        std::snprintf(line, sizeof line, "<rtept lat=\"%.6f\" lon=\"%.6f\"><name>P%zu</name></rtept>", places[i][0],
            places[i][1], i);
        gpxRoute += line;
    }
    writeAll(host.native("in.csv"), csv);
    writeAll(host.native("route.gpx"), gpxRoute + "</rte></gpx>\n");
    const std::string gpx = host.native("w.gpx"), wpt = host.native("w.wpt"), rte = host.native("r.rte");
    ASSERT_EQ(run("gpsbabel -i unicsv -f " + quote(host.native("in.csv")) + " -o gpx -F " + quote(gpx)), 0);
    ASSERT_EQ(run("gpsbabel -i unicsv -f " + quote(host.native("in.csv")) + " -o ozi -F " + quote(wpt)), 0);
    ASSERT_EQ(run("gpsbabel -r -i gpx -f " + quote(host.native("route.gpx")) + " -o ozi -F " + quote(rte)), 0);

    // Compares a position with the same table row converted from double. One unit of tolerance
    // covers rounding in the last step; a coordinate that passed through single precision would
    // miss by more.
    auto expectOnTheUnit = [&](const gfx::Point& got, size_t i, const char* what) {
        EXPECT_NEAR(got.y, degreesToMapUnits(places[i][0]), 1) << what << " " << i;
        EXPECT_NEAR(got.x, degreesToMapUnits(places[i][1]), 1) << what << " " << i;
    };
    const std::string gpxBytes = readAll(gpx), wptBytes = readAll(wpt), rteBytes = readAll(rte);
    ReadWaypoints fromGpx;
    exchange::GpxWaypointReader gpxReader(memoryStream(gpxBytes));
    ASSERT_TRUE(gpxReader.readAll(fromGpx.list));
    // The sizes are checked before the loop, which pairs item i of each result with row i of the
    // table and so relies on the files keeping the order.
    ASSERT_EQ(fromGpx.list.size(), std::size(places));
    ReadWaypoints fromOzi;
    OziWaypointReader oziReader(memoryStream(wptBytes));
    ASSERT_TRUE(oziReader.readAll(fromOzi.list));
    ASSERT_EQ(fromOzi.list.size(), std::size(places));
    OziRouteReader routes(memoryStream(rteBytes));
    std::vector<RouteFileEntry> entries;
    routeNames(routes, &entries);
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_EQ(entries[0].points.size(), std::size(places));
    for (size_t i = 0; i < std::size(places); ++i) {
        expectOnTheUnit(fromGpx.list[uint32_t(i)]->position, i, "GPX waypoint");
        expectOnTheUnit(fromOzi.list[uint32_t(i)]->position, i, "Ozi waypoint");
        expectOnTheUnit(entries[0].points[i].point.point(), i, "Ozi route point");
    }
}

// gpsbabel reads our waypoint and route files with the same names, descriptions cut at 40
// bytes and the _autoN points.
TEST(OziFilesTest, GpsbabelReadsOurFiles)
{
    if (!onPath("gpsbabel"))
        GTEST_SKIP() << "gpsbabel is not installed";
    FolderHost host;
    WaypointList list;
    // A Cyrillic name with a comma in it: the writer turns the comma into 0xD1, which is also a
    // letter in this code page. A program that does not know the convention cannot tell the two
    // apart.
    Waypoint& a = list.add(u"\u0414\u043e\u043c, \u0441\u0430\u0434", 55.755833, 37.617778);
    a.description = os::String(u"A description that is longer than forty bytes in all");
    a.proximity = 2.5f;
    list.add(u"Plain", -33.5, -70.25);
    os::ByteBufferOutputStream out(256);
    exchange::OziWaypointWriter::writeWaypoints(out, list.first());
    const std::string wpt = host.native("ours.wpt");
    writeAll(wpt, taken(out));
    // gpsbabel writes its table to standard output; its messages are discarded so that they cannot
    // mix with the rows.
    CsvTable rows(commandOutput("gpsbabel -i ozi,codec=windows-1251,proxunit=k -f " + quote(wpt) +
        " -o unicsv -F - 2>/dev/null"));
    ASSERT_EQ(rows.rows.size(), 2u);
    // gpsbabel takes the byte 0xD1 for the letter it is in the code page.
    EXPECT_EQ(rows.at(0, "Name"), "\xd0\x94\xd0\xbe\xd0\xbc\xd0\xa1 \xd1\x81\xd0\xb0\xd0\xb4");
    // Cut at 40 bytes; gpsbabel drops the trailing blank.
    EXPECT_EQ(rows.at(0, "Description"), "A description that is longer than forty");
    // Compared with 55.75583 and not the 55.755833 put in, because the writer keeps five decimals.
    EXPECT_NEAR(std::stod(rows.at(0, "Latitude")), 55.75583, 1e-6);
    EXPECT_EQ(rows.at(1, "Name"), "Plain");

    exchange::ExportedRoute route;
    // Points are longitude first, as x, then latitude, as y; the file has them the other way
    // round, so this start is written as 1.00000,2.00000.
    route.start = {gfx::Point{degreesToMapUnits(2.0), degreesToMapUnits(1.0)}, os::String(u"Start"), true};
    // The false makes this point an unnamed one for the writer: its "x" must not reach the file,
    // which has _auto1 in its place.
    route.points.push_back({gfx::Point{degreesToMapUnits(2.1), degreesToMapUnits(1.1)}, os::String(u"x"), false});
    route.points.push_back({gfx::Point{degreesToMapUnits(2.2), degreesToMapUnits(1.2)}, os::String(u"End"), true});
    route.name = os::String(u"Trip, one");
    os::ByteBufferOutputStream routeOut(256);
    exchange::OziRouteWriter::writeRoute(routeOut, &route);
    const std::string rteBytes = taken(routeOut);
    // The start is written as the first W line, ahead of the other points. Of the two counters in
    // a W line the first runs from 1 and the second from 0. The comma in the route name is
    // replaced just as in waypoint names.
    EXPECT_EQ(rteBytes, std::string("OziExplorer Route File Version 1.0\r\nWGS 84\r\nReserved 1\r\nReserved 2\r\n") +
        "R,0,Trip\xD1 one,,4294901930\r\n"
        "W,0,1,0,Start,1.00000,2.00000, ,0,1,3,0,65535,,0,0,\r\n"
        "W,0,2,1,_auto1,1.10000,2.10000, ,0,1,3,0,65535,,0,0,\r\n"
        "W,0,3,2,End,1.20000,2.20000, ,0,1,3,0,65535,,0,0,\r\n");
    const std::string rte = host.native("ours.rte");
    writeAll(rte, rteBytes);
    CsvTable points(commandOutput("gpsbabel -r -i ozi -f " + quote(rte) + " -o unicsv -F - 2>/dev/null"));
    ASSERT_EQ(points.rows.size(), 3u);
    EXPECT_EQ(points.at(1, "Name"), "_auto1");
    EXPECT_EQ(points.at(2, "Name"), "End");

    // Our reader leaves the _auto points out.
    OziRouteReader reader(memoryStream(rteBytes));
    std::vector<RouteFileEntry> entries;
    // The route name gets its comma back, so the name survives the round trip although the _auto
    // point does not.
    EXPECT_EQ(routeNames(reader, &entries), (std::vector<std::string>{"Trip, one"}));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(pointNames(entries[0]), (std::vector<std::string>{"Start", "End"}));
}

// The three point filters and the .rt2 routes.
TEST(OziFilesTest, PointFiltersAndCeRoutes)
{
    // Builds a route file after four fixed header lines. A non-empty fifth takes the place of the
    // first route's R line; otherwise the loop writes it. With numeric set the names are 100, 101
    // and so on; without it the second point is _auto7 and the others are P0, P2, P3.
    auto routeFile = [](const std::string& fifth, int routes, int points, bool numeric) {
        std::string text = "OziExplorer Route File Version 1.0\r\nWGS 84\r\nReserved 1\r\nReserved 2\r\n";
        text += fifth.empty() ? std::string() : fifth + "\r\n";
        for (int r = 0; r < routes; ++r) {
            if (r > 0 || fifth.empty())
                text += "R," + std::to_string(r) + ",Route " + std::to_string(r) + ",,255\r\n";
            for (int p = 0; p < points; ++p) {
                const std::string name = numeric ? std::to_string(100 + p) : (p == 1 ? "_auto7" : "P" + std::to_string(p));
                text += "W," + std::to_string(r) + "," + std::to_string(p + 1) + "," + std::to_string(p) + "," + name +
                    ",1." + std::to_string(p) + ",2.5, ,0,1,3,0,65535,,0,0,\r\n";
            }
        }
        return text;
    };
    struct Case {
        const char* what;
        std::string file;
        // The filter the reader is expected to choose from the file's contents and size; the test
        // does not set it.
        OziRouteReader::PointFilter filter;
        size_t firstRoutePoints;
    };
    const std::string big = routeFile("", 60, 8, true);
    // Guards the premise of the third case: 480 point lines of at least 43 bytes make over 20,000
    // bytes. If the builder were changed to write less, the case would quietly test a small file.
    ASSERT_GT(big.size(), 10000u);
    // With four points, namedPoints drops _auto7 and leaves 3. The converter's file gets allPoints
    // and still yields 3, so that filter leaves _auto names out too; what it lets in is the
    // numeric ones. In the big file just the first and last of 8 points remain.
    const std::vector<Case> cases = {
        {"named points", routeFile("", 2, 4, false), OziRouteReader::namedPoints, 3},
        {"numeric names, small file", routeFile("", 2, 4, true), OziRouteReader::allPoints, 4},
        {"numeric names over 10,000 bytes", big, OziRouteReader::endPointsOnly, 2},
        {"made by the map converter", routeFile("R,0,Generated by OziMapConverter,,255", 1, 4, false),
            OziRouteReader::allPoints, 3},
    };
    for (const Case& c : cases) {
        OziRouteReader reader(memoryStream(c.file));
        // Asked right after construction, before anything is read, so the choice has to be made
        // when the file is opened.
        EXPECT_EQ(reader.pointFilter(), c.filter) << c.what;
        std::vector<RouteFileEntry> entries;
        routeNames(reader, &entries);
        ASSERT_FALSE(entries.empty()) << c.what;
        EXPECT_EQ(entries[0].points.size(), c.firstRoutePoints) << c.what;
    }
    // A route line among the first four lines is no route; a waypoint line before any route
    // is passed over.
    const std::string early = "OziExplorer Route File\r\nWGS 84\r\nR,0,Early,,1\r\nW,0,1,0,Lost,1,2, ,\r\n"
                              "R,1,Late,,1\r\nW,1,1,0,Kept,1.5,2.5, ,\r\n";
    OziRouteReader reader(memoryStream(early));
    EXPECT_EQ(routeNames(reader), (std::vector<std::string>{"Late"}));
    const std::string wgs72 = "OziExplorer Route File\r\nWGS 72\r\n3\r\n4\r\nR,1,Late,,1\r\nW,1,1,0,Kept,1.5,2.5, ,\r\n";
    OziRouteReader refused(memoryStream(wgs72));
    EXPECT_TRUE(refused.isExhausted()) << "another datum: no routes, and listing them ends";
    os::String name;
    EXPECT_FALSE(refused.takeItemName(name));

    // In this format each H3 line starts a route and carries its name, and a W line is name,
    // latitude, longitude with no counters.
    const std::string rt2 = "H1,OziExplorer CE Route2 File\r\nH2,WGS 84\r\nH3,First,Desc,255\r\n"
                            "W,100,1.5,2.5\r\nW,_auto3,1.6,2.6\r\nW,P\xD1Q,1.7,2.7\r\nH3,Second,,255\r\nW,Z,3,4\r\n";
    OziCeRouteReader ce(memoryStream(rt2));
    std::vector<RouteFileEntry> entries;
    EXPECT_EQ(routeNames(ce, &entries), (std::vector<std::string>{"First", "Second"}));
    ASSERT_EQ(entries.size(), 2u);
    // Unlike the .rte reader this one keeps _auto points, and numeric names do not matter either.
    // 0xD1 still stands for a comma.
    EXPECT_EQ(pointNames(entries[0]), (std::vector<std::string>{"100", "_auto3", "P,Q"}));
    EXPECT_EQ(pointNames(entries[1]), (std::vector<std::string>{"Z"}));
}

// A file over 64 MiB is refused instead of loaded (a sparse file: nothing is written).
TEST(OziFilesTest, FilesOver64MiBAreRefused)
{
    FolderHost host;
    const std::string path = host.native("huge.plt");
    // A valid track with one point, so that without the size limit the reader would find
    // something; only the size can explain an empty result.
    writeAll(path, pltHeader + std::string("0,2,255,Road,0\r\n1\r\n10.5,20.25,0\r\n"));
    // One byte over the limit, 67108865. The file grows with zero bytes behind the valid text.
    std::filesystem::resize_file(path, (uint64_t(64) << 20) + 1);
    // Opened by path through the registry, since the other tests hand the reader a memory stream
    // and never meet a file of this size.
    os::OwnedPtr<exchange::TrackReader> reader =
        exchange::ExchangeFormatRegistry::openTrackFile(host.devicePath("huge.plt"), true);
    // Refusal is not a null result: the caller gets a reader that is already exhausted and gives
    // no points.
    ASSERT_NE(reader.get(), nullptr);
    EXPECT_TRUE(reader->isExhausted());
    GpsFix fix;
    EXPECT_FALSE(reader->readPoint(fix));
}

}  // namespace ozifilestest
