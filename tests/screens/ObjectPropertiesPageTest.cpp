// The properties page on a real map screen whose commands go to recording services, with
// the route session's state and the GPS given by the test.

#include "support/PageContextFixture.h"
#include "support/NullPlaceServices.h"
#include "support/NullMapScreenHost.h"
#include "support/NullMapCommands.h"
#include "TestApplication.h"

#include "gps/ValueFormat.h"
#include "map/PlaceRecord.h"
#include "os/core/OwnedPtr.h"
#include "os/sys/MainThreadTask.h"
#include "render/overlays/OverlaySources.h"
#include "render/view/MapView.h"
#include "screens/map/MapCommandServices.h"
#include "screens/map/MapScreen.h"
#include "screens/map/MapScreenHost.h"
#include "screens/places/ObjectPageMarkers.h"
#include "screens/places/ObjectPropertiesPage.h"
#include "screens/places/PlaceServices.h"
#include "services/OnlinePeer.h"
#include "services/clients/PropertiesInfoRequest.h"
#include "services/talks/TalkManager.h"
#include "exchange/WaypointStore.h"
#include "screens/talks/TalkDialog.h"
#include "screens/talks/TalkListDialog.h"
#include "screens/talks/TalkListModel.h"
#include "support/ScreenHarness.h"
#include "support/Text.h"
#include "ui/SkinFixture.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/ListDialog.h"
#include "ui/settings/Settings.h"
#include "ui/lists/ScrollView.h"
#include "ui/richtext/RichTextView.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ImageControls.h"
#include "ui/widgets/Label.h"
#include "ui/lists/WaypointSymbolList.h"
#include "skin/text/ItemTexts.h"
#include "skin/images/ImageNameRegistry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace objectpropertiestest {

using places::ObjectPropertiesPage;

class QuietHost : public NullMapScreenHost {
public:
    void initMapData() override {}
    void afterFirstFrame() override {}
    void onFirstFrame() override {}
    MapViewListener& positionStore() override { return MapViewListener::none(); }
    void closeMaps() override {}
};

class NoMap : public render::OverlaySources {
public:
    Map* globalMap() const override { return nullptr; }
};

class ClockedApplication : public TestApplication {
public:
    int32_t addTimer(uint32_t interval, os::TimerListener* listener) override { return clock.add(interval, listener); }
    void removeTimer(int32_t& id) override { clock.remove(id); }
    void postMessage(int32_t id, uintptr_t payload) override { posted.push_back({id, payload}); }
    ManualClock clock;
    std::vector<std::pair<int32_t, uintptr_t>> posted;
};

// The route commands the map screen hands on, as "start|via|finish|go x,y".
class RecordingCommands : public NullMapCommands {
public:
    bool askYesNo(const os::String&) override { return yes; }
    bool gpsRunning() override { return gps; }
    void toggleGps(bool) override { gps = !gps; }
    bool hasActiveRoute() override { return route; }
    void useRoutePoint(RoutePoint use, const route::RoadPosition& point) override
    {
        static const char* const names[] = {"start", "via", "finish", "go"};
        log.push_back(std::string(names[int(use)]) + " " + std::to_string(point.point.x) + "," +
                      std::to_string(point.point.y));
        pointNames.push_back(utf8(point.name));
    }
    std::vector<std::string> log;
    // The name the marker gave the point: the handed place's, else its own.
    std::vector<std::string> pointNames;
    bool yes = true, gps = false, route = false;
};

// The session's state and the GPS as the test sets them; the page is run by the script.
class ScriptedPlaces : public NullPlaceServices {
public:
    bool gpsRunning() override { return gps; }
    bool currentPosition(gfx::Point& out) override
    {
        out = now;
        return located;
    }
    bool hasActiveRoute() override { return route; }
    uint32_t routeState() override { return state; }
    void setDefaultStartPoint(const gfx::Point& point, const os::String& name) override
    {
        log.push_back("default start " + std::to_string(point.x) + "," + std::to_string(point.y) + " '" +
                      utf8(name) + "' shown=" + std::to_string(runs));
    }
    void runModal(Window& window)
    {
        if (auto* dialog = dynamic_cast<ui::ListDialog*>(&window)) {
            if (chooser)
                chooser(*dialog);
            return;
        }
        if (auto* talks = dynamic_cast<talks::TalkListDialog*>(&window)) {
            talks->onCreate();
            talks->layout(width, height);
            if (talkChooser)
                talkChooser(*talks);
            return;
        }
        ++runs;
        auto& page = dynamic_cast<ObjectPropertiesPage&>(window);
        page.onCreate();
        page.layout(width, height);
        if (script)
            script(page);
    }
    bool askYesNo(const os::String& question) override
    {
        questions.push_back(utf8(question));
        return answer;
    }
    clients::PoiInfoHost* poiInfoHost() override { return info; }
    std::function<void(ObjectPropertiesPage&)> script;
    // Answers the list dialogs the page runs (none: they close unanswered).
    std::function<void(ui::ListDialog&)> chooser;
    // Answers the talk list in its select mode (none: it closes unanswered).
    std::function<void(talks::TalkListDialog&)> talkChooser;
    std::vector<std::string> log;
    std::vector<std::string> questions;
    bool answer = false;
    clients::PoiInfoHost* info = nullptr;
    bool gps = false, route = false;
    bool located = false;
    gfx::Point now;
    uint32_t state = 0;
    int32_t runs = 0;
    int32_t width = 480, height = 800;
};

PlaceRecord place(const char* name, int32_t x, int32_t y, uint32_t geometryKind = 0, uint16_t type = 0x2A00)
{
    PlaceRecord record;
    record.name = wide(name);
    record.position = gfx::Point{x, y};
    record.objectKind = geometryKind;
    record.typeCode = type;
    return record;
}

