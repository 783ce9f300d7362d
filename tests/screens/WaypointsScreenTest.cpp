// The waypoints screen over the real waypoint store and its file in a device root: the
// word-start filter typed on the real search keyboard with its hints, the order by
// distance from the map's centre against GeodSolve (geographiclib-tools), edit mode with
// deletes and edits through the real waypoint dialog, adding and importing, the buttons,
// and the choices of select mode through pickWaypoint. The pages the screen opens are run
// by the test's page runner.

#include "support/PageContextFixture.h"
#include "support/NullPlaceServices.h"
#include "exchange/WaypointStore.h"
#include "gfx/Canvas.h"
#include "map/MapTypes.h"
#include "os/io/FileSystem.h"
#include "render/overlays/OverlaySources.h"
#include "render/view/MapUnits.h"
#include "render/view/MapView.h"
#include "screens/places/ObjectPropertiesPage.h"
#include "screens/places/PlaceServices.h"
#include "screens/places/PositionPage.h"
#include "screens/places/WaypointDialog.h"
#include "screens/places/WaypointListModel.h"
#include "screens/places/WaypointsScreen.h"
#include "screens/MarkedLetters.h"
#include "support/CommandOutput.h"
#include "support/ScreenHarness.h"
#include "support/Text.h"
#include "support/Tools.h"
#include "tests/ui/keyboard/KeyboardFixture.h"
#include "ui/DataFolders.h"
#include "support/NullDataFolders.h"
#include "ui/controls/ControlEvent.h"
#include "ui/controls/ValueNotification.h"
#include "ui/forms/TextEdit.h"
#include "ui/keyboard/KeyboardLayout.h"
#include "ui/keyboard/MultiLayoutKeyboard.h"
#include "ui/forms/PageSwitcher.h"
#include "ui/layout/GridLayout.h"
#include "ui/lists/ListView.h"
#include "ui/screen/CommandButton.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ImageButtonBase.h"
#include "ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace waypointsscreentest {

using places::WaypointsScreen;
namespace KeyKind = ui::KeyKind;

// The store asks for this folder when it loads or saves, so the directory is made on every call.
// With the parent flag set, the first request succeeds even on an empty device root, and later
// requests find the directory in place.
class GpsFolder : public NullDataFolders {
public:
    os::Path gpsDataFolder() override
    {
        const os::Path folder(os::FileSystem::dataFolder(), os::String(u"GPS"));
        os::FileSystem::createDirectory(folder, true);
        return folder;
    }
};

// Runs the waypoint dialog, the waypoints screen itself (for pickWaypoint) and records the
// route and properties pages.
class ScriptedPages : public NullPlaceServices {
public:
    // This overrides nothing. SetUp points the page context's modal hook here, so each page the
    // screen opens arrives as a plain Window and is told apart by dynamic_cast. There is no event
    // loop: the call returns as soon as the script does, and closing, accepting or cancelling is
    // left to the script.
    void runModal(Window& window)
    {
        if (auto* screen = dynamic_cast<WaypointsScreen*>(&window)) {
            // Controls must be created before they can be laid out, and both must happen before
            // the script, which presses buttons and rows of a finished screen.
            screen->onCreate();
            screen->layout(480, 800);
            // An empty std::function throws when called, so a test that sets no script just gets
            // the screen opened and left.
            if (screenScript)
                screenScript(*screen);
            return;
        }
        if (auto* dialog = dynamic_cast<places::WaypointDialog*>(&window)) {
            dialog->onCreate();
            dialog->layout(480, 800);
            // Counted before the script runs, so cancelled and unwound dialogs count as well as
            // accepted ones.
            ++dialogs;
            if (dialogScript)
                dialogScript(*dialog);
            return;
        }
        if (auto* page = dynamic_cast<places::PositionPage*>(&window)) {
            // A page without a place is recorded as an empty name, so the length of the list still
            // equals the number of route pages opened.
            routePages.push_back(page->place() ? utf8(page->place()->name) : "");
            return;
        }
        if (auto* page = dynamic_cast<places::ObjectPropertiesPage*>(&window)) {
            propertiesPages.push_back(utf8(page->currentPlace().name));
            return;
        }
        // A window of any other type fails the test at once. Otherwise a wrong page would go
        // unnoticed, since nothing else records it.
        ADD_FAILURE() << "an unexpected window";
    }
    gfx::Point referencePoint() override { return reference; }
    // The question is kept and the answer is no, so a step that waits for a yes through these
    // services does not go ahead.
    bool askYesNo(const os::String& question) override
    {
        questions.push_back(utf8(question));
        return false;
    }

    std::function<void(WaypointsScreen&)> screenScript;
    std::function<void(places::WaypointDialog&)> dialogScript;
    std::vector<std::string> routePages;
    std::vector<std::string> propertiesPages;
    std::vector<std::string> questions;
    gfx::Point reference;
    int32_t dialogs = 0;
};

// With no global map, code that asks the overlay sources for one gets null, and the tests need no
// map data.
class NoMap : public render::OverlaySources {
public:
    Map* globalMap() const override { return nullptr; }
};

