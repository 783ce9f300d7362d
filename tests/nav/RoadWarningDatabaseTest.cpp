/*
 * Turns speed camera text files into a binary database and checks what it stores and answers.
 * Lines pass through WarningTextReader into records, and rebuild() stores these with their sources
 * and a spatial index, or loads the existing file when nothing relevant changed. Results are held
 * against independent references: Python scripts, a brute force search and shapely. Tests that
 * need files work in a WarningFolders, which owns a fresh device root, and write their sources
 * before rebuild(), which reads the folder when called. The damage tests alter a finished file and
 * check that queries return nothing beyond the stored records.
 */
#include "nav/RoadWarningDatabase.h"

#include "os/TempDeviceRoot.h"
#include "os/io/Crc32.h"
#include "os/io/FileSystem.h"
#include "os/io/MemoryInputStream.h"
#include "os/text/DateTime.h"
#include "render/geometry/GroundGeometry.h"
#include "render/geometry/PlaneGeometry.h"
#include "render/view/MapUnits.h"
#include "map/layered/RTree.h"
#include "support/CommandOutput.h"
#include "support/NeutralMap.h"
#include "support/Text.h"
#include "support/Tools.h"

#include "support/TempPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <vector>

namespace roadwarningdbtest {

using Records = std::vector<RoadWarning>;

// Prints the record as text, so that a failed comparison shows readable values. The order of the
// fields matches the initialiser of RoadWarning.
std::string field(const RoadWarning& r)
{
    std::ostringstream out;
    out << r.kind << " " << r.x << " " << r.y << " " << r.speed << " " << r.directionKind << " " << r.direction;
    return out.str();
}

std::vector<std::string> fields(const Records& records)
{
    std::vector<std::string> out;
    for (const RoadWarning& r : records)
        out.push_back(field(r));
    return out;
}

// The fields that field() prints, as numbers: many thousands of lists compare faster so.
using FieldKey = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>;

// The tuple also gives the records an order, which the query test needs for sorting both sides
// before it compares them.
FieldKey fieldKey(const RoadWarning& r)
{
    return {r.kind, r.x, r.y, r.speed, r.directionKind, r.direction};
}

std::vector<FieldKey> fieldKeys(const Records& records)
{
    std::vector<FieldKey> out;
    out.reserve(records.size());
    for (const RoadWarning& r : records)
        out.push_back(fieldKey(r));
    return out;
}

// The narrowing to float is deliberate: map units are compared exactly, and near 52 degrees
// neighbouring floats lie about 0.4 m apart. Converting the double directly could give other units
// than the ones stored.
RoadWarning warning(int32_t kind, double lon, double lat, int32_t speed, int32_t directionKind, int32_t angle)
{
    return {kind, degreesToMapUnits(float(lon)), degreesToMapUnits(float(lat)), speed, directionKind, angle};
}

Records readAll(const std::string& bytes, uint32_t* rejected = nullptr)
{
    // The stream reads from the caller's string, which has to stay alive until the loop ends.
    os::MemoryInputStream stream(bytes.data(), uint32_t(bytes.size()));
    WarningTextReader reader(stream);
    Records out;
    RoadWarning r;
    // False means the end of the text and not a bad line; bad lines are skipped inside the reader
    // and counted, so the count is complete only after the loop.
    while (reader.readRecord(r))
        out.push_back(r);
    if (rejected)
        *rejected = reader.rejectedLines();
    return out;
}

TEST(WarningTextReaderTest, FilesAsTheyCome)
{
    // The text writes this camera as type 1 and direction 1, while the record holds 0 for both.
    // Directions 0, 1 and 2 in a file become 2, 0 and 1.
    const RoadWarning camera = warning(0, 13.5, 52.25, 50, 0, 90);
    struct Case {
        const char* name;
        std::string text;
        Records expected;
        uint32_t rejected;
    };
    // A line of a million digits has to be rejected as one line, with the good line after it still
    // read.
    const std::string longLine(1000000, '7');
    // Values are adjusted as well as checked. A speed of 163 is capped at 160, 37 is cut to the
    // step of five below it, 35, and an angle of 370 becomes 10. The case of bad lines holds nine:
    // seven with one wrong value, the long one, and the last, which has a direction type but no
    // angle.
    const Case cases[] = {
        {"header with idx", "IDX,X,Y,TYPE,SPEED,DIRTYPE,DIRECTION\n1,13.5,52.25,1,50,1,90\n", {camera}, 0},
        {"header in other case", "Idx,x,y\n1,13.5,52.25,1,50,1,90\n", {camera}, 0},
        {"no header: the first line is kept", "13.5,52.25,1,50,1,90\n13.5,52.25,1,50,1,90\n", {camera, camera}, 0},
        {"first line with index kept", "1,13.5,52.25,1,50,1,90\n", {camera}, 0},
        {"header without idx, six columns", "X,Y,TYPE,SPEED,DIRTYPE,DIRECTION\n13.5,52.25,1,50,1,90\n", {camera}, 0},
        {"BOM and CRLF", "\xEF\xBB\xBFidx,x,y\r\n1,13.5,52.25,1,50,1,90\r\n", {camera}, 0},
        {"blank lines are skipped, not the end", "idx\n\n1,13.5,52.25,1,50,1,90\n  \r\n\n1,13.5,52.25,1,50,1,90",
         {camera, camera}, 0},
        {"five columns: any direction, angle 0", "idx\n1,13.5,52.25,102,0\n", {warning(5, 13.5, 52.25, 0, 2, 0)}, 0},
        {"speed capped and cut", "idx\n1,1,2,101,163,0,0\n2,1,2,101,37,2,359\n",
         {warning(4, 1, 2, 160, 2, 0), warning(4, 1, 2, 35, 1, 359)}, 0},
        {"angle taken modulo 360", "idx\n1,1,2,5,30,1,370\n", {warning(1, 1, 2, 30, 0, 10)}, 0},
        {"camera without speed skipped, bump kept", "idx\n1,1,2,1,0,0,0\n2,1,2,102,0,0,0\n",
         {warning(5, 1, 2, 0, 2, 0)}, 1},
        {"long coordinates parse", "idx\n1,13.500000000000001,52.2500000000000,1,50,1,90\n", {camera}, 0},
        {"bad lines rejected, neighbours kept",
         "idx\n1,13.5,52.25,999,50,1,90\n1,13.5,52.25,1,50,7,90\n1,13.5,52.25,1,-5,1,90\n1,181,52.25,1,50,1,90\n"
         "1,13.5,52.25,1,50,1,-90\n1,13.5,\xC3\x28,1,50,1,90\n1,1e1,52.25,1,50,1,90\n" + longLine +
             "\n1,13.5,52.25,1,50,1,90\n1,13.5,52.25,1,50,1\n",
         {camera}, 9},
        {"unknown code after a good line does not inherit", "idx\n1,13.5,52.25,1,50,1,90\n2,1,1,42,50,0,0\n", {camera},
         1},
        {"empty file", "", {}, 0},
    };
    for (const Case& c : cases) {
        uint32_t rejected = 0;
        // Comparing the records and the rejected count together shows that a skipped line was
        // counted, and that blank lines and headers were not.
        EXPECT_EQ(fields(readAll(c.text, &rejected)), fields(c.expected)) << c.name;
        EXPECT_EQ(rejected, c.rejected) << c.name;
    }
}

TEST(WarningTextReaderTest, RegistryByExtension)
{
    const WarningFormatRegistry& standard = WarningFormatRegistry::standard();
    EXPECT_EQ(standard.kindOfExtension(u"txt"), 0);
    EXPECT_EQ(standard.kindOfExtension(u"TXT"), 0);
    EXPECT_EQ(standard.kindOfExtension(u"csv"), WarningFormatRegistry::noReader);
    EXPECT_EQ(standard.kindOfExtension(u""), WarningFormatRegistry::noReader);
    WarningFormatRegistry registry;
    // The first reader of kind 0 is accepted. The second asks for the same kind and is refused,
    // and csv must stay unknown afterwards, so a refused entry leaves no trace.
    EXPECT_TRUE(registry.registerReader(u"txt", 0, nullptr));
    EXPECT_FALSE(registry.registerReader(u"csv", 0, nullptr));
    EXPECT_EQ(registry.kindOfExtension(u"csv"), WarningFormatRegistry::noReader);
    // Asking for a kind that was not registered gives null, so a caller has to check the result.
    EXPECT_EQ(registry.entryOfKind(3), nullptr);
}

// A data folder with "Speedcams" and "GPS Tracks and Waypoints" in a fresh device root.
struct WarningFolders {
    // Declared first on purpose: members are initialised in this order, and the two paths below
    // ask for the data folder of the device that root sets up.
    TempDeviceRoot root;
    os::Path data = os::Path(os::FileSystem::dataFolder(), u"GPS Tracks and Waypoints");
    os::Path speedcams = os::Path(os::FileSystem::dataFolder(), u"Speedcams");