std::vector<PlaceRecord> namedPlaces(uint32_t count)
{
    std::vector<PlaceRecord> list;
    for (uint32_t i = 0; i < count; ++i)
        list.push_back(place(("Place " + std::to_string(i + 1)).c_str(), 1000 + int32_t(i) * 10, 2000));
    return list;
}

void click(ObjectPropertiesPage& page, ui::Control* control)
{
    ASSERT_TRUE(control);
    page.onNotify(control, ui::ControlNotification(ui::ControlNotification::clicked, control));
}

class ObjectPropertiesPageTest : public BuiltInSkinFixture {
protected:
    void SetUp() override
    {
        BuiltInSkinFixture::SetUp();
        mapPages.modal.runInApplication();
        globalMapView() = MapView();
        render::setOverlaySources(&sources);
        places::setPlaceServices(&places);
        opened.modal.shows = [this](Window& window) { places.runModal(window); };
        screen.reset(new MapScreen(mapPages.context(), &host));
        screen->setCommandServices(&commands);
        opened.mapScreen = screen.get();
        screen->motion().setDpi(254);
        screen->onCreate();
        screen->layout(480, 800);
        screen->onShown();
        globalMapView().centerX = 777;
        globalMapView().centerY = 888;
    }
    void TearDown() override
    {
        opened.mapScreen = nullptr;
        screen.reset();
        places::setPlaceServices(nullptr);
        render::setOverlaySources(nullptr);
        BuiltInSkinFixture::TearDown();
    }
    // Runs the page over the places with the script; answers the result word.
    int32_t run(const std::vector<PlaceRecord>& list, uint32_t initial, std::function<void(ObjectPropertiesPage&)> script,
                uint32_t* shown = nullptr)
    {
        places.script = std::move(script);
        return places::showObjectProperties(pageContext(), list, gfx::Point{5, 6}, initial, shown);
    }

    FakeHost fakeHost;
    HostScope scope{fakeHost};
    ClockedApplication app;
    NoMap sources;
    QuietHost host;
    // The map screen opens its pages in the test application's modal loop.
    test_support::PageContextFixture mapPages{cache};
    RecordingCommands commands;
    ScriptedPlaces places;
    test_support::PageContextFixture opened{cache};
    // The pages opened with the context are run by the same scripted runner.
    screens::PageContext pageContext() { return opened.context(); }
    std::unique_ptr<MapScreen> screen;
};

TEST_F(ObjectPropertiesPageTest, PlacesShownDotsAndSteppingWithArrowsAndSwipes)
{
    // Twelve named places: ten shown, ten dots; the eleventh and twelfth are unreachable.
    std::vector<uint32_t> visited;
    uint32_t closedOn = 99;
    run(namedPlaces(12), 11, [&](ObjectPropertiesPage& page) {
        EXPECT_EQ(page.shown().size(), 10u);
        EXPECT_EQ(page.markers()->count(), 10u);
        EXPECT_EQ(page.current(), 0);
        EXPECT_TRUE(page.markers()->isHighlighted(0));
        for (int i = 0; i < 12; ++i) {
            page.onSwipeEnd(1, -100);
            visited.push_back(page.currentPlaceIndex());
        }
        page.onSwipeEnd(2, 100);
        page.onSwipeEnd(2, 100);
        EXPECT_EQ(page.currentPlaceIndex(), 0u);
        EXPECT_TRUE(page.markers()->isHighlighted(0));
        // On the last place the focus waits on the previous button; next wraps to the first.
        click(page, page.previousButton());
        EXPECT_EQ(page.currentPlaceIndex(), 9u);
        EXPECT_EQ(page.focusedControl(), page.previousButton());
        page.onSwipeEnd(0, 0);
        EXPECT_EQ(page.currentPlaceIndex(), 9u);
    }, &closedOn);
    EXPECT_EQ(visited, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2}));
    EXPECT_EQ(closedOn, 9u);

    // Unnamed places after the first are skipped; an initial index on one opens place 0.
    std::vector<PlaceRecord> unnamed = namedPlaces(4);
    unnamed[1].name = os::String();
    unnamed[2].name = os::String();
    run(unnamed, 2, [&](ObjectPropertiesPage& page) {
        EXPECT_EQ(page.shown(), (std::vector<uint32_t>{0, 3}));
        EXPECT_EQ(page.current(), 0);
    });
    // Only unnamed places, an index of 2^32 - 1: place 0 alone.
    std::vector<PlaceRecord> none(3);
    run(none, 0xFFFFFFFFu, [&](ObjectPropertiesPage& page) {
        EXPECT_EQ(page.shown(), (std::vector<uint32_t>{0}));
        EXPECT_EQ(page.current(), 0);
        // One place: arrows and swipes show it again and the focus stays.
        ui::Control* focused = page.focusedControl();
        click(page, page.nextButton());
        page.onSwipeEnd(2, 50);
        EXPECT_EQ(page.currentPlaceIndex(), 0u);
        EXPECT_EQ(page.focusedControl(), focused);
    });
    // An empty list opens no page.
    const int32_t runsBefore = places.runs;
    EXPECT_EQ(run({}, 0, nullptr), 0);
    EXPECT_EQ(places.runs, runsBefore);
}

