// The route widget, its strip and the route points list over a recorded route: the strip
// against a reviewed picture (KESTRUN_UPDATE_GOLDEN=1 writes it anew) and on the figures
// that divide (no trip, no room, more left than the trip); the widget's two faces and its
// title; the list's rows, icons and distances, its lazy loading through a counting
// iterator and its rebuild; the route page and the page ring's route page around them.

#include "support/PageContextFixture.h"
#include "support/NullMapCommands.h"
#include "gfx/Canvas.h"
#include "gps/ValueFormat.h"
#include "map/route/RoadPosition.h"
#include "map/route/RoutePoint.h"
#include "screens/gauges/DashboardPage.h"
#include "screens/map/MapCommand.h"
#include "screens/map/MapCommandServices.h"
#include "screens/map/MapMenus.h"
#include "screens/map/ManeuverPanel.h"
#include "screens/map/MapOverlaySource.h"
#include "support/NullMapOverlaySource.h"
#include "screens/routes/IconPanel.h"
#include "screens/routes/RoutePage.h"
#include "screens/routes/RoutePointsModel.h"
#include "screens/routes/RouteStrip.h"
#include "screens/routes/RouteWidget.h"
#include "skin/SkinStyle.h"
#include "skin/box/SkinBox.h"
#include "skin/images/GeneratedPictures.h"
#include "skin/images/GradientPictures.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "render/pictures/ManoeuvrePictures.h"
#include "screens/DataFields.h"
#include "support/SettingsFileTest.h"
#include "support/Text.h"
#include "ui/GoldenPicture.h"
#include "ui/ScreenFixture.h"
#include "ui/controls/ControlEvent.h"
#include "ui/layout/GridLayout.h"
#include "ui/lists/ListView.h"
#include "ui/menus/IconMenuPanel.h"
#include "ui/screen/CommandTarget.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ImageButtonBase.h"
#include "ui/widgets/ImageControls.h"
#include "ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace routewidgettest {

using routes::RoutePointsModel;
using routes::RouteStrip;
using routes::RouteWidget;

// Hands out the route's items one by one and counts every item it was asked to step to.
class CountingIterator final : public route::Iterator<route::RoutePoint> {
public:
    // Holds references to the items and the counter, so the route that hands it out must outlive
    // it.
    CountingIterator(const std::vector<route::RoutePoint>& items, uint32_t& pulled, uint32_t at = 0)
        : m_items(items)
        , m_pulled(pulled)
        , m_at(at)
    {
    }
    // Null marks the end of the route, also at once when there are no items.
    const route::RoutePoint* current() const override { return m_at < m_items.size() ? &m_items[m_at] : nullptr; }
    void next() override
    {
        // The step is counted whether or not an item follows, so a reader that steps past the last
        // item shows up in the figure as well.
        ++m_at;
        ++m_pulled;
    }
    // The copy goes on from the same item and adds to the same counter, so steps taken through
    // clones are not lost from the total.
    Iterator* clone() const override { return new CountingIterator(m_items, m_pulled, m_at); }

private:
    const std::vector<route::RoutePoint>& m_items;
    uint32_t& m_pulled;
    uint32_t m_at;
};

// A route as the route pages read it, with a record of what they asked and did.
class RecordedRoute : public NullMapOverlaySource {
public:
    // While this is false, routeItems() hands out an empty pointer, whatever items holds.
    bool active = false;
    bool complete = true;
    bool demo = false;
    uint32_t trip = 0;
    uint32_t left = 0;
    float remaining = 0;
    uint32_t toRoute = 0;
    os::String next;
    os::String street;
    float course = 0;
    std::vector<float> points;
    bool traffic = false;
    std::vector<route::JamSection> sections;
    uint32_t sectionsLength = 0;
    std::vector<route::RoutePoint> items;
    bool hasStart = false;
    route::RoadPosition start;

    // One entry for each traffic question, so its size tells how often a strip asked and its
    // values tell with which minimum.
    std::vector<uint32_t> minimums;
    // Steps summed over all the iterators handed out; it starts again at 0 when the whole record
    // is replaced.
    uint32_t pulled = 0;
    uint32_t iterators = 0;
    uint32_t stops = 0;
    std::vector<NavigationObserver*> observers;

    bool hasActiveRoute() override { return active; }
    bool isRouteComplete() override { return complete; }
    bool routeDemoRunning() override { return demo; }
    uint32_t tripLength() override { return trip; }
    uint32_t distanceToDestination() override { return left; }
    float remainingLength() override { return remaining; }
    uint32_t distanceToRoute() override { return toRoute; }
    os::String nextPointName() override { return next; }
    os::String nextManeuverStreet() override { return street; }
    float smoothedCourse() override { return course; }
    void routePointDistances(os::Vector<float>& out) override
    {
        // The caller's list is replaced, not extended, so a strip that reads the distances again
        // does not collect them twice.
        out.resize(0);
        for (float d : points)
            out.push_back(d);
    }
    bool trafficSections(uint32_t minimum, std::vector<route::JamSection>& out, uint32_t& length) override
    {
        // Recorded before the answer is chosen, so a question that is answered with false counts
        // too; in that case out and length stay as the caller left them.
        minimums.push_back(minimum);
        if (!traffic)
            return false;
        out.insert(out.end(), sections.begin(), sections.end());
        length = sectionsLength;
        return true;
    }
    route::IteratorPtr<route::RoutePoint> routeItems() override
    {
        // Requests are counted even without a route, so a test that compares this figure sees each
        // time a list starts over.
        ++iterators;
        if (!active)
            return {};
        return route::IteratorPtr<route::RoutePoint>(new CountingIterator(items, pulled));
    }
    bool explicitStart(route::RoadPosition& out) override
    {
        // Without a start the caller's position is left untouched and the result alone tells.
        if (hasStart)
            out = start;
        return hasStart;
    }
    // With stopClears the route goes as the session's does: its observers hear at once.
    bool stopClears = false;
    void stopRoute() override
    {
        ++stops;
        // By default a stop is only counted and the route stays active, so a test can go on using
        // it after the stop button.
        if (!stopClears)
            return;
        active = false;
        // The walk goes over a copy, since an observer may join or leave the list while it handles
        // the notice. The route is already inactive by then, so the observers read the new state.
        const std::vector<NavigationObserver*> heard = observers;
        for (NavigationObserver* observer : heard)
            observer->routeChanged();
    }
    void addRouteObserver(NavigationObserver* observer) override { observers.push_back(observer); }
    void removeRouteObserver(NavigationObserver* observer) override
    {
        // Removes each entry equal to the observer; one that was never added changes nothing.
        observers.erase(std::remove(observers.begin(), observers.end(), observer), observers.end());
    }
};