// The screen with its map redraws counted and an import that adds the given waypoints.
class CountingScreen : public WaypointsScreen {
public:
    using WaypointsScreen::WaypointsScreen;
    // The base method is not called: the redraw is counted and nothing is drawn. The counter shows
    // how often the screen wanted the map redrawn for a changed waypoint.
    void redrawMap() override { ++redraws; }
    void exportFile() override { ++exports; }
    // The return value tells the screen whether anything was imported. Without a script it is
    // false, like an import the user declined; with one, the script fills the store first and the
    // result is true.
    bool importFile() override
    {
        ++imports;
        if (!importScript)
            return false;
        importScript();
        return true;
    }
    int32_t redraws = 0;
    int32_t exports = 0;
    int32_t imports = 0;
    std::function<void()> importScript;
};

// The centre of the main map view in these tests.
constexpr double centreLon = 13.4;
constexpr double centreLat = 52.5;

// Longitude comes first and becomes x, latitude becomes y. GeodSolve's input below has the
// opposite order.
gfx::Point at(double lon, double lat)
{
    return gfx::Point{degreesToMapUnits(lon), degreesToMapUnits(lat)};
}

// A point metres north (dy) and east (dx) of the centre.
gfx::Point offset(double east, double north)
{
    // A flat approximation around the centre. A degree of longitude shrinks with the cosine of the
    // latitude: at 52.5 degrees it is about 111320 * 0.6088 = 67767 m, so 400 m west is about
    // 0.0059 degrees. Far from the centre the error grows, so exact distances must come from
    // GeodSolve and not from the arguments given here.
    const double perDegreeLat = 111320.0;
    const double perDegreeLon = perDegreeLat * std::cos(centreLat * M_PI / 180.0);
    return at(centreLon + east / perDegreeLon, centreLat + north / perDegreeLat);
}

// GeodSolve's geodesic distances from the point to each of the others.
std::vector<double> geodesicMetres(const gfx::Point& from, const std::vector<gfx::Point>& to)
{
    // The process id in the name keeps test processes running at the same time from overwriting
    // each other's input.
    const std::string input = "/tmp/kestrun-wpt-geod-" + std::to_string(::getpid()) + ".txt";
    {
        // The inner block closes the stream, and so flushes it, before GeodSolve reads the file.
        // Without it the command could see an empty or cut-off list.
        std::ofstream out(input);
        // The default of six significant digits would round 52.50027 to 52.5003. Steps of 0.0001
        // degrees are about 11 m, too coarse for points only 30 m away.
        out.precision(12);
        for (const gfx::Point& p : to)
            out << mapUnitsToDegrees(from.y) << ' ' << mapUnitsToDegrees(from.x) << ' ' << mapUnitsToDegrees(p.y)
                << ' ' << mapUnitsToDegrees(p.x) << '\n';
    }
    // With -i GeodSolve solves the inverse problem: each line holds latitude and longitude of both
    // points, and the answer is the two azimuths and the distance in metres, here to three
    // decimals.
    std::istringstream answer(commandOutput("GeodSolve -i -p 3 < " + quote(input)));
    std::filesystem::remove(input);
    std::vector<double> metres;
    double azimuth1, azimuth2, distance;
    // Reading stops at the first text that is not a number. A failed command therefore gives a
    // shorter list, and the caller has to compare its size with the number of points.
    while (answer >> azimuth1 >> azimuth2 >> distance)
        metres.push_back(distance);
    return metres;
}

// Makes the list of following characters comparable with a plain string. A zero, which stands for
// the end of a name, is written as '$'. The cast keeps one byte per character, so it suits ASCII
// names only.
std::string chars(const os::Vector<char16_t>& list)
{
    std::string out;
    for (char16_t c : list)
        out += c == 0 ? '$' : char(c);
    return out;
}

