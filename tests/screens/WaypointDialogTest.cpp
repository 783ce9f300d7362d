// The waypoint dialog over the real waypoint store and its file in a device root, the
// clipboard of the fake host behind the application's host bridge, and a real map screen
// for "Go!" on the waypoint's route page. The pages the dialog opens are answered by the
// test's page runner.

#include "support/PageContextFixture.h"
#include "support/NullPlaceServices.h"
#include "support/NullMapScreenHost.h"
#include "support/NullMapCommands.h"
#include "TestApplication.h"

#include "exchange/WaypointStore.h"
#include "gps/ValueFormat.h"
#include "os/io/FileSystem.h"
#include "render/overlays/OverlaySources.h"
#include "render/view/MapUnits.h"
#include "render/view/MapView.h"
#include "screens/map/MapCommandServices.h"
#include "screens/map/MapScreen.h"
#include "screens/map/MapScreenHost.h"
#include "screens/places/PlaceServices.h"
#include "screens/places/PositionPage.h"
#include "screens/places/WaypointDialog.h"
#include "support/ScreenHarness.h"
#include "support/Text.h"
#include "ui/DataFolders.h"
#include "support/NullDataFolders.h"
#include "ui/SkinFixture.h"
#include "ui/controls/ControlEvent.h"
#include "ui/controls/ValueNotification.h"
#include "ui/forms/TextEdit.h"
#include "ui/keyboard/CoordinateEntry.h"
#include "ui/lists/TreeListView.h"
#include "ui/lists/WaypointSymbolList.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"
#include "ui/widgets/Button.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace waypointdialogtest {

using places::NotifyDistanceField;
using places::WaypointDialog;

// The GPS data folder of the test's root; every save of the store asks for it once.
class CountingGpsFolder : public NullDataFolders {
public:
    // Makes the folder on request, so a store can write into a fresh root. savedNames() hands the
    // same object to another store, so tests read savesSince() before they call it.
    os::Path gpsDataFolder() override
    {
        ++asked;
        const os::Path folder(os::FileSystem::dataFolder(), os::String(u"GPS"));
        os::FileSystem::createDirectory(folder, true);
        return folder;
    }
    int32_t asked = 0;
};

// Runs the waypoint dialog with the script, answers the coordinates dialog and the
// question, and records each "My route" page, closing it with Back unless goScript is set.
class ScriptedPages : public NullPlaceServices {
public:
    // One runner for the windows opened through the context, told apart by their type. The last
    // cast is to a reference and throws for a window of another kind, so an unexpected page fails
    // the test instead of passing unseen.
    void runModal(Window& window)
    {
        if (auto* coordinates = dynamic_cast<ui::CoordinateDialog*>(&window)) {
            // Noted before the answer runs, so it tells which field the dialog opened on and not
            // where the answer left it.
            coordinateDialogs.push_back(coordinates->entry()->currentEdit() == coordinates->entry()->longitudeEdit()
                                            ? "longitude"
                                            : "latitude");
            // Without an answer the dialog returns as it was opened, neither accepted nor
            // cancelled here.
            if (coordinateAnswer)
                coordinateAnswer(*coordinates);
            return;
        }
        if (auto* page = dynamic_cast<places::PositionPage*>(&window)) {
            // The page is created, laid out and shown before its buttons are used, as nothing else
            // does this for a page run by the test.
            page->onCreate();
            page->layout(480, 800);
            page->onShown();
            // Read before the click below, which closes the page.
            const PlaceRecord* place = page->place();
            routePages.push_back(place ? utf8(place->name) : "");
            // Kept as a bare address to compare with null. The waypoint of a cancelled new entry
            // may be gone when the test looks, so it must not be followed.
            routePlaces.push_back(place ? place->creatorRecord : nullptr);
            // The casts give the arms of the conditional one common type, as the page's buttons
            // need not share a class.
            ui::Control* button = leave == Leave::Go    ? static_cast<ui::Control*>(page->goButton())
                                  : leave == Leave::Map ? static_cast<ui::Control*>(page->rightButton())
                                                        : static_cast<ui::Control*>(page->leftButton());
            page->onNotify(button, ui::ControlNotification(ui::ControlNotification::clicked, button));
            return;
        }
        auto& dialog = dynamic_cast<WaypointDialog&>(window);
        dialog.onCreate();
        dialog.layout(480, 800);
        ++dialogs;
        if (script)
            script(dialog);
    }
    // The answer is read at each question, so a script can say No first and Yes later in the same
    // dialog.
    bool askYesNo(const os::String& question) override
    {
        questions.push_back(utf8(question));
        return yes;
    }
    // One list serves the dialogs of a test, which lets a symbol chosen in the first appear in the
    // second.
    ui::RecentSymbols* recentSymbols() override { return &recent; }

