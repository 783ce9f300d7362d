// The position pages run by a script, with the settings file read back by crudini, and
// the mini map's drag, tap and pinch.

#include "support/NullPlaceServices.h"
#include "support/PageContextFixture.h"
#include "TestApplication.h"

#include "render/overlays/OverlaySources.h"
#include "render/view/MapView.h"
#include "render/view/ScaleLadder.h"
#include "screens/places/InfoMapButton.h"
#include "screens/places/MiniMapView.h"
#include "screens/places/ObjectPropertiesPage.h"
#include "screens/places/PlaceServices.h"
#include "screens/places/PositionPage.h"
#include "screens/search/MyRoutePlacePages.h"
#include "screens/search/PlaceLists.h"
#include "screens/search/ResultTexts.h"
#include "search/PlaceOpeners.h"
#include "support/CommandOutput.h"
#include "support/SampleTownAtlas.h"
#include "support/ScreenHarness.h"
#include "support/SettingsFileTest.h"
#include "support/Text.h"
#include "support/Tools.h"
#include "ui/SkinFixture.h"
#include "ui/controls/ControlEvent.h"
#include "ui/settings/Settings.h"
#include "ui/widgets/Button.h"
#include "map/FoundObject.h"
#include "map/ObjectHitList.h"
#include "map/layered/ObjectTypeSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>
#include <string>

namespace positionpagetest {

using places::PositionPage;

class ScriptedPages : public NullPlaceServices {
public:
    bool gpsRunning() override { return false; }
    void runModal(Window& window)
    {
        if (auto* properties = dynamic_cast<places::ObjectPropertiesPage*>(&window)) {
            properties->onCreate();
            properties->layout(480, 800);
            if (propertiesScript)
                propertiesScript(*properties);
            return;
        }
        auto& page = dynamic_cast<PositionPage&>(window);
        page.onCreate();
        page.layout(480, 800);
        page.onShown();
        if (script)
            script(page);
    }
    std::function<void(PositionPage&)> script;
    std::function<void(places::ObjectPropertiesPage&)> propertiesScript;

