// Waypoint export and import through the real save and open dialogs and the real store:
// exported files read back by gpsbabel (and xmllint for GPX), gpsbabel's files imported,
// nameless waypoints numbered, and the records of a failed import freed exactly once.

#include "ExchangeRunTest.h"

#include "exchange/WaypointStore.h"
#include "os/core/Exception.h"
#include "screens/places/WaypointExchange.h"
#include "screens/routes/RouteExchange.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace waypointexchangetest {

using exchangeruntest::degreesOf;
using exchangeruntest::TopStep;

namespace {

// A place in plain degrees. The name pointer is not owned and must not be null, since gpxOf reads
// its first character; an empty name means a nameless waypoint.
struct Place {
    const char* name;
    double lat;
    double lon;
};

const Place storedPlaces[] = {{"Home", 59.437, 24.7536}, {"Work", 59.4, 24.8}, {"Lake", 58.9, 25.1}};

// Builds a GPX text by hand, so a test controls every byte of it. std::to_string prints six
// decimals, so 59.437 becomes 59.437000. Passing an empty tail leaves out the closing tag, which
// makes the document incomplete.
std::string gpxOf(const std::vector<Place>& places, const std::string& tail = "</gpx>\n")
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.0\">\n";
    for (const Place& p : places) {
        text += "<wpt lat=\"" + std::to_string(p.lat) + "\" lon=\"" + std::to_string(p.lon) + "\">";
        // The name element is left out altogether for an empty name, rather than written empty, so
        // the importer meets a waypoint without any name.
        if (*p.name)
            text += std::string("<name>") + p.name + "</name>";
        text += "</wpt>\n";
    }
    return text + tail;
}

}  // namespace

class WaypointExchangeTest : public exchangeruntest::ExchangeRunTest {
protected:
    void SetUp() override
    {
        exchangeruntest::ExchangeRunTest::SetUp();
        // The store is one instance shared by all tests in the process, so it is emptied both
        // before and after each test; otherwise names and counts would depend on the order of the
        // tests.
        store().clear();
        store().setFolders(nullptr);
    }
    void TearDown() override
    {
        store().clear();
        exchangeruntest::ExchangeRunTest::TearDown();
    }
    static WaypointStore& store() { return WaypointStore::instance(); }
    static void addStored(const Place& place)
    {
        // x holds the longitude and y the latitude, the reverse of the order in Place; the checks
        // below therefore read the latitude from position.y.
        store().create(gfx::Point{degreesToMapUnits(place.lon), degreesToMapUnits(place.lat)}, os::DateTime(), 0, false,
                       wide(place.name).c_str(), u"", true);
    }
    static std::vector<std::string> storedNames()
    {
        std::vector<std::string> names;
        // The list runs from newest to oldest. Inserting each name at the front turns it round, so
        // the result is in the order of adding: Home, Work, Lake.
        for (const Waypoint* w = store().first(); w; w = w->next)
            names.insert(names.begin(), utf8(w->name));
        return names;
    }
    // Runs one import against scripted dialog answers and returns whether the importer reports a
    // change. A dialog that nobody answers and an answer that nobody asked for both fail the test.
    // The adder decides what happens to each waypoint, which lets a test fail in the middle.
    bool import(const std::string& relative, std::vector<TopStep> steps, const places::WaypointAdder& add)
    {
        bool changed = false;
        runWith(std::move(steps), [&] { changed = places::importWaypointsFrom(device(relative).text(), add); });
        EXPECT_FALSE(stuck) << stuckWindow;
        EXPECT_EQ(unusedSteps, 0u);
        return changed;
    }
    bool import(const std::string& relative)
    {
        // The single OK closes the closing message, which appears after success and after failure
        // alike, so this form serves both kinds of test.
        return import(relative, {answer(u"OK")}, [](Waypoint* w) { return store().add(w); });
    }
    static std::string damaged(const std::string& relative)
    {
        return "The file format is not supported or the file is damaged:\n'" + utf8(device(relative).text()) + "'.";
    }
};

