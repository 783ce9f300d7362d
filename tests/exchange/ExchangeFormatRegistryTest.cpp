/*
 * Checks how an exchange file finds its format and how a recorded track is thinned into a route.
 * Formats stand in ordered lists. The registry asks the detectors in that order over one shared
 * stream, and the first yes picks the type that creates the reader. Because the stream is shared,
 * a detector has to put it back to its start. A track reader then hands its points one by one to
 * readAsRoute(), which drops those that lie within a tolerance of the remaining line. Scripted
 * detectors and readers isolate these steps, and a run with real files joins them up.
 */
#include "exchange/ExchangeFormatRegistry.h"

#include "exchange/GpxTrackReader.h"
#include "gps/GpsFix.h"
#include "nav/ActiveRouteFile.h"
#include "os/TempDeviceRoot.h"
#include "os/io/InputStream.h"
#include "os/io/MemoryInputStream.h"
#include "render/view/MapUnits.h"
#include "support/CommandOutput.h"
#include "support/Tools.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace exchangeregistrytest {

using exchange::ExchangeFormatRegistry;
using exchange::TrackFileType;
using exchange::TrackReader;
using exchange::WriterFileType;
using exchange::ExchangeWriter;
using exchange::trackRouteTolerance;

namespace {

// Answers as told and counts its calls.
class ScriptedDetector : public FileTypeDetector {
public:
    // The counter is held by reference, so it must outlive the detector. The tests declare the
    // counters before the list, which makes the list go first.
    ScriptedDetector(bool answer, int& calls)
        : m_answer(answer)
        , m_calls(calls)
    {
    }
    bool probe(os::InputStream*) override
    {
        ++m_calls;
        return m_answer;
    }

private:
    bool m_answer;
    int& m_calls;
};

// A track of the given points as one item.
class PointsReader : public TrackReader {
public:
    // The base class wants a stream, so it gets one of zero bytes; the points come from the vector
    // alone.
    explicit PointsReader(std::vector<GpsFix> points)
        : TrackReader(os::OwnedPtr<os::InputStream>(new os::MemoryInputStream(nullptr, 0)))
        , m_points(std::move(points))
    {
    }
    os::String itemName() override { return os::String(u"track"); }
    bool nextItem() override { return false; }
    bool readPoint(GpsFix& fix) override
    {
        // Once the vector is used up, each further call returns false and leaves the caller's fix
        // as it was.
        if (m_next >= m_points.size())
            return false;
        fix = m_points[m_next++];
        return true;
    }
    bool atItemEnd() override { return m_next >= m_points.size(); }
    bool isExhausted() override { return false; }
    // The added 1 keeps the divisor above zero for an empty track, and the result below the scale:
    // three points read out of three at scale 100 give 3 * 100 / 4 = 75.
    uint32_t progressPercent(uint32_t scale) override { return uint32_t(m_next * scale / (m_points.size() + 1)); }

private:
    std::vector<GpsFix> m_points;
    size_t m_next = 0;
};

// Ignores the stream it is given and returns a reader without points, so a non-null reader shows
// only that a type was chosen.
class NamedReaderType : public TrackFileType {
public:
    NamedReaderType(const char16_t* title, FileTypeDetector* detector)
        : TrackFileType(title, os::String(u"*.t"), os::String(u"t"), detector)
    {
    }
    os::OwnedPtr<TrackReader> createReader(os::OwnedPtr<os::InputStream>) override
    {
        return os::OwnedPtr<TrackReader>(new PointsReader({}));
    }
};

// Put at the head of the lists to make the search step over an entry that was given no detector.
// Its createWriter() gives null and is not what these tests are about.
class NoWriter : public WriterFileType {
public:
    NoWriter()
        : WriterFileType(u"writer", os::String(u"*.w"), os::String(u"w"))
    {
    }
    os::OwnedPtr<ExchangeWriter> createWriter() override { return {}; }
};

GpsFix at(double lat, double lon)
{
    // The flag marks the position as usable; a default-made GpsFix lacks it and adds no route
    // point. Coordinates are narrowed to float, so expected values have to start from the stored
    // fields, not from the doubles passed in.
    GpsFix fix(GpsFix::PositionValid);
    fix.latitude = float(lat);
    fix.longitude = float(lon);
    return fix;
}

// The stream gets a pointer into the string, so the string has to outlive it. Callers keep the
// bytes in a named variable or in the case table for that reason.
os::OwnedPtr<os::InputStream> memory(const std::string& bytes)
{
    return os::OwnedPtr<os::InputStream>(new os::MemoryInputStream(bytes.data(), uint32_t(bytes.size())));
}

// The XML detector wants at least 45 bytes. The 64 spaces lift every head over that limit, so a
// padded case is decided by its first bytes and not by its length.
std::string padded(const std::string& head)
{
    return head + std::string(64, ' ');
}

}  // namespace

