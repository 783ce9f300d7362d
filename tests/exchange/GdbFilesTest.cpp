/*
 * Tests the GDB writer and the waypoint and track readers against each other and against outside
 * tools. The writer fills a memory buffer whose bytes are compared with a hand-built record or fed
 * to our readers, then to gpsbabel. In the other direction, gpsbabel and a Python script write
 * files for our readers. Each reader works over a string that has to stay alive as long as it
 * does. Positions are compared exactly in map units within our own code and with a tolerance in
 * degrees where gpsbabel is involved. Changed and truncated files end the set of checks on our own
 * output.
 */
#include "exchange/gdb/GdbFiles.h"

#include "ExchangeTestSupport.h"
#include "nav/ActiveRouteFile.h"
#include "os/io/MemoryOutputStream.h"

#include <cmath>
#include <cstring>

namespace gdbfilestest {

using namespace exchangetest;
using exchange::GdbTrackReader;
using exchange::GdbWaypointReader;

// Pass a null route for a file of waypoints, or a null first waypoint for a file that holds just
// the route. The buffer of 1 << 20 = 1048576 bytes sets the limit for a test file.
std::string databaseFile(const exchange::ExportedRoute* route, const Waypoint* first)
{
    // The route record's length is patched in place, so the stream must seek and overwrite.
    std::vector<uint8_t> buffer(1 << 20);
    os::MemoryOutputStream out(buffer.data(), uint32_t(buffer.size()));
    exchange::writeGdbFile(out, route, first);
    // The position after writing marks the end of the file, so the unused zeros of the buffer are
    // left out. This needs the writer to return to the end after it patches a length.
    return std::string(reinterpret_cast<const char*>(buffer.data()), size_t(out.position()));
}

// The kind is empty for waypoints and "-r" for routes. "-F -" sends the table to standard output,
// and error messages are joined to it, so a failed run shows in the row checks. Each call
// overwrites ours.gdb.
std::string runGpsbabel(const FolderHost& host, const std::string& bytes, const std::string& kind)
{
    const std::string path = host.native("ours.gdb");
    writeAll(path, bytes);
    return commandOutput("gpsbabel " + kind + " -i gdb -f " + quote(path) + " -o unicsv,utc=0 -F - 2>&1");
}

double degreesOf(int32_t units)
{
    return mapUnitsToDegrees(units);
}

// The start is kept apart from the two points, so readers see three. The bounds are given by hand
// and enclose all of them: latitude 50.1 to 50.2, longitude 8.6 to 8.9. The Cyrillic name tests
// text outside ASCII.
exchange::ExportedRoute threePointRoute()
{
    exchange::ExportedRoute route;
    auto at = [](double lat, double lon, const char16_t* name) {
        return exchange::ExportedRoutePoint{gfx::Point{degreesToMapUnits(lon), degreesToMapUnits(lat)}, os::String(name)};
    };
    route.start = at(50.1, 8.6, u"S");
    route.points.push_back(at(50.2, 8.7, u"A"));
    route.points.push_back(at(50.15, 8.9, u"\u0411"));
    route.name = os::String(u"Trip");
    route.linkText = os::String(u"http://route.example/");
    route.hasBounds = true;
    route.bounds.minX = degreesToMapUnits(8.6);
    route.bounds.maxX = degreesToMapUnits(8.9);
    route.bounds.minY = degreesToMapUnits(50.1);
    route.bounds.maxY = degreesToMapUnits(50.2);
    return route;
}

// Four waypoints, of which the tests expect two in the file. "home" differs from "Home" only in
// case, counts as a duplicate and comes back as "home(1)". The one with an empty name and the
// hidden one are left out.
void fillWaypoints(WaypointList& list)
{
    Waypoint& a = list.add(u"Home", 55.75, 37.62);
    a.altitude = 150.5f;
    // A value counts only with its flag: altitude needs NoAltitude cleared, depth and temperature
    // need theirs set. The second waypoint is left without an altitude so that its absence is
    // tested as well.
    a.flags &= ~uint32_t(Waypoint::NoAltitude);
    a.description = os::String(u"\u041a\u043e\u043c\u043c\u0435\u043d\u0442");
    a.proximity = 120;
    a.depth = 3.5f;
    a.temperature = 12.25f;
    a.flags |= Waypoint::DepthValid | Waypoint::TemperatureValid;
    a.time = utcTime(2020, 1, 2, 3, 4, 5);
    a.link = os::String(u"http://a.example/x");
    a.setType(42);
    Waypoint& b = list.add(u"home", -33.5, -70.25);
    b.setType(7);
    list.add(u"", 1, 1);
    Waypoint& hidden = list.add(u"Gone", 2, 2);
    hidden.hide();
}

// Small round coordinates make the record checkable by hand. A record is a four-byte little-endian
// length, a type letter and the body, and the length counts the body alone: 02 00 00 00, D, then
// the two bytes m and NUL.
TEST(GdbFilesTest, TheHeaderAndARouteRecordAreTheHandCheckedBytes)
{
    exchange::ExportedRoute route;
    route.start = {gfx::Point{100, 200}, os::String(u"S")};
    route.points.push_back({gfx::Point{300, -400}, os::String(u"A")});
    route.hasBounds = true;
    route.bounds = {100, -400, 300, 200};
    const std::string bytes = databaseFile(&route, nullptr);
    // The literal is split before 22:31:05 because "\022" would be read as one octal character.
    // The A record has 0x1A = 26 bytes: 5 up to the NUL after KG, 12 for the date and 9 for the
    // time. The creator name follows outside any record, from offset 44 to 54.
    const std::string header("MsRcf\0\x02\0\0\0Dm\0\x1a\0\0\0A\x58\x02KG\0Apr 30 2013\0" "22:31:05\0MapSource\0", 54);
    ASSERT_GE(bytes.size(), 54u);
    EXPECT_EQ(bytes.substr(0, 54), header);
    // The 'R' record after the two 'W' records, then the end record.
    const size_t r = bytes.find(std::string("Trip\0", 0) + "GoTo", 54);
    ASSERT_NE(r, std::string::npos);
    // The route has no name, so GoTo opens the body. Five bytes stand before it, four for the
    // length and one for the letter R. The substring runs to the end of the file, so the
    // comparison also shows that nothing follows the end record.
    const std::string record = bytes.substr(r - 5);
    // Lowest byte first: 600 = 0x258 becomes 58 02 00 00.
    auto le = [](uint32_t v) {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i)
            s[size_t(i)] = char(v >> (8 * i));
        return s;
    };
    // Nine bytes: y, then x, each stored as twice the map units, then a zero. For y = -400 the
    // stored value is -800, that is E0 FC FF FF.
    auto corner = [&](int32_t y, int32_t x) { return le(uint32_t(y * 2)) + le(uint32_t(x * 2)) + std::string(1, '\0'); };
    // The 46 bytes that come after the name in both route entries.
    const std::string entryHead = std::string(4, '\0') + std::string(1, '\0') + std::string(4, '\0') +
        std::string(12, '\xff') + std::string(2, '\0') + std::string(4, '\xff') + std::string(1, '\0') + le(3) +
        le(0xFFFFFFFFu) + std::string(10, '\0');
    // The bounds go in as two corners, the one with the largest y and x first: 200, 300 and then
    // -400, 100. The closing 2 counts the entries S and A.
    std::string body = std::string("GoTo\0", 5) + std::string(2, '\0') + corner(200, 300) + corner(-400, 100) + le(2);
    // S carries the leg to A: a count of 2, the positions of S and A, a zero byte and the corners
    // of the bounds.
    body += std::string("S\0", 2) + entryHead + le(2) + corner(200, 100) + corner(-400, 300) + std::string(1, '\0') +
        corner(200, 300) + corner(-400, 100) + std::string(8, '\xff') + std::string(2, '\0');
    // The last entry has no leg: the count is 0, and the byte 1 stands where S has 0, with no
    // corners after it.
    body += std::string("A\0", 2) + entryHead + le(0) + std::string(1, '\x01') + std::string(8, '\xff') +
        std::string(2, '\0');
    body += le(0) + std::string(6, '\0');
    // The body is 29 bytes up to the entries, 99 for S, 63 for A and 10 at the end, 201 in all, so
    // the length field reads C9 00 00 00. A writer that patched it wrongly would fail here.
    const std::string expected = le(uint32_t(body.size())) + "R" + body + std::string("\x02\0\0\0V\0\x01", 7);
    EXPECT_EQ(record, expected);
}