// routeDistance is what is left of the route at this point, so it falls from item to item and is 0
// at the destination. A turnClass of 4 gives the angle 90, another one -90.
route::RoutePoint turnAt(int32_t x, int32_t y, const char16_t* name, float routeDistance, int32_t turnClass)
{
    os::RefPtr<route::Manoeuvre> manoeuvre = route::Manoeuvre::turn(90, route::OtherAngles::none);
    manoeuvre->turnClass = turnClass;
    route::RoutePoint point(gfx::MapPoint{x, y, 0}, 7, os::String(name), os::String(), 0, 0, 0, 10.0f, routeDistance,
                            0, manoeuvre);
    point.setTurnAngle(turnClass == 4 ? 90 : -90);
    return point;
}

route::RoutePoint targetAt(int32_t x, int32_t y, const char16_t* name, float routeDistance)
{
    // Made as a turn so that both kinds share their other figures; then the manoeuvre is dropped
    // and the flag set, which is what makes it a target.
    route::RoutePoint point = turnAt(x, y, name, routeDistance, 0);
    point.manoeuvre = nullptr;
    point.set(route::RoutePoint::isTargetFlag, true);
    return point;
}

// Canvases are filled with this colour before painting; a pixel that still has it counts as
// untouched.
constexpr uint32_t sentinel = 0xFF3A5A7Au;

// Pixels of the canvas outside the rectangle that are not the sentinel.
uint64_t paintedOutside(const os::Canvas& canvas, const gfx::Rect& inside)
{
    uint64_t count = 0;
    // The test is half-open: a pixel at maxX or maxY of the rectangle is already outside and
    // counts if it was painted.
    for (int32_t y = 0; y < canvas.height(); ++y)
        for (int32_t x = 0; x < canvas.width(); ++x)
            if (!gfx::Rect::containsHalfOpen(inside, x, y) && canvas.row(y)[x] != sentinel)
                ++count;
    return count;
}

class RouteWidgetTest : public ScreenFixture {
protected:
    void TearDown() override
    {
        // The title test changes this setting in the shared Settings; it goes back to 0 before the
        // base fixture is torn down, so the next test does not start with the direct line.
        Settings::instance().RoutingStyle.set(0);
        ScreenFixture::TearDown();
    }
    void compareWithGolden(const os::Canvas& canvas, const std::string& name)
    {
        // The frame goes into the test's own folder first and is compared as a file, so a failed
        // comparison leaves the reviewed picture as it was.
        const std::string painted = goldenpicture::writeFrame(canvas, root.native(name));
        const std::string golden = std::string(KESTRUN_SOURCE_DIR "/tests/fixtures/screens/routes/") + name;
        // The variable counts as soon as it is set, whatever its value. The new frame then
        // replaces the reviewed one before the comparison, so such a run compares the picture with
        // itself and says nothing about a change.
        if (std::getenv("KESTRUN_UPDATE_GOLDEN")) {
            std::filesystem::create_directories(std::filesystem::path(golden).parent_path());
            std::filesystem::copy_file(painted, golden, std::filesystem::copy_options::overwrite_existing);
        }
        ASSERT_TRUE(std::filesystem::exists(golden)) << golden;
        EXPECT_EQ(goldenpicture::differingPixels(painted, golden), 0) << name;
    }
    // A 10 km trip with 8 km left, two via points ahead, and traffic of every level along
    // the legs (a stretch of 80 m too short to show after a joint).
    void trafficRoute()
    {
        route.active = true;
        route.trip = 10000;
        route.left = 8000;
        route.remaining = 8000;
        // The 10000 is the start, with the whole trip still to go, and the 0 is the destination.
        // Neither becomes a mark, which leaves the via points at 7000 and 3000.
        route.points = {10000, 7000, 3000, 0};
        route.traffic = true;
        // The lengths add up to the 10000 m of sectionsLength; a changed stretch needs another one
        // changed with it to keep the sum.
        route.sections = {{-1, 1500}, {0, 1200}, {2, 1500}, {1, 80}, {3, 1800}, {1, 1200}, {-1, 2720}};
        route.sectionsLength = 10000;
    }
    // A route of a start the user set, two turns (the second without a name), a via point
    // and the destination, 3 km long, 50 m away from the car.
    void plannedRoute()
    {
        route.active = true;
        route.trip = 3000;
        route.left = 3000;
        route.remaining = 3000;
        // Added to the distance of each point after the start: the first turn, with 2800 of 3000 m
        // left, is shown at 50 + 3000 - 2800 = 250 m.
        route.toRoute = 50;
        route.hasStart = true;
        route.start = route::RoadPosition::at(gfx::Point{0, 0});
        route.start.name = os::String(u"Home");
        // The last arguments before the turn class run down from 2800 to 0 as the route goes on;
        // the final item at 0 is the destination.
        route.items = {turnAt(1000, 0, u"Mill Lane", 2800, 3), turnAt(2000, 0, u"", 2000, 4),
                       targetAt(3000, 0, u"Depot", 1200), targetAt(4000, 0, u"Harbour", 0)};
    }