// The writer type is passed over, "first" says no, "second" says yes, and "third" must not be
// asked at all. The counts are checked before createReader() runs, because that call probes the
// same list again and raises them.
TEST(ExchangeFormatRegistryTest, DetectorsProbeInListOrderAndTheFirstThatAnswersWins)
{
    int calls[3] = {};
    FileTypeList list;
    list.append(new NoWriter);
    list.append(new NamedReaderType(u"first", new ScriptedDetector(false, calls[0])));
    list.append(new NamedReaderType(u"second", new ScriptedDetector(true, calls[1])));
    list.append(new NamedReaderType(u"third", new ScriptedDetector(true, calls[2])));
    const std::string bytes = "anything";
    os::OwnedPtr<os::InputStream> stream = memory(bytes);
    FileType* found = ExchangeFormatRegistry::recognise(list, *stream);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::u16string(found->typeName()), u"second");
    EXPECT_EQ(calls[0], 1);
    EXPECT_EQ(calls[1], 1);
    EXPECT_EQ(calls[2], 0);
    EXPECT_NE(ExchangeFormatRegistry::createReader(list, memory(bytes)).get(), nullptr);

    // When each detector declines, the result is a null reader rather than a default format.
    FileTypeList none;
    none.append(new NoWriter);
    none.append(new NamedReaderType(u"no", new ScriptedDetector(false, calls[0])));
    EXPECT_EQ(ExchangeFormatRegistry::createReader(none, memory(bytes)).get(), nullptr);
}

// Order matters here because the first match wins, so each list is compared as one string and a
// swapped, added or lost format shows up at once.
TEST(ExchangeFormatRegistryTest, TheListsHoldTheirFormatsInProbingOrder)
{
    // A type with a detector adds its extension and a space, one without adds "(w)" too: gdb gives
    // "gdb " when it can be read and "gdb(w) " in an export list.
    auto extensions = [](const FileTypeList& list) {
        std::string out;
        for (uint32_t i = 0; i < list.count(); ++i)
            out += utf8(list.at(i)->description()) + (list.at(i)->detector() ? " " : "(w) ");
        return out;
    };
    EXPECT_EQ(extensions(*ExchangeFormatRegistry::trackFormats()), "gdb gpx mps plt ");
    EXPECT_EQ(extensions(*ExchangeFormatRegistry::routeImportFormats()), "gdb gpx mps plt rte rt2 ");
    EXPECT_EQ(extensions(*ExchangeFormatRegistry::routeExportFormats(nullptr)), "gdb(w) rte(w) ");
    EXPECT_EQ(extensions(*ExchangeFormatRegistry::waypointImportFormats()), "gdb gpx mps wpt ");
    EXPECT_EQ(extensions(*ExchangeFormatRegistry::waypointExportFormats()), "gdb(w) gpx(w) mps(w) wpt(w) ");
    // Index 1 is gpx, since gdb stands before it at 0.
    EXPECT_EQ(utf8(ExchangeFormatRegistry::trackFormats()->at(1)->pattern()), "*.gpx");
}