    // Runs while the dialog is open, inside the call that opened it, so it may capture the test's
    // locals by reference. Left empty, the dialog returns untouched.
    std::function<void(WaypointDialog&)> script;
    std::function<void(ui::CoordinateDialog&)> coordinateAnswer;
    std::vector<std::string> coordinateDialogs;
    std::vector<std::string> routePages;
    std::vector<const void*> routePlaces;
    std::vector<std::string> questions;
    // Bound to a setting while the fixture is being constructed, before SetUp(), so the settings
    // must exist by then.
    ui::RecentSymbols recent{Settings::instance().SelectWayPointDialog};
    int32_t dialogs = 0;
    bool yes = false;
    // How each "My route" page is left.
    enum class Leave { Back, Go, Map } leave = Leave::Back;
};

// Reports that no map is there, so overlays have to cope with a null map.
class NoMap : public render::OverlaySources {
public:
    Map* globalMap() const override { return nullptr; }
};

// Empty bodies for the steps around the first frame and the closing of maps, so the map screen
// runs without map data.
class QuietHost : public NullMapScreenHost {
public:
    void initMapData() override {}
    void afterFirstFrame() override {}
    void onFirstFrame() override {}
    MapViewListener& positionStore() override { return MapViewListener::none(); }
    void closeMaps() override {}
};

// The map screen's route commands, recorded.
class RecordingCommands : public NullMapCommands {
public:
    // Keeps the kind of use and drops the point: the test asks which command was sent and how
    // often.
    void useRoutePoint(RoutePoint use, const route::RoadPosition& point) override
    {
        (void)point;
        uses.push_back(int32_t(use));
    }
    std::vector<int32_t> uses;
};

// Timers go to a clock owned by the test and posted messages are dropped, so nothing a page posts
// runs after the call that posted it.
class ClockedApplication : public TestApplication {
public:
    int32_t addTimer(uint32_t interval, os::TimerListener* listener) override { return clock.add(interval, listener); }
    void removeTimer(int32_t& id) override { clock.remove(id); }
    void postMessage(int32_t, uintptr_t) override {}
    ManualClock clock;
};

// The notification goes straight to the dialog and past the control, so a disabled button does not
// stop it here. Tests that care about that check isDisabled() themselves.
void notify(WaypointDialog& dialog, ui::Control* sender, uint32_t code)
{
    dialog.onNotify(sender, ui::ControlNotification(code, sender));
}

void click(WaypointDialog& dialog, ui::Control* sender)
{
    notify(dialog, sender, ui::ControlNotification::clicked);
}

// A soft key pressed and released on the dialog; answers whether the command was taken.
bool softKey(WaypointDialog& dialog, uint8_t code)
{
    // The code goes into the high byte and 1 into the low one: 128 becomes 0x8001. The key press
    // and the command carry the same word.
    const uint16_t word = uint16_t(code << 8 | 1);
    dialog.onSoftKeyDown(word);
    return dialog.onCommand(word);
}

// What a text input dialog would leave in a field: the new text and notification 8.
void type(WaypointDialog& dialog, ui::TextEdit* field, const char* text)
{
    // The text is set first because the dialog reads the field when the notification arrives.
    field->setText(wide(text));
    notify(dialog, field, ui::TextEdit::tappedNotification);
}

// The store, the map view, the overlay sources, the place services and the coordinate format are
// shared by the whole process. SetUp() points them at members of this fixture, and TearDown()
// takes those members out again.
class WaypointDialogTest : public BuiltInSkinFixture {
protected:
    void SetUp() override
    {
        BuiltInSkinFixture::SetUp();
        // A fresh view, so position and zoom of an earlier test do not carry over.
        globalMapView() = MapView();
        render::setOverlaySources(&sources);
        places::setPlaceServices(&pages);
        // Windows run inside the call that opens them, so editWaypoint() and createWaypointAt()
        // return only when the script is done.
        opened.modal.shows = [this](Window& window) { pages.runModal(window); };
        store().clear();
        store().setFolders(&folders);
        store().setReporter([this](const os::String& text) { reports.push_back(utf8(text)); });
        // No installed format: the dialog then writes plain degrees with six decimals, as the
        // tests expect.
        ui::CoordinateFormat::install(nullptr);
    }
    void TearDown() override
    {
        store().clear();
        // The store outlives the fixture, while the folders and the reporter, which captures this,
        // do not. They are taken out before the members are destroyed.
        store().setFolders(nullptr);
        store().setReporter(nullptr);
        ui::CoordinateFormat::install(nullptr);
        places::setPlaceServices(nullptr);
        render::setOverlaySources(nullptr);
        BuiltInSkinFixture::TearDown();
        // The settings go after the base fixture is torn down, the registry before the settings it
        // belongs to.
        SettingsRegistry::destroy();
        Settings::destroy();
    }
    static WaypointStore& store() { return WaypointStore::instance(); }
    std::string waypointFile() const { return root.data("GPS/DataWpts.02.bin"); }
    // An existing waypoint of the store, already saved once.
    Waypoint& existing(const char16_t* name, float proximity)
    {
        // The point is 13.4 east and 52.5 north; x holds the longitude and y the latitude.
        Waypoint* w = store().create(gfx::Point{degreesToMapUnits(13.4), degreesToMapUnits(52.5)}, os::DateTime(),
                                     0.0f, false, name, u"Gate", true);
        // Set before the save, so the file holds it and a later save means that the dialog changed
        // something.
        w->proximity = proximity;
        store().save();
        // Starts the count for savesSince() anew, so creating the waypoint is not counted as a
        // save of the dialog.
        saves = folders.asked;
        return *w;
    }
    int32_t savesSince() const { return folders.asked - saves; }
    // The waypoints the saved file holds, as a fresh store loads them.
    std::vector<std::string> savedNames()
    {
        // A separate store instead of the shared one, so the names come from the file and show
        // what was really written.
        WaypointStore again;
        again.setFolders(&folders);
        again.load();
        std::vector<std::string> names;
        for (const Waypoint* w = again.first(); w; w = w->next)
            names.push_back(utf8(w->name));
        return names;
    }