    // Widgets, models and pages take this by reference and join its observers; the tests make them
    // as locals, so they are gone before the record is.
    RecordedRoute route;
};

TEST_F(RouteWidgetTest, TheStripOverARecordedTrafficRouteMatchesTheReviewedPicture)
{
    trafficRoute();
    os::Canvas canvas(os::format32, 480, 160);
    canvas.fillRect(0, 0, 480, 160, 0xFFFFFFFFu);
    // The whole width with a fifth of the trip driven: green, orange, red, yellow and the
    // plain route ahead, the 80 m stretch merged; the driven part grey under the car.
    RouteStrip wide(nullptr, cache, route, false);
    // The height passed is 0 because the strip sets its own; the width is what makes it ask for
    // the traffic, once.
    wide.setBounds(gfx::Point{0, 8}, ui::ControlSize{480, 0});
    ASSERT_EQ(route.minimums.size(), 1u);
    // All seven stretches stay in the list, the 80 m one included: merging is done when the band
    // is laid out, not here.
    ASSERT_EQ(wide.segments().size(), 7u);
    EXPECT_EQ(wide.segmentsLength(), 10000u);
    EXPECT_EQ(std::vector<int32_t>(wide.marks().begin(), wide.marks().end()), (std::vector<int32_t>{7000, 3000}));
    wide.paint(canvas);
    // A narrower strip further along (three quarters driven), placed off the left edge.
    route.left = 2500;
    // A new strip is made after left has changed, so it asks for its stretches with the new
    // distance from the beginning.
    RouteStrip narrow(nullptr, cache, route, false);
    narrow.setBounds(gfx::Point{90, 84}, ui::ControlSize{300, 0});
    narrow.paint(canvas);
    compareWithGolden(canvas, "strip_traffic.png");
}

TEST_F(RouteWidgetTest, TheStripDrawsInsideItselfWhateverTheFiguresAndWidth)
{
    struct Case {
        const char* name;
        uint32_t trip;
        uint32_t left;
        int32_t width;
        bool traffic;
    };
    // The band's room is the width, taken as 0 when negative, less the flag plus four scaled
    // pixels. A strip exactly as wide as its flag thus has 4 x the scale left, while one of no
    // width has room only if the flag is narrower than that.
    const int32_t flag = ui::pictureSize(cache, namedImage(NamedImage::route_widget_flag)).width;
    for (const Case& c : {
             Case{"no trip", 0, 0, 400, true},
             Case{"no trip, no traffic", 0, 500, 400, false},
             Case{"more left than the trip", 1000, 90000, 400, true},
             Case{"nothing left", 1000, 0, 400, true},
             Case{"narrower than its flag", 1000, 400, flag / 2, true},
             Case{"as wide as its flag", 1000, 400, flag, true},
             Case{"no width", 1000, 400, 0, true},
             Case{"a negative width", 1000, 400, -20, true},
             Case{"no legs with traffic", 5000, 2500, 400, false},
         }) {
        for (bool mapButtons : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (mapButtons ? " (map)" : " (widget)"));
            // A fresh record for each combination, so that minimums holds the questions of this
            // strip alone.
            route = RecordedRoute();
            route.active = true;
            route.trip = c.trip;
            route.left = c.left;
            // The first distance is the whole trip and gets no mark; half the trip gives the mark
            // 5000. With a trip of 0 the first distance is already the 0 that ends the walk, so
            // there are no marks.
            route.points = {float(c.trip), float(c.trip) / 2, 0};
            route.traffic = c.traffic;
            route.sections = {{-1, 300}, {2, 200}, {-1, 500}};
            route.sectionsLength = 1000;
            RouteStrip strip(nullptr, cache, route, mapButtons);
            strip.setBounds(gfx::Point{40, 30}, ui::ControlSize{c.width, 0});
            // A strip with no room for its band asks nothing about the traffic.
            if (int64_t(std::max(c.width, 0)) - flag + 4 * std::max<int32_t>(SkinStyle::current()->pixelScale(), 1) <= 0) {
                EXPECT_TRUE(route.minimums.empty());
            }
            os::Canvas canvas(os::format32, 560, 240);
            canvas.fillRect(0, 0, 560, 240, sentinel);
            strip.paint(canvas);
            // Marks and stretches are built again from the same figures and painted a second time,
            // so a rebuild is held to the same bounds as the first paint.
            strip.updateMarks();
            strip.updateSegments();
            strip.paint(canvas);
            EXPECT_EQ(paintedOutside(canvas, strip.getRect()), 0u);
            // A mark is a position in ten-thousandths of the trip; -1 stands for a position that
            // cannot be computed because the trip has no length.
            for (int32_t mark : strip.marks())
                EXPECT_TRUE(mark == -1 || (mark >= 0 && mark <= 10000)) << mark;
        }
    }
}