    // The friends service: one friend whose position the test sets (none while unset).
    bool friendPosition(int64_t friendId, int64_t secondId, gfx::Point& out) override
    {
        if (friendId != 42 || secondId != 7 || !friendAt)
            return false;
        out = *friendAt;
        return true;
    }
    void addFriendsWatcher(places::FriendsWatcher* watcher) override { watchers.push_back(watcher); }
    void removeFriendsWatcher(places::FriendsWatcher* watcher) override
    {
        watchers.erase(std::remove(watchers.begin(), watchers.end(), watcher), watchers.end());
    }
    std::vector<places::FriendsWatcher*> watchers;
    const gfx::Point* friendAt = nullptr;
};

class TownSources : public render::OverlaySources {
public:
    Map* globalMap() const override { return map; }
    Map* map = nullptr;
};

void click(ui::Dialog& page, ui::Control* control)
{
    page.onNotify(control, ui::ControlNotification(ui::ControlNotification::clicked, control));
}

class ClockedApplication : public TestApplication {
public:
    int32_t addTimer(uint32_t interval, os::TimerListener* listener) override { return clock.add(interval, listener); }
    void removeTimer(int32_t& id) override { clock.remove(id); }
    ManualClock clock;
};

class PositionPageTest : public BuiltInSkinFixture {
protected:
    void SetUp() override
    {
        BuiltInSkinFixture::SetUp();
        globalMapView() = MapView();
        places::setPlaceServices(&pages);
        // Zoom steps then end at their first tick, whatever the real clock does.
        Settings::instance().SmoothZoom.set(false);
    }
    void TearDown() override
    {
        places::setPlaceServices(nullptr);
        BuiltInSkinFixture::TearDown();
        // A test may restart the settings over a file under this fixture's root.
        SettingsRegistry::destroy();
        Settings::destroy();
    }
    FakeHost fakeHost;
    HostScope scope{fakeHost};
    ClockedApplication app;
    ScriptedPages pages;
    // The pages opened with the context are run by the same scripted runner.
    test_support::PageContextFixture opened;
    screens::PageContext pageContext()
    {
        return opened.context([this](Window& window) { pages.runModal(window); });
    }
};

TEST_F(PositionPageTest, MyRouteBackRemembersTheTargetAndMapCentresTheMainView)
{
    restartSettingsFile(root, "[Settings]\r\nFindByCoordsLat=7\r\nSmoothZoom=0\r\n");
    pages.script = [](PositionPage& page) {
        EXPECT_FALSE(page.isSelectMode());
        EXPECT_EQ(page.mapLevel(), 4);
        click(page, page.leftButton());
    };
    EXPECT_EQ(places::showMyRoutePage(pageContext(), gfx::Point{123456, -654321}, 0.0f, nullptr, nullptr), 0);
    EXPECT_EQ(Settings::instance().FindByCoordsLat.get(), -654321);
    EXPECT_EQ(Settings::instance().FindByCoordsLon.get(), 123456);
    // The stored file, as crudini reads it.
    SettingsRegistry::instance()->store().writeAll();
    const std::string file = root.data("Software/Brask/Kestrun Navigator/settings.001.ini");
    if (onPath("crudini")) {
        EXPECT_EQ(commandOutput("crudini --get " + quote(file) + " Settings FindByCoordsLat"), "-654321\n")
            << settingsFileText(root);
        EXPECT_EQ(commandOutput("crudini --get " + quote(file) + " Settings FindByCoordsLon"), "123456\n");
    }
    // Map: the main view takes the target at the page map's zoom (zoomed out once).
    pages.script = [&](PositionPage& page) {
        click(page, page.zoomOutButton());
        app.clock.advance(5000);
        EXPECT_EQ(page.mapLevel(), 5);
        click(page, page.rightButton());
    };
    EXPECT_EQ(places::showMyRoutePage(pageContext(), gfx::Point{1000, 2000}, 0.0f, nullptr, nullptr), 1);
    EXPECT_EQ(globalMapView().centerX, 1000);
    EXPECT_EQ(globalMapView().centerY, 2000);
}

TEST_F(PositionPageTest, SelectPositionAndTheZoomLimits)
{
    // Cancelled: the point is written back but the answer is false.
    pages.script = [](PositionPage& page) {
        EXPECT_TRUE(page.isSelectMode());
        click(page, page.leftButton());
    };
    gfx::Point point{50, 60};
    EXPECT_FALSE(places::selectPosition(pageContext(), point, 3));
    EXPECT_EQ(point, (gfx::Point{50, 60}));
    // Ok after panning only: the point it was opened with.
    pages.script = [](PositionPage& page) {
        page.map()->view().setCenter(MapViewListener::none(), gfx::Point{999, 999});
        click(page, page.rightButton());
    };
    EXPECT_TRUE(places::selectPosition(pageContext(), point, 3));
    EXPECT_EQ(point, (gfx::Point{50, 60}));
    // Zoom in stops at level 0 and zoom out at the coarsest level, each button disabled there.
    const int32_t top = int32_t(maxScaleLevel());
    pages.script = [&](PositionPage& page) {
        // Each step is animated: the level is reached when the animation has run.
        click(page, page.zoomInButton());
        EXPECT_TRUE(page.map()->isAnimating());
        app.clock.advance(5000);
        EXPECT_FALSE(page.map()->isAnimating());
        EXPECT_EQ(page.mapLevel(), 0);
        EXPECT_TRUE(page.zoomInButton()->isDisabled());
        click(page, page.zoomInButton());
        EXPECT_FALSE(page.map()->isAnimating());
        EXPECT_EQ(page.mapLevel(), 0);
        for (int32_t i = 0; i < top + 2; ++i) {
            click(page, page.zoomOutButton());
            app.clock.advance(5000);
        }
        EXPECT_EQ(page.mapLevel(), top);
        EXPECT_TRUE(page.zoomOutButton()->isDisabled());
        EXPECT_FALSE(page.zoomInButton()->isDisabled());
        click(page, page.rightButton());
    };
    EXPECT_TRUE(places::selectPosition(pageContext(), point, 1));
}

TEST_F(PositionPageTest, MiniMapInputChangesStateOnlyWhereItShould)
{
    ui::Control root(nullptr, 0);
    auto* map = new places::PositionMapView(&root, Settings::instance(), render::overlaySources());
    map->setBounds(gfx::Point{0, 0}, ui::ControlSize{400, 400});
    map->setZoomLevel(5.0f);
    map->setCenter(gfx::Point{100000, 100000});
    map->setTarget(gfx::Point{100000, 100000}, 10.0f, nullptr);
    // The same centre and level again change nothing.
    map->clearChanged();
    map->setCenter(gfx::Point{100000, 100000});
    map->setZoomLevel(5.0f);
    EXPECT_FALSE(map->isChanged());
    // A move without a press pans nothing but marks the map for redrawing.
    ui::ControlEvent move(ui::ControlEvent::Move, gfx::Point{10, 10});
    move.currentPoint = gfx::Point{50, 50};
    move.hasPoint = 1;
    map->onMove(move);
    EXPECT_EQ(map->view().centerX, 100000);
    EXPECT_TRUE(map->isChanged());
    // A tap outside the control sets no target and attaches nothing.
    ui::ControlEvent outside(ui::ControlEvent::Click, gfx::Point{450, 10});
    map->onClick(outside);
    EXPECT_EQ(map->target(), (gfx::Point{100000, 100000}));
    EXPECT_EQ(outside.notifications.size(), 0u);
    // A tap inside moves the target and reports a click; a drag then moves the view only.
    ui::ControlEvent tap(ui::ControlEvent::Click, gfx::Point{300, 200});
    map->onClick(tap);
    EXPECT_NE(map->target(), (gfx::Point{100000, 100000}));
    EXPECT_EQ(tap.notifications.size(), 1u);
    const gfx::Point target = map->target();
    ui::ControlEvent press(ui::ControlEvent::Press, gfx::Point{200, 200});
    map->onPress(press);
    ui::ControlEvent drag(ui::ControlEvent::Move, gfx::Point{200, 200});
    drag.currentPoint = gfx::Point{150, 200};
    drag.hasPoint = 1;
    map->onMove(drag);
    EXPECT_EQ(map->dragState(), 2u);
    EXPECT_NE(map->view().centerX, 100000);
    EXPECT_EQ(map->target(), target);
    // Pinch ends: 5.4 rounds to 5, growing to 6; the levels stay within 0 and the coarsest.
    EXPECT_EQ(places::MiniMapView::levelAfterPinch(5.4f, false), 5);
    EXPECT_EQ(places::MiniMapView::levelAfterPinch(5.4f, true), 6);
    EXPECT_EQ(places::MiniMapView::levelAfterPinch(5.0f, true), 5);
    map->beginPinch(100, 100, 200, 200);
    map->movePinch(0, 0, 400, 400);
    map->endPinch(-1, -1);
    EXPECT_GE(map->view().zoom, 0.0f);
    EXPECT_EQ(map->dragState(), 0u);
    map->beginPinch(190, 190, 200, 200);
    map->movePinch(0, 0, 4000, 4000);
    map->endPinch(30, 40);
    EXPECT_EQ(map->view().zoom, 0.0f);
    EXPECT_EQ(map->dragState(), 1u);
}

TEST_F(PositionPageTest, TheFriendPageFollowsUntilTouched)
{
    gfx::Point at{5000, 6000};
    pages.script = [&](PositionPage& page) {
        auto& friendPage = dynamic_cast<places::FriendPositionPage&>(page);
        ASSERT_EQ(pages.watchers.size(), 1u);
        // A friend without a position leaves the map where it is.
        friendPage.onFriendsChanged();
        EXPECT_EQ(page.map()->view().centerX, 100);
        pages.friendAt = &at;
        friendPage.onFriendsChanged();
        EXPECT_EQ(page.map()->view().centerX, 5000);
        EXPECT_EQ(page.map()->view().centerY, 6000);
        // A touch stops following for good.
        friendPage.onPointerDown(10, 10);
        at = gfx::Point{9000, 9000};
        friendPage.onFriendsChanged();
        EXPECT_EQ(page.map()->view().centerX, 5000);
        EXPECT_TRUE(page.map()->isChanged());
        click(page, page.leftButton());
    };
    places::showFriendPosition(pageContext(), 42, 7, wide("Ann"), gfx::Point{100, 200});
    EXPECT_TRUE(pages.watchers.empty());
    // Not gone to the map: the main view takes the target.
    EXPECT_EQ(globalMapView().centerX, 100);
    EXPECT_EQ(globalMapView().centerY, 200);
}

TEST_F(PositionPageTest, ThePlaceCaptionOpensThePropertiesOfThePlacesAtTheTarget)
{
    std::unique_ptr<Map> town = openSampleTown(root);
    ASSERT_TRUE(town);
    TownSources sources;
    sources.map = town.get();
    render::setOverlaySources(&sources);
    // The Mill, as the map knows it, is the page's place.
    ObjectTypeSet types;
    types.addAll();
    const gfx::Rect box = town->rect();
    PlaceRecord mill;
    {
        os::OwnedPtr<ObjectHitList> hits(town->findObjectsNear(0, true, (box.minX + box.maxX) / 2,
                                                               (box.minY + box.maxY) / 2, 50000.0f, types, nullptr,
                                                               nullptr));
        ASSERT_TRUE(hits);
        for (uint32_t i = 0; i < hits->count(); ++i) {
            FoundObject object;
            if (hits->item(i, object, 0xFFFF) && utf8(object.name) == "The Mill")
                mill.fromFoundObject(object, 0, 0xFFFF, false, true);
        }
    }
    ASSERT_EQ(utf8(mill.name), "The Mill");
    std::vector<std::string> shown;
    pages.propertiesScript = [&](places::ObjectPropertiesPage& properties) {
        for (uint32_t i : properties.shown())
            shown.push_back(utf8(properties.currentPlace().name)), properties.nextObject(), (void)i;
        // Back on the first place, "Map" chooses it.
        click(properties, properties.rightButton());
    };
    int32_t closeValue = 0;
    pages.script = [&](PositionPage& page) {
        ASSERT_TRUE(page.place());
        EXPECT_EQ(utf8(page.place()->name), "The Mill");
        places::InfoMapButton* caption = page.captionButton();
        EXPECT_EQ(utf8(caption->caption()), "The Mill");
        page.onNotify(caption, ui::ControlNotification(places::InfoMapButton::mapButtonClicked, caption));
        closeValue = page.result();
    };
    EXPECT_EQ(places::showMyRoutePage(pageContext(), mill.position, 0.0f, &mill, nullptr), 1);
    EXPECT_EQ(closeValue, PositionPage::unwindToMap);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), "The Mill");
    EXPECT_GT(shown.size(), 1u);
    EXPECT_EQ(globalMapView().centerX, mill.position.x);
    // Without a map screen "Go!" is refused: the page stays open.
    pages.script = [&](PositionPage& page) {
        click(page, page.goButton());
        EXPECT_FALSE(page.isClosed());
        click(page, page.leftButton());
    };
    EXPECT_EQ(places::showMyRoutePage(pageContext(), mill.position, 0.0f, &mill, nullptr), 0);
    render::setOverlaySources(nullptr);
}