// Each test gets an empty store, a map view centred on the fixed point and a page context whose
// windows go to the scripted pages. The store, the map view and the service pointers are global,
// so whatever SetUp installs has to be taken out again in TearDown.
class WaypointsScreenTest : public keyboardtest::KeyboardFixture {
protected:
    void SetUp() override
    {
        KeyboardFixture::SetUp();
        app = std::make_unique<ScreenTestApplication>(&cache);
        globalMapView() = MapView();
        globalMapView().centerX = degreesToMapUnits(centreLon);
        globalMapView().centerY = degreesToMapUnits(centreLat);
        render::setOverlaySources(&sources);
        places::setPlaceServices(&pages);
        opened.modal.shows = [this](Window& window) { pages.runModal(window); };
        // The store is a singleton, so waypoints another test left in memory are dropped before
        // this test's folder and reporter are attached.
        store().clear();
        store().setFolders(&folders);
        store().setReporter([this](const os::String& text) { reports.push_back(utf8(text)); });
    }
    // The globals hold pointers to members of this fixture, and the reporter captures it, so they
    // are all detached before the members are destroyed. The application was built on the
    // fixture's cache and goes before the base class tears down.
    void TearDown() override
    {
        store().clear();
        store().setFolders(nullptr);
        store().setReporter(nullptr);
        places::setPlaceServices(nullptr);
        render::setOverlaySources(nullptr);
        globalMapView() = MapView();
        app.reset();
        KeyboardFixture::TearDown();
        SettingsRegistry::destroy();
        Settings::destroy();
    }
    static WaypointStore& store() { return WaypointStore::instance(); }
    static Waypoint* add(const char16_t* name, const gfx::Point& position)
    {
        // The waypoint stays in the store's hands. The returned pointer is for changing it
        // afterwards, as hide() does in the first test, and must not be deleted.
        return store().create(position, os::DateTime(), 0.0f, false, name, u"", true);
    }
    // Home nearest, then Work, then Old Home.
    void addHomes()
    {
        // Distances are 100, 900 and 400 m in the order of creation. Creation order thus differs
        // from distance order, and a list reading Home, Work, Old Home shows that sorting took
        // place.
        add(u"Home", offset(100, 0));
        add(u"Old Home", offset(0, 900));
        add(u"Work", offset(-400, 0));
    }
    static std::vector<std::string> rows(const places::WaypointListModel& model)
    {
        std::vector<std::string> out;
        for (int32_t r = 0; r < model.itemCount(); ++r)
            out.push_back(utf8(model.waypointAt(r)->name));
        return out;
    }
    // The names of the waypoints a fresh store reads from the saved file.
    std::vector<std::string> savedNames()
    {
        // A separate store, not the singleton, so the names can come only from the file and not
        // from waypoints still in memory. They are sorted because the order in the file is not
        // what the tests check.
        WaypointStore again;
        again.setFolders(&folders);
        again.load();
        std::vector<std::string> names;
        for (const Waypoint* w = again.first(); w; w = w->next)
            names.push_back(utf8(w->name));
        std::sort(names.begin(), names.end());
        return names;
    }
    static void open(WaypointsScreen& screen)
    {
        screen.onCreate();
        screen.layout(480, 800);
    }
    static void click(WaypointsScreen& screen, ui::Control* sender)
    {
        screen.onNotify(sender, ui::ControlNotification(ui::ControlNotification::clicked, sender));
    }
    // The notifications carry the list but no row number, so the row has to be selected in the
    // model first. Selection is then reported before the choice, and the screen acts on the row it
    // has just learned of.
    static void activateRow(WaypointsScreen& screen, int32_t row)
    {
        ui::ListView* list = screen.panel().list();
        screen.model().setSelectedIndex(row);
        screen.onNotify(list, ui::ControlNotification(ui::ListView::selectionChanged, list));
        screen.onNotify(list, ui::ControlNotification(ui::ListView::itemChosen, list));
    }
    static bool softKey(WaypointsScreen& screen, uint8_t code)
    {
        // The code goes into the high byte and 1 into the low byte, so code 0x12 becomes 0x1201.
        // The same word is sent as the key press and as the command, and the result tells whether
        // the command was handled.
        const uint16_t word = uint16_t(code << 8 | 1);
        screen.onSoftKeyDown(word);
        return screen.onCommand(word);
    }
    // A tap on the screen where the panel's keyboard shows the key.
    static void typeKey(WaypointsScreen& screen, const char16_t* text)
    {
        ui::MultiLayoutKeyboard* k = screen.panel().keyboard();
        // The key is looked up by the text it shows, then tapped at its centre. Its rectangle
        // comes from the layout, so the keyboard page must have been shown and laid out before. A
        // failed assertion here leaves this helper, not the calling test.
        const int32_t index = findKey(*k, KeyKind::character, text);
        ASSERT_GE(index, 0);
        const gfx::Point p = keyboardtest::centreOf(k->keyRect(uint32_t(index)));
        screen.onPointerDown(p.x, p.y);
        screen.onPointerUp(p.x, p.y);
    }
    static bool keyEnabled(WaypointsScreen& screen, const char16_t* text)
    {
        const int32_t index = findKey(*screen.panel().keyboard(), KeyKind::character, text);
        // A character with no key in the current layout counts as not enabled. The test of the
        // index comes first, so that -1 is not turned into a huge unsigned key number.
        return index >= 0 && screen.panel().keyboard()->isKeyEnabled(uint32_t(index));
    }
    // The picture is thrown away. What matters is that drawing makes the row painter record where
    // each row's mark and button are, which later taps aim at.
    static void paint(WaypointsScreen& screen)
    {
        os::Canvas canvas(os::format32, 480, 800);
        screen.paint(canvas);
    }
    static void tap(WaypointsScreen& screen, gfx::Point p)
    {
        screen.onPointerDown(p.x, p.y);
        screen.onPointerUp(p.x, p.y);
    }
    static bool softButtonsShown(WaypointsScreen& screen)
    {
        // The buttons are hidden through the command bar's parent, so the state is read there and
        // not from the bar itself.
        return !screen.commandBar()->parent()->isHidden();
    }

    ScreenSizeBridge bridge{480, 800};
    std::unique_ptr<ScreenTestApplication> app;
    NoMap sources;
    GpsFolder folders;
    ScriptedPages pages;
    test_support::PageContextFixture opened{cache};
    // The pages opened with the context are run by the same scripted runner.
    screens::PageContext pageContext() { return opened.context(); }
    std::vector<std::string> reports;
};