// Runs heads of files through the real detectors of the route-import list. An empty recognisedAs
// means that no type may claim the bytes. That includes the OziExplorer waypoint file, a known
// format which this list does not hold.
TEST(ExchangeFormatRegistryTest, EachDetectorKnowsItsFirstBytes)
{
    struct Case {
        const char* what;
        std::string bytes;
        const char* recognisedAs;  // extension in the route-import list, or "" for none
    } cases[] = {
        {"a GPX document", padded("<?xml version=\"1.0\"?><gpx>"), "gpx"},
        {"XML after a byte-order mark", padded("\xEF\xBB\xBF<?XML version"), "gpx"},
        {"XML shorter than 45 bytes", "<?xml version=\"1.0\"?><gpx/>", ""},
        {"a MapSource document", padded(std::string("MsRcd\0", 6)), "mps"},
        {"a Garmin database", padded(std::string("MsRcf\0", 6)), "gdb"},
        {"a Garmin database signature without its NUL", padded("MsRcfX"), ""},
        {"an OziExplorer track", padded("OziExplorer Track Point File Version 2.1"), "plt"},
        {"an OziExplorer CE track in capitals", padded("OZIEXPLORER CE TRACK POINT FILE"), "plt"},
        {"an OziExplorer route", padded("OziExplorer Route File Version 1.0"), "rte"},
        {"an OziExplorer CE route", padded("OziExplorer CE Route File"), "rte"},
        {"an OziExplorer CE route2", padded("H1,OziExplorer CE Route2 File"), "rt2"},
        {"an OziExplorer waypoint file", padded("OziExplorer Waypoint File Version 1.1"), ""},
        {"nothing known", padded("lat,lon"), ""},
        {"an empty file", "", ""},
        {"three bytes", "<?x", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        os::OwnedPtr<FileTypeList> list = ExchangeFormatRegistry::routeImportFormats();
        os::OwnedPtr<os::InputStream> stream = memory(c.bytes);
        FileType* type = ExchangeFormatRegistry::recognise(*list, *stream);
        EXPECT_EQ(type ? utf8(type->description()) : std::string(), c.recognisedAs);
        // The next detector, and after it the reader, start from the current position. Left
        // further on, they would miss the signature.
        EXPECT_EQ(stream->position(), 0u) << "every detector rewinds";
    }
    // The other side of the refused waypoint case above: the list that does hold wpt recognises
    // such a file, here with the CE wording.
    os::OwnedPtr<FileTypeList> waypoints = ExchangeFormatRegistry::waypointImportFormats();
    const std::string ozi = padded("OziExplorer CE Waypoint File");
    os::OwnedPtr<os::InputStream> stream = memory(ozi);
    FileType* type = ExchangeFormatRegistry::recognise(*waypoints, *stream);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(utf8(type->description()), "wpt");
}

// Covers the paths that end without a reader: an empty file, one too short for a signature, one
// that does not exist and one that may not be read.
TEST(ExchangeFormatRegistryTest, MissingShortAndUnreadableFilesGiveNoReader)
{
    TempDeviceRoot root;
    // Each temporary stream closes at the end of its statement, so the files are complete on disk
    // before they are opened below. This one only creates an empty file.
    std::ofstream(root.data("empty.gpx"));
    std::ofstream(root.data("three.gpx")) << "<?x";
    std::ofstream(root.data("locked.gpx")) << padded("<?xml version=\"1.0\"?><gpx>");
    ::chmod(root.data("locked.gpx").c_str(), 0);
    for (const char16_t* name : {u"empty.gpx", u"three.gpx", u"nowhere.gpx"}) {
        const os::Path path(os::FileSystem::dataFolder(), os::String(name));
        EXPECT_EQ(ExchangeFormatRegistry::openTrackFile(path.text(), true).get(), nullptr) << utf8(os::String(name));
        // The free function takes the path itself rather than its text and has to agree with the
        // registry.
        EXPECT_EQ(openTrackFile(path).get(), nullptr);
    }
    // Root may read a file whatever its mode, so mode 0 blocks the open only for other users.
    if (::geteuid() != 0) {
        const os::Path locked(os::FileSystem::dataFolder(), os::String(u"locked.gpx"));
        EXPECT_EQ(ExchangeFormatRegistry::openTrackFile(locked.text(), true).get(), nullptr);
    }
}

// Thinning must keep both ends of a track, so one or two points pass through unchanged. Without a
// single valid position there is no route, and readAsRoute() returns false.
TEST(ExchangeFormatRegistryTest, AStraightTrackBecomesTwoPointsAndShortOnesStayWhole)
{
    struct Case {
        const char* what;
        std::vector<GpsFix> points;
        size_t kept;
    } cases[] = {
        {"one point", {at(48, 11)}, 1},
        {"two points", {at(48, 11), at(48.1, 11.1)}, 2},
        {"no positions", {GpsFix(), GpsFix()}, 0},
    };
    // A thousand fixes from 48, 11 to 48.0999, 11.0999 with equal steps on both axes. They lie on
    // one line but for float rounding, which is far too small to save an inner point.
    std::vector<GpsFix> straight;
    for (int i = 0; i < 1000; ++i)
        straight.push_back(at(48 + i * 1e-4, 11 + i * 1e-4));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PointsReader reader(c.points);
        RouteFileEntry entry;
        EXPECT_EQ(reader.readAsRoute(entry, nullptr), c.kept > 0);
        EXPECT_EQ(entry.points.size(), c.kept);
        EXPECT_EQ(entry.line, c.kept > 0);
    }
    PointsReader reader(straight);
    RouteFileEntry entry;
    ASSERT_TRUE(reader.readAsRoute(entry, nullptr));
    ASSERT_EQ(entry.points.size(), 2u);
    // Both sides convert the same float, so exact equality is right here. Longitude becomes x and
    // latitude becomes y.
    EXPECT_EQ(entry.points[0].point.x, degreesToMapUnits(straight.front().longitude));
    EXPECT_EQ(entry.points[1].point.y, degreesToMapUnits(straight.back().latitude));
    EXPECT_EQ(trackRouteTolerance(), 804);
}