// A place named with 2,000 characters keeps the caption row one line high: the row below
// the map does not grow and push the map off the screen.
TEST_F(PositionPageTest, ALongPlaceNameKeepsTheCaptionToOneLine)
{
    PlaceRecord shortName;
    shortName.name = os::String(u"The Mill");
    std::u16string text;
    while (text.size() < 2000)
        text += u"Kestrel Market Road \u05e9\u05d5\u05e7 \u0633\u0648\u0642 ";
    PlaceRecord longName;
    longName.name = os::String(text.substr(0, 2000).c_str());
    pages.script = [&](PositionPage& page) {
        places::InfoMapButton* caption = page.captionButton();
        caption->showPlace(&shortName);
        page.layout(480, 800);
        const int32_t oneLine = caption->height();
        const int32_t top = caption->getRect().minY;
        caption->showPlace(&longName);
        page.layout(480, 800);
        EXPECT_EQ(caption->height(), oneLine);
        EXPECT_EQ(caption->getRect().minY, top);
        EXPECT_LE(caption->getRect().maxY, 800);
        click(page, page.leftButton());
    };
    EXPECT_EQ(places::showMyRoutePage(pageContext(), {100, 200}, 0.0f, nullptr, nullptr), 0);
}

TEST_F(PositionPageTest, AChosenResultOpensOnMyRouteWithTheAddressTheMapKnows)
{
    std::unique_ptr<Map> town = openSampleTown(root);
    ASSERT_TRUE(town);
    TownSources sources;
    sources.map = town.get();
    render::setOverlaySources(&sources);
    search::MyRoutePlacePages hook([this] { return pageContext(); });
    setPlacePageHook(&hook);
    ObjectTypeSet types;
    types.addAll();
    const gfx::Rect box = town->rect();
    FoundObject mill;
    {
        os::OwnedPtr<ObjectHitList> hits(town->findObjectsNear(0, true, (box.minX + box.maxX) / 2,
                                                               (box.minY + box.maxY) / 2, 50000.0f, types, nullptr,
                                                               nullptr));
        ASSERT_TRUE(hits);
        for (uint32_t i = 0; i < hits->count(); ++i) {
            FoundObject object;
            if (hits->item(i, object, 0xFFFF) && utf8(object.name) == "The Mill")
                mill = object;
        }
    }
    ASSERT_EQ(utf8(mill.name), "The Mill");
    os::String title, details;
    search::placeTitleAndDetails(Settings::instance(), mill, title, details);
    PlaceRecord expected;
    ASSERT_TRUE(search::refindPlace(Settings::instance(), town.get(), mill.labelPoint, 1, mill.type, title, expected));
    ASSERT_NE(utf8(expected.text), "From the list");
    ASSERT_FALSE(expected.text.isEmpty() && expected.addressLines[0].isEmpty());

    struct Case {
        const char* what;
        gfx::Point position;
        std::string name;
        std::string shownText;
        std::string firstAddressLine;
    };
    const gfx::Point far{mill.labelPoint.x + 100000, mill.labelPoint.y};
    const std::vector<Case> cases = {
        // Found on the map: the map's address replaces the list's second text.
        {"on the map", mill.labelPoint, utf8(title), utf8(expected.text), utf8(expected.addressLines[0])},
        // Nothing there: the list's second text stands.
        {"off the map", far, utf8(title), "From the list", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool opened = false;
        pages.script = [&](PositionPage& page) {
            opened = true;
            ASSERT_TRUE(page.place());
            EXPECT_EQ(page.targetPoint(), c.position);
            EXPECT_EQ(utf8(page.place()->name), c.name);
            EXPECT_EQ(utf8(page.place()->text), c.shownText);
            EXPECT_EQ(utf8(page.place()->addressLines[0]), c.firstAddressLine);
            click(page, page.leftButton());
        };
        // Result kind 0: a point of the map.
        showResultPlace(placePageHook(), wide(c.name.c_str()), wide("From the list"), c.position, 3, 0, mill.type,
                        nullptr, 0, 0);
        EXPECT_TRUE(opened);
    }
    setPlacePageHook(nullptr);
    render::setOverlaySources(nullptr);
    // Without an installed hook nothing opens.
    bool opened = false;
    pages.script = [&](PositionPage&) { opened = true; };
    showResultPlace(placePageHook(), wide("X"), wide("Y"), far, 3, 0, 1, nullptr, 0, 0);
    EXPECT_FALSE(opened);
}

}  // namespace positionpagetest
