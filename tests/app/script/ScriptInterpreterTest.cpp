// The automation scripts against recording doubles of the map screen, the navigation
// session and the data fields, on a clock that moves only when the script timer fires.
#include "app/script/DashboardFields.h"
#include "app/script/ScriptCommandTable.h"
#include "app/script/ScriptInterpreter.h"
#include "os/TempDeviceRoot.h"
#include "os/io/FileSystem.h"
#include "render/view/MapUnits.h"
#include "screens/DataFields.h"
#include "support/ScriptDoubles.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace scriptinterpretertest {

namespace {

using script_doubles::FakeScriptHost;

// The surroundings of one scripted run: a temporary device root, the settings, the recording host
// and the interpreter that load creates. The settings belong to the whole process, so a rig drops
// them when it starts and when it ends. A second rig in the same test therefore replaces the
// settings of the first.
struct ScriptRig {
    ScriptRig()
    {
        SettingsRegistry::destroy();
        Settings::destroy();
        root.makeFolder(root.data("Software/Brask/Kestrun Navigator"));
        Settings::initialize();
        // Only the path is set. The folder itself appears with the first write, so a rig that
        // writes nothing has no Instructions folder.
        host.instructions = os::Path(os::FileSystem::dataFolder(), os::String(u"Instructions"));
    }
    ~ScriptRig()
    {
        // Goes first, while the host it was built on and the settings still exist.
        interpreter.reset();
        SettingsRegistry::destroy();
        Settings::destroy();
    }

