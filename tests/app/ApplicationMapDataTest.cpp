#include "support/PageContextFixture.h"
#include "support/NullMapScreenHost.h"
#include "support/ApplicationTestPeer.h"
#include "StartupEnvironment.h"
#include "TestApplication.h"

#include "app/Application.h"
#include "map/atlas/AtlasFormats.h"
#include "map/MapFormatRegistry.h"
#include "app/MapMessages.h"
#include "ui/settings/Settings.h"
#include "exchange/TrackRecorder.h"
#include "exchange/WaypointStore.h"
#include "gps/GpsFix.h"
#include "gps/GpsPositionProcessor.h"
#include "gps/PositionFilter.h"
#include "render/overlays/OverlaySources.h"
#include "render/view/MapUnits.h"
#include "screens/map/MapScreen.h"
#include "screens/map/MapScreenHost.h"
#include "screens/search/MyRoutePlacePages.h"
#include "map/AtlasIndex.h"
#include "map/Map.h"
#include "map/MapFolderScan.h"
#include "map/OnlineDataLayer.h"
#include "map/atlas/indexer/CreateAtlas.h"
#include "os/core/Exception.h"
#include "os/io/FileBlockCache.h"
#include "os/sys/Progress.h"
#include "support/Text.h"

#include "OsmScene.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// A start-up on a fresh root that quits once the main window's loop runs.
class ApplicationMapDataTest : public testing::Test {
protected:
    void start()
    {
        ApplicationTestPeer::setProgressObserver(app, [&](const os::String& shown) { progress.push_back(text(shown)); });
        ApplicationTestPeer::setStepObserver(app, [&](const char* step) {
            if (std::string(step) == "mainWindow")
                app.postQuit();
        });
        Settings::initialize();
        Settings::instance().ShowLicense.set(false);
        Settings::instance().SystemLanguage.set(0x409);
        // A receiver chosen before: the quit posted at the main window would otherwise close
        // the start-up search's dialog and leave its posted end in the queue at exit.
        Settings::instance().GpsSource.set(2);
        app.run(os::String(), os::Vector<os::String>());
    }

    // The texts of the host's boxes, then those of the boxes drawn in the skin.
    std::vector<std::u16string> shownTexts() const
    {
        std::vector<std::u16string> texts;
        for (const std::vector<std::u16string>* boxes : {&host.messageBox.shown, &host.messageBox.announced}) {
            for (size_t i = 1; i < boxes->size(); i += 2)
                texts.push_back((*boxes)[i]);
        }
        return texts;
    }

    FakeHost host;
    HostScope scope{host};
    StartupEnvironment environment{StartupEnvironment::FirstStart::AnsweredBefore};
    Application app;
    std::vector<std::u16string> progress;
};

TEST_F(ApplicationMapDataTest, ProgressTextsComeInOrderAndTheStartIsRecorded)
{
    start();
    EXPECT_EQ(progress, (std::vector<std::u16string>{u"Initializing GPS...", u"Initializing POI filters...",
                                                     u"Initializing models...", u"Initializing maps...",
                                                     u"Load waypoints and routes..."}));
    EXPECT_TRUE(ApplicationTestPeer::isMapDataReady(app));
    EXPECT_FALSE(ApplicationTestPeer::isMapDataStarted(app));
    EXPECT_EQ(ApplicationTestPeer::modelIndex(app), nullptr);
    EXPECT_TRUE(shownTexts().empty());
    // The completed start refreshed the backup copy.
    std::ifstream backup(environment.root().data("Software/Brask/Kestrun Navigator/settings.001.bck"));
    EXPECT_TRUE(backup.good());
}

TEST_F(ApplicationMapDataTest, MapFoldersThatCannotBeOpened)
{
    std::string folder = environment.root().native("Maps");
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::u16string> messages;
    };
    const Case cases[] = {
        {"missing folder", {}, {}},
        // A map no reader takes is named; the folder has nothing to show.
        {"maps without an index", {{"a.qm3", "x"}},
            {u"The file format is not supported or the file is damaged:\n'a.qm3'."}},
        // An index that is no index needs a rebuild: it is not opened.
        {"index no format accepts", {{"a.qm3", "x"}, {"Index.059.qti", "not an index"}},
            {u"The file format is not supported or the file is damaged:\n'a.qm3'."}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(folder);
        if (!c.files.empty())
            std::filesystem::create_directories(folder);
        for (const auto& [name, body] : c.files)
            std::ofstream(folder + "/" + name) << body;
        host.messageBox.shown.clear();
        host.messageBox.announced.clear();
        Settings::initialize();
        Settings::instance().MapFileName.set(os::String(u"\\Maps"));
        ApplicationTestPeer::setStepObserver(app, nullptr);
        EXPECT_FALSE(app.openMaps(os::String(u"\\Maps"), true) && c.messages.empty()) << c.name;
        EXPECT_EQ(shownTexts(), c.messages) << c.name;
        EXPECT_FALSE(isMapOpen()) << c.name;
        EXPECT_EQ(app.openMap(), nullptr) << c.name;
    }
}