// GPX and the database write every character and ask nothing; OziExplorer and MapSource ask
// first. The hidden waypoint is in no file.
TEST_F(WaypointExchangeTest, ExportedFilesReadBackWithTheVisibleWaypoints)
{
    if (!onPath("gpsbabel"))
        GTEST_SKIP() << "gpsbabel is not installed";
    for (const Place& p : storedPlaces)
        addStored(p);
    addStored({"Hidden", 50.0, 10.0});
    // Hidden was added last and the list starts with the newest, so first() is the hidden one.
    // Adding anything after it would hide the wrong waypoint.
    store().first()->hide();

    struct Case {
        const char* extension;
        int32_t typeIndex;
        const char* gpsbabelFormat;  // null: read back by our own reader
        bool asks;
    };
    const Case cases[] = {
        {"gdb", 0, "gdb", false},
        {"gpx", 1, "gpx", false},
        {"mps", 2, nullptr, true},
        {"wpt", 3, "ozi", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        // The name is given without an extension; the export has to append the one that belongs to
        // the chosen type, as the path checked below expects.
        std::vector<TopStep> steps = {chooseFile("Files/Points", c.typeIndex)};
        if (c.asks)
            steps.push_back(answer(u"Yes"));
        runWith(steps, [] { places::exportWaypointFile(); });
        EXPECT_FALSE(stuck);
        EXPECT_EQ(unusedSteps, 0u);
        // The question answered with Yes is itself recorded as a message, hence one for the asking
        // formats and none for the others.
        EXPECT_EQ(messages.size(), c.asks ? 1u : 0u);
        const std::string relative = std::string("Files/Points.") + c.extension;
        const std::string file = native(relative);
        ASSERT_TRUE(std::filesystem::exists(file));
        if (std::string(c.extension) == "gpx" && onPath("xmllint")) {
            EXPECT_EQ(::run("xmllint --noout " + quote(file)), 0);
        }

        std::vector<Place> read;
        std::vector<std::string> names;
        if (c.gpsbabelFormat) {
            const exchangetest::CsvTable rows = gpsbabelRows(c.gpsbabelFormat, file);
            for (size_t i = 0; i < rows.rows.size(); ++i) {
                names.push_back(rows.at(i, "Name"));
                read.push_back({"", std::stod(rows.at(i, "Latitude")), std::stod(rows.at(i, "Longitude"))});
            }
        } else {
            // Our reader, into a store emptied first; the file itself is what is checked.
            store().clear();
            ASSERT_TRUE(import(relative));
            for (const Waypoint* w = store().first(); w; w = w->next) {
                names.insert(names.begin(), utf8(w->name));
                read.insert(read.begin(), {"", degreesOf(w->position.y), degreesOf(w->position.x)});
            }
            // The import replaced the stored places, so they are built again in the same order,
            // with Hidden last, for the next format to export.
            store().clear();
            for (const Place& p : storedPlaces)
                addStored(p);
            addStored({"Hidden", 50.0, 10.0});
            store().first()->hide();
        }
        // The store lists the newest first; files may hold either order.
        ASSERT_EQ(read.size(), 3u);
        // Places are looked up by name because the order is open. Exactly three records with all
        // three names found leaves no room for Hidden.
        for (const Place& p : storedPlaces) {
            bool found = false;
            for (size_t i = 0; i < read.size(); ++i) {
                if (names[i] != p.name)
                    continue;
                found = true;
                // A millionth of a degree of latitude is about 11 cm on the ground.
                EXPECT_NEAR(read[i].lat, p.lat, 1e-6) << p.name;
                EXPECT_NEAR(read[i].lon, p.lon, 1e-6) << p.name;
            }
            EXPECT_TRUE(found) << p.name;
        }
    }
}

TEST_F(WaypointExchangeTest, GpsbabelFilesImportWithTheirCount)
{
    if (!onPath("gpsbabel"))
        GTEST_SKIP() << "gpsbabel is not installed";
    std::string csv;
    // One line per place, such as Home,59.437000,24.753600.
    for (const Place& p : storedPlaces)
        csv += std::string(p.name) + "," + std::to_string(p.lat) + "," + std::to_string(p.lon) + "\n";
    for (const char* format : {"gpx", "gdb", "ozi"}) {
        SCOPED_TRACE(format);
        // Every format carries the same three places, so without this the names left by the
        // previous format would mix into the check.
        store().clear();
        // The format name serves as the extension except for ozi, whose files end in wpt.
        const std::string relative = std::string("Files/made.") + (std::string(format) == "ozi" ? "wpt" : format);
        ASSERT_EQ(gpsbabelWrite(csv, "", format, native(relative)), 0);
        EXPECT_TRUE(import(relative));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], "3 waypoint(s) are imported.");
        EXPECT_EQ(storedNames(), (std::vector<std::string>{"Home", "Work", "Lake"}));
        // Lake is the last record in the file and so the newest in the store, which puts it first.
        const Waypoint* lake = store().first();
        EXPECT_NEAR(degreesOf(lake->position.y), 58.9, 1e-5);
        EXPECT_NEAR(degreesOf(lake->position.x), 25.1, 1e-5);
    }
}