TEST_F(ObjectPropertiesPageTest, RouteButtonsHandThePointAndThePlaceToTheMapScreen)
{
    struct Case {
        const char* what;
        std::vector<PlaceRecord> list;
        uint32_t index;
        bool activeRoute;
        const char* button;
        int32_t result;
        const char* command;
        // The map screen's first marker entry: the place's name, or "" for the point alone.
        const char* marked;
    };
    const std::vector<Case> cases = {
        {"set start on place 0 uses the reference point", namedPlaces(2), 0, false, "start", 2, "start 5,6",
         "Place 1"},
        {"set start on place 1 uses its own position", namedPlaces(2), 1, false, "start", 2, "start 1010,2000",
         "Place 2"},
        {"go to a point object", namedPlaces(2), 1, false, "go", 2, "go 1010,2000", "Place 2"},
        {"set finish on an active route appends", namedPlaces(2), 1, true, "finish", 2, "finish 1010,2000",
         "Place 2"},
        {"route through inserts", namedPlaces(2), 1, true, "via", 2, "via 1010,2000", "Place 2"},
        {"a street hands no place and uses the reference", {place("A", 1, 1), place("Main Street", 40, 50, 1)}, 1,
         false, "go", 2, "go 5,6", ""},
        {"an area uses the reference but keeps the place", {place("A", 1, 1), place("Park", 40, 50, 2)}, 1, false,
         "go", 2, "go 5,6", "Park"},
        {"a coordinate place hands the point alone",
         {place("A", 1, 1), place("52.1, 4.2", 40, 50, 0, 0xFFFF)}, 1, false, "go", 2, "go 40,50", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        commands.log.clear();
        commands.pointNames.clear();
        commands.route = c.activeRoute;
        places.route = c.activeRoute;
        bool stillOpen = true;
        const int32_t result = run(c.list, c.index, [&](ObjectPropertiesPage& page) {
            const std::string b = c.button;
            ui::Button* button = b == "start" ? page.startButton() : b == "go" ? page.goButton()
                                 : b == "via" ? page.viaButton() : page.finishButton();
            click(page, button);
            stillOpen = !page.isClosed();
        });
        EXPECT_EQ(result, c.result);
        EXPECT_FALSE(stillOpen);
        EXPECT_EQ(commands.log, (std::vector<std::string>{c.command}));
        ASSERT_EQ(commands.pointNames.size(), 1u);
        if (*c.marked)
            EXPECT_EQ(commands.pointNames[0], c.marked);
        else
            EXPECT_NE(commands.pointNames[0], utf8(c.list[c.index].name));
        // The main map is centred on the point in every case.
        const std::string point = std::string(c.command).substr(std::string(c.command).find(' ') + 1);
        EXPECT_EQ(std::to_string(globalMapView().centerX) + "," + std::to_string(globalMapView().centerY), point);
    }
}

TEST_F(ObjectPropertiesPageTest, ResultsOfMapBackAndRefusedCommands)
{
    // "Map" answers 1 and unwinds to the map screen; "Back" and the back key answer 0.
    int32_t close = 0;
    EXPECT_EQ(run(namedPlaces(2), 0, [&](ObjectPropertiesPage& page) {
                  click(page, page.rightButton());
                  close = page.result();
              }),
              1);
    EXPECT_EQ(close, ObjectPropertiesPage::unwindToMap);
    EXPECT_EQ(run(namedPlaces(2), 0, [&](ObjectPropertiesPage& page) { click(page, page.leftButton()); }), 0);
    EXPECT_EQ(run(namedPlaces(2), 0,
                  [&](ObjectPropertiesPage& page) {
                      // The back key counts only with the byte its key-down recorded.
                      page.onSoftKeyDown(uint16_t(7 << 8 | 1));
                      EXPECT_FALSE(page.onCommand(uint16_t(8 << 8 | 1)));
                      EXPECT_FALSE(page.isClosed());
                      page.onSoftKeyDown(uint16_t(8 << 8 | 1));
                      EXPECT_TRUE(page.onCommand(uint16_t(8 << 8 | 1)));
                      EXPECT_TRUE(page.isClosed());
                  }),
              0);
    // "Turn off GPS?" answered No: the page stays open and reports no route.
    commands.gps = true;
    commands.yes = false;
    commands.log.clear();
    bool open = false;
    EXPECT_EQ(run(namedPlaces(2), 1,
                  [&](ObjectPropertiesPage& page) {
                      click(page, page.startButton());
                      open = !page.isClosed();
                      EXPECT_EQ(page.dialogResult(), 0);
                  }),
              0);
    EXPECT_TRUE(open);
    EXPECT_TRUE(commands.log.empty());
    // Without a map screen nothing is carried out either.
    commands.gps = false;
    screen.reset();
    opened.mapScreen = nullptr;
    EXPECT_EQ(run(namedPlaces(2), 1, [&](ObjectPropertiesPage& page) { click(page, page.goButton()); }), 0);
}

TEST_F(ObjectPropertiesPageTest, RouteButtonStatesAndArrangement)
{
    // GPS off: the start becomes the map's centre, not explicitly, before the page shows.
    places.log.clear();
    run(namedPlaces(1), 0, nullptr);
    EXPECT_EQ(places.log, (std::vector<std::string>{"default start 777,888 '' shown=0"}));
    places.gps = true;
    places.log.clear();
    run(namedPlaces(1), 0, nullptr);
    EXPECT_TRUE(places.log.empty());

    struct Case {
        bool route;
        uint32_t state;
        int32_t width, height;
        bool startDisabled;
        bool oneRow;
        NamedImage goImage;
    };
    const Case cases[] = {
        {false, 0, 480, 800, false, true, NamedImage::cm_go_to_single},
        {false, 0, 800, 480, false, true, NamedImage::cm_go_to_single},
        {true, 1, 480, 800, false, false, NamedImage::cm_go_to},
        {true, 1, 800, 480, false, true, NamedImage::cm_go_to},
        {true, 5, 480, 800, true, false, NamedImage::cm_go_to},
        {true, 4, 480, 800, true, false, NamedImage::cm_go_to},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " state " + std::to_string(c.state));
        places.route = c.route;
        places.state = c.state;
        places.width = c.width;
        places.height = c.height;
        run(namedPlaces(2), 0, [&](ObjectPropertiesPage& page) {
            EXPECT_EQ(page.viaButton() != nullptr, c.route);
            EXPECT_EQ(page.finishButton() != nullptr, c.route);
            EXPECT_EQ(page.startButton()->isDisabled(), c.startDisabled);
            EXPECT_EQ(page.routeButtonsInOneRow(), c.oneRow);
            EXPECT_EQ(page.goButton()->normalImage().body.named.id, key(c.goImage).body.named.id);
            EXPECT_EQ(page.routeButtonBox()->childCount(), 1u);
            // Turning the device rebuilds the arrangement.
            page.layout(c.height, c.width);
            EXPECT_EQ(page.routeButtonsInOneRow(), !c.route || c.width < c.height);
            EXPECT_EQ(page.routeButtonBox()->childCount(), 1u);
        });
    }
}