// A street of the map writer's OSM front end, enough for the atlas to index one map.
const char* const oneStreetOsm = R"(<?xml version="1.0" encoding="UTF-8"?>
<osm version="0.6">
  <bounds minlat="48.19" minlon="11.59" maxlat="48.21" maxlon="11.61"/>
  <node id="1" lat="48.195" lon="11.595"/>
  <node id="2" lat="48.205" lon="11.605"/>
  <way id="3"><nd ref="1"/><nd ref="2"/><tag k="highway" v="residential"/><tag k="name" v="Long Street"/></way>
</osm>
)";

TEST_F(ApplicationMapDataTest, ADamagedAtlasIndexIsBuiltAgainFromTheMaps)
{
    // Start-up registers the atlas readers before the registry is first used; this test opens
    // maps without a start.
    MapFormatRegistry::addRegistrationCallback(&registerAtlasFormats);
    const std::string folder = environment.root().native("Maps");
    std::filesystem::create_directories(folder);
    const std::vector<uint8_t> map = mapwriter::buildOwnMap(mapwriter::osmScene(oneStreetOsm, 19));
    std::ofstream(folder + "/street.qm2", std::ios::binary).write(reinterpret_cast<const char*>(map.data()),
                                                                  std::streamsize(map.size()));
    {
        MapFolderScan scan{os::Path(os::String(u"\\Maps"))};
        os::Progress progress(os::String(), os::String(), 0, 100, nullptr);
        ASSERT_EQ(createAtlas(scan, progress, nullptr, false), 1);
    }
    Settings::initialize();
    ApplicationTestPeer::setStepObserver(app, nullptr);
    // The index as written opens.
    const std::string index = folder + "/Index.059.qti";
    const auto bytesOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    ASSERT_TRUE(app.openMaps(os::String(u"\\Maps"), true));
    EXPECT_TRUE(shownTexts().empty());
    app.closeMaps();

    // The map table moved past the end of the file: the folder's check still finds the
    // index current and the atlas reader refuses it. The index is the maps' cache: it is
    // made again from them, untold, and the map opens.
    const uint32_t size = uint32_t(std::filesystem::file_size(index));
    {
        std::fstream file(index, std::ios::binary | std::ios::in | std::ios::out);
        const uint8_t word[4] = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
        file.seekp(44);
        file.write(reinterpret_cast<const char*>(word), 4);
        ASSERT_TRUE(file.good());
    }
    os::FileBlockCache::forgetFile(os::String(u"\\Maps\\Index.059.qti"));
    const std::vector<char> damaged = bytesOf(index);
    host.messageBox.shown.clear();
    host.messageBox.announced.clear();
    EXPECT_TRUE(app.openMaps(os::String(u"\\Maps"), true));
    EXPECT_TRUE(shownTexts().empty());
    EXPECT_NE(app.openMap(), nullptr);
    EXPECT_NE(bytesOf(index), damaged);
    app.closeMaps();
}