    void write(const std::string& name, const std::string& text) const
    {
        root.writeFile(root.data("Instructions/" + name), text);
    }
    std::string results(const std::string& relative) const
    {
        return root.data("Instructions/Results/" + relative);
    }
    // Loads the scripts written so far; the generator of "rand" seeded with 7.
    bool load()
    {
        interpreter.reset(new script::ScriptInterpreter(host));
        // Seeded before load, so that the draws repeat from run to run wherever they are made.
        interpreter->seedRandom(7);
        return interpreter->load();
    }
    // Loads and runs everything; the log of the calls.
    std::vector<std::string> run(const std::string& text)
    {
        write("test.txt", text);
        // A bad argument of an action such as move is reported only when its step runs, so the
        // scripts that fail that way load all the same. Unknown words and bad settings such as
        // setMoveDelay already fail here.
        EXPECT_TRUE(load()) << text;
        // Comes back when nothing is left to run at the moment, which includes a script that is
        // waiting for a route change. Such a test calls routeChanged and then runs the host again.
        host.run(*interpreter);
        return host.log;
    }
    bool reported(const std::string& part) const
    {
        return std::any_of(host.reports.begin(), host.reports.end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }

    TempDeviceRoot root;
    FakeScriptHost host;
    os::OwnedPtr<script::ScriptInterpreter> interpreter;
};

std::string centre(double latitude, double longitude)
{
    // Map points have the longitude as x and so in front, while scripts name the latitude first.
    // Callers that need the numbers alone cut off the seven characters of "center ".
    return "center " + std::to_string(degreesToMapUnits(longitude)) + "," + std::to_string(degreesToMapUnits(latitude));
}

using Log = std::vector<std::string>;

}  // namespace

TEST(ScriptInterpreterTest, TheCommandTableHoldsEveryWordOnceAndKeepsTheFirstCommand)
{
    ScriptRig rig;
    // The result is dropped on purpose: with no script written load answers false, but it has
    // created the interpreter whose command table is wanted.
    ASSERT_TRUE((rig.load(), true));
    const script::ScriptCommandTable& table = rig.interpreter->commands();
    for (const os::Char* word : script::ScriptCommandTable::words)
        EXPECT_NE(table.find(os::String(word)), nullptr) << script_doubles::narrow(os::String(word));
    // Together with the loop above this shows that the table has no word beyond the list and that
    // the list repeats none, as a second add of the same word is refused.
    EXPECT_EQ(table.count(), script::ScriptCommandTable::wordCount);
    EXPECT_EQ(table.find(os::String(u"Sleep")), nullptr) << "words are matched case-sensitively";

    script::ScriptCommandTable own;
    struct Dummy : script::ScriptCommand {
        // The table is only asked to store and find commands here, so no step is ever needed.
        script::ScriptStep* createStep(const script::ScriptInstruction&) override { return nullptr; }
    };
    auto* first = new Dummy;
    EXPECT_TRUE(own.add(os::String(u"sleep"), first));
    EXPECT_FALSE(own.add(os::String(u"sleep"), new Dummy));
    EXPECT_EQ(own.find(os::String(u"sleep")), first);
}

// Each case: a script, the calls it makes in order (timers with their milliseconds), and
// a text the failure reports, if any. The map's drawing takes 40 ms, the move delay is
// 1500 ms, the map is at level 8.
struct RunCase {
    const char* name;
    std::string script;
    Log calls;
    std::string failure;
};

class ScriptRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(ScriptRunTest, MakesTheCallsInOrder)
{
    const RunCase& c = GetParam();
    ScriptRig rig;
    rig.host.mapDouble.drawTime = 40;
    // The whole log is compared, so one extra call or timer fails the case as much as a missing
    // one.
    EXPECT_EQ(rig.run(c.script), c.calls);
    if (c.failure.empty()) {
        EXPECT_TRUE(rig.host.reports.empty()) << rig.host.reports.front();
    } else {
        EXPECT_TRUE(rig.reported(c.failure)) << (rig.host.reports.empty() ? "no report" : rig.host.reports.front());
    }
}

// A move waits 1500 + 40 = 1540 ms; zoom 5 from level 8 crosses three levels and waits 3 * 1500 +
// 40 = 4540; jams switched on wait 15 * 1500 = 22500. Drags start at 240,400, the centre of the
// 480 by 800 screen: a quarter left ends at 240 - 120 = 120, a quarter down at 400 + 200 = 600,
// and a drag value of -1 turns up into 400 + 800 = 1200. A huge value is held at -16777216. Asking
// for the state already in force makes no call.
INSTANTIATE_TEST_SUITE_P(Scripts, ScriptRunTest, ::testing::Values(
    RunCase{"MoveCentresOnLatitudeAndLongitude", "move 55.75, 37.62\n", {centre(55.75, 37.62), "timer 1540"}, ""},
    RunCase{"AMinusSignMakesTheWholeValueNegative", "move -33.5, -0.25\n", {centre(-33.5, -0.25), "timer 1540"}, ""},
    RunCase{"ANumberWithoutItsPeriodEndsTheScript", "move 55, 37.62\nsleep 1\n", {}, "Bad format move 55, 37.62"},
    RunCase{"APairWithoutCommaFails", "move 55.5\n", {}, "Bad format move 55.5"},
    RunCase{"CoordinatesOffTheGlobeFail", "move 91.0, 0.0\n", {}, "Bad format move"},
    RunCase{"FourHundredDigitsAreAFormatError",
            "move " + std::string(400, '9') + ".5, 1.0\n", {}, "Bad format move"},
    RunCase{"FourHundredFractionDigitsStayFinite", "move 1." + std::string(400, '0') + ", 2.0\n",
            {centre(1.0, 2.0), "timer 1540"}, ""},
    RunCase{"ZoomByLevelsWaitsAMoveDelayEach", "zoom 5\n", {"level 5", "timer 4540"}, ""},
    RunCase{"ZoomToTheCurrentLevelWaitsOnlyForTheDrawing", "zoom 8\n", {"level 8", "timer 40"}, ""},
    RunCase{"ZoomAboveTheLastLevelChangesNothing", "zoom 2147483647\n", {"level 2147483647", "timer 40"}, ""},
    RunCase{"ZoomPastThirtyTwoBitsFails", "zoom 2147483648\n", {}, "Bad format zoom 2147483648"},
    RunCase{"ANegativeZoomLevelFails", "zoom -1\n", {}, "Bad format zoom -1"},
    RunCase{"ZoomInAndOut", "zoom +\nzoom -\n", {"zoomIn", "timer 1540", "zoomOut", "timer 1540"}, ""},
    RunCase{"SleepWithACommentSleepsTheNumber", "sleep 2 ; two seconds\n   # a note\n", {"timer 2000"}, ""},
    RunCase{"TheLongestSleepIsTheLongestTimer", "sleep 4294967295\n", {"timer 4294967295"}, ""},
    RunCase{"ASleepPastThirtyTwoBitsFails", "sleep 4294967296\n", {}, "Bad format sleep"},
    RunCase{"CarriageReturnsBeforeLineFeedsAreDropped", "sleep 1\r\nsleep 2\r\n", {"timer 1000", "timer 2000"}, ""},
    RunCase{"DragsByAQuarterOfTheScreen", "drag left\ndrag down\n",
            {"drag 120,400 0", "timer 1540", "drag 240,600 0", "timer 1540"}, ""},
    RunCase{"DragValuesAreKeptFromTheirLine", "setDragValue 0.5\ndrag right\nsetDragValue -1\ndrag up\n",
            {"drag 480,400 0", "timer 1540", "drag 240,1200 0", "timer 1540"}, ""},
    RunCase{"AHugeDragValueStaysWithinReach", "setDragValue 1e308\ndrag left\n", {"drag -16777216,400 0", "timer 1540"},
            ""},
    RunCase{"ABadDirectionNamesItsWords", "drag sideways\n", {}, "Bad format: drag sideways"},
    RunCase{"TapAndReleaseAtTheCentre", "tapAndHold\nreleaseTap\n", {"press 240,400", "release 240,400"}, ""},
    RunCase{"View3DTogglesOnlyAChange", "view3D off\nview3D on\nview3D on\n", {"toggle3D"}, ""},
    RunCase{"MapOrientTogglesToNorthUp", "mapOrient northUp\nmapOrient trackUp\n", {"toggleOrientation"}, ""},
    RunCase{"AnUnknownOrientationFails", "mapOrient southUp\n", {}, "Bad format mapOrient southUp"},
    RunCase{"GpsTogglesOnlyAChange", "GPS off\nGPS on\nGPS on\n", {"toggleGps"}, ""},
    RunCase{"CustomDrawUsesTheScreenSize", "customDraw\n", {"drawMap 480x800"}, ""},
    RunCase{"MenuResetsTheSelectionFirst", "menu\n", {"resetSelection", "mainMenu"}, ""},
    RunCase{"RouteGuidance", "routeGuidance start\nrouteGuidance stop\nrouteGuidance later\n",
            {"startDemo", "stopDemo"}, ""},
    RunCase{"RouteGuidanceNeedsAWord", "routeGuidance\n", {}, "Bad format routeGuidance"},
    RunCase{"UseJamsOnWaitsFifteenMoveDelays", "useJams on\nuseJams on\n", {"toggleJams", "timer 22500"}, ""},
    RunCase{"UpdateJamsWaits", "setMoveDelay 10\nupdateJams\n", {"updateJams", "timer 150"}, ""},
    RunCase{"RouteStopGoesOn", "routeStop\nsleep 1\n", {"clearRoute", "timer 1000"}, ""},
    RunCase{"RouteStartWithoutARouteGoesOn", "routeStart 1.0, 2.0\nsleep 1\n",
            {"start " + centre(1.0, 2.0).substr(7), "timer 1000"}, ""},
    RunCase{"DataFields", "dump odometer\ndumpAll\nreset odometer\nresetAll\n",
            {"dump odometer odometer.txt", "dumpAll Gauges.txt", "reset odometer", "resetAll"}, ""},
    RunCase{"AnUnknownFieldEndsTheScript", "dump speed\nresetAll\n", {}, "Gauge not found: speed"},
    RunCase{"AFieldThatIsNotResettable", "reset altitude\nresetAll\n", {}, "Gauge not resetable: altitude"},
    RunCase{"DumpNeedsAnId", "dump\n", {}, "Bad format dump"},
    RunCase{"ADumpIdIsOneName", "dump ../odometer\n", {}, "Bad format dump ../odometer"},
    RunCase{"DumpScreenNamesAreOneName", "dumpScreen ..\\outside\n", {},
            "Bad format dumpScreen ..\\outside"},
    RunCase{"AVehicleWithACapitalFails", "vehicle Car\n", {}, "Bad format vehicle Car"},
    RunCase{"UseRouteTypeNeedsItsWords", "useRouteType scenic\n", {}, "Bad format useRouteType scenic"}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST(ScriptInterpreterTest, LoadFailuresRunNothing)
{
    // One folder of scripts, given as pairs of file name and text, and the report expected from
    // it. A null report means that load must fail silently, because having nothing to run is no
    // error.
    struct LoadCase {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        const char* report;
    };
    // The byte-order mark becomes part of the first word, and a tab does not end a word, so
    // neither line begins with a known command. In the second case the good script a.txt is
    // discarded along with b.txt: loading is all or nothing.
    const LoadCase cases[] = {
        {"a byte-order mark", {{"a.txt", "\xEF\xBB\xBFsleep 1\n"}}, "Unknown instruction"},
        {"an unknown word after good scripts", {{"a.txt", "zoom +\n"}, {"b.txt", "zoom +\njump 3\n"}},
         "Unknown instruction, jump"},
        {"a bad parameter", {{"a.txt", "zoom +\nsetMoveDelay soon\n"}}, "Bad format setMoveDelay soon"},
        {"a tab instead of the space", {{"a.txt", "sleep\t1\n"}}, "Unknown instruction"},
        {"only comments", {{"a.txt", "# nothing\n\n; here\n"}}, nullptr},
        {"no script files", {{"notes.md", "sleep 1\n"}}, nullptr},
    };
    for (const LoadCase& c : cases) {
        ScriptRig rig;
        for (const auto& file : c.files)
            rig.write(file.first, file.second);
        EXPECT_FALSE(rig.load()) << c.what;
        // No first run has been requested.
        EXPECT_EQ(rig.host.deferred, 0) << c.what;
        EXPECT_EQ(rig.interpreter->scriptCount(), 0u) << c.what;
        // Puts a step message in by hand, to show that even a message arriving uninvited finds
        // nothing to do.
        rig.host.posted = 1;
        rig.host.run(*rig.interpreter);
        EXPECT_TRUE(rig.host.log.empty()) << c.what;
        if (c.report)
            EXPECT_TRUE(rig.reported(c.report)) << c.what;
        else
            EXPECT_TRUE(rig.host.reports.empty()) << c.what;
    }
}

TEST(ScriptInterpreterTest, WithoutAnInstructionsFolderNothingLoads)
{
    ScriptRig rig;
    EXPECT_FALSE(rig.load());
    EXPECT_EQ(rig.host.deferred, 0);
}

TEST(ScriptInterpreterTest, ScriptsRunWholeInTheOrderOfTheirPathsByCharacterCode)
{
    ScriptRig rig;
    // By character code "C" comes before "a"; a case-blind order would run it last.
    rig.write("b.txt", "zoom 2\nzoom 1\n");
    rig.write("C.txt", "zoom 6\nzoom 5\n");
    rig.write("a.txt", "zoom 4\nzoom 3\n");
    ASSERT_TRUE(rig.load());
    EXPECT_EQ(rig.host.deferred, 1) << "the first run waits for a screen";
    rig.host.run(*rig.interpreter);
    // The levels fall from 6 to 1 only if C.txt runs first, a.txt second and b.txt last, each with
    // its two lines together. The timers between them are left out of the comparison.
    const Log levels{"level 6", "level 5", "level 4", "level 3", "level 2", "level 1"};
    Log seen;
    for (const std::string& call : rig.host.log) {
        if (call.rfind("level", 0) == 0)
            seen.push_back(call);
    }
    EXPECT_EQ(seen, levels);
    EXPECT_EQ(rig.interpreter->scriptCount(), 0u);
    // Six steps, and the message that follows the last step's timer, make seven.
    EXPECT_EQ(rig.host.popupDismissals, 7) << "each step message first dismisses a popup";

    // After the last step a step message does nothing more.
    const size_t calls = rig.host.log.size();
    rig.host.posted = 1;
    rig.host.run(*rig.interpreter);
    EXPECT_EQ(rig.host.log.size(), calls);
}

TEST(ScriptInterpreterTest, ARunTimeFailureEndsOnlyItsScript)
{
    ScriptRig rig;
    rig.write("1.txt", "zoom +\ndump missing\nzoom 3\n");
    rig.write("2.txt", "zoom -\n");
    ASSERT_TRUE(rig.load());
    rig.host.run(*rig.interpreter);
    // The missing gauge takes zoom 3 with it, but 2.txt still runs. The waits are the bare move
    // delay, as this rig sets no drawing time.
    EXPECT_EQ(rig.host.log, (Log{"zoomIn", "timer 1500", "zoomOut", "timer 1500"}));
    EXPECT_TRUE(rig.reported("Gauge not found: missing"));
}

TEST(ScriptInterpreterTest, TheLastMoveDelayOfAllScriptsGovernsEveryWait)
{
    ScriptRig rig;
    rig.host.mapDouble.drawTime = 25;
    rig.write("a.txt", "move 1.0, 1.0\n");
    rig.write("b.txt", "setMoveDelay 0\n");
    ASSERT_TRUE(rig.load());
    // The delay is read while loading, from all files, so the 0 in b.txt already holds for the
    // move in a.txt that runs before it. What remains of its wait is the drawing, 25 ms.
    EXPECT_EQ(rig.interpreter->parameters().moveDelay, 0u);
    rig.host.run(*rig.interpreter);
    EXPECT_EQ(rig.host.log.back(), "timer 25");
}

TEST(ScriptInterpreterTest, RandDrawsFromTheForks)
{
    {
        ScriptRig rig;
        // Forks with equal ends leave a single possible value, so the result is known whatever the
        // generator gives.
        const Log calls = rig.run("setLatFork 10.5, 10.5\nsetLonFork -20.25, -20.25\nmove rand, rand\n");
        EXPECT_EQ(calls.front(), centre(10.5, -20.25));
    }
    {
        // One seed for the whole run: the two halves of a pair are two different draws.
        ScriptRig rig;
        rig.run("move rand, rand\n");
        const gfx::Point point = rig.host.mapDouble.center;
        const double latitude = mapUnitsToDegrees(point.y), longitude = mapUnitsToDegrees(point.x);
        EXPECT_GE(latitude, -90.0);
        EXPECT_LE(latitude, 90.0);
        // Turns each coordinate back into its place in the full range, 180 degrees for the
        // latitude and 360 for the longitude, scaled to 32767. One draw used for both would give
        // the same number twice: half way, for example, is 0 degrees in either and gives 16384
        // both times.
        EXPECT_NE(std::lround((latitude + 90) / 180 * 32767), std::lround((longitude + 180) / 360 * 32767));
    }
    {
        // Reversed forks still give a value between their ends.
        ScriptRig rig;
        rig.run("setLatFork 40.0, 30.0\nmove rand, 0.0\n");
        const double latitude = mapUnitsToDegrees(rig.host.mapDouble.center.y);
        // The small margin takes up the rounding on the way to map units and back.
        EXPECT_GE(latitude, 30.0 - 1e-6);
        EXPECT_LE(latitude, 40.0 + 1e-6);
    }
}

TEST(ScriptInterpreterTest, InputCommandsSkipACoveredMapButDragStillWaits)
{
    ScriptRig rig;
    rig.host.mapDouble.onTop = false;
    // The tap, the drag and the release leave no entry, as the map is not on top. Only the drag's
    // move delay remains, so a script keeps its timing.
    EXPECT_EQ(rig.run("tapAndHold\ndrag left\nreleaseTap\n"), (Log{"timer 1500"}));
}

TEST(ScriptInterpreterTest, WithoutMapAndSessionTheStepsGoOn)
{
    ScriptRig rig;
    rig.host.withMap = false;
    rig.host.withRoute = false;
    // The move keeps its delay without a map, and zoom still sets a timer, but for 0 ms, as no
    // level changes and nothing is drawn. The route, view and menu commands go straight on to the
    // sleep.
    EXPECT_EQ(rig.run("move 1.0, 1.0\nzoom 3\nrouteGoTo 1.0, 1.0\nview3D on\nmenu\nsleep 1\n"),
              (Log{"timer 1500", "timer 0", "timer 1000"}));
}

TEST(ScriptInterpreterTest, RoutingStepsWaitForTheRouteChange)
{
    ScriptRig rig;
    rig.write("r.txt", "routeGoTo 55.5, 37.5\nrouteUseToll on\nuseRouteType quick\nsleep 1\n");
    ASSERT_TRUE(rig.load());
    rig.host.run(*rig.interpreter);
    // The log stops at the destination: the script stays on this step, with no timer, until the
    // session's observer is called.
    EXPECT_EQ(rig.host.log, (Log{"goTo " + centre(55.5, 37.5).substr(7)}));
    ASSERT_NE(rig.host.routeDouble.observer, nullptr);

    // A change of the route resumes the script; the route is active from now on.
    rig.host.routeDouble.active = true;
    rig.host.routeDouble.observer->routeChanged();
    rig.host.run(*rig.interpreter);
    EXPECT_TRUE(Settings::instance().RoutingAvoidTollRoads.get());
    EXPECT_EQ(rig.host.log.back(), "recalculate");

    // Quick is the setting already: no calculation, the sleep follows at once.
    rig.host.routeDouble.observer->routeChanged();
    rig.host.run(*rig.interpreter);
    EXPECT_EQ(rig.host.log, (Log{"goTo " + centre(55.5, 37.5).substr(7), "recalculate", "timer 1000"}));
    // A route change while the sleep runs is not the sleep's.
    rig.host.routeDouble.observer->routeChanged();
    // Nothing is posted and nothing deferred: a route change resumes the script only while a
    // routing step waits for it.
    EXPECT_EQ(rig.host.posted + rig.host.deferred, 0);
    // One registration serves all routing steps of the run.
    EXPECT_EQ(rig.host.routeDouble.observerAdds, 1);
}

TEST(ScriptInterpreterTest, RouteSettingsAndVehicles)
{
    struct SettingCase {
        const char* script;
        int32_t vehicle, style, optimization;
        bool unpaved, uturns, ferry;
    };
    // Car and motorcycle store the same vehicle number, 2. The last case switches routing off and
    // on again, so its style ends at 0 where the truck case leaves 1.
    const SettingCase cases[] = {
        {"vehicle car\n", 2, 0, 0, false, false, false},
        {"vehicle motorcycle\n", 2, 0, 0, false, false, false},
        {"vehicle truck\nuseRouting off\nuseRouteType short\n", 7, 1, 4, false, false, false},
        {"useRouting off\nuseRouting on\nrouteUseUnpaved on\nrouteUseUTurns on\nrouteUseFerry on\n", 0, 0, 0, true,
         true, true},
    };
    for (const SettingCase& c : cases) {
        ScriptRig rig;
        // Known starting values, so that a setting the script does not touch can be told from one
        // it changes.
        Settings::instance().RoutingVehicle.set(0);
        Settings::instance().RoutingAvoidUnpavedRoads.set(false);
        Settings::instance().RoutingAvoidUTurns.set(false);
        Settings::instance().RoutingAvoidFerryConnections.set(false);
        // No route is active, so a changed setting starts no calculation and no step waits: all
        // lines of a case take effect within this one run.
        rig.run(c.script);
        Settings& settings = Settings::instance();
        EXPECT_EQ(settings.RoutingVehicle.get(), c.vehicle) << c.script;
        EXPECT_EQ(settings.RoutingStyle.get(), c.style) << c.script;
        EXPECT_EQ(settings.RoutingOptimization.get(), c.optimization) << c.script;
        EXPECT_EQ(settings.RoutingAvoidUnpavedRoads.get(), c.unpaved) << c.script;
        EXPECT_EQ(settings.RoutingAvoidUTurns.get(), c.uturns) << c.script;
        EXPECT_EQ(settings.RoutingAvoidFerryConnections.get(), c.ferry) << c.script;
        EXPECT_TRUE(rig.host.reports.empty()) << c.script;
    }
}

TEST(ScriptInterpreterTest, RouteStartWaitsWhileACalculationRuns)
{
    ScriptRig rig;
    rig.host.routeDouble.sessionState = 5;
    rig.run("routeStart 1.0, 1.0\nsleep 1\n");
    // The single entry is the start call. Without a running calculation the same command goes on
    // at once, as the case RouteStartWithoutARouteGoesOn shows.
    EXPECT_EQ(rig.host.log.size(), 1u) << "the sleep waits for the route";
    // routeInsert without an active route starts nothing and waits for any later change.
    ScriptRig other;
    other.run("routeInsert 1.0, 1.0\nsleep 1\n");
    // The insert is the one call logged; the sleep's timer comes only after the route change
    // below.
    EXPECT_EQ(other.host.log.size(), 1u);
    other.host.routeDouble.observer->routeChanged();
    other.host.run(*other.interpreter);
    EXPECT_EQ(other.host.log.back(), "timer 1000");
}

TEST(ScriptInterpreterTest, JamsOffWhileOnGoesOnAndModelsKeepTheirState)
{
    ScriptRig rig;
    Settings::instance().UseJams.set(true);
    Settings::instance().Use3dModels.set(true);
    // Switching jams off goes on at once, unlike switching them on, which waits 15 move delays:
    // the next entry is already the sleep.
    EXPECT_EQ(rig.run("useJams off\nmodels3D on\nsleep 1\n"), (Log{"toggleJams", "timer 1000"}));
    EXPECT_EQ(rig.host.mapDouble.redraws, 0) << "models already on: nothing to redraw";
    rig.host.log.clear();
    ScriptRig other;
    // The new rig has made the settings afresh, so the flag has to be set again.
    Settings::instance().Use3dModels.set(true);
    other.run("models3D off\n");
    EXPECT_FALSE(Settings::instance().Use3dModels.get());
    EXPECT_EQ(other.host.mapDouble.redraws, 1);
}

// The real data fields: a field registered for the test, dumped into the script's folder.
class CountingField : public DataFieldProvider {
public:
    void reset() override { ++resets; }
    void valueText(os::String& value, os::String& unit, const UnitOptions&) override
    {
        value = os::String(u"12.5");
        unit = os::String(u"km");
    }
    int resets = 0;
};

TEST(ScriptInterpreterTest, DumpTwiceAppendsTwoLinesToTheScriptsFile)
{
    ScriptRig rig;
    createDataFields(Settings::instance());
    auto* provider = new CountingField;
    ASSERT_NE(registerDataField(provider, 0, u"scriptodo", StaticText{u"Script odometer", nullptr},
                                StaticText{u"d", nullptr}, true, false),
              nullptr);
    script::DashboardFields fields;
    rig.host.fields = &fields;
    rig.write("trip.txt", "dump scriptodo\ndump scriptodo\nreset scriptodo\n");
    ASSERT_TRUE(rig.load());
    rig.host.run(*rig.interpreter);
    EXPECT_TRUE(rig.host.reports.empty());
    // The script's name without its extension gives the folder and the field's id gives the file.
    // Each dump appends one line of name, value and unit, separated by tabs and ended with a
    // carriage return and line feed.
    EXPECT_EQ(TempDeviceRoot::readFile(rig.results("trip/scriptodo.txt")),
              "Script odometer\t12.5\tkm\r\nScript odometer\t12.5\tkm\r\n");
    // The provider was handed over on registering and is not deleted here, so its counter is read
    // before the fields are destroyed.
    EXPECT_EQ(provider->resets, 1);
    destroyDataFields();
}

TEST(ScriptInterpreterTest, DumpScreenReplacesTheBitmapWhole)
{
    ScriptRig rig;
    rig.host.screenWidth = 6;
    rig.host.screenHeight = 4;
    // A larger old file: its tail must not survive the new image.
    rig.root.writeFile(rig.results("shots/one.bmp"), std::string(5000, 'x'));
    rig.write("shots.txt", "dumpScreen one\ndumpScreen\n");
    ASSERT_TRUE(rig.load());
    rig.host.run(*rig.interpreter);
    // What is transient is dismissed before painting, so it cannot end up in the picture. This
    // happens anew for each dump.
    EXPECT_EQ(rig.host.log, (Log{"dismissTransient", "paint", "dismissTransient", "paint"}));
    const std::string bytes = TempDeviceRoot::readFile(rig.results("shots/one.bmp"));
    // A bitmap's two headers take 14 + 40 = 54 bytes; 6 by 4 pixels of four bytes add 96, so the
    // file is 150 bytes long and nothing of the old 5000 is left.
    ASSERT_EQ(bytes.size(), 54u + 6 * 4 * 4);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(uint8_t(bytes[54]), 0x99) << "blue first";
    // A dump without a name is called after the host's date and time, with hyphens in the time
    // because a colon is not allowed in Windows file names.
    EXPECT_EQ(TempDeviceRoot::readFile(rig.results("shots/Thu, 17 Dec 2026 10-20-30.bmp")).size(), bytes.size());
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(rig.results("shots")))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2u) << "no scratch file stays behind";
}

TEST(ScriptInterpreterTest, AResultsFolderThatCannotBeMadeStopsTheStepInPlace)
{
    ScriptRig rig;
    // A file where the results folder belongs.
    rig.root.writeFile(rig.root.data("Instructions/Results"), "in the way");
    rig.write("shots.txt", "dumpScreen one\nsleep 1\n");
    ASSERT_TRUE(rig.load());
    rig.host.run(*rig.interpreter);
    EXPECT_TRUE(rig.reported("Couldn't create directory: "));
    // A bad argument ends its script, but this failure leaves script and step where they are. With
    // no timer armed nothing moves on, so the sleep never starts.
    EXPECT_EQ(rig.interpreter->scriptCount(), 1u);
    EXPECT_EQ(rig.interpreter->scripts().front()->steps.count(), 2u) << "the failing step stays first";
    EXPECT_FALSE(rig.interpreter->isTimerArmed());
}

TEST(ScriptInterpreterTest, BadTextNeverCrashesOrHangs)
{
    // Each text strains one limit: far too many digits, bytes that are not UTF-8, carriage returns
    // without line feeds, nan and inf, and names of 300 characters, longer than common file
    // systems take. The text with the zero byte is given its length, since it would otherwise be
    // cut off at that byte.
    const std::string cases[] = {
        "sleep " + std::string(1 << 20, '1') + "\n",
        std::string("move 1.0\0, 2.0\nsleep 1\n", 24),
        "zoom \xFF\xFE\xC3\n",
        "sleep 1\rsleep 2\rsleep 3\r",
        "setLatFork nan, 1.0\n",
        "setDragValue nan\n",
        "setDragValue inf\n",
        "dumpScreen " + std::string(300, 'n') + "\n",
        "dump " + std::string(300, 'n') + "\n",
        "move -" + std::string(400, '1') + ".0, 0.0\n",
        "move 0." + std::string(400, '9') + ", 0.0\n",
        std::string(300, 'x') + "\n",
    };
    for (const std::string& text : cases) {
        ScriptRig rig;
        rig.write("bad.txt", text);
        // Either outcome of load is accepted, as some texts are refused there and others only when
        // their step runs.
        if (rig.load()) {
            // A script of a few lines has to come to rest well under this bound.
            EXPECT_LT(rig.host.run(*rig.interpreter), 10000) << text.substr(0, 40);
        }
        // Whatever the failure, nothing lands beside the script but the results folder.
        for (const auto& entry : std::filesystem::directory_iterator(rig.root.data("Instructions"))) {
            // A file written under a wrong path or a scratch file left over would show up in this
            // listing.
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "bad.txt" || name == "Results") << name;
        }
    }
}

}  // namespace scriptinterpretertest
