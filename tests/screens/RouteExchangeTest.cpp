// Route export and import through the real save and open dialogs: exported files read back
// by gpsbabel and by our own import, gpsbabel's files imported as one plan, the item choice
// with "All items" and "Reverse", and the messages of files that give no plan.

#include "ExchangeRunTest.h"

#include "exchange/ExchangeFormatRegistry.h"
#include "exchange/TrackRecorder.h"
#include "gps/GpsFix.h"
#include "map/ProbedFileType.h"
#include "map/route/RoadPosition.h"
#include "nav/ActiveRouteFile.h"
#include "nav/NavigationSession.h"
#include "support/NullNavigationEnvironment.h"
#include "os/io/IOExceptions.h"
#include "os/io/OutputStream.h"
#include "screens/routes/RouteExchange.h"
#include "ui/DataFolders.h"
#include "support/NullDataFolders.h"
#include "ui/forms/CheckBox.h"
#include "ui/forms/GroupBox.h"
#include "ui/widgets/Button.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace routeexchangetest {

using exchangeruntest::degreesOf;
using exchangeruntest::TopStep;

namespace {

// An environment without a car: no position, no running GPS and a view centred on 0, 0. A session
// built on it has nothing but its route from which to take a start point, so the export tests get
// the same start on each run.
class NoCarEnvironment : public NullNavigationEnvironment {
public:
    bool carPosition(route::RoadPosition&) override { return false; }
    gfx::Point viewCentre() override { return {0, 0}; }
    bool gpsRunning() override { return false; }
    void requestRedraw() override {}
};

// Latitude and longitude are in degrees, latitude first. Map points hold them the other way round,
// x for the longitude and y for the latitude, so the helpers below swap them.
struct Place {
    const char* name;
    double lat;
    double lon;
};

// Three places far enough apart and off one line, so that a track keeps them all.
const Place tripPlaces[] = {{"Alpha", 10.5, 20.25}, {"Bravo", 10.53, 20.31}, {"Charlie", 10.49, 20.36}};

// One "name,lat,lon" line for each place with no heading line, as the input for gpsbabel: Alpha
// gives "Alpha,10.500000,20.250000". std::to_string keeps six decimals, so a place can be off by
// half a millionth of a degree, well inside the 1e-5 the import checks allow.
std::string csvOf(const std::vector<Place>& places)
{
    std::string lines;
    for (const Place& p : places)
        lines += std::string(p.name) + "," + std::to_string(p.lat) + "," + std::to_string(p.lon) + "\n";
    return lines;
}

route::RoadPosition planPoint(const Place& place)
{
    // The longitude goes first, as x; in the other order Alpha would land at latitude 20.25 and
    // longitude 10.5.
    route::RoadPosition point = route::RoadPosition::at({degreesToMapUnits(place.lon), degreesToMapUnits(place.lat)});
    point.name = wide(place.name);
    return point;
}

// Writes a fixed route: the line through the places, as the session keeps a followed plan.
struct SessionWithRoute {
    SessionWithRoute()
        : session(environment)
    {
        RouteFileEntry entry;
        for (const Place& p : tripPlaces)
            entry.points.push_back(planPoint(p));
        // Marks the entry as a line through its points. The export test checks that a plan read
        // back from a file no longer has this mark.
        entry.line = true;
        session.loadRoute(entry);
    }
    // Must stay declared before the session: members are built in this order and destroyed in
    // reverse, and the session's constructor is given the environment.
    NoCarEnvironment environment;
    NavigationSession session;
};

// The folders for the track recorder, both under the test's data folder. The test that uses them
// makes "Tracks" itself before it starts recording.
class TracksFolder : public NullDataFolders {
public:
    os::Path gpsDataFolder() override { return os::FileSystem::dataFolder(); }
    os::Path tracksFolder() override { return os::Path(os::FileSystem::dataFolder(), os::String(u"Tracks")); }
};

// A writer that fails half-way, as a full storage would.
class FailingWriter : public exchange::ExchangeWriter {
public:
    void write(os::OutputStream& out) override
    {
        // Seven bytes reach the stream before the exception, so the failure comes with output
        // already begun and not on an untouched file.
        out.write("partial", 7);
        throw os::IOException(os::String(u"File write exception, file: x, errorcode: 28"));
    }
    bool isUnicode() override { return true; }
};

// Offers the failing writer under the extension gpx, so the save dialog turns the chosen name
// "Files/Kept" into the Files/Kept.gpx that the test has put there.
class FailingWriterType : public exchange::WriterFileType {
public:
    FailingWriterType()
        : exchange::WriterFileType(u"Failing", os::String(u"*.gpx"), os::String(u"gpx"))
    {
    }
    os::OwnedPtr<exchange::ExchangeWriter> createWriter() override
    {
        return os::OwnedPtr<exchange::ExchangeWriter>(new FailingWriter);
    }
};

}  // namespace