// Our version 3 waypoints read back whole, and gpsbabel reads them into the same names,
// positions, altitude, comment, proximity, depth, temperature, time and link.
TEST(GdbFilesTest, WaypointsRoundTripAndGpsbabelReadsThem)
{
    WaypointList list;
    fillWaypoints(list);
    const std::string bytes = databaseFile(nullptr, list.first());
    ReadWaypoints read;
    GdbWaypointReader reader(memoryStream(bytes));
    ASSERT_TRUE(reader.readAll(read.list));
    // Two of the four waypoints are left, since the unnamed and the hidden one are not written.
    // The count is asserted because the lines below index the list.
    ASSERT_EQ(read.list.size(), 2u);
    const Waypoint& a = *read.list[0];
    EXPECT_EQ(utf8(a.name), "Home");
    EXPECT_EQ(utf8(a.description), utf8(list.items[0]->description));
    EXPECT_EQ(a.position.x, list.items[0]->position.x);
    EXPECT_EQ(a.position.y, list.items[0]->position.y);
    EXPECT_FLOAT_EQ(a.altitude, 150.5f);
    EXPECT_FLOAT_EQ(a.proximity, 120);
    EXPECT_FLOAT_EQ(a.depth, 3.5f);
    EXPECT_FLOAT_EQ(a.temperature, 12.25f);
    EXPECT_EQ(a.time.toTimeT(), utcTime(2020, 1, 2, 3, 4, 5).toTimeT());
    EXPECT_EQ(utf8(a.link), "http://a.example/x");
    EXPECT_EQ(a.type(), 42u);
    EXPECT_EQ(utf8(read.list[1]->name), "home(1)");
    EXPECT_TRUE(read.list[1]->flags & Waypoint::NoAltitude);

    // The checks with our own reader stand before this, so they still count where gpsbabel is
    // missing.
    if (!onPath("gpsbabel"))
        GTEST_SKIP() << "gpsbabel is not installed";
    FolderHost host;
    CsvTable rows(runGpsbabel(host, bytes, ""));
    ASSERT_EQ(rows.rows.size(), 2u);
    EXPECT_EQ(rows.at(0, "Name"), "Home");
    // gpsbabel prints decimal text, so the values are compared within a millionth of a degree,
    // against the stored map units rather than the typed 55.75.
    EXPECT_NEAR(std::stod(rows.at(0, "Latitude")), degreesOf(list.items[0]->position.y), 1e-6);
    EXPECT_NEAR(std::stod(rows.at(0, "Longitude")), degreesOf(list.items[0]->position.x), 1e-6);
    EXPECT_NEAR(std::stod(rows.at(0, "Altitude")), 150.5, 1e-3);
    // gpsbabel shows the comment field as the description when its own one is empty.
    EXPECT_EQ(rows.at(0, "Description"), utf8(list.items[0]->description));
    EXPECT_NEAR(std::stod(rows.at(0, "Proximity")), 120, 1e-3);
    EXPECT_NEAR(std::stod(rows.at(0, "Depth")), 3.5, 1e-3);
    EXPECT_NEAR(std::stod(rows.at(0, "Temperature")), 12.25, 1e-3);
    EXPECT_EQ(rows.at(0, "Date"), "2020/01/02");
    EXPECT_EQ(rows.at(0, "Time"), "03:04:05");
    EXPECT_EQ(rows.at(0, "URL"), "http://a.example/x");
    EXPECT_EQ(rows.at(1, "Name"), "home(1)");
}