    WarningFolders()
    {
        root.makeFolder(root.data("GPS Tracks and Waypoints"));
        root.makeFolder(root.data("Speedcams"));
    }
    // Gives the path for direct file access by the test and the scripts, while the os::Path
    // members name the same folders as the database sees them.
    std::string source(const std::string& name) const { return root.data("Speedcams/" + name); }
    std::string database() const { return root.data("GPS Tracks and Waypoints/warns.qwi"); }
    // Writes a source through the spreadsheet-style writer.
    void write(const std::string& name, const std::string& spec) const
    {
        // The description goes to the script through a pipe, and quote() keeps its quotation marks
        // and spaces intact in the shell.
        const std::string command = "printf '%s' " + quote(spec) + " | /usr/bin/python3 " +
                                    quote(KESTRUN_SOURCE_DIR "/tools/make_speedcams.py") + " " + quote(source(name));
        // A failed assertion leaves only this function; the calling test goes on without the file.
        ASSERT_EQ(run(command), 0) << command;
    }
    // Returns true whether the database was loaded or newly built. Tests that need the difference
    // ask rebuilt().
    bool rebuild(RoadWarningDatabase& db) const { return db.rebuild(data, {speedcams}); }
};

// Three of these rows survive: the camera, the row of type 101 and the five-column bump. The empty
// row, the text and type 999 must not disturb them.
const char* const mixedSource = R"({"header": ["Idx", "X", "Y", "TYPE", "SPEED", "DIRTYPE", "DIRECTION"],
  "rows": [[1, 13.5, 52.25, 1, 163, 1, 370], [], [2, 13.51, 52.26, 101, 37, 2, 359], "bad,line",
           [3, 13.52, 52.27, 102, 0], [4, 13.53, 52.28, 999, 50, 0, 0]],
  "bom": true, "crlf": true})";