TEST_F(RouteWidgetTest, WithoutARouteTheWidgetOffersToCreateOneAndReportsTheClick)
{
    RouteWidget widget(nullptr, cache, Settings::instance(), route, nullptr);
    // The widget joins the route's observers in its constructor, before it has any size.
    EXPECT_EQ(route.observers.size(), 1u);
    widget.setBounds(gfx::Point{0, 0}, ui::ControlSize{480, 0});
    EXPECT_FALSE(widget.hasRoute());
    EXPECT_EQ(utf8(widget.title().text()), "No route");
    EXPECT_EQ(widget.strip(), nullptr);
    EXPECT_EQ(widget.stopButton(), nullptr);
    // The cast on the next line relies on this: without a route the label is the body's one child.
    ASSERT_EQ(widget.body().childCount(), 1u);
    EXPECT_EQ(utf8(static_cast<ui::Label*>(widget.body().child(0))->text()), "Create route");
    // The height: the stop button, the strip (twice the flag), the body's paddings and the header.
    SkinBox body(ImageSize{1, 1});
    imageKeyBox(cache, body, namedImage(NamedImage::route_widget_body), ImageSize{1, 1});
    const int32_t expected = ui::pictureSize(cache, namedImage(NamedImage::stop_button)).height +
                             2 * ui::pictureSize(cache, namedImage(NamedImage::route_widget_flag)).height +
                             body.verticalPadding(0) + widget.child(0)->height();
    EXPECT_EQ(widget.height(), expected);

    // Ten pixels above the widget's lower edge, which is in the body and below the title.
    const gfx::Point inside{240, widget.getRect().maxY - 10};
    ui::ControlEvent press(ui::ControlEvent::Press, inside);
    press.hasPoint = 1;
    ui::Control::offerToTop(&widget, press);
    EXPECT_TRUE(press.handled);
    // The press alone changes the body's icon to the pressed picture, and the release puts the
    // plain one back.
    EXPECT_TRUE(widget.body().icon() == namedImage(NamedImage::sm_create_route_p));
    ui::ControlEvent release(ui::ControlEvent::Release, inside);
    release.hasPoint = 1;
    ui::Control::offerToTop(&widget, release);
    EXPECT_TRUE(widget.body().icon() == namedImage(NamedImage::sm_create_route));
    ui::ControlEvent click(ui::ControlEvent::Click, inside);
    click.hasPoint = 1;
    ui::Control::offerToTop(&widget, click);
    // The click is what produces the notification; its sender is the widget itself, not the body
    // or the label that lies under the point.
    ASSERT_EQ(click.notifications.size(), 1u);
    EXPECT_EQ(click.notifications[0]->code, ui::ControlNotification::clicked);
    EXPECT_EQ(click.notifications[0]->sender, &widget);
}

TEST_F(RouteWidgetTest, TheTitleNamesWhereTheRouteGoesAndTheFaceFollowsTheRoute)
{
    struct Case {
        const char* name;
        bool active;
        bool complete;
        int32_t style;
        const char16_t* next;
        bool demo;
        float course;
        const char* title;
        bool face;
    };
    // The direct line title needs both an incomplete route and routing style 1; with style 0 the
    // same route keeps the name of its next point. A running demo brings the route's face without
    // a route, but the title stays "No route".
    for (const Case& c : {
             Case{"a named point ahead", true, true, 0, u"Depot", false, 0, "Depot", true},
             Case{"an incomplete route on a direct line", true, false, 1, u"Depot", false, 0, "Route on direct line",
                  true},
             Case{"an incomplete route on the roads", true, false, 0, u"Depot", false, 0, "Depot", true},
             Case{"no name ahead: the course", true, true, 0, u"", false, 90, "East", true},
             Case{"no name ahead, no course", true, true, 0, u"", false, std::nanf(""), "North", true},
             Case{"the demo without a route", false, true, 0, u"", true, 0, "No route", true},
             Case{"no route", false, true, 0, u"Depot", false, 0, "No route", false},
         }) {
        SCOPED_TRACE(c.name);
        // This also empties the list of observers, so it has to come while no widget is
        // registered.
        route = RecordedRoute();
        route.active = c.active;
        route.complete = c.complete;
        route.next = os::String(c.next);
        route.demo = c.demo;
        route.course = c.course;
        route.trip = 2000;
        route.left = 1000;
        // Set before the widget is made, which reads the style for its title.
        Settings::instance().RoutingStyle.set(c.style);
        RouteWidget widget(nullptr, cache, Settings::instance(), route, nullptr);
        widget.setBounds(gfx::Point{0, 0}, ui::ControlSize{480, 0});
        EXPECT_EQ(utf8(widget.title().text()), c.title);
        EXPECT_EQ(widget.hasRoute(), c.face);
        EXPECT_EQ(widget.strip() != nullptr, c.face);
        EXPECT_EQ(widget.stopButton() != nullptr, c.face);
    }
    // A route that comes and goes flips the face through the route's notice.
    route = RecordedRoute();
    RouteWidget widget(nullptr, cache, Settings::instance(), route, nullptr);
    widget.setBounds(gfx::Point{0, 0}, ui::ControlSize{480, 0});
    route.active = true;
    route.next = os::String(u"Depot");
    route.trip = 2000;
    route.points = {1000, 0};
    // The record does not tell its observers when a field is set, so the test gives the notice
    // itself.
    widget.routeChanged();
    ASSERT_NE(widget.strip(), nullptr);
    EXPECT_EQ(utf8(widget.title().text()), "Depot");
    route.active = false;
    widget.routeChanged();
    // The strip is gone along with the route, so a pointer to it must be fetched anew after each
    // notice.
    EXPECT_EQ(widget.strip(), nullptr);
    EXPECT_EQ(utf8(widget.title().text()), "No route");
}