// End to end: a GPX file through the registry's GPX reader becomes the same route as
// shapely's Douglas-Peucker on the same map points.
TEST(ExchangeFormatRegistryTest, AWavyGpxTrackKeepsThePointsShapelyKeeps)
{
    if (run("/usr/bin/python3 -c 'import shapely' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-shapely is not installed";
    TempDeviceRoot root;
    const std::string script = std::string(KESTRUN_SOURCE_DIR) + "/tests/exchange/simplify_track.py";
    // The script has to run before the file is opened: nothing else in the test creates wavy.gpx,
    // and its printed output is the expected point list.
    const std::string expected =
        commandOutput("/usr/bin/python3 " + quote(script) + " " + quote(root.data("wavy.gpx")) + " 10000");
    ASSERT_FALSE(expected.empty());
    const os::Path path(os::FileSystem::dataFolder(), os::String(u"wavy.gpx"));
    os::OwnedPtr<FileTypeList> list = ExchangeFormatRegistry::routeImportFormats();
    os::OwnedPtr<TrackReader> reader = ExchangeFormatRegistry::openFile(path.text(), *list, true);
    ASSERT_NE(reader.get(), nullptr);
    // The file must count as a track, since the point of the test is the thinning on the way to a
    // route.
    EXPECT_FALSE(reader->isRoute());
    RouteFileEntry entry;
    ASSERT_TRUE(reader->readAsRoute(entry, nullptr));
    // One "x y" line per point, like the script's output, so the comparison covers number, order
    // and exact map units together.
    std::ostringstream got;
    for (const route::RoadPosition& p : entry.points)
        got << p.point.x << " " << p.point.y << "\n";
    EXPECT_EQ(got.str(), expected);
    // Equal output alone would also pass if the track collapsed to its ends or kept everything;
    // the two bounds rule that out.
    EXPECT_GT(entry.points.size(), 10u);
    EXPECT_LT(entry.points.size(), 1000u);
}

}  // namespace exchangeregistrytest