// Nameless ones are named by their place in the file; a waypoint equal in name, place and
// symbol to a stored one updates it and still counts.
TEST_F(WaypointExchangeTest, NamelessWaypointsAreNumberedAndEqualOnesMerge)
{
    exchangetest::writeAll(native("Files/some.gpx"), gpxOf({{"", 1, 1}, {"Named", 2, 2}, {"", 3, 3}}));
    EXPECT_TRUE(import("Files/some.gpx"));
    EXPECT_EQ(messages, (std::vector<std::string>{"3 waypoint(s) are imported."}));
    // The number counts all records, named ones too: the third waypoint is 003 although it is only
    // the second nameless one.
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"001", "Named", "003"}));
    EXPECT_TRUE(import("Files/some.gpx"));
    EXPECT_EQ(messages, (std::vector<std::string>{"3 waypoint(s) are imported."}));
    EXPECT_EQ(storedNames().size(), 3u);

    // A well-formed file without waypoints is a success with a count of zero, unlike the file of
    // zero bytes in the last test, which counts as damaged.
    exchangetest::writeAll(native("Files/none.gpx"), gpxOf({}));
    EXPECT_TRUE(import("Files/none.gpx"));
    EXPECT_EQ(messages, (std::vector<std::string>{"0 waypoint(s) are imported."}));
    EXPECT_EQ(storedNames().size(), 3u);
}

// The store takes three and fails on the fourth: the three stay (the store's own, never
// freed here), the last two are freed once. Under ASan a double free or a leak fails.
TEST_F(WaypointExchangeTest, AnExceptionAfterThreeOfFiveLeavesThoseThree)
{
    exchangetest::writeAll(native("Files/five.gpx"),
                           gpxOf({{"A", 1, 1}, {"B", 2, 2}, {"C", 3, 3}, {"D", 4, 4}, {"E", 5, 5}}));
    uint32_t calls = 0;
    // A, B and C go to the store, and D is deleted before the throw. The adder owns a waypoint
    // from the moment it is called, even when it throws, so the importer must free only E, which
    // was never handed over.
    const bool changed = import("Files/five.gpx", {answer(u"OK")}, [&calls](Waypoint* w) -> Waypoint* {
        if (++calls == 4) {
            delete w;  // taken over, as the store takes it
            throw os::Exception();
        }
        return store().add(w);
    });
    // The result is true despite the error, because three waypoints did reach the store.
    EXPECT_TRUE(changed);
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(messages, (std::vector<std::string>{damaged("Files/five.gpx")}));

    // The reader fails after three waypoints: nothing reaches the store.
    store().clear();
    const std::string full = gpxOf({{"A", 1, 1}, {"B", 2, 2}, {"C", 3, 3}, {"D", 4, 4}});
    // Keeps the header and three complete waypoints, then breaks off inside the fourth one's lon
    // attribute. An empty store afterwards shows that the whole file is read before the first
    // waypoint is added.
    exchangetest::writeAll(native("Files/cut.gpx"), full.substr(0, full.find("<wpt lat=\"4")) + "<wpt lat=\"4\" lon=");
    EXPECT_FALSE(import("Files/cut.gpx"));
    EXPECT_TRUE(storedNames().empty());
    EXPECT_EQ(messages, (std::vector<std::string>{damaged("Files/cut.gpx")}));
}

TEST_F(WaypointExchangeTest, BadFilesLeaveTheStoreAsItWas)
{
    addStored(storedPlaces[0]);
    // Looks random but is the same on every run: the bytes begin 7, 138, 16 and stay between 0 and
    // 252.
    std::string random(500, '\0');
    for (size_t i = 0; i < random.size(); ++i)
        random[i] = char((i * 131u + 7u) % 253u);
    std::string badGdb = "MsRcf";
    // The zero byte is appended on its own, and the pieces below give their lengths, because a
    // plain literal would end at its first zero byte.
    badGdb += '\0';
    badGdb += std::string("\x02\x00\x00\x00\x44\x6b\x00", 7) + std::string("\x40\x00\x00\x00W", 5) +
              std::string(50, '\xff');
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The cut at 80 characters falls inside the waypoint tag: the two header lines take 59, and
    // the other 21 end just after the latitude, at the l of lon.
    const Case cases[] = {
        {"random.bin", random},
        {"empty.gpx", ""},
        {"truncated.gpx", gpxOf({{"T", 1, 1}}, "").substr(0, 80)},
        {"bad.gdb", badGdb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string relative = std::string("Files/") + c.name;
        exchangetest::writeAll(native(relative), c.bytes);
        EXPECT_FALSE(import(relative));
        EXPECT_EQ(messages, (std::vector<std::string>{damaged(relative)}));
        // Home was stored once before the loop, so each case also proves that the earlier ones
        // left it alone.
        EXPECT_EQ(storedNames(), (std::vector<std::string>{"Home"}));
    }
    // A file that cannot be opened shows the opening error.
    EXPECT_FALSE(import("Files/missing.gpx"));
    ASSERT_EQ(messages.size(), 1u);
    // Only the file name is looked for, so the wording of the opening error is left free.
    EXPECT_NE(messages[0].find("missing.gpx"), std::string::npos);
}

}  // namespace waypointexchangetest