// Our route file: the start and route points as 'W' records and the 'R' record, which our
// reader and gpsbabel read as S, A, B.
TEST(GdbFilesTest, ARouteFileReadsBackAsItsPoints)
{
    const exchange::ExportedRoute route = threePointRoute();
    const std::string bytes = databaseFile(&route, nullptr);
    GdbTrackReader reader(memoryStream(bytes));
    ASSERT_TRUE(reader.isRoute());
    EXPECT_EQ(utf8(reader.itemName()), "Trip");
    RouteFileEntry entry;
    ASSERT_TRUE(reader.readRoute(entry, nullptr));
    // The start comes first, so entry.points is shifted by one: entry 1 is route.points[0] and
    // entry 2 is route.points[1].
    ASSERT_EQ(entry.points.size(), 3u);
    EXPECT_EQ(utf8(entry.points[0].name), "S");
    EXPECT_EQ(utf8(entry.points[1].name), "A");
    // UTF-8 for U+0411, the name given to the last point.
    EXPECT_EQ(utf8(entry.points[2].name), "\xd0\x91");
    EXPECT_EQ(entry.points[1].point.x, route.points[0].position.x);
    EXPECT_EQ(entry.points[2].point.y, route.points[1].position.y);
    EXPECT_EQ(utf8(entry.texts[2]), "http://route.example/");

    // The 'W' records: the start point, then the route points, each a route point.
    ReadWaypoints read;
    // A second reader over the same bytes, as the W records for S and the two points are in the
    // file beside the route itself.
    GdbWaypointReader waypoints(memoryStream(bytes));
    ASSERT_TRUE(waypoints.readAll(read.list));
    ASSERT_EQ(read.list.size(), 3u);

    if (!onPath("gpsbabel"))
        GTEST_SKIP() << "gpsbabel is not installed";
    FolderHost host;
    CsvTable rows(runGpsbabel(host, bytes, "-r"));
    ASSERT_EQ(rows.rows.size(), 3u);
    EXPECT_EQ(rows.at(0, "Name"), "S");
    EXPECT_EQ(rows.at(1, "Name"), "A");
    EXPECT_EQ(rows.at(2, "Name"), "\xd0\x91");
    EXPECT_NEAR(std::stod(rows.at(1, "Latitude")), degreesOf(route.points[0].position.y), 1e-6);
    EXPECT_NEAR(std::stod(rows.at(2, "Longitude")), degreesOf(route.points[1].position.x), 1e-6);
}