// One valid line without a header, read as kind 2 at 80 km/h for any direction. Tests rely on it
// giving exactly one record.
const char* const oneCamera = R"({"header": null, "rows": [[14.0, 50.0, 2, 80, 0, 45]]})";

TEST(RoadWarningDatabaseTest, BuildsWhatTheDumperReads)
{
    WarningFolders f;
    f.write("a.txt", mixedSource);
    // Windows-1252 text in the header and seven columns without a BOM.
    f.write("b.txt", R"({"header": ["idx", "Längengrad", "Breite"], "rows": [[9, 14.0, 50.0, 2, 80, 0, 45]],
                       "encoding": "windows-1252"})");
    // Both files are in place by now; the build takes them in the order a.txt, b.txt, which the
    // expected records and sources below follow.
    RoadWarningDatabase db;
    ASSERT_TRUE(f.rebuild(db));
    EXPECT_TRUE(db.rebuilt());

    // The script is a second reader of the format, so an error made alike in writing and loading
    // would still show up here.
    const std::string json = commandOutput("/usr/bin/python3 " + quote(KESTRUN_SOURCE_DIR "/tools/warns_dump.py") +
                                           " " + quote(f.database()));
    EXPECT_NE(json.find("\"tag\": \"CRC2\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"crc_ok\": true"), std::string::npos) << json;
    EXPECT_NE(json.find("\"magic\": 843667279"), std::string::npos) << json;

    // The records are exactly the accepted lines, in file order; 370 degrees is stored as
    // 10 and read back in 15-degree steps.
    const Records expected = {warning(0, 13.5, 52.25, 160, 0, 0), warning(4, 13.51, 52.26, 35, 1, 345),
                              warning(5, 13.52, 52.27, 0, 2, 0), warning(2, 14.0, 50.0, 80, 2, 45)};
    // Angles are kept in whole steps of 15, rounded down: the 10 left from 370 comes back as 0 and
    // 359 comes back as 345.
    Records stored;
    for (uint32_t i = 0; i < db.recordCount(); ++i) {
        RoadWarning r;
        ASSERT_TRUE(db.record(i, r));
        stored.push_back(r);
    }
    EXPECT_EQ(fields(stored), fields(expected));
    // Builds the list as the script prints it. The outer bracket opens here and closes in the
    // search below; a length above 1 means a record is already in, so a comma is needed.
    std::string dumped = "[";
    for (const RoadWarning& r : expected)
        dumped += (dumped.size() > 1 ? ", [" : "[") + std::to_string(r.kind) + ", " + std::to_string(r.x) + ", " +
                  std::to_string(r.y) + ", " + std::to_string(r.speed) + ", " + std::to_string(r.directionKind) +
                  ", " + std::to_string(r.direction) + "]";
    EXPECT_NE(json.find("\"records\": " + dumped + "]"), std::string::npos) << json;

    // The sources carry their path, size and time.
    ASSERT_EQ(db.sources().size(), 2u);
    const char16_t* const names[] = {u"a.txt", u"b.txt"};
    for (size_t k = 0; k < 2; ++k) {
        const WarningSource& s = db.sources()[k];
        const os::Path path(f.speedcams, names[k]);
        const WarningSource now = WarningSource::ofFile(path);
        EXPECT_EQ(s.name, text(path.absolute().text()));
        // The size must be that of the file on disk, and together with the time it lets the next
        // start recognise an unchanged source.
        EXPECT_EQ(s.fileSize, TempDeviceRoot::readFile(f.source(k ? "b.txt" : "a.txt")).size());
        EXPECT_EQ(s.lastWrite, now.lastWrite);
        EXPECT_EQ(s.lastWrite, os::FileSystem::lastWriteTime(path).toOleDate());
        const std::string name = utf8(os::String(s.name.c_str(), uint32_t(s.name.size())));
        std::string escaped;
        // JSON doubles each backslash, so the device path has to be escaped the same way before it
        // can be found in the output.
        for (char c : name)
            escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        EXPECT_NE(json.find("\"name\": \"" + escaped + "\", \"size\": " + std::to_string(s.fileSize)),
                  std::string::npos)
            << json;
    }
    EXPECT_NE(json.find("\"marks\": [65535, 0]"), std::string::npos);

    // Every record's alert square lies inside a leaf that lists it.
    std::vector<bool> covered(stored.size());
    size_t at = json.find("\"leaves\": ");
    ASSERT_NE(at, std::string::npos);
    // [[minX, minY, maxX, maxY, [ids]], ...]
    const std::string raw = json.substr(at + 10);
    // Skips the outer bracket; i then stands on the opening bracket of a leaf at the start of each
    // round.
    size_t i = 1;
    while (i < raw.size() && raw[i] == '[') {
        const size_t idsOpen = raw.find('[', i + 1);
        const size_t idsClose = raw.find(']', idsOpen);
        long long c[4];
        // Takes the text between the leaf's bracket and that of its ids, so four numbers with
        // commas; the comma left at the end is not read.
        std::istringstream corners(raw.substr(i + 1, idsOpen - i - 1));
        char comma;
        corners >> c[0] >> comma >> c[1] >> comma >> c[2] >> comma >> c[3];
        std::istringstream ids(raw.substr(idsOpen + 1, idsClose - idsOpen - 1));
        // Reading the comma after the last id fails and puts the stream in a failed state, which
        // ends the loop on the next test.
        for (long long id; ids >> id; ids >> comma) {
            // Checked before the id is used as an index below, so a wrong id fails the test and
            // does not read past the records.
            ASSERT_LT(size_t(id), stored.size());
            gfx::Rect square;
            RoadWarning::alertRect(stored[size_t(id)], square);
            EXPECT_TRUE(c[0] <= square.minX && c[1] <= square.minY && square.maxX <= c[2] && square.maxY <= c[3]);
            covered[size_t(id)] = true;
        }
        // Moves from the end of the ids to the closing bracket of the leaf and one beyond it.
        i = raw.find(']', idsClose + 1) + 1;
        while (i < raw.size() && (raw[i] == ',' || raw[i] == ' '))
            ++i;
    }
    EXPECT_EQ(std::count(covered.begin(), covered.end(), true), long(stored.size()));
}