TEST_F(RouteWidgetTest, TheListStartsWithTheGreenStartAtNoDistanceAndEndsWithTheRedFlag)
{
    plannedRoute();
    RoutePointsModel model(cache, Settings::instance(), route, nullptr);
    ASSERT_TRUE(model.hasExplicitStart());
    // The start is loaded at once; the count follows the loaded items.
    EXPECT_EQ(model.itemCount(), 2);
    // The route ends before an item 10, so the answer is false, but everything up to the end has
    // been loaded on the way. The six rows are the widget, the start and the four items.
    ASSERT_TRUE(model.ensureLoaded(10) == false);
    ASSERT_EQ(model.itemCount(), 6);
    struct Row {
        NamedImage icon;
        bool junction;
        const char* name;
        float distance;
    };
    // The start is always at 0, without the 50 m to the route. The others are 50 + 3000 less what
    // is left at the point: 250, 1050, 1850 and 3050 m.
    const Row rows[] = {
        {NamedImage::rp_green, false, "Home", 0},
        {NamedImage::cursor, true, "Mill Lane", 50 + 3000 - 2800},
        // A nameless turn: the way to the next item (due east).
        {NamedImage::cursor, true, "East", 50 + 3000 - 2000},
        {NamedImage::rp_yellow, false, "Depot", 50 + 3000 - 1200},
        {NamedImage::rp_red, false, "Harbour", 50 + 3000},
    };
    // Row 0 is the widget, so the points begin at row 1 and row r is compared with rows[r - 1].
    for (int32_t r = 1; r <= 5; ++r) {
        SCOPED_TRACE(r);
        RoutePointsModel::RowContent content;
        ASSERT_TRUE(model.rowContent(r, content));
        const Row& want = rows[r - 1];
        EXPECT_EQ(content.junction, want.junction);
        // For a junction the icon is not compared; the cursor in the table only fills the field.
        if (!want.junction) {
            EXPECT_TRUE(content.icon == namedImage(want.icon));
        }
        EXPECT_EQ(utf8(content.name), want.name);
        EXPECT_FLOAT_EQ(content.distance, want.distance);
    }
    RoutePointsModel::RowContent none;
    // The widget's row has no point to describe, and row 6 is one past the last; both are refused.
    EXPECT_FALSE(model.rowContent(0, none));
    EXPECT_FALSE(model.rowContent(6, none));
    EXPECT_EQ(model.itemAt(6), nullptr);
    EXPECT_EQ(model.itemAt(-1), nullptr);
}

TEST_F(RouteWidgetTest, TheLastLoadedRowIsRedEvenForATurnAndANamelessTurnWaitsForItsNextItem)
{
    route.active = true;
    route.remaining = 1000;
    // No item is a target here, so a red flag can come only from a row being the last one loaded.
    route.items = {turnAt(0, 0, u"", 900, 3), turnAt(0, 500, u"", 500, 4), turnAt(0, 900, u"", 100, 3)};
    RoutePointsModel model(cache, Settings::instance(), route, nullptr);
    EXPECT_FALSE(model.hasExplicitStart());
    EXPECT_EQ(model.itemCount(), 2);
    ASSERT_TRUE(model.ensureLoaded(0));
    RoutePointsModel::RowContent content;
    ASSERT_TRUE(model.rowContent(1, content));
    // Only the turn is loaded: it is the last row, and nothing names its way yet.
    EXPECT_TRUE(content.icon == namedImage(NamedImage::rp_red));
    EXPECT_EQ(utf8(content.name), "");
    // With all three items loaded, row 1 is no longer last: it shows its junction and takes its
    // name from the way to the item after it.
    ASSERT_TRUE(model.ensureLoaded(2));
    ASSERT_TRUE(model.rowContent(1, content));
    EXPECT_TRUE(content.junction);
    EXPECT_FALSE(utf8(content.name).empty());
    ASSERT_TRUE(model.rowContent(3, content));
    EXPECT_TRUE(content.icon == namedImage(NamedImage::rp_red));
}

TEST_F(RouteWidgetTest, WithoutARouteTheListIsTheWidgetAlone)
{
    RoutePointsModel model(cache, Settings::instance(), route, nullptr);
    EXPECT_EQ(model.itemCount(), 1);
    EXPECT_FALSE(model.hasMoreItems());
    EXPECT_EQ(utf8(model.emptyText()), "The list of points is empty.");
    EXPECT_FALSE(model.widget().hasRoute());
    EXPECT_EQ(model.stopButton(), nullptr);
    // With a route nothing is loaded until the list asks: two rows, three with a start.
    route.active = true;
    route.items = {targetAt(0, 0, u"Harbour", 0)};
    // fill() starts the list over from the route as it is now.
    model.fill();
    // Two rows although no item is loaded: the row after the widget stands for the points still to
    // come.
    EXPECT_EQ(model.itemCount(), 2);
    EXPECT_EQ(model.loadedItems(), 0u);
}

TEST_F(RouteWidgetTest, ALongRouteLoadsRowsOnlyAsTheyScrollIntoView)
{
    route.active = true;
    route.trip = 500000;
    route.remaining = 500000;
    // Each turn is 250 m further on, from 500000 m left at the first to 250 m at the last, so none
    // of the 2000 items is behind the car.
    for (int32_t i = 0; i < 2000; ++i)
        route.items.push_back(turnAt(i * 100, 0, u"Street", float(500000 - i * 250), 3));
    ui::Control top(nullptr, 0);
    top.setBounds(gfx::Point{0, 0}, ui::ControlSize{480, 800});
    auto* model = new RoutePointsModel(cache, Settings::instance(), route, nullptr);
    auto* list = new ui::ListView(&top, ui::ScrollViewContext{cache, nullptr, nullptr, true}, model, true, true);
    list->setPainter(&model->widgetRow());
    list->setBounds(gfx::Point{0, 0}, ui::ControlSize{480, 800});
    list->layout();
    // Laying out the list needs no items; the first ones are pulled when it paints.
    EXPECT_EQ(route.pulled, 0u);
    os::Canvas canvas(os::format32, 480, 800);
    list->paint(canvas);
    // One screen of rows and the screenful ahead, not the route.
    const int32_t screenRows = 800 / std::max(model->rowHeight(0), 1) + 1;
    const uint32_t first = route.pulled;
    EXPECT_GT(first, 3u);
    EXPECT_LE(first, uint32_t(2 * screenRows + 8));
    // There is no start and a single iterator, so each step taken has to show up as one loaded
    // item.
    EXPECT_EQ(model->loadedItems(), first);
    // Scrolling down pulls the rows that come into view, a screenful at a time.
    uint32_t before = first;
    for (int step = 0; step < 5; ++step) {
        list->scrollBy(800);
        list->paint(canvas);
        EXPECT_GE(route.pulled, before);
        before = route.pulled;
    }
    EXPECT_GT(route.pulled, first);
    // Six screens were painted in all; the bound of 400 out of 2000 items shows that scrolling
    // does not load the rest of the route.
    EXPECT_LT(route.pulled, 400u);
    EXPECT_EQ(model->loadedItems(), route.pulled);
}