// A damaged map in the maps folder: the driver is told which file and what is wrong with
// it, the other maps still open, and the configured maps stay as they were.
TEST_F(ApplicationMapDataTest, ADamagedMapIsNamedAndTheOtherMapsStillOpen)
{
    MapFormatRegistry::addRegistrationCallback(&registerAtlasFormats);
    const std::string folder = environment.root().native("Maps");
    const std::vector<uint8_t> map = mapwriter::buildOwnMap(mapwriter::osmScene(oneStreetOsm, 19));
    // Another map: a data stamp of its own (header word 12), so the folder holds two maps.
    std::vector<uint8_t> other = map;
    other[12] ^= 0x5A;
    const std::u16string damagedText =
        u"The file format is not supported or the file is damaged:\n'Sample.qm2'.";
    for (bool withOther : {true, false}) {
        SCOPED_TRACE(withOther ? "beside a good map" : "alone");
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        if (withOther)
            std::ofstream(folder + "/street.qm2", std::ios::binary)
                .write(reinterpret_cast<const char*>(map.data()), std::streamsize(map.size()));
        // Another map, cut in the middle of its sections.
        std::ofstream(folder + "/Sample.qm2", std::ios::binary)
            .write(reinterpret_cast<const char*>(other.data()), std::streamsize(other.size() / 3));
        host.messageBox.shown.clear();
        host.messageBox.announced.clear();
        Settings::initialize();
        Settings::instance().MapFileName.set(os::String(u"\\Maps"));
        ApplicationTestPeer::setStepObserver(app, nullptr);
        EXPECT_EQ(app.openMaps(os::String(u"\\Maps"), true), withOther);
        EXPECT_EQ(app.openMap() != nullptr, withOther);
        const std::vector<std::u16string> shown = shownTexts();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].substr(0, damagedText.size()), damagedText);
        EXPECT_EQ(text(Settings::instance().MapFileName.get()), u"\\Maps");
        app.closeMaps();
    }
}