TEST(RoadWarningDatabaseTest, RebuildDecision)
{
    struct Step {
        const char* name;
        void (*change)(const WarningFolders&);
        bool rebuilds;
    };
    // The steps build on one another: each finds the folder as the earlier ones left it. A rebuild
    // is expected when a source with warnings is added, touched or removed. The time moves by five
    // seconds because changes within one second can look the same.
    const Step steps[] = {
        {"first start builds", [](const WarningFolders&) {}, true},
        {"unchanged files load", [](const WarningFolders&) {}, false},
        {"touching a source rebuilds",
         [](const WarningFolders& f) {
             std::filesystem::last_write_time(f.source("a.txt"),
                                              std::filesystem::last_write_time(f.source("a.txt")) +
                                                  std::chrono::seconds(5));
         },
         true},
        {"a new file without warnings does not", [](const WarningFolders& f) { f.root.writeFile(f.source("n.txt"), "idx\n"); },
         false},
        {"capital TXT counts", [](const WarningFolders& f) { f.write("c.TXT", oneCamera); }, true},
        {"another extension does not", [](const WarningFolders& f) { f.write("d.csv", oneCamera); }, false},
        {"a folder named like a source does not", [](const WarningFolders& f) { f.root.makeFolder(f.source("e.txt")); },
         false},
        {"deleting a source rebuilds", [](const WarningFolders& f) { std::filesystem::remove(f.source("c.TXT")); },
         true},
        {"a long path counts as stored", [](const WarningFolders& f) { f.write(std::string(140, 'p') + ".txt", oneCamera); },
         true},
        {"and is known at the next start", [](const WarningFolders&) {}, false},
    };
    WarningFolders f;
    f.write("a.txt", mixedSource);
    for (const Step& step : steps) {
        step.change(f);
        // A new object for each step plays the next start of the program, so what it knows about
        // the sources comes from the database file.
        RoadWarningDatabase db;
        EXPECT_TRUE(f.rebuild(db)) << step.name;
        EXPECT_EQ(db.rebuilt(), step.rebuilds) << step.name;
    }
}