TEST_F(WaypointsScreenTest, PatternsListWordStartMatchesWithTheCharactersThatMayFollow)
{
    addHomes();
    // At about 71 m this one would head the list if hidden waypoints were listed, and so would
    // show up in the first case.
    add(u"Hidden Hut", offset(50, 50))->hide();
    // Rows are expected in order of distance, following characters sorted and once each, and
    // fragments in the name's own case. For "h", both Home and Old Home match, both continue with
    // o, and the typed small letter is hinted as "H".
    struct Case {
        const char16_t* typed;
        std::vector<std::string> rows;
        const char* next;
        std::vector<std::string> fragments;
    };
    const Case cases[] = {
        // No pattern: every word start of every visible name; the hidden one adds nothing.
        {u"", {"Home", "Work", "Old Home"}, "HOW", {}},
        {u"h", {"Home", "Old Home"}, "o", {"H"}},
        {u"ho", {"Home", "Old Home"}, "m", {"Ho"}},
        // "o" starts a word of Old Home only; the o inside Home and Work is no word start.
        {u"o", {"Old Home"}, "l", {"O"}},
        // A match that ends the name offers its end.
        {u"work", {"Work"}, "$", {"Work"}},
        {u"me", {}, "", {}},
    };
    // One model serves all the cases, so each setPattern must replace the rows, characters and
    // fragments of the pattern before it. The last case checks that they become empty.
    places::WaypointListModel model(cache, store());
    for (const Case& c : cases) {
        model.setPattern(CharPattern(os::String(c.typed)));
        EXPECT_EQ(rows(model), c.rows) << utf8(os::String(c.typed));
        EXPECT_EQ(chars(model.searchInfo().nextCharacters), c.next) << utf8(os::String(c.typed));
        std::vector<std::string> fragments;
        for (const os::String& f : model.searchInfo().fragments)
            fragments.push_back(utf8(f));
        EXPECT_EQ(fragments, c.fragments) << utf8(os::String(c.typed));
    }
}

// A listed name marks the letters the typed text matched at a word start, in either case
// and in any script; nothing is marked before anything is typed.
TEST_F(WaypointsScreenTest, ARowMarksTheTypedLettersOfItsName)
{
    addHomes();
    add(u"\u00dcber Stra\u00dfe", offset(200, 0));
    add(u"\u041c\u043e\u0441\u043a\u0432\u0430 \u0426\u0435\u043d\u0442\u0440", offset(300, 0));
    // The expected mark is given as a start and a length in characters of the whole name. "ho" on
    // Old Home starts at 4, after "Old" and the space; the Cyrillic case starts at 7, after a
    // six-letter word and a space.
    struct Case {
        const char16_t* typed;
        const char16_t* name;
        size_t begin;
        size_t length;
    };
    const Case cases[] = {
        {u"", u"Home", 0, 0},
        {u"h", u"Home", 0, 1},
        {u"HOM", u"Home", 0, 3},
        // The second word's start, not the first letter.
        {u"ho", u"Old Home", 4, 2},
        {u"\u00fcb", u"\u00dcber Stra\u00dfe", 0, 2},
        {u"STRA", u"\u00dcber Stra\u00dfe", 5, 4},
        {u"\u0446\u0435\u043d", u"\u041c\u043e\u0441\u043a\u0432\u0430 \u0426\u0435\u043d\u0442\u0440", 7, 3},
    };
    places::WaypointListModel model(cache, store());
    // Row numbers change with the pattern, so the row is found by name after each setPattern. A
    // name that is not listed fails the test and gives empty marks.
    auto marksOf = [&](const std::u16string& typed, const char16_t* name) {
        model.setPattern(CharPattern(os::String(typed.c_str())));
        for (int32_t r = 0; r < model.itemCount(); ++r)
            if (model.waypointAt(r)->name == os::String(name))
                return markedletters::paintRow(model, r, INT32_MAX).top;
        ADD_FAILURE() << "not listed: " << utf8(os::String(name));
        return markedletters::MarkedColumns();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(os::String(c.typed)) + " on " + utf8(os::String(c.name)));
        const std::u16string name(c.name);
        // Typing the name's own first letter marks that letter, which shows at which column the
        // name begins. It is measured in a statement of its own because each call changes the
        // model's pattern.
        const markedletters::MarkedColumns start = marksOf(name.substr(0, 1), c.name);
        markedletters::expectMarked(marksOf(c.typed, c.name), start, 46, name, c.begin, c.length);
    }
    // Typed letters no name holds at a word start list nothing to mark.
    model.setPattern(CharPattern(os::String(u"me")));
    EXPECT_EQ(model.itemCount(), 0);
}