    FakeHost fakeHost;
    // Declared after fakeHost and so destroyed before it, because it refers to it.
    HostScope scope{fakeHost};
    ClockedApplication app;
    NoMap sources;
    CountingGpsFolder folders;
    ScriptedPages pages;
    test_support::PageContextFixture opened{cache};
    // The pages opened with the context are run by the same scripted runner.
    screens::PageContext pageContext() { return opened.context(); }
    std::vector<std::string> reports;
    int32_t saves = 0;
};

// Digits are cut off, not rounded: 99.9 shows 99 and 100 m are 328.08 ft, shown as 328. A positive
// distance below one unit still shows "0", while 0 itself, negative, endless and far too large
// values show an empty field.
TEST(NotifyDistanceFieldTest, StoredDistancesShowAsWholeMetresOrFeetAndNoAlertShowsNothing)
{
    struct Case {
        float metres;
        bool metric;
        const char* shown;
    };
    const Case cases[] = {
        {100.0f, true, "100"},    {100.0f, false, "328"},   {99.9f, true, "99"},     {0.5f, true, "0"},
        {0.0f, true, ""},         {-1.0f, false, ""},       {-250.0f, true, ""},     {1.0e30f, false, ""},
        {NAN, true, ""},          {INFINITY, true, ""},     {1.0e6f, false, "3280839"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8(NotifyDistanceField::textOfDistance(c.metres, c.metric)), c.shown) << c.metres;
}

// The answer for no alert is -1, while a typed "0" gives 0. The limit applies to metres after
// conversion: 3280840 ft are about 1000000.03 m and are refused. The value decides and not the
// length of the text, so a 7 behind many zeros is still 7.
TEST(NotifyDistanceFieldTest, TypedTextsOutsideAFiniteDistanceUpToAMillionMetresMeanNoAlert)
{
    struct Case {
        const char* text;
        bool metric;
        float metres;
    };
    const Case cases[] = {
        {"328", false, 99.9744f},
        {"500", true, 500.0f},
        {" 12", true, 12.0f},
        // What follows the digits is ignored, as an unsigned scan leaves it.
        {"12.9", true, 12.0f},
        {"0", true, 0.0f},
        {"1000000", true, 1.0e6f},
        {"", true, -1.0f},
        {"abc", true, -1.0f},
        {"-5", true, -1.0f},
        {"+5", true, -1.0f},
        {"99999999999", true, -1.0f},
        {"1000001", true, -1.0f},
        {"3280840", false, -1.0f},
        {"nan", false, -1.0f},
        {"inf", true, -1.0f},
        {"000000000000000000000000000000000000007", true, 7.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(NotifyDistanceField::distanceOfText(wide(c.text), c.metric), c.metres, 0.001f) << c.text;
}

// Nautical units show the distance in feet, like statute ones. The text being edited holds the
// bare number; the unit appears only in the display text.
TEST_F(WaypointDialogTest, TheFormShowsTheWaypointAndTheNotifyDistanceInTheUnitOfTheSetting)
{
    struct Case {
        float proximity;
        int32_t unit;
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {100.0f, metricUnits, "100", "100 m"},
        {100.0f, statuteUnits, "328", "328 ft"},
        {100.0f, nauticalUnits, "328", "328 ft"},
        {0.0f, metricUnits, "", ""},
        {-1.0f, statuteUnits, "", ""},
    };
    for (const Case& c : cases) {
        // Set before the dialog opens, since the field is filled in this unit.
        Settings::instance().OptionDistanceUnit.set(c.unit);
        Waypoint& w = existing(u"Home", c.proximity);
        w.setType(117);
        pages.script = [&](WaypointDialog& dialog) {
            EXPECT_EQ(utf8(dialog.notifyField()->text()), c.text);
            EXPECT_EQ(utf8(dialog.notifyField()->displayText()), c.shown);
            EXPECT_EQ(utf8(dialog.latitudeEdit()->text()), "52.500000");
            EXPECT_EQ(utf8(dialog.longitudeEdit()->text()), "13.400000");
            EXPECT_EQ(utf8(dialog.nameEdit()->text()), "Home");
            EXPECT_EQ(utf8(dialog.descriptionEdit()->text()), "Gate");
            EXPECT_EQ(dialog.currentSymbol(), 117);
            EXPECT_EQ(dialog.currentPage(), WaypointDialog::formPage);
            EXPECT_EQ(utf8(dialog.title()), "Waypoint");
            EXPECT_FALSE(dialog.rightButton()->isDisabled());
        };
        // The script presses neither button, and a dialog that was not accepted reports false.
        EXPECT_FALSE(places::editWaypoint(pageContext(), w, nullptr, true));
        // Ends the waypoint behind w; the next row makes a new "Home" in an empty store.
        store().clear();
    }
}

TEST_F(WaypointDialogTest, NotifyPriorInFeetIsStoredInMetresWithOneSaveAndAnUnchangedEditSavesNothing)
{
    Settings::instance().OptionDistanceUnit.set(statuteUnits);
    Waypoint& w = existing(u"Home", 0.0f);
    pages.script = [&](WaypointDialog& dialog) {
        type(dialog, dialog.notifyField(), "328");
        click(dialog, dialog.rightButton());
    };
    EXPECT_TRUE(places::editWaypoint(pageContext(), w, nullptr, true));
    // 328 ft / 3.2808399 are 99.97 m.
    EXPECT_NEAR(w.proximity, 99.97f, 0.01f);
    EXPECT_EQ(savesSince(), 1);
    {
        WaypointStore again;
        again.setFolders(&folders);
        again.load();
        ASSERT_TRUE(again.first());
        EXPECT_NEAR(again.first()->proximity, 99.97f, 0.01f);
    }

    // Opened again it shows 327 (99.97 m is 327.99 ft); accepted untouched, nothing is
    // written and the distance stays, however often.
    saves = folders.asked;
    pages.script = [&](WaypointDialog& dialog) {
        EXPECT_EQ(utf8(dialog.notifyField()->text()), "327");
        click(dialog, dialog.rightButton());
    };
    // Several rounds, because a loss would repeat: reading "327" back would store 99.67 m. The
    // number in the field is therefore used only if it was changed.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(places::editWaypoint(pageContext(), w, nullptr, true));
    EXPECT_EQ(savesSince(), 0);
    EXPECT_NEAR(w.proximity, 99.97f, 0.01f);
    // A new number is taken as it reads.
    pages.script = [&](WaypointDialog& dialog) {
        type(dialog, dialog.notifyField(), "330");
        click(dialog, dialog.rightButton());
    };
    EXPECT_TRUE(places::editWaypoint(pageContext(), w, nullptr, true));
    EXPECT_EQ(savesSince(), 1);
    EXPECT_NEAR(w.proximity, 330.0f / 3.2808399f, 0.001f);
    // A waypoint whose 0 and the empty field both mean no alert is unchanged too.
    Waypoint& quiet = existing(u"Quiet", 0.0f);
    pages.script = [](WaypointDialog& dialog) { click(dialog, dialog.rightButton()); };
    // existing() restarted the count of saves, so the 0 below belongs to this waypoint alone.
    EXPECT_TRUE(places::editWaypoint(pageContext(), quiet, nullptr, true));
    EXPECT_EQ(savesSince(), 0);
    // An empty field reads as -1, so a value still exactly 0 shows that the field was not read
    // back.
    EXPECT_EQ(quiet.proximity, 0.0f);
    // Its point, which the fields show rounded, did not move either.
    EXPECT_EQ(quiet.position, (gfx::Point{degreesToMapUnits(13.4), degreesToMapUnits(52.5)}));
}

TEST_F(WaypointDialogTest, NotifyTextsThatAreNoDistanceStoreNoAlert)
{
    for (const char* text : {"abc", "-5", "99999999999", "nan", ""}) {
        // Starts with a real alert, so that -1 is a change and has to cause exactly one save.
        Waypoint& w = existing(u"Alert", 250.0f);
        pages.script = [&](WaypointDialog& dialog) {
            EXPECT_EQ(utf8(dialog.notifyField()->text()), "250");
            type(dialog, dialog.notifyField(), text);
            click(dialog, dialog.rightButton());
        };
        EXPECT_TRUE(places::editWaypoint(pageContext(), w, nullptr, true)) << text;
        EXPECT_EQ(w.proximity, -1.0f) << text;
        EXPECT_EQ(savesSince(), 1) << text;
        // Leaves the store empty, so the next text does not work beside the waypoint of this one.
        store().clear();
    }
}

TEST_F(WaypointDialogTest, ANewWaypointIsAddedAndSavedOnceWhenAcceptedAndLeavesNothingWhenCancelled)
{
    pages.script = [](WaypointDialog& dialog) {
        // The name offered for a new waypoint while the store is empty.
        EXPECT_EQ(utf8(dialog.nameEdit()->text()), "001");
        click(dialog, dialog.leftButton());
    };
    EXPECT_FALSE(places::createWaypointAt(pageContext(), gfx::Point{100, 200}, os::DateTime(), 0.0f, false));
    EXPECT_FALSE(store().first());
    // Cancelling must not even ask for the folder, so no empty file or directory is left behind.
    EXPECT_EQ(folders.asked, 0);
    EXPECT_FALSE(std::filesystem::exists(waypointFile()));

    pages.script = [](WaypointDialog& dialog) {
        type(dialog, dialog.nameEdit(), "Camp");
        type(dialog, dialog.descriptionEdit(), "By the lake");
        click(dialog, dialog.rightButton());
    };
    // The last argument says that the altitude is known; the NoAltitude flag must then be clear
    // below.
    EXPECT_TRUE(places::createWaypointAt(pageContext(), gfx::Point{100, 200}, os::DateTime(), 35.0f, true));
    ASSERT_TRUE(store().first());
    const Waypoint& w = *store().first();
    EXPECT_EQ(utf8(w.name), "Camp");
    EXPECT_EQ(utf8(w.description), "By the lake");
    EXPECT_EQ(w.type(), Waypoint::defaultType);
    EXPECT_EQ(w.display(), 1u);
    EXPECT_EQ(w.altitude, 35.0f);
    EXPECT_EQ(w.flags & Waypoint::NoAltitude, 0u);
    // The distance field was left empty, which is stored as no alert.
    EXPECT_EQ(w.proximity, -1.0f);
    // Counts from the start of the test, so the cancelled dialog adds nothing. It stands before
    // savedNames(), which uses the same folders.
    EXPECT_EQ(folders.asked, 1);
    EXPECT_EQ(savedNames(), std::vector<std::string>{"Camp"});
}

// The route page works on the stored waypoint and not on the fields, so it opens even while the
// form could not be accepted, and the typed values stay out of the store.
TEST_F(WaypointDialogTest, AnEmptyNameDisablesOkAndCommand128StoresNothingButOpensTheRoutePage)
{
    Waypoint& w = existing(u"Home", 40.0f);
    pages.script = [&](WaypointDialog& dialog) {
        type(dialog, dialog.nameEdit(), "");
        EXPECT_TRUE(dialog.rightButton()->isDisabled());
        // The Ok key does nothing while Ok is disabled.
        EXPECT_FALSE(softKey(dialog, ui::Dialog::acceptCode));
        // A valid distance, changed before the route page opens: it would reach the waypoint if
        // that command stored the form.
        type(dialog, dialog.notifyField(), "900");
        EXPECT_TRUE(softKey(dialog, WaypointDialog::routePageCode));
        // The route page was left with Back, so the dialog goes on with its empty name and Ok
        // stays disabled.
        EXPECT_TRUE(dialog.rightButton()->isDisabled());
        click(dialog, dialog.leftButton());
    };
    EXPECT_FALSE(places::editWaypoint(pageContext(), w, nullptr, true));
    // The page shows the stored name, not the emptied field.
    EXPECT_EQ(pages.routePages, std::vector<std::string>{"Home"});
    EXPECT_EQ(utf8(w.name), "Home");
    EXPECT_EQ(w.proximity, 40.0f);
    EXPECT_EQ(savesSince(), 0);
}

TEST_F(WaypointDialogTest, CopyThenPasteThroughTheHostClipboardKeepsThePointInEveryPositionFormat)
{
    // The last digit each format writes, in degrees.
    const double precision[] = {1e-5, 1e-5, 0.001 / 60.0, 0.1 / 3600.0};
    class ConfiguredFormat : public ui::CoordinateFormat {
    public:
        // The leading colons are needed: inside this class the plain name means the member itself,
        // which would call itself without end.
        os::String formatLatitude(float degrees) const override { return ::formatLatitude(degrees); }
        os::String formatLongitude(float degrees) const override { return ::formatLongitude(degrees); }
    } configured;
    ui::CoordinateFormat::install(&configured);
    // West and south, so a sign or a hemisphere letter lost on the way through the clipboard would
    // show.
    const gfx::Point start{degreesToMapUnits(-71.0612345), degreesToMapUnits(-33.4567891)};
    for (int32_t format = 0; format < 4; ++format) {
        Settings::instance().OptionPositionFormat.set(format);
        refreshFormatOptions();
        Waypoint* pier = store().create(start, os::DateTime(), 0.0f, false, u"Pier", nullptr, true);
        // Starts at 0, 0, so the point checked at the end can only come from the paste.
        Waypoint* other = store().create(gfx::Point{0, 0}, os::DateTime(), 0.0f, false, u"Other", nullptr, true);
        std::string copied, latitude, longitude;
        pages.script = [&](WaypointDialog& dialog) {
            latitude = utf8(dialog.latitudeEdit()->text());
            longitude = utf8(dialog.longitudeEdit()->text());
            click(dialog, dialog.copyButton());
            copied = utf8(fakeHost.clipboard.contents.c_str());
            click(dialog, dialog.leftButton());
        };
        EXPECT_FALSE(places::editWaypoint(pageContext(), *pier, nullptr, true));
        // Latitude first, then one space, then longitude, both exactly as the fields show them.
        EXPECT_EQ(copied, latitude + " " + longitude);
        // Pasted into another waypoint's dialog, both fields read as they were copied.
        pages.script = [&](WaypointDialog& dialog) {
            click(dialog, dialog.pasteButton());
            EXPECT_EQ(utf8(dialog.latitudeEdit()->text()), latitude);
            EXPECT_EQ(utf8(dialog.longitudeEdit()->text()), longitude);
            click(dialog, dialog.rightButton());
        };
        EXPECT_TRUE(places::editWaypoint(pageContext(), *other, nullptr, true));
        // Writing a value rounds it by up to half of its last digit; 2e-6 degrees are added for
        // the rounding of floats and map units. For degrees and minutes with three decimals that
        // makes about 0.00001 degrees.
        const double tolerance = precision[format] * 0.5 + 2e-6;
        EXPECT_NEAR(mapUnitsToDegrees(other->position.y), -33.4567891, tolerance) << copied;
        EXPECT_NEAR(mapUnitsToDegrees(other->position.x), -71.0612345, tolerance) << copied;
        store().clear();
    }
}

TEST_F(WaypointDialogTest, PasteOfNoCoordinatePairChangesNothingAndLatitudesBeyondThePoleAreFolded)
{
    Waypoint& w = existing(u"Home", 0.0f);
    // Nothing, words, one number, three numbers, a million digits, and half a million unpaired
    // surrogates before as many letters. A paste has to bring exactly two coordinates, and very
    // long or malformed text must leave the fields alone too.
    const std::u16string garbage[] = {u"", u"hello world", u"52.5", u"52.5 13.4 7", std::u16string(1000000, u'9'),
                                      std::u16string(500000, char16_t(0xD800)) + std::u16string(500000, u'x')};
    pages.script = [&](WaypointDialog& dialog) {
        for (const std::u16string& text : garbage) {
            fakeHost.clipboard.contents = text;
            click(dialog, dialog.pasteButton());
            EXPECT_EQ(utf8(dialog.latitudeEdit()->text()), "52.500000") << text.size();
            EXPECT_EQ(utf8(dialog.longitudeEdit()->text()), "13.400000") << text.size();
        }
        fakeHost.clipboard.contents = u"91 10";
        click(dialog, dialog.pasteButton());
        // The paste shows the latitude as it was given; it is folded when the dialog is accepted.
        EXPECT_EQ(utf8(dialog.latitudeEdit()->text()), "91.000000");
        click(dialog, dialog.rightButton());
    };
    EXPECT_TRUE(places::editWaypoint(pageContext(), w, nullptr, true));
    EXPECT_LE(std::abs(w.position.y), degreesToMapUnits(90.0));
    // 91 is stored as 91 - 180 = -89, which lies within the poles.
    EXPECT_EQ(w.position.y, degreesToMapUnits(-89.0));
    EXPECT_EQ(w.position.x, degreesToMapUnits(10.0));

    // Texts that hold no angle are stored as 0 degrees.
    pages.script = [&](WaypointDialog& dialog) {
        // Set without a notification, so Ok has to read the fields itself.
        dialog.latitudeEdit()->setText(u"north");
        dialog.longitudeEdit()->setText(u"");
        click(dialog, dialog.rightButton());
    };
    EXPECT_TRUE(places::editWaypoint(pageContext(), w, nullptr, true));
    EXPECT_EQ(w.position, (gfx::Point{0, 0}));
}

TEST_F(WaypointDialogTest, ATappedCoordinateOpensTheCoordinatesDialogOnThatField)
{
    Waypoint& w = existing(u"Home", 0.0f);
    // Degrees and minutes are understood: S12*30 is 12 + 30/60 south, so -12.5. The longitude 200
    // comes back as 200 - 360 = -160.
    pages.coordinateAnswer = [](ui::CoordinateDialog& dialog) {
        dialog.entry()->latitudeEdit()->setText(u"S12*30");
        dialog.entry()->longitudeEdit()->setText(u"200");
        dialog.accept();
    };
    pages.script = [&](WaypointDialog& dialog) {
        notify(dialog, dialog.longitudeEdit(), ui::TextEdit::tappedNotification);
        EXPECT_EQ(utf8(dialog.latitudeEdit()->text()), "-12.500000");
        EXPECT_EQ(utf8(dialog.longitudeEdit()->text()), "-160.000000");
        // Replaced between the two openings, so the second dialog is cancelled after an edit and
        // the fields must keep the values of the first.
        pages.coordinateAnswer = [](ui::CoordinateDialog& coordinates) {
            coordinates.entry()->latitudeEdit()->setText(u"1");
            coordinates.cancel();
        };
        notify(dialog, dialog.latitudeEdit(), ui::TextEdit::tappedNotification);
        EXPECT_EQ(utf8(dialog.latitudeEdit()->text()), "-12.500000");
        click(dialog, dialog.leftButton());
    };
    // The fields were changed but the dialog is cancelled, so the new coordinates must not reach
    // the waypoint.
    EXPECT_FALSE(places::editWaypoint(pageContext(), w, nullptr, true));
    EXPECT_EQ(pages.coordinateDialogs, (std::vector<std::string>{"longitude", "latitude"}));
    // Cancelled: the waypoint kept its point.
    EXPECT_EQ(w.position.y, degreesToMapUnits(52.5));
    EXPECT_EQ(savesSince(), 0);
}

TEST_F(WaypointDialogTest, TheSymbolPageOpensGroupsChoosesASymbolAndRemembersIt)
{
    Waypoint& w = existing(u"Home", 0.0f);
    // Display 3 sits between the halves of the type and stays.
    w.setDisplay(3);
    pages.script = [&](WaypointDialog& dialog) {
        click(dialog, dialog.symbolButton());
        EXPECT_EQ(dialog.currentPage(), WaypointDialog::symbolPage);
        EXPECT_EQ(utf8(dialog.title()), "Select Type");
        ui::WaypointSymbolListModel& model = dialog.symbolModel();
        EXPECT_EQ(utf8(model.caption(0)), "Outdoors");
        // Row 0 is a heading and not a symbol, so there is nothing yet for Ok to accept.
        EXPECT_TRUE(dialog.rightButton()->isDisabled());
        // The heading row opens its group; no symbol is chosen.
        dialog.onNotify(dialog.symbolList(), ui::ValueNotification(ui::ListView::itemChosen, dialog.symbolList(), 0));
        EXPECT_EQ(dialog.currentPage(), WaypointDialog::symbolPage);
        // Once the group is open its symbols follow the heading: 117 in row 1 and 118 in row 2.
        EXPECT_EQ(model.symbolAt(1), 117);
        // Command 129 on the symbol page only goes back to the form.
        EXPECT_TRUE(softKey(dialog, WaypointDialog::deleteCode));
        EXPECT_EQ(dialog.currentPage(), WaypointDialog::formPage);
        EXPECT_TRUE(pages.questions.empty());
        // Command 128 there is not taken.
        click(dialog, dialog.symbolButton());
        EXPECT_FALSE(softKey(dialog, WaypointDialog::routePageCode));
        // This moves the selection in the model; the dialog learns of it, and enables Ok, through
        // the notification that follows.
        model.setSelectedIndex(2);
        notify(dialog, dialog.symbolList(), ui::ListView::selectionChanged);
        EXPECT_FALSE(dialog.rightButton()->isDisabled());
        // Ok on the symbol page chooses the current row's symbol (118, "Geocache Found").
        click(dialog, dialog.rightButton());
        EXPECT_EQ(dialog.currentPage(), WaypointDialog::formPage);
        EXPECT_EQ(dialog.currentSymbol(), 118);
        EXPECT_EQ(utf8(dialog.title()), "Waypoint");
        // The first Ok went back to the form with the symbol; this second one stores it in the
        // waypoint.
        click(dialog, dialog.rightButton());
    };
    EXPECT_TRUE(places::editWaypoint(pageContext(), w, nullptr, true));
    EXPECT_EQ(w.type(), 118u);
    // Type and display are stored together, so a new type must leave the display as it was.
    EXPECT_EQ(w.display(), 3u);
    EXPECT_EQ(savesSince(), 1);
    EXPECT_EQ(pages.recent.count(), 1u);
    // The chosen symbol is remembered in the list that the next dialog gets.
    EXPECT_EQ(pages.recent.at(0), 118);

    // The next dialog shows "Last Selected" first, with the symbol.
    pages.script = [&](WaypointDialog& dialog) {
        EXPECT_EQ(utf8(dialog.symbolModel().caption(0)), "Last Selected");
        click(dialog, dialog.leftButton());
    };
    EXPECT_FALSE(places::editWaypoint(pageContext(), w, nullptr, true));
}

TEST_F(WaypointDialogTest, Command129AsksAndYesHidesTheWaypointAndSavesTheStoreWithoutIt)
{
    Waypoint& keep = existing(u"Keep", 0.0f);
    // The second call of existing() restarts the count, so the save made for each new waypoint is
    // left out below.
    Waypoint& w = existing(u"Shed", 0.0f);
    (void)keep;
    // No comes first: the dialog must stay on the form, so that the same command can ask again.
    pages.yes = false;
    pages.script = [&](WaypointDialog& dialog) {
        EXPECT_TRUE(softKey(dialog, WaypointDialog::deleteCode));
        EXPECT_EQ(dialog.currentPage(), WaypointDialog::formPage);
        pages.yes = true;
        EXPECT_TRUE(softKey(dialog, WaypointDialog::deleteCode));
    };
    // A deletion closes the dialog but counts as not accepted, so the caller gets false.
    EXPECT_FALSE(places::editWaypoint(pageContext(), w, nullptr, true));
    EXPECT_EQ(pages.questions, (std::vector<std::string>(2, "Are you sure you want to delete the waypoint 'Shed'?")));
    // The deleted waypoint is hidden and not freed, so w may still be read here. Saving leaves
    // hidden waypoints out of the file.
    EXPECT_TRUE(w.isHidden());
    EXPECT_EQ(savesSince(), 1);
    EXPECT_EQ(savedNames(), std::vector<std::string>{"Keep"});

    // Without asking.
    EXPECT_TRUE(places::deleteWaypoint(WaypointStore::instance(), keep, false));
    // With both waypoints hidden, the file loads as an empty store.
    EXPECT_TRUE(savedNames().empty());
}

// The waypoint of a new entry lives only until its dialog is refused, but the route page has
// already handed its place to the map. The test checks that the map's marker keeps no pointer to
// it.
TEST_F(WaypointDialogTest, LeavingTheRoutePageOfANewWaypointForTheMapLeavesNoFreedWaypointInTheCursor)
{
    // The host and the commands are declared before the screen and so outlive it, as the screen
    // keeps pointers to both.
    QuietHost host;
    RecordingCommands commands;
    test_support::PageContextFixture mapPages;
    mapPages.modal.runInApplication();
    MapScreen screen(mapPages.context(), &host);
    screen.setCommandServices(&commands);
    // The context of the dialog now knows this screen, which is how the route page reaches the
    // map.
    opened.mapScreen = &screen;
    screen.motion().setDpi(254);
    screen.onCreate();
    screen.layout(480, 800);
    screen.onShown();
    // The route page opens and is left inside softKey(), in the way set by pages.leave; after that
    // the dialog is closed from here.
    pages.script = [&](WaypointDialog& dialog) {
        EXPECT_TRUE(softKey(dialog, WaypointDialog::routePageCode));
        // The page unwinds the windows to the map: the dialog closes from outside.
        dialog.close(places::PositionPage::unwindToMap);
    };
    // "Map" puts the cursor on the place (with its waypoint) and shows its balloon; "Go!"
    // routes to it.
    for (auto leave : {ScriptedPages::Leave::Map, ScriptedPages::Leave::Go}) {
        pages.leave = leave;
        // Cleared for each round, because the checks below expect exactly one page.
        pages.routePages.clear();
        pages.routePlaces.clear();
        // Closed from outside is not accepted, so the new waypoint is dropped and the store is
        // empty below.
        EXPECT_FALSE(places::createWaypointAt(pageContext(), gfx::Point{5000, 6000}, os::DateTime(), 0.0f, false));
        ASSERT_EQ(pages.routePages, std::vector<std::string>{"001"});
        ASSERT_EQ(pages.routePlaces.size(), 1u);
        EXPECT_TRUE(pages.routePlaces[0]) << "the route page's place carries its waypoint";
        EXPECT_FALSE(store().first());
        EXPECT_FALSE(screen.marker().firstWaypoint());
        EXPECT_FALSE(screen.marker().isWaypointEntry(0));
        // Draws the marker after the waypoint is gone; a pointer left in it would be followed
        // here.
        screen.refresh();
        if (leave == ScriptedPages::Leave::Map) {
            ASSERT_GE(screen.marker().itemCount(), 1u);
            // The name remains although its waypoint is gone, so the marker holds its own copy of
            // the text.
            EXPECT_EQ(utf8(screen.marker().item(0).name), "001");
        } else {
            // The list is not cleared between the rounds, so a single entry also shows that "Map"
            // sent no route command.
            EXPECT_EQ(commands.uses, std::vector<int32_t>{int32_t(MapCommandServices::RoutePoint::GoTo)});
        }
    }

    // editWaypoint tells its caller that the page closed it.
    Waypoint& w = existing(u"Home", 0.0f);
    bool unwound = false;
    // pages.leave is still Go from the last round, and the script still closes the dialog for the
    // map.
    EXPECT_FALSE(places::editWaypoint(pageContext(), w, &unwound, true));
    EXPECT_TRUE(unwound);
    pages.script = [](WaypointDialog& dialog) { click(dialog, dialog.leftButton()); };
    // Passed in as true and expected back as false: the call writes the flag on an ordinary close
    // too, so a caller may reuse its variable.
    EXPECT_FALSE(places::editWaypoint(pageContext(), w, &unwound, true));
    EXPECT_FALSE(unwound);
}

}  // namespace waypointdialogtest