TEST(RoadWarningDatabaseTest, EqualWarningsInTwoFilesGiveTwoRecords)
{
    WarningFolders f;
    f.write("a.txt", oneCamera);
    f.write("b.txt", oneCamera);
    RoadWarningDatabase db;
    ASSERT_TRUE(f.rebuild(db));
    // The build does not merge equal warnings from different files, so both copies are kept and
    // counted.
    EXPECT_EQ(db.recordCount(), 2u);
    EXPECT_EQ(db.sources().size(), 2u);
}

TEST(RoadWarningDatabaseTest, TenThousandLinesCompile)
{
    WarningFolders f;
    const std::string command = "/usr/bin/python3 " + quote(KESTRUN_SOURCE_DIR "/tools/make_speedcams.py") + " " +
                                quote(f.source("big.txt")) + " --random 10000 7";
    // The script writes the file and prints the warnings it put there, so it has to run before the
    // rebuild.
    const std::string expected = commandOutput(command);
    RoadWarningDatabase db;
    ASSERT_TRUE(f.rebuild(db));
    std::istringstream lines(expected);
    uint32_t i = 0;
    for (std::string line; std::getline(lines, line); ++i) {
        int kind, speed, directionKind, angle;
        double lon, lat;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %lf %lf %d %d %d", &kind, &lon, &lat, &speed, &directionKind, &angle),
                  6);
        RoadWarning r;
        ASSERT_TRUE(db.record(i, r));
        // Integer division cuts the angle to the stored step, for example 359 / 15 * 15 = 345.
        // Records are compared by index, so the order of the lines is tested too.
        EXPECT_EQ(field(r), field(warning(kind, lon, lat, speed, directionKind, angle / 15 * 15))) << line;
    }
    // The number of printed lines is checked as well, since a short output would otherwise pass
    // after fewer comparisons.
    EXPECT_EQ(i, 10000u);
    EXPECT_EQ(db.recordCount(), 10000u);
}

// Rectangles that touch in just an edge or a corner count as meeting, because the comparisons are
// strict.
bool meets(const gfx::Rect& a, const gfx::Rect& b)
{
    return !(a.maxX < b.minX || a.minX > b.maxX || a.maxY < b.minY || b.maxY < a.minY);
}

TEST(RoadWarningDatabaseTest, QueriesEqualBruteForce)
{
    WarningFolders f;
    // The fixed start value gives the same warnings and queries in every run, so a failing query
    // number can be repeated.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> lon(13.0, 13.3), lat(52.0, 52.2);
    std::string rows;
    // File types taken in turn through the index modulo 7, so the alert squares come from several
    // kinds mixed over the whole area.
    const int codes[] = {1, 2, 4, 101, 102, 100, 103};
    for (int i = 0; i < 3000; ++i)
        rows += (rows.empty() ? "" : ", ") + std::string("[") + std::to_string(lon(rng)) + ", " +
                std::to_string(lat(rng)) + ", " + std::to_string(codes[i % 7]) + ", 50, 0, 0]";
    f.write("many.txt", "{\"header\": null, \"rows\": [" + rows + "]}");
    RoadWarningDatabase db;
    ASSERT_TRUE(f.rebuild(db));
    ASSERT_EQ(db.recordCount(), 3000u);
    // The brute force side uses the records as stored and not the generated numbers, which lost
    // digits in the text and in the conversion to map units.
    Records all;
    for (uint32_t i = 0; i < db.recordCount(); ++i) {
        RoadWarning r;
        ASSERT_TRUE(db.record(i, r));
        all.push_back(r);
    }
    std::uniform_real_distribution<float> distance(0.0f, 3000.0f);
    for (int q = 0; q < 10000; ++q) {
        const gfx::Point point{degreesToMapUnits(float(lon(rng))), degreesToMapUnits(float(lat(rng)))};
        const float d = distance(rng);
        gfx::Rect square;
        // The rectangle is emptied first, so that no earlier extent can enter the square around
        // the point.
        square.setEmpty();
        mapRectAroundPoint(square, point, d);
        std::vector<FieldKey> nearBrute, rectBrute;
        for (const RoadWarning& r : all) {
            gfx::Rect alert;
            if (!meets(RoadWarning::alertRect(r, alert), square))
                continue;
            // findInRect() asks only that the alert square meets the query square, while
            // findNear() also needs the distance to the alert zone to be within d. The near result
            // is therefore a subset of the rectangle's.
            rectBrute.push_back(fieldKey(r));
            if (RoadWarning::distanceToAlertZone(r, point) <= d)
                nearBrute.push_back(fieldKey(r));
        }
        RoadWarningList list;
        db.findNear(point, d, list);
        Records inRect;
        db.findInRect(square, inRect);
        std::vector<FieldKey> nearFound = fieldKeys(list.warnings), rectFound = fieldKeys(inRect);
        // Both sides are sorted because the index returns its hits in an order of its own; only
        // the set of records has to agree, duplicates included.
        std::sort(nearBrute.begin(), nearBrute.end());
        std::sort(rectBrute.begin(), rectBrute.end());
        std::sort(nearFound.begin(), nearFound.end());
        std::sort(rectFound.begin(), rectFound.end());
        // Stops at the first difference, since the remaining queries would mostly repeat the same
        // failure.
        ASSERT_EQ(nearFound, nearBrute) << q;
        ASSERT_EQ(rectFound, rectBrute) << q;
    }
}