TEST_F(WaypointsScreenTest, EachFragmentIsHintedOnceHoweverManyNamesGiveIt)
{
    // Many names give H, one h: both stay, once each, sorted.
    for (int i = 0; i < 50; ++i)
        add(wide("Home " + std::to_string(i)).c_str(), offset(10 + i, 0));
    add(u"home base", offset(0, 500));
    add(u"Old Hut", offset(0, 600));
    places::WaypointListModel model(cache, store());
    model.setPattern(CharPattern(os::String(u"h")));
    // Fifty numbered names, "home base" and "Old Hut" make 52. The o follows from the Home names
    // and the u from Hut.
    EXPECT_EQ(model.itemCount(), 52);
    std::vector<std::string> fragments;
    for (const os::String& f : model.searchInfo().fragments)
        fragments.push_back(utf8(f));
    EXPECT_EQ(fragments, (std::vector<std::string>{"H", "h"}));
    EXPECT_EQ(chars(model.searchInfo().nextCharacters), "ou");
    EXPECT_EQ(utf8(model.waypointAt(0)->name), "Home 0");
    // Index 51 is the last of the 52 rows. Old Hut was placed 600 m away, farther than all the
    // others.
    EXPECT_EQ(utf8(model.waypointAt(51)->name), "Old Hut");
}

TEST_F(WaypointsScreenTest, TypingHOnTheKeyboardLeavesHomeAndOldHomeAndOnlyTheOKeys)
{
    addHomes();
    WaypointsScreen screen(pageContext(), false);
    open(screen);
    ASSERT_FALSE(screen.panel().isKeyboardPageShown()) << "the screen opens on the list";
    EXPECT_TRUE(softButtonsShown(screen));
    // The search row's arrow opens the keyboard; the soft buttons make room for it.
    const gfx::Point toggle = keyboardtest::centreOf(screen.panel().listRow()->toggle()->getRect());
    screen.onPointerDown(toggle.x, toggle.y);
    screen.onPointerUp(toggle.x, toggle.y);
    ASSERT_TRUE(screen.panel().isKeyboardPageShown());
    EXPECT_FALSE(softButtonsShown(screen));
    // With nothing typed, w may start Work, while no name has a word starting with x.
    EXPECT_TRUE(keyEnabled(screen, u"w"));
    EXPECT_FALSE(keyEnabled(screen, u"x"));

    typeKey(screen, u"h");
    EXPECT_EQ(rows(screen.model()), (std::vector<std::string>{"Home", "Old Home"}));
    EXPECT_EQ(utf8(screen.panel().keyboardRow()->edit()->text()), "h");
    EXPECT_EQ(utf8(screen.panel().keyboardRow()->edit()->hint()), "H");
    EXPECT_TRUE(keyEnabled(screen, u"o"));
    EXPECT_FALSE(keyEnabled(screen, u"w"));
    // After "h" a second h would need a word starting with "hh", which no name has, so the key
    // just typed is now disabled.
    EXPECT_FALSE(keyEnabled(screen, u"h"));
    EXPECT_EQ(utf8(screen.panel().keyboardRow()->counter()->text()), "2");
}

TEST_F(WaypointsScreenTest, RowsAreOrderedByTheirGeodesicDistanceFromTheMapCentre)
{
    if (!onPath("GeodSolve"))
        GTEST_SKIP() << "GeodSolve (geographiclib-tools) is not installed";
    // Spread over the compass and over distances from 30 m to 300 km, listed in no order.
    const std::vector<gfx::Point> points = {
        offset(5000, 5000),     offset(-30, 0),      offset(0, -120000), offset(250000, 160000), offset(700, -700),
        offset(-90000, 20000),  offset(0, 2500),     offset(-1800, -300), offset(15000, 0),       offset(40, 60),
        offset(-300000, 10000), offset(60000, 60000),
    };
    // Each name carries the index of its point, so the listed order can be compared as a list of
    // names.
    for (size_t i = 0; i < points.size(); ++i)
        add(wide("P" + std::to_string(i)).c_str(), points[i]);
    const std::vector<double> geodesic = geodesicMetres(at(centreLon, centreLat), points);
    ASSERT_EQ(geodesic.size(), points.size());
    std::vector<size_t> order(points.size());
    // Indices are sorted rather than distances, so that each place in the expected order still
    // leads back to its point and its reference distance.
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return geodesic[a] < geodesic[b]; });
    std::vector<std::string> expected;
    for (size_t i : order)
        expected.push_back("P" + std::to_string(i));

    WaypointsScreen screen(pageContext(), false);
    open(screen);
    EXPECT_EQ(rows(screen.model()), expected);
    for (int32_t r = 0; r < screen.model().itemCount(); ++r) {
        const double reference = geodesic[order[size_t(r)]];
        // The allowance is 0.3 percent but at least 1 m: 1 m for the point 30 m away and about 900
        // m at 300 km. The relative part takes over at about 333 m.
        EXPECT_NEAR(screen.model().waypointAt(r)->sortDistance, reference, std::max(1.0, reference * 0.003))
            << expected[size_t(r)];
    }
    EXPECT_EQ(screen.selectedWaypoint(), screen.model().waypointAt(0));
    // The map's centre counts, not where the waypoint was made: moving it reorders.
    globalMapView().centerX = points[3].x;
    globalMapView().centerY = points[3].y;
    // The centre is plain data in the global view, so the panel is asked to refresh before the
    // rows are read again. P3 now lies exactly on the centre, hence a distance of exactly zero.
    screen.panel().refresh();
    EXPECT_EQ(utf8(screen.model().waypointAt(0)->name), "P3");
    EXPECT_EQ(screen.model().waypointAt(0)->sortDistance, 0);
}

