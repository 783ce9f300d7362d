#include "support/TempFolder.h"
#include "gps/TimeZoneDb.h"

#include "support/CommandOutput.h"
#include "support/Tools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace timezonedbtest {

const std::string writer = std::string(KESTRUN_SOURCE_DIR) + "/tools/tzwriter/tzwriter.py";

// Four zones in file coordinates (x 182.04 and y 364.08 per degree): Berlin with a hole that
// is Lord Howe, New York sharing Berlin's east border, and a concave Kolkata east of New
// York. Writes the GeoJSON and the database with the writer, then prints for every point
// of a 100 x 100 grid (x, y in file coordinates) the zone shapely puts it in, by the rule
// of the database: in none of a zone's holes and in one of its outer rings, boundaries
// counting as inside (covers); both the first such zone in file order and the current zone
// of successive queries (which stays while it contains the point).
const char* const zonePeerScript = R"PY(import json, subprocess, sys
from shapely.geometry import Point, Polygon
folder, writer = sys.argv[1], sys.argv[2]
XS, YS = 65534 / 360, 131068 / 360
def deg(points):
    return [[x / XS, y / YS] for x, y in points + [points[0]]]
A = [(0, 0), (3600, 0), (3600, 7200), (0, 7200)]
hole = [(900, 800), (1800, 800), (1800, 1600), (900, 1600)]
B = [(3600, 0), (7200, 0), (7200, 7200), (3600, 7200)]
D = [(7200, 0), (9000, 0), (9000, 7200), (8100, 3600), (7200, 7200)]
zones = [("Europe/Berlin", [A], [hole]), ("America/New_York", [B], []),
         ("Australia/Lord_Howe", [hole], []), ("Asia/Kolkata", [D], [])]
features = [{"type": "Feature", "properties": {"tzid": name},
             "geometry": {"type": "Polygon", "coordinates": [deg(r) for r in outer + holes]}}
            for name, outer, holes in zones]
with open(folder + "/zones.geojson", "w") as f:
    json.dump({"type": "FeatureCollection", "features": features}, f)
subprocess.run([sys.executable, writer, folder + "/zones.geojson", folder + "/timezones.tz"], check=True)
shapes = [([Polygon(r) for r in outer], [Polygon(r) for r in holes]) for _, outer, holes in zones]
def inside(zone, p):
    outer, holes = shapes[zone]
    return not any(h.covers(p) for h in holes) and any(o.covers(p) for o in outer)
current = -1
for j in range(100):
    for i in range(100):
        x, y = -300 + 100 * i, -400 + 80 * j
        p = Point(x, y)
        first = next((z for z in range(len(zones)) if inside(z, p)), -1)
        if not (current >= 0 and inside(current, p)):
            found = next((z for z in range(len(zones)) if z != current and inside(z, p)), -1)
            if found >= 0:
                current = found
        print(x, y, first, current)
)PY";

std::string makeFolder()
{
    return makeTempFolder("/tmp/kestrun-tz-XXXXXX");
}

std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool peersPresent()
{
    return run("/usr/bin/python3 -c 'import shapely, zoneinfo' 2>/dev/null") == 0;
}

TEST(TimeZoneDbTest, ZonesOfAGridAgreeWithShapely)
{
    if (!peersPresent())
        GTEST_SKIP() << "python3-shapely is not installed";
    const std::string folder = makeFolder();
    ASSERT_FALSE(folder.empty());
    std::istringstream rows(commandOutput("/usr/bin/python3 -c " + quote(zonePeerScript) + " " + folder + " " + writer));
    TimeZoneDb db;
    EXPECT_FALSE(db.query(10.0f, 10.0f)) << "before a load";
    ASSERT_EQ(db.load(readBytes(folder + "/timezones.tz")), TimeZoneDb::loaded);
    ASSERT_EQ(db.zoneCount(), 4u);
    int32_t x, y, first, current;
    uint32_t points = 0, onBorders = 0;
    while (rows >> x >> y >> first >> current) {
        ++points;
        // A position inside the file's cell (x, y): truncation goes towards zero.
        const float latitude = float((y + (y < 0 ? -0.5 : 0.5)) / 364.0777777777778);
        const float longitude = float((x + (x < 0 ? -0.5 : 0.5)) / 182.0388888888889);
        ASSERT_EQ(timeZonePoint(latitude, longitude), (gfx::Point{x, y}));
        int32_t firstHere = -1;
        for (uint32_t z = 0; z < db.zoneCount() && firstHere < 0; ++z)
            if (db.zoneContains(z, {x, y}))
                firstHere = int32_t(z);
        EXPECT_EQ(firstHere, first) << x << " " << y;
        const int32_t before = db.currentZone();
        EXPECT_EQ(db.findZone(latitude, longitude), current != before) << x << " " << y;
        EXPECT_EQ(db.currentZone(), current) << x << " " << y;
        onBorders += (x == 3600 || x == 7200 || y == 0 || y == 7200) && first >= 0;
    }
    EXPECT_EQ(points, 10000u);
    EXPECT_GT(onBorders, 100u);
    // Names and biases from zoneinfo: Lord Howe is 11 h ahead in January, 10.5 h in July.
    db.findZone(float(1200.5 / 364.0777777777778), float(1300.5 / 182.0388888888889));
    EXPECT_EQ(db.currentZone(), 2);
    EXPECT_EQ(db.currentInfo().firstName, os::String(u"Australia/Lord_Howe"));
    EXPECT_EQ(db.currentInfo().firstBias, -660);
    EXPECT_EQ(db.currentInfo().secondBias, -630);
    // Two successive queries of a new place: true, then false.
    EXPECT_TRUE(db.query(float(3000.5 / 364.0777777777778), float(5000.5 / 182.0388888888889)));
    EXPECT_FALSE(db.query(float(3000.5 / 364.0777777777778), float(5000.5 / 182.0388888888889)));
    EXPECT_EQ(db.currentInfo().firstName, os::String(u"America/New_York"));
    EXPECT_EQ(db.currentInfo().firstBias, 300);
    // 2026-03-08 07:00 UTC: New York's spring change.
    const uint8_t spring[7] = {0xEA, 0x07, 3, 8, 7, 0, 0};
    EXPECT_EQ(std::memcmp(db.currentInfo().firstDate, spring, 7), 0);
    run("rm -rf " + folder);
}