// Runs imports and exports against scripted windows. A TopStep is a function that gets the screen
// on top and acts on it; runWith takes a list of them and the action that opens the windows, and
// the fixture then holds the messages shown, the number of file browsers, the steps left over and
// whether the run got stuck.
class RouteExchangeTest : public exchangeruntest::ExchangeRunTest {
protected:
    // The plan of the file, the import's boxes recorded in messages.
    os::OwnedPtr<RouteFileEntry> importFile(const std::string& relative, std::vector<TopStep> steps)
    {
        os::OwnedPtr<RouteFileEntry> plan;
        // The import runs inside the lambda and leaves its result in plan, which stays null when
        // the import gives none. Steps must cover each window the file will open; an empty list
        // states that no window is expected.
        runWith(std::move(steps), [&] { plan = routes::importRouteFrom(device(relative).text()); });
        EXPECT_FALSE(stuck) << stuckWindow;
        return plan;
    }
    // A step that ticks the row with this caption in the import dialog: an item, "All items" or
    // "Reverse". It leaves the dialog open, so a later step has to close it. The caption is kept
    // as a bare pointer until the step runs, which suits the string literals passed here.
    TopStep tapRow(const char16_t* caption)
    {
        // The lambda returns nothing because the ASSERT macros need a void function; a failed one
        // ends this step and not the test around it.
        return [this, caption](ui::Screen& top) {
            auto* dialog = dynamic_cast<routes::RouteImportDialog*>(&top);
            ASSERT_NE(dialog, nullptr) << "no import dialog on top";
            // Lays out the screen and its controls first, since the tap goes through the
            // dispatcher and needs the row at its final place.
            top.layout(480, 800);
            top.root()->layout();
            ui::Control* row = test_support::findControlByCaption(top.root(), os::String(caption));
            ASSERT_NE(row, nullptr) << utf8(os::String(caption));
            ASSERT_TRUE(test_support::tapCheckMark(app->dispatcher(), row)) << utf8(os::String(caption));
        };
    }
    // Records the import dialog as it opened.
    TopStep lookAtDialog(std::vector<std::string>& names, bool& okEnabled, bool& hasReverse)
    {
        // The results are written through references when the step runs, so the caller's variables
        // must outlive the run. The step presses nothing; the one after it finds the same dialog.
        return [&names, &okEnabled, &hasReverse](ui::Screen& top) {
            auto* dialog = dynamic_cast<routes::RouteImportDialog*>(&top);
            ASSERT_NE(dialog, nullptr) << "no import dialog on top";
            for (const os::String& name : dialog->itemNames())
                names.push_back(utf8(name));
            okEnabled = !dialog->okButton()->isDisabled();
            // The dialog gives a null box when it offers no "Reverse".
            hasReverse = dialog->reverseBox() != nullptr;
        };
    }
    // Compares positions in order and leaves names out. Latitude is checked against y and
    // longitude against x.
    static void expectPlaces(const RouteFileEntry& plan, const std::vector<Place>& places, double tolerance)
    {
        // Must be fatal, because the loop indexes the plan's points by the number of places. It
        // leaves this helper only; the calling test goes on.
        ASSERT_EQ(plan.points.size(), places.size());
        for (size_t i = 0; i < places.size(); ++i) {
            EXPECT_NEAR(degreesOf(plan.points[i].point.y), places[i].lat, tolerance) << i;
            EXPECT_NEAR(degreesOf(plan.points[i].point.x), places[i].lon, tolerance) << i;
        }
    }
    // The text of the damaged-file box. The name is usually the device path, but for a track
    // without points it is the name of the track.
    static std::string damaged(const std::string& name)
    {
        return "The file format is not supported or the file is damaged:\n'" + name + "'.";
    }
};