TEST_F(RouteWidgetTest, TheListIsRebuiltWhenTheCarPassesItsFirstRowOrTheRouteChanges)
{
    plannedRoute();
    // Without the start the first item is the turn at 2800 m, and that is the figure the rebuild
    // below depends on.
    route.hasStart = false;
    RoutePointsModel model(cache, Settings::instance(), route, nullptr);
    ASSERT_TRUE(model.ensureLoaded(3));
    const uint32_t taken = route.iterators;
    // Still before the first item: nothing happens.
    route.remaining = 2900;
    // With 2900 m left the turn at 2800 m is still 100 m ahead, so the loaded items stay.
    model.routeProgressed(1);
    EXPECT_EQ(route.iterators, taken);
    EXPECT_EQ(model.loadedItems(), 4u);
    // Past it: a fresh iterator, nothing loaded until the list asks again.
    route.remaining = 2700;
    // With 2700 m left the first turn is 100 m behind, and its row has to go.
    model.routeProgressed(1);
    EXPECT_EQ(route.iterators, taken + 1);
    EXPECT_EQ(model.loadedItems(), 0u);
    EXPECT_TRUE(model.hasNewItems());
    // One item is loaded again first, so that the drop to 0 after the route change can be seen.
    ASSERT_TRUE(model.ensureLoaded(0));
    model.routeChanged();
    EXPECT_EQ(route.iterators, taken + 2);
    EXPECT_EQ(model.loadedItems(), 0u);
}

// Presses, releases and clicks a point of the list as the screen would.
std::vector<ui::ControlNotification> tapList(ui::ListView& list, gfx::Point at)
{
    std::vector<ui::ControlNotification> out;
    for (uint32_t type : {ui::ControlEvent::Press, ui::ControlEvent::Release, ui::ControlEvent::Click}) {
        ui::ControlEvent event(type, at);
        event.hasPoint = 1;
        list.handleEvent(event);
        // The notifications are copied out because the event that holds them ends with each turn
        // of the loop.
        for (const auto& n : event.notifications)
            out.push_back(*n);
    }
    return out;
}

TEST_F(RouteWidgetTest, TheRoutePageStopsTheRouteFromItsWidgetAndGoesToTheMapWithMap)
{
    trafficRoute();
    route.next = os::String(u"Depot");
    {
        routes::RoutePage page(Settings::instance(), route, nullptr);
        page.layout(480, 800);
        // The title carries the length of the whole trip, 10000 m, not the 8000 m still to go.
        const os::String distance = formatDistance(10000.0f, route.unitOptions());
        EXPECT_EQ(utf8(page.title()), "Route - " + utf8(distance));
        os::Canvas canvas(os::format32, 480, 800);
        page.list().paint(canvas);
        ui::ImageButtonBase* stop = page.model().stopButton();
        ASSERT_NE(stop, nullptr);
        const gfx::Rect button = stop->getRect();
        ASSERT_FALSE(button.isEmpty());
        // The stop button in row 0 takes the tap; its click reaches the page, which stops
        // the route and closes.
        const std::vector<ui::ControlNotification> taps =
            tapList(page.list(), gfx::Point{(button.minX + button.maxX) / 2, (button.minY + button.maxY) / 2});
        const ui::ControlNotification* clicked = nullptr;
        for (const ui::ControlNotification& n : taps)
            if (n.code == ui::ControlNotification::clicked)
                clicked = &n;
        ASSERT_NE(clicked, nullptr);
        EXPECT_EQ(clicked->sender, stop);
        // The tap went to the list alone, which reports the click but does not act on it. Handing
        // the notification to the page is what stops the route.
        EXPECT_EQ(route.stops, 0u);
        page.onNotify(clicked->sender, *clicked);
        EXPECT_EQ(route.stops, 1u);
        EXPECT_EQ(page.dialogResult(), ui::Dialog::cancelled);
    }
    {
        routes::RoutePage page(Settings::instance(), route, nullptr);
        page.onNotify(page.mapButton(), ui::ControlNotification(ui::ControlNotification::clicked, page.mapButton()));
        EXPECT_EQ(page.dialogResult(), ui::Dialog::accepted);
        EXPECT_EQ(page.result(), -2);
        // Still 1 from the first page: the map button closes the page as accepted and leaves the
        // route running.
        EXPECT_EQ(route.stops, 1u);
    }
    {
        route.active = false;
        routes::RoutePage page(Settings::instance(), route, nullptr);
        // Without a route the title shows 0, although the record still holds a trip of 10000 m.
        EXPECT_EQ(utf8(page.title()), "Route - " + utf8(formatDistance(0.0f, route.unitOptions())));
        EXPECT_EQ(page.model().itemCount(), 1);
        page.onNotify(page.backButton(), ui::ControlNotification(ui::ControlNotification::clicked, page.backButton()));
        EXPECT_EQ(page.dialogResult(), ui::Dialog::cancelled);
    }
    // Each page lived in a block of its own, so by now all of them must have left the observers.
    EXPECT_TRUE(route.observers.empty());
}