// Little-endian byte writers for hand-made files.
void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

TEST(TimeZoneDbTest, AOneZoneFileHasTheHandCheckedBytes)
{
    if (!peersPresent())
        GTEST_SKIP() << "python3 zoneinfo is not available";
    const std::string folder = makeFolder();
    ASSERT_FALSE(folder.empty());
    {
        std::ofstream json(folder + "/one.geojson");
        // File points (0, 0), (182, 0), (0, 364): 1/182.04 degree steps.
        json << R"({"type": "FeatureCollection", "features": [{"type": "Feature", "properties": {"tzid": "UTC"},)"
                R"("geometry": {"type": "Polygon", "coordinates": [[[0, 0], [0.99978637, 0], [0, 0.99978637], [0, 0]]]}}]})";
    }
    ASSERT_EQ(run("/usr/bin/python3 " + writer + " " + folder + "/one.geojson " + folder + "/one.tz"), 0);
    std::vector<uint8_t> expected = {'t', 'i', 'm', 'e', 'z', 'o', 'n', 'e'};
    put32(expected, 1);    // one zone
    put32(expected, 16);   // its record right after the header
    for (const char* name : {"UTC", "UTC"}) {  // the tzid, then July's abbreviation
        for (int i = 0; i < 32; ++i) {
            expected.push_back(uint8_t(i < int(std::strlen(name)) ? name[i] : 0));
            expected.push_back(0);
        }
    }
    expected.insert(expected.end(), 4, 0);   // biases 0 and 0
    expected.insert(expected.end(), 14, 0);  // no transitions
    put32(expected, 1);                      // one ring
    expected.push_back('o');
    put32(expected, 16 + 150 + 5);           // the ring record after the zone record
    put32(expected, 1);                      // one part
    expected.push_back('f');
    put32(expected, 171 + 9);                // the border after the ring
    put32(expected, 4);                      // a part runs from its first point round to its last
    for (uint32_t word : {0u, 182u, 364u << 16, 0u}) {
        expected.push_back(uint8_t(word));
        expected.push_back(uint8_t(word >> 8));
        expected.push_back(uint8_t(word >> 16));
        expected.push_back(uint8_t(word >> 24));
    }
    EXPECT_EQ(readBytes(folder + "/one.tz"), expected);
    TimeZoneDb db;
    ASSERT_EQ(db.load(expected), TimeZoneDb::loaded);
    EXPECT_TRUE(db.findZone(0.2f, 0.2f));
    EXPECT_FALSE(db.findZone(0.2f, 0.2f));
    EXPECT_FALSE(db.findZone(-0.2f, 0.2f)) << "in no zone";
    EXPECT_EQ(db.currentZone(), 0) << "kept with its rings released";
    EXPECT_FALSE(db.findZone(0.2f, 0.2f)) << "still the current zone";
    run("rm -rf " + folder);
}

// A one-zone file of a square ring, in parts that the cases break.
struct HandFile {
    std::vector<uint8_t> bytes;
    size_t zoneCountAt = 8, ringCountAt = 0, partCountAt = 0, pointCountAt = 0, nameAt = 0;