TEST(RouteExchangeTypesTest, FindByExtensionTakesTheFirstExactNonEmptyMatch)
{
    FileTypeList list;
    // Each entry sets a trap: an empty extension at 0, capitals at 1, the wanted one at 2 and its
    // duplicate at 4.
    const char16_t* const extensions[] = {u"", u"GDB", u"gdb", u"gpx", u"gdb"};
    for (const char16_t* extension : extensions)
        list.append(new FileType(u"t", os::String(u"*.x"), os::String(extension)));
    struct Case {
        const char16_t* asked;
        int32_t found;  // -1: none
    };
    // "gdb" passes over "GDB" at 1 and stops at 2, before the duplicate at 4. The empty extension
    // finds nothing although entry 0 has one, and "gd" shows that a prefix is no match.
    const Case cases[] = {{u"gdb", 2}, {u"GDB", 1}, {u"gpx", 3}, {u"", -1}, {u"rte", -1}, {u"gd", -1}};
    for (const Case& c : cases) {
        FileType* found = list.findByExtension(os::String(c.asked));
        // Compares pointers and not extensions, as entries 2 and 4 have equal extensions and could
        // not be told apart otherwise.
        EXPECT_EQ(found, c.found < 0 ? nullptr : list.at(uint32_t(c.found))) << utf8(os::String(c.asked));
    }
    // The route export list: the database first, which the dialog preselects.
    SessionWithRoute route;
    os::OwnedPtr<FileTypeList> exports = routes::makeRouteExportTypes(route.session);
    ASSERT_EQ(exports->count(), 2u);
    EXPECT_EQ(exports->findByExtension(os::String(u"gdb")), exports->at(0));
    EXPECT_EQ(exports->findByExtension(os::String(u"rte")), exports->at(1));
}

// The .rte export asks about the text first; No opens the save dialog again.
TEST_F(RouteExchangeTest, ExportedRoutesReadBackByGpsbabelAndByOurImport)
{
    if (!onPath("gpsbabel"))
        GTEST_SKIP() << "gpsbabel is not installed";
    SessionWithRoute route;
    exchange::ExportedRoute exported;
    ASSERT_TRUE(exchange::exportedRouteFromSession(route.session, exported));
    // The start is the explicit one: the plan's first place.
    route::RoadPosition start;
    routes::routeExportStartPoint(route.session, start);
    EXPECT_NEAR(degreesOf(start.point.y), tripPlaces[0].lat, 1e-6);
    EXPECT_TRUE(start.name.isEmpty());
    // A written file holds the start followed by the exported points, so the expected list is put
    // together the same way from the session's own data. The names stay blank because only
    // positions are compared with it.
    std::vector<Place> expected = {{"", degreesOf(start.point.y), degreesOf(start.point.x)}};
    for (const exchange::ExportedRoutePoint& p : exported.points)
        expected.push_back({"", degreesOf(p.position.y), degreesOf(p.position.x)});
    ASSERT_GE(expected.size(), 2u);

    struct Case {
        const char* extension;
        const char* gpsbabelFormat;
        int32_t typeIndex;
        bool asks;
    };
    // The type index is the place in the list of makeRouteExportTypes, 0 for gdb and 1 for rte.
    // "ozi" is gpsbabel's name for the format of the .rte file.
    for (const Case& c : {Case{"gdb", "gdb", 0, false}, Case{"rte", "ozi", 1, true}}) {
        SCOPED_TRACE(c.extension);
        std::vector<TopStep> steps = {chooseFile("Files/Trip", c.typeIndex)};
        // The whole script is then: choose the file, answer No, choose again in the reopened
        // dialog, answer Yes. That makes two browsers and two questions, the numbers checked
        // below.
        if (c.asks)
            steps.insert(steps.end(), {answer(u"No"), chooseFile("Files/Trip", c.typeIndex), answer(u"Yes")});
        bool written = false;
        runWith(steps, [&] { written = routes::exportRoute(route.session); });
        EXPECT_TRUE(written);
        EXPECT_FALSE(stuck);
        EXPECT_EQ(unusedSteps, 0u);
        EXPECT_EQ(browsersShown, c.asks ? 2u : 1u);
        // The browser count runs on from one run to the next, so it is set back here for the
        // second case. The messages need no such step.
        browsersShown = 0;
        if (c.asks) {
            ASSERT_EQ(messages.size(), 2u);
            EXPECT_EQ(messages[0], utf8(os::String(routes::lossyFormatQuestion)));
        } else {
            EXPECT_TRUE(messages.empty());
        }
        const std::string file = native(std::string("Files/Trip.") + c.extension);
        ASSERT_TRUE(std::filesystem::exists(file));
        // No temporary file may be left beside the finished one.
        EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));

        // Reads the file with an independent program, so a mistake shared by our writer and our
        // reader would still show.
        const exchangetest::CsvTable rows = gpsbabelRows(c.gpsbabelFormat, file, "-r");
        ASSERT_EQ(rows.rows.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_NEAR(std::stod(rows.at(i, "Latitude")), expected[i].lat, 1e-6) << i;
            EXPECT_NEAR(std::stod(rows.at(i, "Longitude")), expected[i].lon, 1e-6) << i;
        }
        // The start is nameless, but the last place must keep its name, Charlie, through the
        // export.
        EXPECT_EQ(rows.at(rows.rows.size() - 1, "Name"), tripPlaces[2].name);

        // A file of one route imports at once, without the dialog. The OziExplorer reader
        // passes over points named by numbers, as the start named by its position is.
        os::OwnedPtr<RouteFileEntry> plan = importFile(std::string("Files/Trip.") + c.extension, {});
        ASSERT_TRUE(plan);
        EXPECT_FALSE(stuck);
        EXPECT_TRUE(messages.empty());
        EXPECT_FALSE(plan->line);
        // For .rte the first expected place is dropped, as the reader passes over the start; the
        // .gdb plan has to match the full list.
        expectPlaces(*plan, c.asks ? std::vector<Place>(expected.begin() + 1, expected.end()) : expected, 1e-5);
    }
}