TEST_F(RouteWidgetTest, ThePageRingsRoutePageListsTheRoutePointsAndStopsTheRouteFromTheList)
{
    trafficRoute();
    route.next = os::String(u"Depot");
    MainPageState state;
    test_support::PageContextFixture pages{cache};
    pages.modal.runInApplication();
    gauges::ModalGaugeDialogs dialogs(pages.context());
    gauges::MainRoutePage page(pages.context(), state, 0, nullptr, dialogs, &route);
    // The list and its model are asked for after this call; after onClose() the model is null
    // again.
    page.onCreate();
    page.layout(480, 800);
    routes::RoutePointsModel* model = page.routeModel();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(&page.routeList()->model(), model);
    EXPECT_EQ(page.routeList()->painter(), &model->widgetRow());
    // The list lies below the gauge cells, and two rules of a scaled pixel lie between them.
    const gfx::Rect list = page.routeList()->getRect();
    EXPECT_GE(list.minY, page.cell(2)->getRect().maxY);
    EXPECT_GT(list.height(), 0);
    os::Canvas canvas(os::format32, 480, 800);
    canvas.fillRect(0, 0, 480, 800, sentinel);
    page.paint(canvas);
    const int32_t s = std::max<int32_t>(SkinStyle::current()->pixelScale(), 1);
    bool light = false, dark = false;
    // Looks down the middle column from the lower edge of a cell to the first line of the list for
    // both greys; the alpha byte is masked off, and the order of the two rules is not checked.
    for (int32_t y = page.cell(2)->getRect().maxY; y < list.minY + 1 && y < 800; ++y) {
        light = light || (canvas.row(y)[240] & 0xFFFFFFu) == 0x9B9B9Bu;
        dark = dark || (canvas.row(y)[240] & 0xFFFFFFu) == 0x5F5F5Fu;
    }
    EXPECT_TRUE(light);
    EXPECT_TRUE(dark);
    (void)s;
    ui::ImageButtonBase* stop = model->stopButton();
    ASSERT_NE(stop, nullptr);
    // The notification is given to the page directly, with the stop button as its sender, which is
    // how the page recognises it.
    page.onNotify(stop, ui::ControlNotification(ui::ControlNotification::clicked, stop));
    EXPECT_EQ(route.stops, 1u);
    page.onClose();
    EXPECT_EQ(page.routeModel(), nullptr);
}

// The page ring's route page with its gauge fields, drawn whole.
// The route menu's commands and its route state, both read from the recorded route.
class ChosenCommands : public ui::CommandTarget {
public:
    // Stays empty as long as no item has been chosen, so a test can also show that a tap chose
    // nothing.
    std::vector<uint16_t> commands;
    void onMenuCommand(uint16_t command, uint8_t& close) override
    {
        commands.push_back(command);
        close = 1;
    }
    void onMenuOpened(::Window*) override {}
    void onMenuClosed(::Window*) override {}
};

class RouteMenuServices : public NullMapCommands {
public:
    explicit RouteMenuServices(RecordedRoute& route)
        : m_route(route)
    {
    }
    bool hasActiveRoute() override { return m_route.active; }
    // The menu asks the opposite question of the record, hence the negation.
    bool routeNotReady() override { return !m_route.complete; }
    // Menu and widget end up in the same list, so one look at the record's observers shows whether
    // both have left.
    void addRouteObserver(NavigationObserver* observer) override { m_route.addRouteObserver(observer); }
    void removeRouteObserver(NavigationObserver* observer) override { m_route.removeRouteObserver(observer); }

private:
    RecordedRoute& m_route;
};

// Press, release and click at the middle of a rectangle, through the screen's dispatch.
void tapScreen(ui::Screen& screen, const gfx::Rect& rect)
{
    // Worked out before the first event is sent, so all three hit the same point even if the tap
    // rearranges the screen.
    const gfx::Point at{(rect.minX + rect.maxX) / 2, (rect.minY + rect.maxY) / 2};
    for (uint32_t type : {ui::ControlEvent::Press, ui::ControlEvent::Release, ui::ControlEvent::Click}) {
        ui::ControlEvent event(type, at);
        event.hasPoint = 1;
        screen.sendEvent(event);
    }
}

// The menu's dialog gradient without its random noise while it stands, drawn anew (the
// cache may hold it with noise).
class NoGradientNoise {
public:
    explicit NoGradientNoise(ImageCache& cache)
        : m_cache(cache)
    {
        // The cache is cleared after the change; the other way round a picture drawn in between
        // could still carry the noise.
        setGradientDither(0);
        m_cache.clear();
    }
    ~NoGradientNoise()
    {
        // Brings back the default, not the value found at the start, so of two nested objects the
        // inner one would end the quiet for both. The cache is cleared again to keep noise-free
        // pictures out of later tests.
        setGradientDither(defaultGradientDither);
        m_cache.clear();
    }
    // A copy would restore the noise when it goes, while the first object still stands.
    NoGradientNoise(const NoGradientNoise&) = delete;
    NoGradientNoise& operator=(const NoGradientNoise&) = delete;

private:
    ImageCache& m_cache;
};

std::string menuItems(const ui::MenuWindow& menu)
{
    std::string out;
    for (uint32_t i = 0; i < menu.panel().itemCount(); ++i) {
        const ui::IconMenuItem& item = menu.panel().item(i);
        // A minus after the caption marks a disabled item, so one string holds the order, the
        // captions and the states.
        out += utf8(item.caption) + (item.disabled ? "-" : "") + ";";
    }
    return out;
}