TEST_F(WaypointsScreenTest, EditModeDeletesRowsAndLeavesWhenTheLastIsGone)
{
    add(u"Home", offset(100, 0));
    add(u"Work", offset(-400, 0));
    CountingScreen screen(pageContext(), false);
    open(screen);
    EXPECT_EQ(utf8(screen.model().distanceText(0)), "100 m");
    click(screen, screen.editButton());
    ASSERT_TRUE(screen.editMode());
    EXPECT_TRUE(screen.rowPainter().isEditMode());
    EXPECT_EQ(utf8(screen.editButton()->caption()), "Done");
    EXPECT_EQ(utf8(screen.model().distanceText(0)), "") << "edit mode shows no distances";

    // Drawn, each row has its mark and its button; a tap on the first row's mark arms it
    // and a tap on its button, now "Delete", deletes it.
    paint(screen);
    ui::EditableRowPainter::RowRecord* record = screen.rowPainter().record(0);
    ASSERT_TRUE(record);
    ASSERT_FALSE(record->stateRect.isEmpty());
    tap(screen, keyboardtest::centreOf(record->stateRect));
    EXPECT_EQ(screen.rowPainter().activeRow(), 0);
    // The first tap only arms the row. Painting again records the rectangle of the "Delete"
    // button, and the record is fetched anew for the second tap.
    paint(screen);
    tap(screen, keyboardtest::centreOf(screen.rowPainter().record(0)->buttonRect));
    EXPECT_EQ(rows(screen.model()), std::vector<std::string>{"Work"});
    EXPECT_TRUE(screen.editMode()) << "a row remains";
    EXPECT_EQ(savedNames(), std::vector<std::string>{"Work"});

    // The last row goes the same way; edit mode ends inside the painter's own tap.
    paint(screen);
    // Work has moved up to row 0 after the first deletion, so the same row number now means the
    // last waypoint.
    tap(screen, keyboardtest::centreOf(screen.rowPainter().record(0)->stateRect));
    paint(screen);
    tap(screen, keyboardtest::centreOf(screen.rowPainter().record(0)->buttonRect));
    EXPECT_EQ(screen.model().itemCount(), 0);
    EXPECT_FALSE(screen.editMode());
    EXPECT_EQ(utf8(screen.editButton()->caption()), "Edit");
    EXPECT_TRUE(screen.editButton()->isDisabled());
    EXPECT_TRUE(screen.exportButton()->isDisabled());
    // Importing stays possible with an empty list, since it is a way to fill it; editing and
    // exporting need at least one row.
    EXPECT_FALSE(screen.importButton()->isDisabled());
    EXPECT_EQ(utf8(screen.model().emptyText()), "No waypoint matches the search criteria.");
    EXPECT_TRUE(savedNames().empty());
    EXPECT_EQ(screen.redraws, 1) << "only the first change redraws the map";
    EXPECT_TRUE(screen.changed());

    // Another run of the screen starts again.
    add(u"Depot", offset(10, 10));
    CountingScreen again(pageContext(), false);
    open(again);
    EXPECT_FALSE(again.changed());
    EXPECT_TRUE(again.deleteAt(0));
    EXPECT_EQ(again.redraws, 1);
}

TEST_F(WaypointsScreenTest, RowsOutsideTheListDoNothing)
{
    add(u"Home", offset(100, 0));
    CountingScreen screen(pageContext(), false);
    open(screen);
    // With one waypoint only row 0 exists. The values cover one before the start, one past the
    // end, a row farther out and the largest index, where adding to it would overflow.
    for (int32_t row : {-1, 1, 5, INT32_MAX}) {
        screen.editAt(row);
        EXPECT_FALSE(screen.deleteAt(row));
        screen.itemChosen(row);
    }
    // Opening the screen selected the first row. An index past the end is then remembered as no
    // waypoint at all, so showSelected has nothing to open.
    screen.model().setSelectedIndex(3);
    screen.rememberCurrent();
    EXPECT_EQ(screen.selectedWaypoint(), nullptr);
    screen.showSelected();
    EXPECT_EQ(pages.dialogs, 0);
    EXPECT_TRUE(pages.routePages.empty());
    EXPECT_TRUE(pages.propertiesPages.empty());
    EXPECT_EQ(screen.model().itemCount(), 1);
    EXPECT_EQ(screen.redraws, 0);
    EXPECT_FALSE(screen.isClosed());
}