TEST_F(RouteExchangeTest, AFailedWriteKeepsTheOldFileAndShowsTheError)
{
    exchangetest::writeAll(native("Files/Kept.gpx"), "old contents");
    // Starts as true, so the check below holds only if the export really returned false.
    bool written = true;
    // Two boxes follow the file choice: the first is answered Yes, the second is the error and is
    // closed with OK. Only the text of the second is checked.
    runWith({chooseFile("Files/Kept"), answer(u"Yes"), answer(u"OK")}, [&] {
        written = routes::exportThroughSaveDialog(
            [] {
                // The list is made by a function handed to the export, which lets the test put its
                // failing type in the place of the real ones.
                os::OwnedPtr<FileTypeList> list(new FileTypeList);
                list->append(new FailingWriterType);
                return list;
            },
            os::String(u"RteExportFormat"), os::String(u"Kept"), os::String(u"gpx"));
    });
    EXPECT_FALSE(written);
    EXPECT_FALSE(stuck) << stuckWindow;
    ASSERT_EQ(messages.size(), 2u) << (messages.empty() ? std::string() : messages.front());
    EXPECT_EQ(messages[1], "File write exception, file: x, errorcode: 28");
    EXPECT_EQ(exchangetest::readAll(native("Files/Kept.gpx")), "old contents");
    EXPECT_FALSE(std::filesystem::exists(native("Files/Kept.gpx.tmp")));

    // Cancelling the save dialog writes nothing and says nothing.
    runWith({cancelBrowser()}, [&] {
        // The session lives inside the lambda, so it lasts as long as the dialog that exports from
        // it.
        SessionWithRoute route;
        written = routes::exportRoute(route.session);
    });
    EXPECT_FALSE(written);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(stuck);
}