TEST_F(RouteWidgetTest, TheRouteMenuIsHeadedByTheWidgetWhoseCreateFaceAsksForRoutePoints)
{
    ChosenCommands target;
    RouteMenuServices services(route);
    RouteMenuScreen menu(target, Settings::instance(), services, false, &route, nullptr);
    // The widget does not exist until onCreate().
    EXPECT_EQ(menu.routePanel().routeWidget(), nullptr);
    menu.onCreate();
    menu.layout(480, 800);
    RouteWidget* widget = menu.routePanel().routeWidget();
    ASSERT_NE(widget, nullptr);
    EXPECT_FALSE(widget->hasRoute());
    // The widget spans the grid above the icon rows.
    const ui::IconMenuPanel& panel = menu.routePanel();
    const gfx::Rect head = widget->getRect();
    EXPECT_EQ(head.width(), panel.buttonGrid()->width());
    EXPECT_EQ(head.height(), widget->ownHeight());
    const ui::GridLayout& grid = *panel.buttonGrid();
    // Seven menu items and the widget, which is a child of the grid like them and is left out of
    // the loop below.
    ASSERT_EQ(grid.childCount(), 8u);
    for (uint32_t i = 0; i < grid.childCount(); ++i)
        if (grid.child(i) != widget) {
            EXPECT_GE(grid.child(i)->getRect().minY, head.maxY) << i;
        }
    // Without a route the items that work on one are disabled; importing needs none.
    EXPECT_EQ(menuItems(menu), "Edit route-;Route plan-;Show route-;Avoid-;Demo route-;Export-;Import;");
    // The caption at the left of the body, its icon where the body's box aligns it.
    // The menu's background is translucent: painted over a known ground.
    os::Canvas canvas(os::format32, 480, 800);
    canvas.fillRect(0, 0, 480, 800, 0xFFFFFFFFu);
    // Must stand before the paint, and goes after the comparison at the end of the test.
    const NoGradientNoise quiet(cache);
    menu.paint(canvas);
    compareWithGolden(canvas, "route_menu_create.png");
    tapScreen(menu, head);
    // One tap gives exactly one command: the press and the release choose nothing.
    EXPECT_EQ(target.commands, (std::vector<uint16_t>{Command::RouteWidget}));
}

TEST_F(RouteWidgetTest, TheRouteMenusStopButtonDropsTheRouteAndTheMenuFollows)
{
    trafficRoute();
    route.next = os::String(u"Depot");
    // The route now vanishes inside the stop itself, so the observers change their controls while
    // the click is still being handled.
    route.stopClears = true;
    ChosenCommands target;
    RouteMenuServices services(route);
    {
        RouteMenuScreen menu(target, Settings::instance(), services, false, &route, nullptr);
        menu.onCreate();
        menu.layout(480, 800);
        RouteWidget* widget = menu.routePanel().routeWidget();
        ASSERT_NE(widget, nullptr);
        EXPECT_TRUE(widget->hasRoute());
        EXPECT_EQ(utf8(widget->title().text()), "Depot");
        EXPECT_EQ(menuItems(menu), "Edit route;Route plan;Show route;Avoid;Demo route;Export;Import;");
        ASSERT_NE(widget->stopButton(), nullptr);
        os::Canvas canvas(os::format32, 480, 800);
        canvas.fillRect(0, 0, 480, 800, 0xFFFFFFFFu);
        const NoGradientNoise quiet(cache);
        menu.paint(canvas);
        compareWithGolden(canvas, "route_menu.png");
        // The stop drops the route while its button's click is under way; the widget and
        // the items follow, and nothing is chosen.
        tapScreen(menu, widget->stopButton()->getRect());
        EXPECT_EQ(route.stops, 1u);
        EXPECT_TRUE(target.commands.empty());
        EXPECT_FALSE(menu.isClosed());
        // Fetched again, since the earlier pointer need not outlast the change of route.
        widget = menu.routePanel().routeWidget();
        ASSERT_NE(widget, nullptr);
        EXPECT_FALSE(widget->hasRoute());
        EXPECT_EQ(menuItems(menu), "Edit route-;Route plan-;Show route-;Avoid-;Demo route-;Export-;Import;");
        // Painted once more with the changed widget and items; the result is not compared with a
        // picture.
        menu.paint(canvas);
    }
    // The menu and its widget leave the route's observers when they go.
    EXPECT_TRUE(route.observers.empty());
}

class MainRoutePageTest : public RouteWidgetTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first, as root is used on the next line. The data fields are made
        // on the Settings instance that the new file brings, so they follow the restart.
        RouteWidgetTest::SetUp();
        restartSettingsFile(root, "");
        createDataFields(Settings::instance());
        enableGaugeDrawing();
        render::installManoeuvrePictures();
    }
    void TearDown() override
    {
        // Undone in reverse: the painter and the gauge drawing, then the data fields, and after
        // them the settings they were made on.
        setManoeuvrePainter(nullptr);
        disableGaugeDrawing();
        destroyDataFields();
        SettingsRegistry::destroy();
        Settings::destroy();
        RouteWidgetTest::TearDown();
    }
};

TEST_F(MainRoutePageTest, TheRoutePageOfThePageRingMatchesTheReviewedPicture)
{
    // The order matters: trafficRoute() overwrites the trip, the distances and the via points, but
    // leaves the items and the start that plannedRoute() has set.
    plannedRoute();
    trafficRoute();
    route.hasStart = true;
    // Put back from 8000 to suit the items: with 3000 m left and 50 m to the route the first turn
    // is again at 250 m.
    route.remaining = 3000;
    route.toRoute = 50;
    route.next = os::String(u"Depot");
    route.street = os::String(u"Mill Lane");
    MainPageState state;
    test_support::PageContextFixture pages{cache};
    pages.modal.runInApplication();
    gauges::ModalGaugeDialogs dialogs(pages.context());
    gauges::MainRoutePage page(pages.context(), state, 0, nullptr, dialogs, &route);
    page.onCreate();
    page.layout(480, 800);
    os::Canvas canvas(os::format32, 480, 800);
    canvas.fillRect(0, 0, 480, 800, 0xFFFFFFFFu);
    page.paint(canvas);
    // The four cells share the manoeuvre's row beside it; the list loaded what it showed.
    for (uint32_t k = 0; k < gauges::MainRoutePage::cellCount; ++k) {
        EXPECT_GT(page.cell(k)->getRect().height(), 0) << k;
        EXPECT_GE(page.cell(k)->getRect().minX, page.maneuverPanel()->getRect().maxX) << k;
    }
    // The start and the four items: this route is short enough for the first paint to load all of
    // it.
    EXPECT_EQ(page.routeModel()->loadedItems(), 5u);
    compareWithGolden(canvas, "main_route_page.png");
}

}  // namespace routewidgettest