TEST_F(WaypointsScreenTest, EditingThroughTheDialogRelistsOnlyWhenAcceptedOrDeleted)
{
    add(u"Home", offset(100, 0));
    add(u"Work", offset(-400, 0));
    CountingScreen screen(pageContext(), false);
    open(screen);
    // Cancelled: nothing changes.
    pages.dialogScript = [](places::WaypointDialog& dialog) {
        dialog.nameEdit()->setText(u"Changed");
        dialog.cancel();
    };
    screen.editAt(0);
    EXPECT_EQ(rows(screen.model()), (std::vector<std::string>{"Home", "Work"}));
    EXPECT_FALSE(screen.changed());
    // Accepted under a new name: the list sees it at once.
    pages.dialogScript = [](places::WaypointDialog& dialog) {
        dialog.nameEdit()->setText(u"Zoo");
        dialog.accept();
    };
    screen.editAt(0);
    // Zoo keeps Home's place because rows follow distance and not name.
    EXPECT_EQ(rows(screen.model()), (std::vector<std::string>{"Zoo", "Work"}));
    EXPECT_EQ(screen.redraws, 1);
    // Unwound from a page the dialog opened: the screen closes too.
    pages.dialogScript = [](places::WaypointDialog& dialog) { dialog.close(places::PositionPage::unwindToMap); };
    // The dialog closes with the value a page uses to unwind to the map. The screen passes it on
    // by closing with its own unwind value instead of staying open with the list.
    screen.editAt(1);
    EXPECT_TRUE(screen.isClosed());
    EXPECT_EQ(screen.result(), WaypointsScreen::unwindCloseValue);
    EXPECT_EQ(screen.dialogResult(), 1);
    EXPECT_EQ(pages.dialogs, 3);
}

TEST_F(WaypointsScreenTest, AddingMakesTheWaypointAtTheReferencePoint)
{
    CountingScreen screen(pageContext(), false);
    open(screen);
    EXPECT_TRUE(screen.editButton()->isDisabled());
    EXPECT_TRUE(screen.exportButton()->isDisabled());
    pages.reference = offset(250, 0);
    pages.dialogScript = [](places::WaypointDialog& dialog) { dialog.cancel(); };
    uint8_t close = 0;
    screen.onMenuCommand(WaypointsScreen::addCommand, close);
    EXPECT_EQ(screen.model().itemCount(), 0);
    EXPECT_FALSE(screen.changed());

    pages.dialogScript = [](places::WaypointDialog& dialog) { dialog.accept(); };
    screen.onMenuCommand(WaypointsScreen::addCommand, close);
    // No name was typed, so the dialog's own default is kept. It is still 001 because the
    // cancelled attempt left no waypoint behind.
    ASSERT_EQ(rows(screen.model()), std::vector<std::string>{"001"});
    EXPECT_EQ(screen.model().waypointAt(0)->position, pages.reference);
    // The 2 m allowance covers the difference between the flat offset and the distance the model
    // measures.
    EXPECT_NEAR(screen.model().waypointAt(0)->sortDistance, 250, 2);
    EXPECT_FALSE(screen.editButton()->isDisabled());
    EXPECT_FALSE(screen.exportButton()->isDisabled());
    EXPECT_EQ(screen.selectedWaypoint(), screen.model().waypointAt(0));
    EXPECT_EQ(savedNames(), std::vector<std::string>{"001"});
    EXPECT_EQ(screen.redraws, 1);
}

TEST_F(WaypointsScreenTest, ImportAndExportLeaveEditModeAndAnImportRelistsAndSaves)
{
    add(u"Home", offset(100, 0));
    CountingScreen screen(pageContext(), false);
    open(screen);
    uint8_t close = 0;
    click(screen, screen.editButton());
    screen.onMenuCommand(WaypointsScreen::exportCommand, close);
    EXPECT_EQ(screen.exports, 1);
    EXPECT_FALSE(screen.editMode());

    // A declined import changes nothing.
    click(screen, screen.editButton());
    // No import script is set yet, so importFile returns false. Edit mode has ended by then all
    // the same.
    screen.onMenuCommand(WaypointsScreen::importCommand, close);
    EXPECT_EQ(screen.imports, 1);
    EXPECT_FALSE(screen.editMode());
    EXPECT_FALSE(screen.changed());

    // The script adds straight to the store, behind the screen's back. The new rows and the saved
    // file can therefore come only from what the screen does after a successful import.
    screen.importScript = [] {
        add(u"Harbour", offset(10, 0));
        add(u"Mill", offset(5000, 0));
    };
    screen.onMenuCommand(WaypointsScreen::importCommand, close);
    EXPECT_EQ(rows(screen.model()), (std::vector<std::string>{"Harbour", "Home", "Mill"}));
    EXPECT_EQ(savedNames(), (std::vector<std::string>{"Harbour", "Home", "Mill"}));
    EXPECT_EQ(screen.redraws, 1);
}