// Route files of one route import at once; track files and our GPX reading of routes offer
// the dialog, with the one item chosen and Ok enabled, and "Reverse".
TEST_F(RouteExchangeTest, GpsbabelFilesImportAsOnePlanAndReverseTurnsIt)
{
    if (!onPath("gpsbabel"))
        GTEST_SKIP() << "gpsbabel is not installed";
    const std::vector<Place> places(std::begin(tripPlaces), std::end(tripPlaces));
    const std::vector<Place> reversed(places.rbegin(), places.rend());
    struct Case {
        const char* name;
        const char* transform;
        const char* format;
        const char* file;
        bool dialog;
    };
    // The transform decides what gpsbabel writes: "ozi" gives a .rte file with rte and a .plt file
    // with trk. The last column says whether the import shows its dialog.
    const Case cases[] = {
        {"route GPX", "rte", "gpx", "Files/r.gpx", true},
        {"route database", "rte", "gdb", "Files/r.gdb", false},
        {"route .rte", "rte", "ozi", "Files/r.rte", false},
        {"track .plt", "trk", "ozi", "Files/t.plt", true},
        {"track GPX", "trk", "gpx", "Files/t.gpx", true},
        {"track database", "trk", "gdb", "Files/t.gdb", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(gpsbabelWrite(csvOf(places), c.transform, c.format, native(c.file)), 0);
        std::vector<std::string> names;
        bool okEnabled = false, hasReverse = false;
        std::vector<TopStep> steps;
        if (c.dialog)
            steps = {lookAtDialog(names, okEnabled, hasReverse), [this](ui::Screen& top) {
                         tapCaption(top, os::String(u"Ok"));
                     }};
        os::OwnedPtr<RouteFileEntry> plan = importFile(c.file, steps);
        ASSERT_TRUE(plan) << (messages.empty() ? std::string("no message") : messages.front());
        EXPECT_FALSE(stuck);
        EXPECT_EQ(unusedSteps, 0u);
        // The message after the check is evaluated only if the check fails, so front() is not
        // called on an empty list.
        EXPECT_TRUE(messages.empty()) << messages.front();
        expectPlaces(*plan, places, 1e-5);
        // Reversing and cancelling are done in the dialog, so files that import at once end here.
        if (!c.dialog)
            continue;
        EXPECT_EQ(names.size(), 1u);
        EXPECT_TRUE(okEnabled);
        EXPECT_TRUE(hasReverse);

        // No item is tapped, because the single one is already chosen; Reverse and Ok are enough.
        plan = importFile(c.file, {tapRow(u"Reverse"), [this](ui::Screen& top) { tapCaption(top, os::String(u"Ok")); }});
        ASSERT_TRUE(plan);
        expectPlaces(*plan, reversed, 1e-5);

        // Cancel gives no plan and no message.
        plan = importFile(c.file, {[this](ui::Screen& top) { tapCaption(top, os::String(u"Cancel")); }});
        EXPECT_FALSE(plan);
        EXPECT_TRUE(messages.empty());
    }
}

// The formats gpsbabel cannot write: MapSource documents made by our own writer script and
// OziExplorer CE routes written here. One item imports as the plan (a track through the
// dialog, a route at once); of two, the one chosen; Reverse turns a track around.
TEST_F(RouteExchangeTest, MapSourceTracksAndOziCeRoutesImportAsOnePlan)
{
    const std::vector<Place> places(std::begin(tripPlaces), std::end(tripPlaces));
    const std::vector<Place> reversed(places.rbegin(), places.rend());
    const std::vector<Place> other = {{"Delta", 11.0, 21.0}, {"Echo", 11.04, 21.05}};
    // One track record as JSON, with ", " before each point but the first. The name goes in
    // unescaped, so it must hold no quotes or backslashes.
    const auto mpsTrack = [](const char* name, const std::vector<Place>& points) {
        std::string json = "{\"track\": {\"name\": \"" + std::string(name) + "\", \"points\": [";
        for (size_t i = 0; i < points.size(); ++i)
            json += (i ? ", " : "") + std::string("{\"lat\": ") + std::to_string(points[i].lat) +
                    ", \"lon\": " + std::to_string(points[i].lon) + "}";
        return json + "]}}";
    };
    // Puts the JSON beside the target, as Files/one.mps.json for Files/one.mps, and feeds it to
    // the script on standard input. Several records are passed as one string with commas between
    // them. The result is the command's status, 0 for success.
    const auto writeMps = [this](const std::string& relative, const std::string& records) {
        const std::string input = native(relative + ".json");
        exchangetest::writeAll(input, "{\"version\": \"h\", \"records\": [" + records + "], \"end\": true}");
        return ::run("/usr/bin/python3 '" KESTRUN_SOURCE_DIR "/tools/mpswriter/mpswriter.py' " + quote(native(relative)) +
                     " < " + quote(input));
    };
    // One route: an H3 line with its name, then a W line for each point, all ending in CR LF. The
    // file's head is kept apart, so that two routes can follow a single head in two.rt2.
    const auto rt2Route = [](const char* name, const std::vector<Place>& points) {
        std::string text = "H3," + std::string(name) + ",,255\r\n";
        for (const Place& p : points)
            text += "W," + std::string(p.name) + "," + std::to_string(p.lat) + "," + std::to_string(p.lon) + "\r\n";
        return text;
    };
    const std::string rt2Head = "H1,OziExplorer CE Route2 File\r\nH2,WGS 84\r\n";
    ASSERT_EQ(writeMps("Files/one.mps", mpsTrack("Trip", places)), 0);
    ASSERT_EQ(writeMps("Files/two.mps", mpsTrack("Out", other) + ", " + mpsTrack("Trip", places)), 0);
    exchangetest::writeAll(native("Files/one.rt2"), rt2Head + rt2Route("Trip", places));
    exchangetest::writeAll(native("Files/two.rt2"), rt2Head + rt2Route("Out", other) + rt2Route("Trip", places));

    const auto ok = [this](ui::Screen& top) { tapCaption(top, os::String(u"Ok")); };
    struct Case {
        const char* file;
        std::vector<std::string> names;  // the dialog's items; none: no dialog
        std::vector<Place> plan;
    };
    // In both files of two items the wanted "Trip" comes second, so an import that simply took the
    // first would give the places of "Out" and fail.
    const Case cases[] = {
        {"Files/one.mps", {"Trip"}, places},
        {"Files/two.mps", {"Out", "Trip"}, places},
        {"Files/one.rt2", {}, places},
        {"Files/two.rt2", {"Out", "Trip"}, places},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> names;
        bool okEnabled = false, hasReverse = false;
        std::vector<TopStep> steps;
        if (!c.names.empty()) {
            steps.push_back(lookAtDialog(names, okEnabled, hasReverse));
            // A single item is chosen when the dialog opens, and tapping it would take the mark
            // off again; of two, the wanted one has to be tapped.
            if (c.names.size() > 1)
                steps.push_back(tapRow(u"Trip"));
            steps.push_back(ok);
        }
        os::OwnedPtr<RouteFileEntry> plan = importFile(c.file, steps);
        ASSERT_TRUE(plan) << (messages.empty() ? std::string("no message") : messages.front());
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(unusedSteps, 0u);
        // For one.rt2 no dialog opens and no step fills the names, so the empty list matches the
        // empty list of the case.
        EXPECT_EQ(names, c.names);
        expectPlaces(*plan, c.plan, 1e-5);
    }

    os::OwnedPtr<RouteFileEntry> plan = importFile("Files/one.mps", {tapRow(u"Reverse"), ok});
    ASSERT_TRUE(plan);
    expectPlaces(*plan, reversed, 1e-5);
    EXPECT_FALSE(stuck);
}

// Three tracks, the first and last unnamed: numbered by their place from 0, "All items"
// after them; the chosen ones join in file order, "All items" takes every one.
TEST_F(RouteExchangeTest, TheChosenItemsJoinInFileOrder)
{
    // The points carry names of their own, which are no item names.
    const auto track = [](const char* name, const std::vector<Place>& points) {
        // An empty name leaves the whole name element out, which makes the track unnamed rather
        // than named with an empty text.
        std::string text = "  <trk>" + (*name ? std::string("<name>") + name + "</name>" : std::string()) + "<trkseg>\n";
        for (const Place& p : points)
            text += "    <trkpt lat=\"" + std::to_string(p.lat) + "\" lon=\"" + std::to_string(p.lon) +
                    "\"><name>pt</name></trkpt>\n";
        return text + "  </trkseg></trk>\n";
    };
    // Each track stays near its own whole degree, so the joined plan shows which tracks went in
    // and in what order. The middle point lies a tenth of a degree off the line between the ends.
    const std::vector<Place> first = {{"", 1.0, 1.0}, {"", 1.1, 1.05}, {"", 1.0, 1.1}};
    const std::vector<Place> second = {{"", 2.0, 2.0}, {"", 2.1, 2.05}, {"", 2.0, 2.1}};
    const std::vector<Place> third = {{"", 3.0, 3.0}, {"", 3.1, 3.05}, {"", 3.0, 3.1}};
    exchangetest::writeAll(native("Files/three.gpx"),
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.0\">\n" + track("", first) +
                               track("Morning", second) + track("", third) + "</gpx>\n");
    const auto ok = [this](ui::Screen& top) { tapCaption(top, os::String(u"Ok")); };
    const auto join = [](std::vector<std::vector<Place>> parts) {
        std::vector<Place> all;
        for (const auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };

    std::vector<std::string> names;
    // Starts as true because false is expected: if the dialog were never looked at, the check
    // would fail.
    bool okEnabled = true, hasReverse = false;
    os::OwnedPtr<RouteFileEntry> plan =
        importFile("Files/three.gpx", {lookAtDialog(names, okEnabled, hasReverse), tapRow(u"Track 002"), ok});
    // The number is the place among all tracks, the named one included, so the third is "Track
    // 002" and not "Track 001".
    EXPECT_EQ(names, (std::vector<std::string>{"Track 000", "Morning", "Track 002"}));
    // With several items none is chosen at first, and Ok stays disabled until one is.
    EXPECT_FALSE(okEnabled);
    ASSERT_TRUE(plan);
    expectPlaces(*plan, third, 1e-5);

    // Tapped last to first, yet the first track must lead the plan: the order of the file counts,
    // not the order of the taps.
    plan = importFile("Files/three.gpx", {tapRow(u"Track 002"), tapRow(u"Track 000"), ok});
    ASSERT_TRUE(plan);
    expectPlaces(*plan, join({first, third}), 1e-5);

    // "All items" wins over the rows left unchecked.
    plan = importFile("Files/three.gpx", {tapRow(u"Morning"), tapRow(u"All items"), tapRow(u"Morning"), ok});
    ASSERT_TRUE(plan);
    expectPlaces(*plan, join({first, second, third}), 1e-5);
    EXPECT_FALSE(stuck);
}

// Each file that gives no plan ends in exactly one box with its message.
TEST_F(RouteExchangeTest, FilesWithoutAPlanEndInTheirMessage)
{
    std::string random(600, '\0');
    // Looks random but is the same on each run: byte 0 is 13, byte 1 is (7919 + 13) % 251 = 151,
    // and the pattern repeats after 251 bytes.
    for (size_t i = 0; i < random.size(); ++i)
        random[i] = char((i * 7919u + 13u) % 251u);
    const std::string gpxHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.0\">\n";
    std::string badGdb = "MsRcf";
    // The zero byte is added on its own, since a string built from a plain literal ends at the
    // first zero. The next line gives the length 7 for the same reason.
    badGdb += '\0';
    badGdb += std::string("\x02\x00\x00\x00\x44\x6b\x00", 7) + std::string(60, '\xff');
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;  // with %s for the device path
    };
    const Case cases[] = {
        {"random.bin", random, damaged("%s")},
        {"empty.gpx", "", damaged("%s")},
        {"truncated.gpx", gpxHead + "<trk><name>T</name><trkseg><trkpt lat=\"1\" lon=\"2\"><ele>", damaged("%s")},
        {"no tracks.gpx", gpxHead + "<wpt lat=\"1\" lon=\"2\"><name>W</name></wpt></gpx>\n",
         "There is no routes in the file '%s'."},
        {"bad header.gdb", badGdb, "There is no routes in the file '%s'."},
        {"empty track.gpx", gpxHead + "<trk><name>Empty</name><trkseg></trkseg></trk></gpx>\n", damaged("Empty")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exchangetest::writeAll(native(std::string("Files/") + c.name), c.bytes);
        const std::string path = utf8(device(std::string("Files/") + c.name).text());
        std::string expected = c.message;
        // Puts the device path in the place of the two characters "%s". The message of the empty
        // track has none and stays as it is.
        if (size_t at = expected.find("%s"); at != std::string::npos)
            expected.replace(at, 2, path);
        // One box; a track file of one item shows the dialog first.
        os::OwnedPtr<RouteFileEntry> plan = importFile(std::string("Files/") + c.name, {
            [this](ui::Screen& top) {
                // One script serves all the cases. If the dialog is on top, Ok is pressed and the
                // second step closes the box; otherwise this step closes the box itself and the
                // second one is left over.
                if (dynamic_cast<routes::RouteImportDialog*>(&top))
                    tapCaption(top, os::String(u"Ok"));
                else
                    answer(u"OK")(top);
            },
            answer(u"OK")});
        EXPECT_FALSE(plan);
        // Fatal, as the next line reads the first message. A second box for the same file would
        // fail here too.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], expected);
    }
}

// The file the recorder writes now is refused before it is read; any other file that no
// format knows gets the damaged-file message, never the recorder's.
TEST_F(RouteExchangeTest, OnlyTheRecordersOpenFileGetsTheTrackRecordMessage)
{
    std::filesystem::create_directories(root.data("Tracks"));
    TracksFolder folders;
    TrackRecorder& recorder = TrackRecorder::instance();
    // The recorder is a single shared instance and gets a pointer to a local object, so the
    // folders must be taken away again before this test ends.
    recorder.setFolders(&folders);
    recorder.setWriterFactory([](int32_t format, TrackWriterHost& host) { return exchange::makeTrackWriter(format, host); });
    Settings::instance().TracksFormat.set(1);
    recorder.start();
    // Both flags are set, so the fix counts as having a position and a time, and the recorder
    // accepts it below.
    GpsFix fix(GpsFix::PositionValid | GpsFix::TimeValid);
    fix.latitude = 10.5f;
    fix.longitude = 20.25f;
    fix.time = os::DateTime(2026, 3, 14, 9, 26, 0, 0, true);
    ASSERT_TRUE(recorder.recordPoint(fix));
    // The refusal depends on a file being open for writing at this moment, so the test makes sure
    // of that before it imports.
    ASSERT_TRUE(recorder.writer() && recorder.writer()->isOpen());
    // Taken while the writer exists; the path is needed for both imports.
    const os::String recorded = recorder.writer()->path().text();

    os::OwnedPtr<RouteFileEntry> plan;
    runWith({answer(u"OK")}, [&] { plan = routes::importRouteFrom(recorded); });
    EXPECT_FALSE(plan);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "File '" + utf8(recorded) + "' is used for track record. Select another file.");
    // The same name in other letters is the same file on this storage.
    os::String upper = recorded;
    upper.toUpper();
    runWith({answer(u"OK")}, [&] { plan = routes::importRouteFrom(upper); });
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("is used for track record"), std::string::npos);
    // Stops first, while the folders and the writer factory are still set, and only then takes
    // them away.
    recorder.stop();
    recorder.setFolders(nullptr);
    recorder.setWriterFactory(nullptr);

    // The PNG signature with its length given, then a hundred letters: a file that no import
    // format knows. The recorder has stopped by now, so its message must not appear.
    exchangetest::writeAll(native("Files/photo.png"), std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, 'x'));
    plan = importFile("Files/photo.png", {answer(u"OK")});
    EXPECT_FALSE(plan);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], damaged(utf8(device("Files/photo.png").text())));
}

// The open dialog's remembered folder and the cancel that gives nothing.
TEST_F(RouteExchangeTest, CancellingTheOpenDialogGivesNoPlanAndNoMessage)
{
    os::OwnedPtr<RouteFileEntry> plan;
    // importRouteFile opens the file browser itself, unlike importRouteFrom, which is given the
    // path.
    runWith({cancelBrowser()}, [&] { plan = routes::importRouteFile(); });
    EXPECT_FALSE(plan);
    EXPECT_TRUE(messages.empty());
    // One browser in all: after a cancel the dialog does not open again, as it does after a No in
    // the export.
    EXPECT_EQ(browsersShown, 1u);
    EXPECT_FALSE(stuck);
}

}  // namespace routeexchangetest