// Rewrites the body of a guarded file and its CRC.
void patchBody(const std::string& path, size_t offset, uint32_t value)
{
    std::string bytes = TempDeviceRoot::readFile(path);
    // The body starts after a tag of four bytes. The value is written with its lowest byte first.
    for (int i = 0; i < 4; ++i)
        bytes[4 + offset + size_t(i)] = char(value >> (8 * i));
    // The sum covers the tag and the body but not its own four bytes at the end. Renewing it lets
    // the changed file pass the CRC check, so the checks behind it are the ones tested.
    const uint32_t crc = os::Crc32::compute(bytes.data(), bytes.size() - 4);
    for (int i = 0; i < 4; ++i)
        bytes[bytes.size() - 4 + size_t(i)] = char(crc >> (8 * i));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(RoadWarningDatabaseTest, DamagedDatabasesAnswerNothing)
{
    struct Case {
        const char* name;
        void (*damage)(const std::string& path, size_t bodySize);
    };
    // The first two cases break the guard itself. The others go through patchBody() and pass the
    // guard, so the magic, counts and offsets have to be checked one by one. The last eight bytes
    // of the body hold the offsets of the record section and of the index.
    const Case cases[] = {
        {"bad tag", [](const std::string& p, size_t) {
             std::string b = TempDeviceRoot::readFile(p);
             b[0] = 'X';
             std::ofstream(p, std::ios::binary | std::ios::trunc) << b;
         }},
        {"bad CRC", [](const std::string& p, size_t) {
             std::string b = TempDeviceRoot::readFile(p);
             b[10] ^= 1;
             std::ofstream(p, std::ios::binary | std::ios::trunc) << b;
         }},
        {"bad magic", [](const std::string& p, size_t) { patchBody(p, 0, 0x12345678); }},
        {"record count past the body", [](const std::string& p, size_t) { patchBody(p, 4, 0x7FFFFFFF); }},
        {"record section past the body", [](const std::string& p, size_t n) { patchBody(p, n - 8, 0xFFFFFFF0); }},
        {"index offset past the body", [](const std::string& p, size_t n) { patchBody(p, n - 4, 0x7FFFFFF0); }},
        {"source count past the body", [](const std::string& p, size_t) {
             // One record: the record section is 16 bytes, so the source count sits at 20.
             patchBody(p, 20, 0x01000000);
         }},
    };
    for (const Case& c : cases) {
        WarningFolders f;
        f.write("a.txt", oneCamera);
        {
            RoadWarningDatabase built;
            ASSERT_TRUE(f.rebuild(built));
        }
        // Takes off the four bytes of the tag and the four of the CRC, which leaves the body that
        // the offsets count in.
        const size_t body = TempDeviceRoot::readFile(f.database()).size() - 8;
        c.damage(f.database(), body);
        RoadWarningDatabase db;
        EXPECT_FALSE(db.load(f.data)) << c.name;
        RoadWarningList list;
        // The point is that of the stored camera, so an empty answer comes from the refused file
        // and not from the distance.
        db.findNear(warning(2, 14.0, 50.0, 80, 2, 45).point(), 5000.0f, list);
        EXPECT_TRUE(list.warnings.empty()) << c.name;
        // The next start builds it again.
        EXPECT_TRUE(f.rebuild(db)) << c.name;
        EXPECT_TRUE(db.rebuilt()) << c.name;
        EXPECT_EQ(db.recordCount(), 1u) << c.name;
    }
}

TEST(RoadWarningDatabaseTest, ADamagedIndexAnswersOnlyStoredRecords)
{
    WarningFolders f;
    f.write("a.txt", oneCamera);
    {
        RoadWarningDatabase built;
        ASSERT_TRUE(f.rebuild(built));
    }
    // The index claims 2^31 items: its ids get wider and point past the one record.
    const std::string bytes = TempDeviceRoot::readFile(f.database());
    const size_t body = bytes.size() - 8;
    uint32_t b = 0;
    // The last four bytes of the body give the place of the index within the body. They are joined
    // with the lowest byte first, as patchBody() writes them.
    for (int i = 0; i < 4; ++i)
        b |= uint32_t(uint8_t(bytes[4 + body - 4 + size_t(i)])) << (8 * i);
    patchBody(f.database(), b, 0x80000000u);
    RoadWarningDatabase db;
    // The file still loads, since its offsets are in range and its CRC is renewed. The ids that
    // are too large have to be dropped when a query meets them.
    ASSERT_TRUE(db.load(f.data));
    Records found;
    db.findInRect(RTree::world, found);
    // Finding the one record or none are both accepted, because the damaged index may no longer
    // lead to it.
    EXPECT_LE(found.size(), 1u);
    RoadWarningList list;
    db.findNear(warning(2, 14.0, 50.0, 80, 2, 45).point(), 5000.0f, list);
    EXPECT_LE(list.warnings.size(), 1u);
}

TEST(RoadWarningDatabaseTest, AnUnwritableFolderLeavesWarningsOff)
{
    WarningFolders f;
    f.write("a.txt", oneCamera);
    // The data folder is a file: nothing can be created in it.
    f.root.writeFile(f.root.data("Blocked"), "x");
    const os::Path blocked(os::FileSystem::dataFolder(), u"Blocked");
    // The second source folder does not exist, so the call meets a missing source and a blocked
    // target together.
    os::OwnedPtr<RoadWarningDatabase> db = loadRoadWarnings(blocked, {f.speedcams, os::Path(u"\\missing\\folder")});
    // The caller gets an object even when nothing could be loaded, so the query below needs no
    // check for null.
    ASSERT_TRUE(db.get());
    EXPECT_FALSE(db->isLoaded());
    RoadWarningList list;
    db->findNear(warning(2, 14.0, 50.0, 80, 2, 45).point(), 5000.0f, list);
    EXPECT_TRUE(list.warnings.empty());
}

TEST(RoadWarningDatabaseTest, NoSourcesWriteAnEmptyDatabase)
{
    WarningFolders f;
    RoadWarningDatabase db;
    ASSERT_TRUE(f.rebuild(db));
    // Having no sources is a valid state. An empty file is written, so the second start finds it
    // up to date and does not build again.
    EXPECT_EQ(db.recordCount(), 0u);
    Records found;
    db.findInRect(RTree::world, found);
    EXPECT_TRUE(found.empty());
    RoadWarningDatabase again;
    ASSERT_TRUE(f.rebuild(again));
    EXPECT_FALSE(again.rebuilt());
}

// A map whose road elements are the given polylines, each with its length in metres.
class RouteRoads : public NeutralMap {
public:
    RouteRoads()
        : NeutralMap(MapLocation(u"route.qm2", 0, nullptr))
    {
    }
    // The id is an index into lines and lengths. It refuses an unknown id or a request without
    // geometry, as there is nothing else it could supply.
    bool loadRoadElement(uint32_t id, RoadElement& element, uint32_t mask) override
    {
        if (id >= lines.size() || !(mask & RoadElement::partGeometry))
            return false;
        // The caller may pass an element it used before, so the old points go first.
        element.points.resize(0);
        for (const gfx::Point& p : lines[id])
            element.points.push_back(p);
        element.length = lengths[id];
        return true;
    }
    std::vector<std::vector<gfx::Point>> lines;
    // Runs parallel to lines; an entry has to be added to both for each element.
    std::vector<uint32_t> lengths;
};

TEST(RoadWarningDatabaseTest, KeepNearRouteEqualsShapely)
{
    if (run("/usr/bin/python3 -c 'import shapely' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-shapely is not installed";
    std::mt19937 random(78);
    const gfx::Point origin{degreesToMapUnits(13.4), degreesToMapUnits(52.5)};
    // Converted from 1000 m and divided afterwards, which keeps the rounding to whole units small.
    const float unitsPerMetre = float(metresToMapUnits(1000.0f)) / 1000.0f;
    RouteRoads roads;
    std::vector<route::RoadObjects> objects;
    // A winding route of 40 elements of about 90 m, so the walk stops half way.
    gfx::Point at = origin;
    double heading = 0.3;
    for (uint32_t id = 0; id < 40; ++id) {
        // Each element begins where the last one ended, so the route has no gaps.
        std::vector<gfx::Point> line{at};
        double metres = 0;
        for (int k = 0; k < 3; ++k) {
            heading += std::uniform_real_distribution<double>(-0.8, 0.8)(random);
            const double step = std::uniform_real_distribution<double>(15.0, 45.0)(random);
            // Offsets to the east are stretched by the cosine of the latitude, since a map unit
            // there covers less ground than one to the north.
            const gfx::Point next{at.x + int32_t(step * std::sin(heading) * unitsPerMetre / std::cos(52.5 * M_PI / 180)),
                                  at.y + int32_t(step * std::cos(heading) * unitsPerMetre)};
            metres += mapDistanceBetween(at, next);
            line.push_back(next);
            at = next;
        }
        roads.lines.push_back(line);
        // Cut to whole metres. The script below receives the same whole numbers, so both sides
        // reach the 2,000 m at the same element.
        roads.lengths.push_back(uint32_t(metres));
        route::RoadObjects o;
        o.ids[0] = id;
        objects.push_back(o);
    }
    // Warnings scattered up to 40 m from points of the route.
    RoadWarningList list;
    // This list is filled by hand and not by a query, so it has to be given the cosine for its
    // latitude as well.
    list.cosine = cosMapLatitude(origin.y);
    for (int i = 0; i < 1500; ++i) {
        const auto& line = roads.lines[random() % roads.lines.size()];
        const gfx::Point& p = line[random() % line.size()];
        const int32_t spread = int32_t(40 * unitsPerMetre);
        // The remainder runs from 0 to twice the spread less one, so subtracting the spread
        // scatters the point to both sides by up to 40 m.
        list.warnings.push_back({0, p.x + int32_t(random() % (2 * spread)) - spread,
                                 p.y + int32_t(random() % (2 * spread)) - spread, 50, 2, 0});
    }
    // keepNearRoute() removes from the list it is given, so the full list is saved for the
    // comparison.
    const RoadWarningList before = list;
    RoadWarningDatabase::keepNearRoute(list, route::IteratorPtr<route::RoadObjects>(new route::ListIterator(objects)),
                                       &roads);

    // The reference: shapely's distance to each element's line in local metres, over the
    // elements until 2,000 m are reached.
    std::ostringstream script;
    script << "import math\nfrom shapely.geometry import LineString, Point\n"
           << "c = math.cos(52.5 * math.pi / 180)\nm = " << 1.0 / unitsPerMetre << "\n"
           << "def xy(p): return ((p[0] - " << origin.x << ") * m * c, (p[1] - " << origin.y << ") * m)\n"
           << "lines = []\n";
    for (size_t id = 0; id < roads.lines.size(); ++id) {
        script << "lines.append((" << roads.lengths[id] << ", LineString([";
        for (const gfx::Point& p : roads.lines[id])
            script << "xy((" << p.x << "," << p.y << ")),";
        script << "])))\n";
    }
    // The element that reaches 2,000 m still counts: after 1950 m, one of 90 m is added before the
    // loop stops.
    script << "used = []\ntotal = 0\nfor length, line in lines:\n    used.append(line)\n    total += length\n"
           << "    if total >= 2000: break\n";
    script << "for x, y in [";
    for (const RoadWarning& w : before.warnings)
        script << "(" << w.x << "," << w.y << "),";
    // The limit under test is 10 m. Warnings between 9.8 and 10.2 m are named edge and not judged,
    // because the two calculations may round differently there.
    script << "]:\n    d = min(l.distance(Point(xy((x, y)))) for l in used)\n"
           << "    print('near' if d <= 9.8 else ('far' if d > 10.2 else 'edge'))\n";
    const std::string path = processTempPath("keep_near_route.py");
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before Python starts.
    std::ofstream(path) << script.str();
    std::istringstream verdicts(commandOutput("/usr/bin/python3 " + quote(path)));

    std::vector<bool> kept(before.warnings.size(), false);
    size_t next = 0;
    // Walks both lists once, which works because removal keeps the order. If a kept warning were
    // moved or changed, next would stop short and the check below would fail.
    for (size_t i = 0; i < before.warnings.size() && next < list.warnings.size(); ++i) {
        if (RoadWarning::equals(before.warnings[i], list.warnings[next])) {
            kept[i] = true;
            ++next;
        }
    }
    ASSERT_EQ(next, list.warnings.size()) << "kept warnings out of their order";
    size_t nearCount = 0, farCount = 0;
    std::string verdict;
    for (size_t i = 0; i < before.warnings.size(); ++i) {
        // The script prints one verdict per warning, in order; a missing line means that the
        // script failed.
        ASSERT_TRUE(std::getline(verdicts, verdict)) << i;
        if (verdict == "near") {
            EXPECT_TRUE(kept[i]) << i;
            ++nearCount;
        } else if (verdict == "far") {
            EXPECT_FALSE(kept[i]) << i;
            ++farCount;
        }
    }
    // Both sides are well represented, and warnings along the later half are dropped.
    EXPECT_GT(nearCount, 100u);
    EXPECT_GT(farCount, 500u);

    // Without an atlas the list stays as it is.
    RoadWarningList untouched = before;
    RoadWarningDatabase::keepNearRoute(untouched,
                                       route::IteratorPtr<route::RoadObjects>(new route::ListIterator(objects)), nullptr);
    EXPECT_EQ(untouched.warnings.size(), before.warnings.size());
}

}  // namespace roadwarningdbtest