// Files that gpsbabel writes in versions 2 and 3: waypoints, a track and a route.
TEST(GdbFilesTest, ReadsTheFilesGpsbabelWrites)
{
    // The input itself comes from gpsbabel, so without it there is nothing to test and the skip
    // stands first.
    if (!onPath("gpsbabel"))
        GTEST_SKIP() << "gpsbabel is not installed";
    FolderHost host;
    const std::string points = host.native("points.csv");
    // Only P1 has all the optional fields; P2 and P3 leave some empty. The times are ten seconds
    // apart, so that the track has a usable interval between its points.
    writeAll(points, "name,lat,lon,ele,notes,prox,depth,temp,utc_d,utc_t,url\n"
                     "P1,10.5,20.25,100,First,50,2.5,8.5,2020/01/02,03:04:05,http://p.example/\n"
                     "P2,10.51,20.26,101,,,,,2020/01/02,03:04:15,\n"
                     "P3,10.52,20.27,102,,,,,2020/01/02,03:04:25,\n");
    for (const char* version : {"2", "3"}) {
        SCOPED_TRACE(version);
        const std::string wpt = host.native("w.gdb"), trk = host.native("t.gdb"), rte = host.native("r.gdb");
        const std::string in = "gpsbabel -i unicsv,utc=0 -f " + quote(points);
        // One table makes three files. The transform filter turns the waypoints into a track or a
        // route, and "del" drops the originals, so each file holds one kind of data.
        ASSERT_EQ(run(in + " -o gdb,ver=" + version + " -F " + quote(wpt)), 0);
        ASSERT_EQ(run(in + " -x transform,trk=wpt,del -o gdb,ver=" + version + " -F " + quote(trk)), 0);
        ASSERT_EQ(run(in + " -x transform,rte=wpt,del -o gdb,ver=" + version + " -F " + quote(rte)), 0);

        const std::string w = readAll(wpt);
        ReadWaypoints read;
        GdbWaypointReader reader(memoryStream(w));
        ASSERT_TRUE(reader.readAll(read.list));
        ASSERT_EQ(read.list.size(), 3u);
        EXPECT_EQ(utf8(read.list[0]->name), "P1");
        EXPECT_NEAR(degreesOf(read.list[0]->position.y), 10.5, 1e-6);
        EXPECT_NEAR(degreesOf(read.list[0]->position.x), 20.25, 1e-6);
        EXPECT_FLOAT_EQ(read.list[0]->altitude, 100);
        EXPECT_EQ(utf8(read.list[0]->description), "First");
        EXPECT_FLOAT_EQ(read.list[0]->proximity, 50);
        EXPECT_FLOAT_EQ(read.list[0]->depth, 2.5f);
        EXPECT_FLOAT_EQ(read.list[0]->temperature, 8.5f);
        EXPECT_EQ(read.list[0]->time.toTimeT(), utcTime(2020, 1, 2, 3, 4, 5).toTimeT());
        EXPECT_EQ(utf8(read.list[0]->link), "http://p.example/");

        const std::string t = readAll(trk);
        GdbTrackReader tracks(memoryStream(t));
        EXPECT_FALSE(tracks.isRoute());
        std::vector<GpsFix> fixes;
        // The limit turns a reader that never reports its end into a failed count instead of an
        // endless loop.
        for (int guard = 0; guard < 100; ++guard) {
            GpsFix fix;
            if (!tracks.readPoint(fix))
                break;
            fixes.push_back(fix);
        }
        ASSERT_EQ(fixes.size(), 3u);
        // Fixes hold floats, whose step near 10.5 is about 0.000001 degrees, hence a wider
        // tolerance than for map units.
        EXPECT_NEAR(fixes[2].latitude, 10.52, 1e-5);
        EXPECT_FLOAT_EQ(fixes[2].altitude, 102);
        EXPECT_EQ(fixes[2].time.second, 25);
        // The table has no speed column, but the third fix follows another by ten seconds and a
        // short distance, and the reader has to give it a speed.
        EXPECT_TRUE(fixes[2].has(GpsFix::SpeedValid));

        const std::string r = readAll(rte);
        GdbTrackReader routes(memoryStream(r));
        ASSERT_TRUE(routes.isRoute());
        RouteFileEntry entry;
        ASSERT_TRUE(routes.readRoute(entry, nullptr));
        ASSERT_EQ(entry.points.size(), 3u);
        EXPECT_EQ(utf8(entry.points[2].name), "P3");
        EXPECT_NEAR(degreesOf(entry.points[1].point.y), 10.51, 1e-6);
    }
}