TEST_F(ObjectPropertiesPageTest, TheTextsAndTheRouteButtonsStackBetweenTheTitleAndTheMarkers)
{
    PlaceRecord shop = place("Corner shop with a name long enough to take two lines at this width", 1000, 2000);
    shop.street = wide("Mill Street");
    shop.house = wide("12");
    // House before street, whatever an earlier test chose.
    Settings::instance().OptionPA_StreetAddressFormat.set(0);
    for (const bool portrait : {true, false}) {
        SCOPED_TRACE(portrait ? "portrait" : "landscape");
        places.width = portrait ? 480 : 800;
        places.height = portrait ? 800 : 480;
        run({shop, place("Second", 1010, 2000)}, 0, [&](ObjectPropertiesPage& page) {
            page.layout(places.width, places.height);
            const ui::ScrollView* view = page.contentView();
            ASSERT_TRUE(view && view->content());
            const gfx::Rect area = view->getRect();
            EXPECT_GT(area.maxY - area.minY, 100);
            EXPECT_LE(area.maxY, page.markers()->getRect().minY);
            const ui::Control* column = view->content();
            // Name, address, its distance, buttons, then the coordinates with their copy button
            // beside them: each as high as what it shows, one under the other.
            ASSERT_EQ(column->childCount(), 5u);
            const auto* name = dynamic_cast<const ui::Label*>(column->child(0));
            const auto* address = dynamic_cast<const ui::Label*>(column->child(1));
            ASSERT_TRUE(name && address);
            EXPECT_EQ(address->text(), wide("12, Mill Street"));
            EXPECT_GE(area.minY, 0);
            int32_t bottom = area.minY;
            for (uint32_t i = 0; i < column->childCount(); ++i) {
                const gfx::Rect r = column->child(i)->getRect();
                // The page's picture cache knows no pictures here, so the buttons have no height;
                // the headless runs tap them where they are drawn.
                if (i < 3) {
                    EXPECT_GT(r.maxY - r.minY, 0) << "child " << i;
                }
                EXPECT_GE(r.minY, bottom) << "child " << i;
                bottom = r.maxY;
            }
            if (portrait) {
                // The long name wraps: it is higher than the one-line address.
                EXPECT_GT(name->height(), address->height());
            }
            const gfx::Rect go = page.goButton()->getRect();
            EXPECT_GE(go.minY, address->getRect().maxY);
            EXPECT_EQ(page.routeButtonBox()->height(), go.maxY - go.minY);
            // The copy button stands right of the coordinates, in the same row.
            const ui::Control* coordinates = column->child(4);
            ASSERT_TRUE(page.copyButton());
            EXPECT_EQ(page.copyButton()->parent(), coordinates);
            EXPECT_GE(page.copyButton()->getRect().minX, coordinates->child(0)->getRect().maxX);
        });
    }
}

}  // namespace objectpropertiestest

namespace objectpropertiestest {

// The object-information server of a test: message 34 is kept until the test runs it, as
// the application's handler would, on the test thread.
class PeerInfoHost : public clients::PoiInfoHost {
public:
    std::string url;
    os::String serverUrl() override { return wide(url); }
    os::String languageCode() override { return u"en"; }
    os::RefPtr<TrafficCounter> trafficCounter() override { return nullptr; }
    bool mayUseInternet() override { return true; }
    void postMessage(int32_t id, uintptr_t payload) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        EXPECT_EQ(id, 34);
        m_payload = payload;
        m_posted.notify_all();
    }
    // Waits (bounded) for the request's message 34, then runs and deletes its task.
    bool completeNext()
    {
        uintptr_t payload = 0;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            if (!m_posted.wait_for(guard, std::chrono::seconds(60), [&] { return m_payload != 0; }))
                return false;
            std::swap(payload, m_payload);
        }
        os::OwnedPtr<os::MainThreadTask> task(reinterpret_cast<os::MainThreadTask*>(payload));
        task->run();
        return true;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_posted;
    uintptr_t m_payload = 0;
};