TEST_F(WaypointsScreenTest, BrowseModeOpensTheRoutePageAndTheArrowThePlacesAround)
{
    add(u"Home", offset(100, 0));
    add(u"Work", offset(-400, 0));
    WaypointsScreen screen(pageContext(), false);
    open(screen);
    activateRow(screen, 1);
    EXPECT_EQ(pages.routePages, std::vector<std::string>{"Work"});
    EXPECT_FALSE(screen.isClosed());
    EXPECT_TRUE(softKey(screen, search::SearchResultsPage::showSelectedCode));
    // The soft key opens the route page once more for the row still selected, without choosing it
    // again.
    EXPECT_EQ(pages.routePages.size(), 2u);
    screen.rowPainter().onArrow(0);
    EXPECT_EQ(pages.propertiesPages, std::vector<std::string>{"Home"});
    // Accept does nothing here.
    EXPECT_TRUE(softKey(screen, ui::Dialog::acceptCode));
    EXPECT_FALSE(screen.isClosed());
    EXPECT_TRUE(softKey(screen, search::SearchResultsPage::backCommandCode));
    EXPECT_TRUE(screen.isClosed());
    EXPECT_EQ(screen.result(), 0);
}

TEST_F(WaypointsScreenTest, SelectModeReturnsTheChosenRowAndNothingWhenLeft)
{
    add(u"Home", offset(100, 0));
    add(u"Work", offset(-400, 0));
    // Leaving by the button or by either back command must all give null, which callers take as no
    // choice.
    const std::function<void(WaypointsScreen&)> choices[] = {
        [](WaypointsScreen& s) { click(s, s.backButton()); },
        [](WaypointsScreen& s) { softKey(s, search::SearchResultsPage::backCommandCode); },
        [](WaypointsScreen& s) { softKey(s, ui::Dialog::backCode); },
    };
    for (const auto& leave : choices) {
        pages.screenScript = leave;
        EXPECT_EQ(places::pickWaypoint(pageContext()), nullptr);
    }
    pages.screenScript = [](WaypointsScreen& s) {
        ASSERT_TRUE(s.selectMode());
        activateRow(s, 1);
    };
    const Waypoint* chosen = places::pickWaypoint(pageContext());
    ASSERT_TRUE(chosen);
    EXPECT_EQ(utf8(chosen->name), "Work");
    // In select mode the arrow chooses its row too, where in browse mode it opens the properties
    // page. The empty page lists below confirm that nothing was opened.
    pages.screenScript = [](WaypointsScreen& s) { s.rowPainter().onArrow(0); };
    chosen = places::pickWaypoint(pageContext());
    ASSERT_TRUE(chosen);
    EXPECT_EQ(utf8(chosen->name), "Home");
    EXPECT_TRUE(pages.routePages.empty());
    EXPECT_TRUE(pages.propertiesPages.empty());
}

TEST_F(WaypointsScreenTest, TheKeyboardPageLeavesEditModeAndHidesTheSoftButtons)
{
    addHomes();
    WaypointsScreen screen(pageContext(), false);
    open(screen);
    click(screen, screen.editButton());
    ASSERT_TRUE(screen.editMode());
    screen.panel().showKeyboard(false);
    EXPECT_FALSE(screen.editMode());
    EXPECT_FALSE(screen.rowPainter().isEditMode());
    EXPECT_FALSE(softButtonsShown(screen));
    EXPECT_FALSE(screen.client()->isHidden()) << "the panel stays";
    // A row tapped on the keyboard page only brings the list.
    ui::ListView* list = screen.panel().list();
    // The choice is sent while the keyboard page is up. It is used up by switching to the list, so
    // no route page opens for it.
    screen.onNotify(list, ui::ControlNotification(ui::ListView::itemChosen, list));
    EXPECT_FALSE(screen.panel().isKeyboardPageShown());
    EXPECT_TRUE(softButtonsShown(screen));
    EXPECT_TRUE(pages.routePages.empty());
    // Edit mode from the keyboard page brings the list first.
    screen.panel().showKeyboard(false);
    click(screen, screen.editButton());
    EXPECT_TRUE(screen.editMode());
    EXPECT_FALSE(screen.panel().isKeyboardPageShown());
    EXPECT_TRUE(softButtonsShown(screen));
}

TEST_F(WaypointsScreenTest, AListEmptiedUnderThePatternKeepsTheTypedLettersAsAFragment)
{
    addHomes();
    WaypointsScreen screen(pageContext(), false);
    open(screen);
    screen.panel().showKeyboard(false);
    // The keyboard page has just been shown, so the screen is laid out again to give the keys the
    // rectangles that typeKey taps.
    screen.layout(480, 800);
    typeKey(screen, u"w");
    ASSERT_EQ(rows(screen.model()), std::vector<std::string>{"Work"});
    screen.panel().showList(false);
    ASSERT_TRUE(screen.deleteAt(0));
    EXPECT_EQ(screen.model().itemCount(), 0);
    EXPECT_TRUE(screen.editButton()->isDisabled());
    screen.panel().showKeyboard(false);
    std::vector<std::string> fragments;
    for (const os::String& f : screen.model().searchInfo().fragments)
        fragments.push_back(utf8(f));
    // No listed name is left to supply a hint in its own case, so the fragment is the pattern as
    // typed: a small "w", not the "W" of Work.
    EXPECT_EQ(fragments, std::vector<std::string>{"w"});
    EXPECT_EQ(utf8(screen.panel().keyboardRow()->edit()->text()), "w");
}

}  // namespace waypointsscreentest