// A version 2 file of our own with Cyrillic texts in the interface code page, and files
// made by other creators, read as the format says.
TEST(GdbFilesTest, OlderVersionsOtherCreatorsAndDamagedRecords)
{
    WaypointList list;
    fillWaypoints(list);
    std::string v3 = databaseFile(nullptr, list.first());
    // Another creator: "BaseCamp" is one byte shorter than "MapSource".
    std::string baseCamp = v3;
    // Replaces the ten bytes at offset 44, "MapSource" with its NUL, by nine. No length has to
    // change, as the name lies outside the records, but all records move up by one byte. A reader
    // that relied on a fixed header of 54 bytes would misread them.
    baseCamp.replace(44, 10, std::string("BaseCamp\0", 9));
    {
        ReadWaypoints read;
        GdbWaypointReader reader(memoryStream(baseCamp));
        EXPECT_TRUE(reader.readAll(read.list));
        EXPECT_EQ(read.list.size(), 2u);
    }
    // Symbol 230 becomes the default type; the other waypoint is still read.
    {
        std::string bytes = v3;
        // The symbol of "Home" is 42 = 0x2A, stored in four little-endian bytes. The search starts
        // beyond the header, and overwriting the lowest byte turns the value into 230.
        const size_t type = bytes.find(std::string("\x2a\0\0\0", 4), 60);
        ASSERT_NE(type, std::string::npos);
        bytes[type] = char(230);
        ReadWaypoints read;
        GdbWaypointReader reader(memoryStream(bytes));
        EXPECT_TRUE(reader.readAll(read.list));
        ASSERT_EQ(read.list.size(), 2u);
        EXPECT_EQ(read.list[0]->type(), Waypoint::defaultType);
    }
    // Cut inside a record at every byte: false or the whole records, never more.
    for (size_t cut = 54; cut < v3.size(); ++cut) {
        const std::string bytes = v3.substr(0, cut);
        ReadWaypoints read;
        GdbWaypointReader reader(memoryStream(bytes));
        // The result is not checked, because a cut may fall between two records or inside one; the
        // list size is what has to hold at each length.
        reader.readAll(read.list);
        EXPECT_LE(read.list.size(), 2u);
        GdbTrackReader tracks(memoryStream(bytes));
        GpsFix fix;
        // The file has waypoints but no track, so no cut may make the reader produce a point.
        EXPECT_FALSE(tracks.readPoint(fix));
    }
}