class ObjectPropertiesOnlineTest : public ObjectPropertiesPageTest {
protected:
    void SetUp() override
    {
        ObjectPropertiesPageTest::SetUp();
        ASSERT_TRUE(peer.isRunning());
        info.url = peer.base();
        places.info = &info;
    }
    void TearDown() override
    {
        Settings::instance().ShowOnlinePOI.set(false);
        Settings::instance().FirstPropertiesOpening.set(true);
        ObjectPropertiesPageTest::TearDown();
    }
    std::string onlineText(ObjectPropertiesPage& page)
    {
        richtext::RichTextView* view = page.onlineView();
        if (!view)
            return "<none>";
        return utf8(view->document() ? view->document()->text() : view->plainText());
    }
    // A point of interest, a street, a waypoint, a place of kind 5 and a second point.
    static std::vector<PlaceRecord> mixedPlaces()
    {
        std::vector<PlaceRecord> list = {place("Cafe, Bar", 1000, 2000), place("Mill Street", 1005, 2000, 1),
                                         place("Home", 1010, 2000), place("Kind five", 1015, 2000),
                                         place("Shop", 1020, 2000, 0, 0x2E01)};
        list[2].kind = 4;
        list[3].kind = 5;
        return list;
    }

    OnlinePeer peer;
    PeerInfoHost info;
};