TEST(AtlasIndexTest, AtlasExtensionsAndIndexNames)
{
    struct Case {
        const char16_t* extension;
        bool atlas;
    };
    const Case cases[] = {{u"qm3", true}, {u"QM7", true}, {u"Qm3", true}, {u"qm2", false},
                          {u"qm37", false}, {u"qm", false}, {u"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(isAtlasMapExtension(c.extension), c.atlas) << std::string(c.extension, c.extension + 0);

    TempDeviceRoot root;
    os::Path index;
    EXPECT_FALSE(atlasIndexPath(os::Path(u"\\Maps"), index, true));
    EXPECT_EQ(text(index.text()), u"\\Maps\\Index.059.qti");
    EXPECT_FALSE(atlasIndexPath(os::Path(u"\\Maps"), index, false));
    EXPECT_EQ(text(index.text()), u"\\Maps\\Index.qti");
}

}

namespace {

class CountingCall : public Application::PostedCall {
public:
    CountingCall(int& runs, int& deletions)
        : m_runs(runs)
        , m_deletions(deletions)
    {
    }
    ~CountingCall() override { ++m_deletions; }
    void run() override { ++m_runs; }

private:
    int& m_runs;
    int& m_deletions;
};

TEST_F(ApplicationMapDataTest, MessagesOwnTheirPayloadsAsTheirIdsSay)
{
    Settings::initialize();
    int runs = 0, deletions = 0;
    EXPECT_TRUE(app.sendMessage(Application::callMessage, uintptr_t(new CountingCall(runs, deletions))));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(deletions, 1);
    CountingCall kept(runs, deletions);
    EXPECT_TRUE(app.sendMessage(Application::callAfterPopupMessage, uintptr_t(&kept)));
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(deletions, 1);
    // A heap path, freed by the handler (ASan reports a leak or a second free).
    EXPECT_TRUE(app.sendMessage(Application::openMapsPathMessage, uintptr_t(new os::String(u"\\NoMaps"))));
    // A host command opening the first five characters of its data, not freed.
    const char16_t data[] = u"\\NoMapsXYZ";
    Application::HostCommand command{51, 10, data};
    EXPECT_TRUE(app.sendMessage(Application::hostCommandMessage, uintptr_t(&command)));
    Application::HostCommand unknown{99, 0, nullptr};
    EXPECT_FALSE(app.sendMessage(Application::hostCommandMessage, uintptr_t(&unknown)));
    // Ids without a handler and without a window.
    EXPECT_FALSE(app.sendMessage(17, 0));
    EXPECT_FALSE(app.sendMessage(1234, 0));
}

TEST_F(ApplicationMapDataTest, LanguageMessageChangesOnlyWhatDiffers)
{
    Settings::initialize();
    Settings::instance().SystemLanguage.set(0x409);
    Settings::instance().MapLanguage.set(0x409);
    uint16_t same = 0x409;
    EXPECT_TRUE(app.sendMessage(Application::languageMessage, uintptr_t(&same)));
    uint16_t german = 0x407;
    EXPECT_TRUE(app.sendMessage(Application::languageMessage, uintptr_t(&german)));
    EXPECT_EQ(Settings::instance().SystemLanguage.get(), 0x407);
    EXPECT_EQ(Settings::instance().MapLanguage.get(), 0x407);
}

}

namespace {

class ThrowingCall : public Application::PostedCall {
public:
    explicit ThrowingCall(int& deletions)
        : m_deletions(deletions)
    {
    }
    ~ThrowingCall() override { ++m_deletions; }
    void run() override { throw os::Exception(); }

private:
    int& m_deletions;
};

TEST_F(ApplicationMapDataTest, ACallThatThrowsIsStillDeletedOnce)
{
    Settings::initialize();
    int deletions = 0;
    EXPECT_THROW(app.onMessage(Application::callMessage, uintptr_t(new ThrowingCall(deletions))), os::Exception);
    EXPECT_EQ(deletions, 1);
}

// A map screen whose demo drive starts (the route it drives is not needed here).
class DemoHost : public NullMapScreenHost {
public:
    void initMapData() override {}
    void afterFirstFrame() override {}
    void onFirstFrame() override {}
    MapViewListener& positionStore() override { return MapViewListener::none(); }
    void closeMaps() override {}
    bool startRouteDemo() override { return true; }
    bool endRouteDemo() override { return true; }
};

TEST_F(ApplicationMapDataTest, RecordingIsNeverSwitchedOnWhileTheMapsRouteDemoRuns)
{
    Settings::initialize();
    Settings& settings = Settings::instance();
    settings.RecordTrack.set(false);
    DemoHost host;
    MapScreen screen(app.pageContext(), &host);
    ASSERT_EQ(MapScreen::current(), &screen);
    ApplicationTestPeer::useMapScreen(app, &screen);
    screen.onMapMessage(20, 0);
    ASSERT_TRUE(screen.isRouteDemoRunning());
    app.toggleTrackRecording();
    EXPECT_FALSE(settings.RecordTrack.get());
    EXPECT_FALSE(TrackRecorder::instance().isRecording());
    // Its end (message 22) lets the next tap switch recording on, and the one after off.
    screen.onMapMessage(22, 0);
    ASSERT_FALSE(screen.isRouteDemoRunning());
    app.toggleTrackRecording();
    EXPECT_TRUE(settings.RecordTrack.get());
    EXPECT_TRUE(TrackRecorder::instance().isRecording());
    // Recording that runs when a demo starts is switched off by the tap, never on again.
    screen.onMapMessage(20, 0);
    app.toggleTrackRecording();
    EXPECT_FALSE(settings.RecordTrack.get());
    app.toggleTrackRecording();
    EXPECT_FALSE(settings.RecordTrack.get());
    EXPECT_FALSE(TrackRecorder::instance().isRecording());
    screen.onMapMessage(22, 0);
    ApplicationTestPeer::useMapScreen(app, nullptr);
}

TEST_F(ApplicationMapDataTest, CommandsToggleRecordingAndGps)
{
    Settings::initialize();
    Settings& settings = Settings::instance();
    settings.RecordTrack.set(false);
    settings.ScanCOMPorts.set(false);

    app.toggleTrackRecording();
    EXPECT_TRUE(settings.RecordTrack.get());
    EXPECT_TRUE(TrackRecorder::instance().isRecording());
    app.toggleTrackRecording();
    EXPECT_FALSE(settings.RecordTrack.get());
    EXPECT_FALSE(TrackRecorder::instance().isRecording());

    // Remembered only when asked; messages 38 and 39 turn it off and on.
    app.toggleGps(false);
    EXPECT_TRUE(app.isGpsRunning());
    EXPECT_FALSE(settings.ScanCOMPorts.get());
    app.toggleGps(true);
    EXPECT_FALSE(app.isGpsRunning());
    EXPECT_FALSE(settings.ScanCOMPorts.get());
    app.toggleGps(true);
    EXPECT_TRUE(settings.ScanCOMPorts.get());
    EXPECT_TRUE(app.sendMessage(Application::gpsOffMessage, 0));
    EXPECT_FALSE(app.isGpsRunning());
    EXPECT_TRUE(app.sendMessage(Application::gpsOnMessage, 0));
    EXPECT_TRUE(app.isGpsRunning());
    // Message 39 again restarts: still running.
    EXPECT_TRUE(app.sendMessage(Application::gpsOnMessage, 0));
    EXPECT_TRUE(app.isGpsRunning());
    EXPECT_TRUE(app.sendMessage(Application::gpsOffMessage, 0));
    EXPECT_FALSE(app.isGpsRunning());
}

TEST_F(ApplicationMapDataTest, TheOverlaysReadThePositionFromTheFilter)
{
    Settings::initialize();
    EXPECT_EQ(render::overlaySources().currentPosition(0xFFFFFFFF).flags & render::PositionAnswer::validPosition, 0u);
    EXPECT_EQ(render::overlaySources().fixTransition(), uint32_t(GpsPositionProcessor::noPosition));
    GpsFix fix(GpsFix::PositionValid | GpsFix::TimeValid);
    fix.latitude = 52.5f;
    fix.longitude = 13.25f;
    fix.time = os::DateTime(2026, 12, 10, 12, 0, 0, 0, true);
    // The hub's order: the position processor, then the filter.
    app.gpsPositionProcessor().positionChanged(fix);
    app.positionFilter().positionChanged(fix);
    const render::PositionAnswer answer = render::overlaySources().currentPosition(0xFFFFFFFF);
    EXPECT_EQ(answer.flags & render::PositionAnswer::validPosition, render::PositionAnswer::validPosition);
    EXPECT_EQ(answer.x, degreesToMapUnits(13.25));
    EXPECT_EQ(answer.y, degreesToMapUnits(52.5));
    EXPECT_EQ(render::overlaySources().fixTransition(), uint32_t(GpsPositionProcessor::positionAppeared));
}

TEST_F(ApplicationMapDataTest, ResultListsOpenTheirPlacesOnTheMyRoutePage)
{
    EXPECT_NE(dynamic_cast<search::MyRoutePlacePages*>(&placePageHook()), nullptr);
}

TEST_F(ApplicationMapDataTest, GoingHomeOrToWorkWithoutTheirWaypointSaysHowToMakeOne)
{
    Settings::initialize();
    WaypointStore::instance().clear();
    EXPECT_FALSE(app.goHome());
    EXPECT_FALSE(app.goToWork());
    EXPECT_EQ(shownTexts(), (std::vector<std::u16string>{
                                u"To use a function 'Go home', create a waypoint with a name 'Home'.",
                                u"To use a function 'Go to work', create a waypoint with a name 'Work'.",
                            }));
}

// The atlas draws the traffic layer's details exactly while the user shows jams.
TEST_F(ApplicationMapDataTest, MapsDrawJamDetailsWhileTheSettingShowsJams)
{
    Settings::initialize();
    Settings& settings = Settings::instance();
    for (const bool shown : {true, false}) {
        settings.ShowJams.set(shown);
        EXPECT_EQ(OnlineDataLayer::jamsShownOnMap(), shown);
    }
}

TEST_F(ApplicationMapDataTest, FirstUsePromptsTurnTheServicesPromptsOff)
{
    Settings::initialize();
    Settings& settings = Settings::instance();
    settings.EnableKestrunJams.set(false);
    settings.EnableKestrunFriends.set(false);
    settings.ShowJams.set(false);
    settings.FriendsServiceEnabled.set(false);
    app.promptOnlineServices();
    EXPECT_TRUE(settings.EnableKestrunJams.get());
    EXPECT_TRUE(settings.EnableKestrunFriends.get());
    // Not answered with Yes: nothing was turned on.
    EXPECT_FALSE(settings.ShowJams.get());
    EXPECT_FALSE(settings.FriendsServiceEnabled.get());
}

}

namespace {

TEST_F(ApplicationMapDataTest, MapReaderTextsFromAWorkerAreShownOnTheLoop)
{
    EXPECT_EQ(MapMessageSink::current(), &ApplicationMapMessages::instance());
    std::vector<bool> shownBeforeQuit;
    ApplicationTestPeer::setStepObserver(app, [&](const char* step) {
        if (std::string(step) != "mainWindow")
            return;
        std::thread worker([] {
            postMapMessage(os::String(u"This map is locked."));
            postMapMessage(os::String());
        });
        worker.join();
        // Posted, not shown from the worker.
        shownBeforeQuit.push_back(!host.messageBox.shown.empty());
        app.postQuit();
    });
    Settings::initialize();
    Settings::instance().ShowLicense.set(false);
    Settings::instance().SystemLanguage.set(0x409);
    app.run(os::String(), os::Vector<os::String>());
    EXPECT_EQ(shownBeforeQuit, std::vector<bool>{false});
    EXPECT_EQ(shownTexts(), std::vector<std::u16string>{u"This map is locked."});
}

}