// Version 1 and Cyrillic version 2 files of our own writer script: texts in the interface
// code page, one link text and no trailing bytes; another creator reads alike.
TEST(GdbFilesTest, OlderVersionsFromTheWriterScript)
{
    FolderHost host;
    const std::string script = std::string(KESTRUN_SOURCE_DIR) + "/tools/gdbwriter/gdbwriter.py";
    for (const char* version : {"k", "l"}) {
        for (const char* creator : {"MapSource", "BaseCamp"}) {
            SCOPED_TRACE(std::string(version) + " " + creator);
            // The first waypoint fills the fields that are checked below. The second differs by
            // its class of 1 and must not appear in the list. The two track points are ten seconds
            // apart, and only the second has a temperature.
            const std::string json = std::string("{\"version\": \"") + version + "\", \"creator\": \"" + creator +
                "\", \"records\": [{\"waypoint\": {\"name\": \"\u0414\u043e\u043c\", \"lat\": 55.75, \"lon\": 37.62,"
                " \"ele\": 150.5, \"comment\": \"\u041a\u043e\u043c\u043c\u0435\u043d\u0442\", \"proximity\": 50,"
                " \"symbol\": 42, \"depth\": 2.5, \"link\": \"http://l.example/\", \"temperature\": 7.5,"
                " \"time\": 1600000000}},"
                " {\"waypoint\": {\"name\": \"map object\", \"lat\": 1, \"lon\": 2, \"class\": 1,"
                " \"subclass_end_hex\": \"00000000\"}},"
                " {\"track\": {\"name\": \"\u0414\u043e\u0440\u043e\u0433\u0430\", \"points\": [{\"lat\": 10.5,"
                " \"lon\": 20.25, \"ele\": 100, \"time\": 1600000000}, {\"lat\": 10.51, \"lon\": 20.26,"
                " \"time\": 1600000010, \"temperature\": 4}]}}]}";
            const std::string input = host.native("old.json"), output = host.native("old.gdb");
            writeAll(input, json);
            ASSERT_EQ(run("/usr/bin/python3 " + quote(script) + " " + quote(output) + " < " + quote(input)), 0);
            const std::string bytes = readAll(output);
            ReadWaypoints read;
            GdbWaypointReader reader(memoryStream(bytes));
            ASSERT_TRUE(reader.readAll(read.list));
            ASSERT_EQ(read.list.size(), 1u) << "the map object is passed over";
            const Waypoint& w = *read.list[0];
            // The escapes are the UTF-8 bytes of the name in the JSON, so a wrong code page on
            // either side shows up here.
            EXPECT_EQ(utf8(w.name), "\xd0\x94\xd0\xbe\xd0\xbc");
            EXPECT_EQ(utf8(w.description), "\xd0\x9a\xd0\xbe\xd0\xbc\xd0\xbc\xd0\xb5\xd0\xbd\xd1\x82");
            EXPECT_FLOAT_EQ(w.altitude, 150.5f);
            EXPECT_FLOAT_EQ(w.proximity, 50);
            EXPECT_EQ(w.type(), 42u);
            EXPECT_FLOAT_EQ(w.depth, 2.5f);
            EXPECT_EQ(utf8(w.link), "http://l.example/");
            EXPECT_FLOAT_EQ(w.temperature, 7.5f);
            EXPECT_EQ(w.time.toTimeT(), 1600000000u);
            // A new reader over the same bytes: it has to get past both waypoint records to reach
            // the track.
            GdbTrackReader tracks(memoryStream(bytes));
            EXPECT_EQ(utf8(tracks.itemName()), "\xd0\x94\xd0\xbe\xd1\x80\xd0\xbe\xd0\xb3\xd0\xb0");
            GpsFix a, b;
            ASSERT_TRUE(tracks.readPoint(a));
            ASSERT_TRUE(tracks.readPoint(b));
            EXPECT_FLOAT_EQ(a.altitude, 100);
            EXPECT_TRUE(b.has(GpsFix::WaterTemperatureValid | GpsFix::SpeedValid));
            EXPECT_FLOAT_EQ(b.waterTemperature, 4);
            // The track has two points, so a third read must fail rather than repeat the last one.
            GpsFix none;
            EXPECT_FALSE(tracks.readPoint(none));
        }
    }
}

}  // namespace gdbfilestest