    explicit HandFile(uint32_t points = 4)
    {
        bytes = {'t', 'i', 'm', 'e', 'z', 'o', 'n', 'e'};
        put32(bytes, 1);
        put32(bytes, 16);
        nameAt = bytes.size();
        bytes.insert(bytes.end(), 146, 0);
        ringCountAt = bytes.size();
        put32(bytes, 1);
        bytes.push_back('o');
        put32(bytes, 16 + 150 + 5);
        partCountAt = bytes.size();
        put32(bytes, 1);
        bytes.push_back('f');
        put32(bytes, 171 + 9);
        pointCountAt = bytes.size();
        put32(bytes, points);
        const int16_t square[4][2] = {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
        for (uint32_t i = 0; i < points; ++i)
            for (int16_t v : square[i])
                bytes.push_back(uint8_t(v)), bytes.push_back(uint8_t(uint16_t(v) >> 8));
    }
    void set32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
};

TEST(TimeZoneDbTest, DamagedFilesStayUnloaded)
{
    struct Case {
        const char* name;
        std::function<void(HandFile&)> damage;
        TimeZoneDb::LoadResult result;
    } cases[] = {
        {"intact", [](HandFile&) {}, TimeZoneDb::loaded},
        {"another magic", [](HandFile& f) { f.bytes[0] = 'T'; }, TimeZoneDb::notADatabase},
        {"shorter than the header", [](HandFile& f) { f.bytes.resize(11); }, TimeZoneDb::notADatabase},
        {"zone count 0xFFFFFFFF", [](HandFile& f) { f.set32(f.zoneCountAt, 0xFFFFFFFF); }, TimeZoneDb::damaged},
        {"zone offset past the end", [](HandFile& f) { f.set32(12, uint32_t(f.bytes.size())); }, TimeZoneDb::damaged},
        {"zone record cut", [](HandFile& f) { f.bytes.resize(100); }, TimeZoneDb::damaged},
        {"ring count past the end", [](HandFile& f) { f.set32(f.ringCountAt, 1000); }, TimeZoneDb::damaged},
        {"ring offset past the end", [](HandFile& f) { f.set32(f.ringCountAt + 5, 0xFFFFFFF0); }, TimeZoneDb::damaged},
        {"part count past the end", [](HandFile& f) { f.set32(f.partCountAt, 0x40000000); }, TimeZoneDb::damaged},
        {"border offset past the end", [](HandFile& f) { f.set32(f.partCountAt + 5, 5000); }, TimeZoneDb::damaged},
        {"point count past the end", [](HandFile& f) { f.set32(f.pointCountAt, 0xFFFFFFFF); }, TimeZoneDb::damaged},
        {"names without their ending 0",
            [](HandFile& f) { std::fill(f.bytes.begin() + long(f.nameAt), f.bytes.begin() + long(f.nameAt) + 128, 'A'); },
            TimeZoneDb::loaded},
        {"zone count 0", [](HandFile& f) { f.set32(f.zoneCountAt, 0); }, TimeZoneDb::loaded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandFile file;
        c.damage(file);
        TimeZoneDb db;
        EXPECT_EQ(db.load(file.bytes), c.result);
        EXPECT_EQ(db.isLoaded(), c.result == TimeZoneDb::loaded);
        const bool inZone = db.query(1000 / 364.0777777777778f / 2, 1000 / 182.0388888888889f / 2);
        EXPECT_EQ(inZone, c.result == TimeZoneDb::loaded && db.zoneCount() == 1);
        if (inZone) {
            EXPECT_EQ(db.currentInfo().firstName.length(), std::strcmp(c.name, "intact") == 0 ? 0u : 32u);
        }
    }
    // Rings of 0, 1 and 2 points enclose nothing and are skipped.
    for (uint32_t points : {0u, 1u, 2u}) {
        HandFile file(points);
        TimeZoneDb db;
        ASSERT_EQ(db.load(file.bytes), TimeZoneDb::loaded) << points;
        EXPECT_FALSE(db.query(0.0f, 0.0f)) << points;
    }
    // A missing file is silent; an unusable one has a message.
    TimeZoneDb db;
    os::String error;
    EXPECT_FALSE(db.loadFile(os::String(u"\\No Such Folder\\timezones.tz"), error));
    EXPECT_TRUE(error.isEmpty());
}

}  // namespace timezonedbtest

namespace timezonedbtest {

TEST(TimeZoneDbTest, SharedBordersCannotAskForUnboundedWork)
{
    // One border of 1000 points used by 1100 parts of one ring: 1.1 million points from a
    // file of 10 KB.
    HandFile file(4);
    const uint32_t parts = 1100;
    std::vector<uint8_t>& b = file.bytes;
    const uint32_t ringAt = 171;
    b.resize(ringAt);
    put32(b, parts);
    const uint32_t borderAt = ringAt + 4 + 5 * parts;
    for (uint32_t i = 0; i < parts; ++i) {
        b.push_back('f');
        put32(b, borderAt);
    }
    put32(b, 1000);
    b.insert(b.end(), 4000, 0);
    TimeZoneDb db;
    EXPECT_EQ(db.load(b), TimeZoneDb::damaged);
}

}  // namespace timezonedbtest