TEST_F(ObjectPropertiesOnlineTest, TheFirstOpeningAsksOnceAndOnlyAnAllowedPageRequests)
{
    peer.setRoutes("{\"/poi/info\": [{\"body_text\": \"open\\nclosed\"}]}");
    struct Case {
        const char* what;
        bool showOnline, firstOpening, answer;
        size_t questions;
        bool showOnlineAfter;
        bool requested;
    } cases[] = {
        {"first opening, answered No", false, true, false, 1, false, false},
        {"first opening, answered Yes", false, true, true, 1, true, true},
        {"first opening, already on", true, true, false, 0, true, true},
        {"later opening, off", false, false, true, 0, false, false},
        {"later opening, on", true, false, false, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        peer.setRoutes("{\"/poi/info\": [{\"body_text\": \"open\\nclosed\"}]}");
        Settings::instance().ShowOnlinePOI.set(c.showOnline);
        Settings::instance().FirstPropertiesOpening.set(c.firstOpening);
        places.answer = c.answer;
        places.questions.clear();
        bool requested = false;
        run(mixedPlaces(), 0, [&](ObjectPropertiesPage& page) {
            requested = !page.onlineLoaded() && page.onlineView();
            if (requested) {
                EXPECT_TRUE(info.completeNext());
            }
        });
        EXPECT_EQ(places.questions.size(), c.questions);
        if (c.questions) {
            EXPECT_EQ(places.questions[0], "Enable downloading up to date object information via the Internet?");
        }
        EXPECT_FALSE(Settings::instance().FirstPropertiesOpening.get());
        EXPECT_EQ(Settings::instance().ShowOnlinePOI.get(), c.showOnlineAfter);
        EXPECT_EQ(requested, c.requested);
        EXPECT_EQ(peer.log().size(), c.requested ? 1u : 0u);
    }
}

TEST_F(ObjectPropertiesOnlineTest, EachAskedPlaceShowsItsOwnAnswerAndOthersNone)
{
    Settings::instance().ShowOnlinePOI.set(true);
    Settings::instance().FirstPropertiesOpening.set(false);
    struct Case {
        const char* what;
        std::string answer;
        // The online text of each shown place after the answer, in order.
        std::vector<std::string> shown;
    } cases[] = {
        {"two answers", "{\"body_text\": \"open 9-18\\nclosed\"}",
         {"open 9-18", "<none>", "<none>", "<none>", "closed"}},
        {"a failure empties the views", "{\"status\": 404}", {"", "<none>", "<none>", "<none>", ""}},
        {"a server error with lines", "{\"status\": 500, \"body_text\": \"open\\nclosed\"}",
         {"", "<none>", "<none>", "<none>", ""}},
        {"a server that hangs up without a word", "{\"silent\": true}", {"", "<none>", "<none>", "<none>", ""}},
        {"three lines for two objects", "{\"body_text\": \"a\\nb\\nc\"}", {"", "<none>", "<none>", "<none>", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        peer.setRoutes("{\"/poi/info\": [" + c.answer + "]}");
        run(mixedPlaces(), 0, [&](ObjectPropertiesPage& page) {
            // The street, the waypoint and the place of kind 5 are not asked about.
            EXPECT_EQ(page.requestedPositions(), (std::vector<uint32_t>{0, 4}));
            EXPECT_EQ(onlineText(page), "Info is loading...");
            page.onSwipeEnd(1, -100);
            EXPECT_EQ(onlineText(page), "<none>");
            ASSERT_TRUE(info.completeNext());
            EXPECT_TRUE(page.onlineLoaded());
            std::vector<std::string> seen;
            for (uint32_t i = 0; i < page.shown().size(); ++i) {
                page.showObject(i, true);
                seen.push_back(onlineText(page));
            }
            EXPECT_EQ(seen, c.shown);
            // Back on the first place, its answer again.
            page.showObject(0, true);
            EXPECT_EQ(onlineText(page), c.shown[0]);
        });
        // One request for the two points: their names escaped, one line each.
        EXPECT_EQ(peer.query("[l.split(',', 3)[3] for l in log[0]['query']['request'][0].split('\\n')]"),
                  "['Cafe\\\\, Bar', 'Shop']");
    }
}

TEST_F(ObjectPropertiesOnlineTest, AnswersAreShownAsRichTextParsedOncePerPlace)
{
    Settings::instance().ShowOnlinePOI.set(true);
    Settings::instance().FirstPropertiesOpening.set(false);
    peer.setRoutes("{\"/poi/info\": [{\"body_text\": \"<b>Cafe</b> &amp; bar<table border=1><tr><td>Mon</td>"
                   "<td>9-18</td></tr></table>\\n<h1>Shop</h1>open\"}]}");
    run(mixedPlaces(), 0, [&](ObjectPropertiesPage& page) {
        ASSERT_TRUE(info.completeNext());
        richtext::RichTextView* view = page.onlineView();
        ASSERT_TRUE(view && view->document());
        const richtext::RichTextDocument* first = view->document();
        EXPECT_EQ(utf8(first->text()), "Cafe & barMon9-18");
        ASSERT_EQ(first->tables().size(), 1u);
        EXPECT_EQ(first->tables()[0].border(), 1);
        // The view is as high as its text line and its table.
        EXPECT_GT(view->height(), 0);
        page.showObject(4, true);
        ASSERT_TRUE(page.onlineView() && page.onlineView()->document());
        EXPECT_EQ(utf8(page.onlineView()->document()->text()), "Shop\r\nopen");
        EXPECT_FALSE(page.onlineView()->document()->hasTables());
        // Back on the first place: the same document, not parsed again.
        page.showObject(0, true);
        EXPECT_EQ(page.onlineView()->document(), first);
        EXPECT_EQ(utf8(first->text()), "Cafe & barMon9-18");
    });
}

TEST_F(ObjectPropertiesOnlineTest, APageClosedBeforeTheAnswerIsNotReached)
{
    Settings::instance().ShowOnlinePOI.set(true);
    Settings::instance().FirstPropertiesOpening.set(false);
    peer.setRoutes("{\"/poi/info\": [{\"body_text\": \"open\\nclosed\", \"slow\": 1}]}");
    run(mixedPlaces(), 0, [&](ObjectPropertiesPage& page) {
        EXPECT_EQ(onlineText(page), "Info is loading...");
        click(page, page.leftButton());
        EXPECT_TRUE(page.isClosed());
    });
    // The page is gone; its request ends and is deleted without reaching it.
    EXPECT_TRUE(info.completeNext());
}

}  // namespace objectpropertiestest

namespace objectpropertiestest {

// The line buttons reach the host's phone, browser and clipboard through the bridge.
TEST_F(ObjectPropertiesPageTest, LineButtonsCallTheNumberOpenTheAddressAndCopyTheCoordinates)
{
    PlaceRecord full = place("Cafe", 1000, 2000);
    full.addressLines[0] = wide("+49 (30) 123-45");
    full.addressLines[2] = wide("+49 30 999");
    full.addressLines[3] = wide("https://example.org/cafe");
    full.addressLines[4] = wide("cafe@example.org");
    PlaceRecord bad = place("Bar", 1010, 2000);
    bad.addressLines[0] = wide(",,");
    bad.addressLines[3] = wide("javascript:x");
    PlaceRecord twice = place("Inn", 1020, 2000);
    twice.addressLines[0] = wide("+49 1, +49 2");
    run({full, bad, twice}, 0, [&](ObjectPropertiesPage& page) {
        ASSERT_TRUE(page.phoneButton());
        ASSERT_TRUE(page.webButton());
        ASSERT_TRUE(page.copyButton());
        ASSERT_GE(page.infoTexts().size(), 3u);
        // Phone and fax: the phone value ends with the separator.
        EXPECT_NE(utf8(page.infoTexts()[0]).find("+49 (30) 123-45; "), std::string::npos);
        click(page, page.phoneButton());
        click(page, page.webButton());
        click(page, page.copyButton());
        page.onSwipeEnd(1, -100);
        EXPECT_EQ(page.phoneButton(), nullptr);
        EXPECT_EQ(page.webButton(), nullptr);
        page.onSwipeEnd(1, -100);
        // Two numbers ask which one: the second chosen is called, leaving the choice calls
        // nobody.
        ASSERT_TRUE(page.phoneButton());
        std::vector<size_t> offered;
        places.chooser = [&](ui::ListDialog& dialog) {
            offered.push_back(size_t(dialog.model()->itemCount()));
            dialog.model()->setSelectedIndex(1);
            dialog.accept();
        };
        click(page, page.phoneButton());
        places.chooser = [](ui::ListDialog&) {};
        click(page, page.phoneButton());
        EXPECT_EQ(offered, std::vector<size_t>{2});
    });
    EXPECT_EQ(fakeHost.phone.calls, (std::vector<std::u16string>{u"+493012345", u"+492"}));
    EXPECT_EQ(fakeHost.browser.urls, std::vector<std::u16string>{u"https://example.org/cafe"});
    EXPECT_FALSE(fakeHost.clipboard.contents.empty());
    EXPECT_NE(fakeHost.clipboard.contents, u"clip");
}

}  // namespace objectpropertiestest

namespace objectpropertiestest {

// The distance under the address: from the position when there is one, else from the
// squared map-unit distance the place was gathered at. 10,000 map units along a meridian at
// the equator are 186.6 m; 1,000 units are 18.7 m.
TEST_F(ObjectPropertiesPageTest, TheDistanceUnderTheAddressComesFromThePositionOrTheStoredDistance)
{
    struct Case {
        const char* what;
        bool located;
        int64_t stored;
        const char* street;
        const char* name;
        const char* distance;
    };
    const Case cases[] = {
        {"from the position, the stored distance ignored", true, 4000000000000, "Market Road", "Cafe", "187 m"},
        {"from the stored distance", false, 1000 * 1000, "Market Road", "Cafe", "19 m"},
        // 26 units are 0.485 m, 27 units 0.504 m: the root is floored before the metres round.
        {"a square's stored distance", false, 27 * 27, "Market Road", "Cafe", "1 m"},
        {"just below a square the root is floored", false, 27 * 27 - 1, "Market Road", "Cafe", "0 m"},
        {"a negative stored distance", false, -25, "Market Road", "Cafe", "0 m"},
        {"the largest stored distance", false, INT64_MAX, "Market Road", "Cafe", "56 675 km"},
        {"no address", true, 0, "", "Cafe", ""},
        {"the address equal to the title", true, 0, "Market Road", "Market Road", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlaceRecord shown = place(c.name, 0, 0);
        shown.street = wide(c.street);
        shown.distanceSquared = c.stored;
        places.located = c.located;
        places.now = gfx::Point{0, 10000};
        std::string distance = "unset";
        run({shown}, 0, [&](ObjectPropertiesPage& page) { distance = utf8(page.distanceText()); });
        EXPECT_EQ(distance, c.distance);
    }
}

// A waypoint shows its own description and position, and none of a map object's lines even
// when its record carries them.
TEST_F(ObjectPropertiesPageTest, AWaypointShowsItsDescriptionAndItsOwnCoordinatesAndNoContactLines)
{
    Waypoint waypoint;
    waypoint.name = wide("Camp");
    waypoint.description = wide("By the lake");
    waypoint.position = gfx::Point{40000000, 300000000};
    PlaceRecord shown = place("Camp", 1000, 2000);
    shown.kind = 4;
    shown.street = wide("Market Road");
    shown.addressLines[0] = wide("+49 1");
    shown.addressLines[3] = wide("https://example.org/");
    shown.creatorRecord = &waypoint;
    PlaceRecord poi = place("Cafe", 1000, 2000);
    run({shown, poi}, 0, [&](ObjectPropertiesPage& page) {
        EXPECT_EQ(page.phoneButton(), nullptr);
        EXPECT_EQ(page.webButton(), nullptr);
        EXPECT_TRUE(page.distanceText().isEmpty());
        ASSERT_EQ(page.infoTexts().size(), 1u);
        click(page, page.copyButton());
        const std::u16string camp = fakeHost.clipboard.contents;
        page.onSwipeEnd(1, -100);
        click(page, page.copyButton());
        // The coordinates text and the copied ones are the waypoint's, not the record's.
        EXPECT_NE(camp, fakeHost.clipboard.contents);
        EXPECT_EQ(camp, std::u16string(formatCoordinates(waypoint.position, Settings::instance().OptionPositionFormat.get())
                                            .c_str()));
    });
    bool described = false;
    run({shown}, 0, [&](ObjectPropertiesPage& page) {
        std::function<void(ui::Control*)> visit = [&](ui::Control* control) {
            if (auto* label = dynamic_cast<ui::Label*>(control))
                described = described || utf8(label->text()) == "By the lake";
            for (uint32_t i = 0; i < control->childCount(); ++i)
                visit(control->child(i));
        };
        ASSERT_TRUE(page.contentView());
        visit(page.contentView()->content());
    });
    EXPECT_TRUE(described);
}

// The message button is there only while a talk can be sent; it puts the place into the
// picked talk's draft, asks the application to open that talk and unwinds to the map. No
// choice leaves the page and every draft as they were.
TEST_F(ObjectPropertiesPageTest, TheMessageButtonPutsThePlaceIntoThePickedTalksDraft)
{
    run({place("Cafe", 1000, 2000)}, 0, [&](ObjectPropertiesPage& page) { EXPECT_EQ(page.messageButton(), nullptr); });

    talks::TalkManager manager;
    talks::TalkManager::setCurrent(&manager);
    talks::TalkKey bobKey;
    bobKey.transport = talks::TalkKey::textMessage;
    bobKey.address = os::String(u"+441234");
    talks::Talk* ann = manager.findOrCreateTalk(talks::TalkKey::ofFriend(5), os::String(u"Ann"));
    talks::Talk* bob = manager.findOrCreateTalk(bobKey, os::String(u"Bob"));
    ASSERT_TRUE(ann && bob);

    Waypoint waypoint;
    waypoint.name = wide("Camp");
    waypoint.description = wide(" by the lake");
    waypoint.position = gfx::Point{4000, 5000};
    PlaceRecord camp = place("Camp", 1000, 2000);
    camp.kind = 4;
    camp.creatorRecord = &waypoint;
    PlaceRecord unnamed = place("", 1000, 2000);

    std::vector<int32_t> offered;
    bool pick = false;
    places.talkChooser = [&](talks::TalkListDialog& dialog) {
        EXPECT_TRUE(dialog.selectMode());
        offered.push_back(dialog.model().itemCount());
        if (!pick)
            return;
        // Bob's row as listed; then a message from a new number arrives while the list is
        // shown, and its talk sorts first.
        int32_t bobRow = 0;
        while (bobRow < dialog.model().itemCount() && dialog.model().row(bobRow)->talk != bob)
            ++bobRow;
        ASSERT_LT(bobRow, dialog.model().itemCount());
        dialog.model().setSelectedIndex(bobRow);
        talks::TalkKey newKey = bobKey;
        for (int digit = 0; digit < 10; ++digit) {
            newKey.address = os::String::format(u"+%d%d", digit, int(offered.size()));
            if (talks::TalkKey::less(newKey, bobKey) && !manager.findTalk(newKey))
                break;
        }
        manager.findOrCreateTalk(newKey, os::String(u"New"));
        dialog.onMessage(talks::TalkManagerHost::talksChanged, 0);
        ASSERT_NE(dialog.model().row(bobRow)->talk, bob);
        ASSERT_TRUE(dialog.okButton());
        dialog.onNotify(dialog.okButton(),
                        ui::ControlNotification(ui::ControlNotification::clicked, dialog.okButton()));
    };
    int32_t closedWith = 99;
    const int32_t declined = run({camp}, 0, [&](ObjectPropertiesPage& page) {
        ASSERT_TRUE(page.messageButton());
        click(page, page.messageButton());
        closedWith = page.result();
    });
    EXPECT_EQ(declined, 0);
    EXPECT_EQ(closedWith, 0);
    EXPECT_EQ(offered, std::vector<int32_t>{2});
    EXPECT_TRUE(app.posted.empty());
    EXPECT_TRUE(bob->draftText().isEmpty());

    pick = true;
    const int32_t sent = run({camp, unnamed}, 0, [&](ObjectPropertiesPage& page) {
        click(page, page.messageButton());
        closedWith = page.result();
    });
    EXPECT_EQ(sent, ObjectPropertiesPage::accepted);
    EXPECT_EQ(closedWith, ObjectPropertiesPage::unwindToMap);
    EXPECT_EQ(utf8(bob->draftText()), "Camp by the lake");
    gfx::Point draft;
    ASSERT_TRUE(bob->draftPosition(draft));
    EXPECT_EQ(draft, waypoint.position);
    EXPECT_TRUE(ann->draftText().isEmpty());
    ASSERT_EQ(app.posted.size(), 1u);
    EXPECT_EQ(app.posted[0].first, talks::TalkDialog::showTalkMessage);
    EXPECT_EQ(app.posted[0].second, reinterpret_cast<uintptr_t>(bob));

    // A place without a name goes as its title: the type name in brackets.
    run({unnamed}, 0, [&](ObjectPropertiesPage& page) { click(page, page.messageButton()); });
    EXPECT_EQ(utf8(bob->draftText()).front(), '(');
    EXPECT_EQ(utf8(bob->draftText()).back(), ')');
    EXPECT_TRUE(bob->draftPosition(draft));
    EXPECT_EQ(draft, (gfx::Point{1000, 2000}));
    talks::TalkManager::setCurrent(nullptr);
}

}  // namespace objectpropertiestest

namespace objectpropertiestest {

// The skin's type icons of a test: 20 x 16 pixels for the types it knows.
class TypeIcons : public ListIconSource {
public:
    Size primaryIconSize() override { return {20, 16}; }
    Size secondaryIconSize() override { return {10, 8}; }
    bool drawListIcon(const ListIconKey&, os::Canvas&, int32_t, int32_t, int32_t, int32_t) override { return false; }
    bool drawTypeIcon(os::Canvas& canvas, int32_t x, int32_t y, uint16_t type) override
    {
        asked.push_back(type);
        if (type != 0x2A00)
            return false;
        canvas.fillRect(gfx::Rect{x, y, x + 20, y + 16}, 0xFF00FF00);
        return true;
    }
    bool drawObjectIcon(os::Canvas&, int32_t, uint16_t, int32_t, int32_t, int32_t, int32_t) override { return false; }
    std::vector<uint16_t> asked;
};

// The picture beside the title: a waypoint's symbol, the
// crossroad's and the building's pictures, the skin's icon of a point object's type, and
// none for a line or for a type the skin has no icon of.
TEST_F(ObjectPropertiesPageTest, TheHeaderPictureFollowsTheKindOfPlace)
{
    TypeIcons icons;
    setListIconSource(&icons);
    Waypoint waypoint;
    waypoint.setType(42);
    PlaceRecord camp = place("Camp", 1000, 2000, 0, 7);
    camp.kind = 4;
    camp.creatorRecord = &waypoint;
    PlaceRecord crossing = place("Mill Street / Market Road", 1000, 2000);
    crossing.kind = 3;
    PlaceRecord building = place("4", 1000, 2000);
    building.kind = 2;
    ImageKey symbol;
    ui::waypointSymbolPicture(42, symbol);
    // The skin picture shown, or null for the type icon (20 x 16).
    struct Case {
        const char* what;
        PlaceRecord place;
        bool shown;
        const ImageKey* picture;
    };
    const Case cases[] = {
        {"a waypoint", camp, true, &symbol},
        {"a crossing", crossing, true, &namedImage(NamedImage::fba_crossroad)},
        {"a building", building, true, &namedImage(NamedImage::fba_building)},
        {"a point of a known type", place("Cafe", 1000, 2000, 0, 0x2A00), true, nullptr},
        {"a point of an unknown type", place("Cafe", 1000, 2000, 0, 0x2B00), false, nullptr},
        {"a line", place("Mill Street", 1000, 2000, 1, 0x2A00), false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run({c.place}, 0, [&](ObjectPropertiesPage& page) {
            ASSERT_EQ(page.headerPicture() != nullptr, c.shown);
            if (!c.shown)
                return;
            const ui::ControlSize expected = c.picture ? ui::pictureSize(page.cache(), *c.picture) : ui::ControlSize{20, 16};
            EXPECT_EQ(page.headerPicture()->width(), expected.width);
            EXPECT_EQ(page.headerPicture()->height(), expected.height);
            // The title stands right of the picture and takes the rest of the width.
            const ui::Control* header = page.headerPicture()->parent();
            ASSERT_TRUE(header && header->childCount() == 2);
            const gfx::Rect picture = page.headerPicture()->getRect();
            const gfx::Rect title = header->child(1)->getRect();
            EXPECT_GE(title.minX, picture.maxX);
            EXPECT_GT(title.width(), 300);
            if (!c.picture)
                EXPECT_NE(dynamic_cast<ui::BitmapControl*>(page.headerPicture()), nullptr);
            else
                EXPECT_NE(dynamic_cast<ui::ImageControl*>(page.headerPicture()), nullptr);
        });
    }
    setListIconSource(nullptr);
    EXPECT_EQ(std::count(icons.asked.begin(), icons.asked.end(), 0x2A00), 1) << "a line asks for no icon";
}

}  // namespace objectpropertiestest
