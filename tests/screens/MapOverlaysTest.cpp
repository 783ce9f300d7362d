// The overlays of the map with the built-in skin and a scripted source of what they show:
// the map control kinds and their settings, the control bases, the gauge value placement,
// the route gauges, the info bars, the lanes, manoeuvre and warning panels, the status bar
// and clock, and the progress bar.

#include "gfx/Canvas.h"
#include "gps/GpsFix.h"
#include "gps/ValueFormat.h"
#include "nav/LaneModel.h"
#include "os/TempDeviceRoot.h"
#include "support/SettingsFileTest.h"
#include "screens/map/InfoPanels.h"
#include "screens/map/LanesPanel.h"
#include "screens/map/ManeuverPanel.h"
#include "screens/map/MapControlKinds.h"
#include "screens/map/MapGauge.h"
#include "screens/map/MapGauges.h"
#include "screens/map/MapOverlaySource.h"
#include "support/NullMapOverlaySource.h"
#include "screens/map/StatusBar.h"
#include "screens/map/WarningSignPanel.h"
#include "skin/SkinStyle.h"
#include "skin/box/SkinBox.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "support/CommandOutput.h"
#include "support/Text.h"
#include "ui/ProgressBarDrawing.h"
#include "ui/SkinFixture.h"
#include "ui/controls/ControlEvent.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"
#include "ui/widgets/ImageControls.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace mapoverlaystest {

// A 480 x 800 canvas of one dark colour.
class Page : public os::Canvas {
public:
    Page()
        : Canvas(os::Canvas::format32, 480, 800)
    {
        // Each Page starts with the same pixels, so a test can compare a painted page with a
        // freshly built Page() to prove that a region was left alone.
        fillRect(gfx::Rect{0, 0, 480, 800}, 0xFF102030u);
    }
};

uint32_t pixel(const os::Canvas& canvas, int32_t x, int32_t y)
{
    // Region comparisons read their pixels through here, so two canvases count as equal when
    // pixelRGB gives the same value for both.
    return canvas.bitmap().pixelRGB(x, y);
}

bool sameRegion(const os::Canvas& a, const os::Canvas& b, const gfx::Rect& r)
{
    // The region is half-open: minX and minY belong to it, maxX and maxY do not. An empty or
    // inverted region has no pixels to compare and therefore counts as the same, so a caller must
    // pass a region with some area for a true result to mean anything.
    for (int32_t y = r.minY; y < r.maxY; ++y)
        for (int32_t x = r.minX; x < r.maxX; ++x)
            if (pixel(a, x, y) != pixel(b, x, y))
                return false;
    return true;
}

// What the overlays read, set by each test.
class ScriptedSource : public NullMapOverlaySource {
public:
    // The overlays keep reading the source after they are built, so a test changes a field and
    // calls the overlay again instead of building a new one. Without a route the gauges show no
    // value, which makes false the quiet default.
    bool route = false;
    uint32_t seconds = 0;
    uint32_t metres = 0;
    uint32_t toManeuver = 0;
    std::vector<ManeuverItem> items;
    os::String street;
    os::String nextPoint;
    os::String road;
    float course = 0;
    os::DateTime time = os::DateTime(2026, 6, 1, 12, 0, 0, 0, true);
    // The two clocks are independent values, two hours apart. A caption of 13:05 therefore proves
    // that the local one was read, and a test can move utcClock without changing the caption.
    os::DateTime localClock = os::DateTime(2026, 6, 1, 13, 5, 0, 0, false);
    os::DateTime utcClock = os::DateTime(2026, 6, 1, 11, 5, 0, 0, true);
    // Null stands for no source of warnings at all, which the warning panel reports as state -1. A
    // test that sets it keeps the object alive itself.
    RoadWarningAlertSource* alerts = nullptr;
    // These counters record what an overlay asked for; nothing is redrawn and no menu opens.
    int redraws = 0;
    int routeMenus = 0;
    int clockMenus = 0;

    bool hasActiveRoute() override { return route; }
    uint32_t timeToDestination() override { return seconds; }
    uint32_t distanceToDestination() override { return metres; }
    uint32_t distanceToManeuver() override { return toManeuver; }
    bool maneuverItem(uint32_t index, ManeuverItem& item) override
    {
        // An index past the end returns false and leaves the item as the caller had it, so a scan
        // over the items has to stop on the return value and not on the item's content.
        if (index >= items.size())
            return false;
        item = items[index];
        return true;
    }
    os::String nextManeuverStreet() override { return street; }
    os::String nextPointName() override { return nextPoint; }
    os::String matchedRoadName() override { return road; }
    float smoothedCourse() override { return course; }
    os::DateTime currentTime() override { return time; }
    os::DateTime clockNow(bool utc) override { return utc ? utcClock : localClock; }
    RoadWarningAlertSource* roadWarnings() override { return alerts; }
    void openRouteMenu() override { ++routeMenus; }
    void openClockMenu() override { ++clockMenus; }
    void requestRedraw() override { ++redraws; }
};

class ScriptedAlerts : public RoadWarningAlertSource {
public:
    bool current = true;
    // Chooses the family of the current warning. A speed limit has neither a distance nor an
    // overlay picture here, and its mute state comes from a different setting.
    bool speedLimit = false;
    int32_t distance = 0;
    bool overlay = false;

    bool hasCurrent() override { return current; }
    bool currentSignImage(ImageKey& key) override
    {
        if (!current)
            return false;
        // Both families share one sign picture, so differences between them come only from the
        // distance, the overlay and the mute setting.
        key = namedImage(NamedImage::n_warn_default);
        return true;
    }
    bool currentOverlayImage(ImageKey& key) override
    {
        if (!current || !overlay || speedLimit)
            return false;
        key = namedImage(NamedImage::rp_red);
        return true;
    }
    bool currentDistance(int32_t& metres) override
    {
        // For a speed limit the distance is withheld and metres stays untouched, so the value may
        // be used only after a true result.
        if (!current || speedLimit)
            return false;
        metres = distance;
        return true;
    }
    bool isCurrentSoundMuted() override
    {
        // The settings are read at each call, so a mute that the panel has just switched is what
        // the next call reports.
        return speedLimit ? Settings::instance().SpeedLimitsSoundMute.get() : Settings::instance().WarnsSoundMute.get();
    }
};

// The built-in skin and a fresh settings file for each test.
class MapOverlaysTest : public BuiltInSkinFixture {
protected:
    void SetUp() override
    {
        // The settings start from an empty file before the skin fixture is set up, and TearDown
        // goes the opposite way: the skin first, then the settings.
        restartSettings("");
        BuiltInSkinFixture::SetUp();
    }
    void TearDown() override
    {
        BuiltInSkinFixture::TearDown();
        // The registry goes before the settings, the same order the tests use when they imitate a
        // restart in the middle of a test.
        SettingsRegistry::destroy();
        Settings::destroy();
        // The arrival test changes the time zone of the whole process. Removing the variable is
        // not enough, because the C library keeps the zone it last read until tzset is called;
        // without both, later tests would run in Berlin time.
        unsetenv("TZ");
        tzset();
    }
    // The program starting on a settings file of these lines.
    void restartSettings(const std::string& lines) { restartSettingsFile(root, lines); }
    static std::string text(const os::String& s) { return utf8(s); }
    ScriptedSource source;
};

// A map control of a kind in a state, for the visibility rules.
class KindControl : public MapControl {
public:
    // The zoom pictures only give the control something to carry. The visibility rules depend on
    // the kind and state passed in here.
    KindControl(ImageCache& cache, int32_t kind, int32_t state)
        : MapControl(nullptr, cache, Settings::instance(), namedImage(NamedImage::mb_zoom_in), namedImage(NamedImage::mb_zoom_in_p))
        , m_kind(kind)
        , m_state(state)
    {
    }
    int32_t mapControlId() const override { return m_kind; }
    int32_t state() const override { return m_state; }
    // Public so that a test can move the control to another state after building it. The base
    // class sees the change through state() the next time setHidden runs its check.
    int32_t m_kind;
    int32_t m_state;
};

TEST_F(MapOverlaysTest, KindsTableHoldsFourteenKindsInPageOrderWithTheirStateIds)
{
    // The page order differs from the id order: position 2 holds id 4 and position 3 holds id 2.
    // An id must therefore go through find() and never be used as an index into the table.
    const uint32_t ids[] = {0, 1, 4, 2, 5, 3, 10, 11, 12, 6, 7, 13, 8, 9};
    const uint32_t counts[] = {1, 2, 2, 4, 5, 2, 6, 1, 1, 1, 4, 1, 1, 1};
    const MapControlKind* kinds = mapControlKinds();
    for (uint32_t i = 0; i < MapControlKind::kindCount; ++i) {
        EXPECT_EQ(kinds[i].id, ids[i]) << i;
        EXPECT_EQ(kinds[i].stateCount, counts[i]) << i;
        EXPECT_EQ(MapControlKind::find(ids[i]), &kinds[i]);
        // A kind with exactly one state has its own single setting, and a kind with several states
        // has none. Code that picks between the two forms may rely on this.
        EXPECT_EQ(kinds[i].single != nullptr, counts[i] == 1) << i;
    }
    // The ids run from 0 to 13 without a gap, so 14 is the first one that no kind has.
    EXPECT_EQ(MapControlKind::find(14), nullptr);
    // The jams kind lists "Turned off" (id 4) first; look-ups go by id.
    const MapControlKind& jams = *MapControlKind::find(5);
    EXPECT_EQ(jams.states[0].id, 4u);
    EXPECT_EQ(std::u16string(MapControlKind::stateById(jams, 4).label.text), u"Turned off");
    EXPECT_EQ(std::u16string(MapControlKind::stateById(jams, 0).label.text), u"No data");
    // An unknown state id falls back to the first state in the list. For this kind that is the one
    // with id 4, not the one with id 0.
    EXPECT_EQ(&MapControlKind::stateById(jams, 77), &jams.states[0]);
}

TEST_F(MapOverlaysTest, AnEmptySettingsFileShowsEveryKindInEveryStateButRecordingOffAndNothingLoading)
{
    for (uint32_t i = 0; i < MapControlKind::kindCount; ++i) {
        const MapControlKind& kind = mapControlKinds()[i];
        for (uint32_t s = 0; s < kind.stateCount; ++s) {
            const uint32_t id = kind.states[s].id;
            // Two combinations start hidden: state 1 of kind 3 and state 0 of kind 10. Each other
            // state of each kind must be shown when the file says nothing.
            const bool hidden = (kind.id == 3 && id == 1) || (kind.id == 10 && id == 0);
            EXPECT_EQ(isMapControlEnabled(Settings::instance(), int32_t(kind.id), int32_t(id)), !hidden) << kind.id << "/" << id;
        }
    }
    // A one-state kind reads its one setting for any state.
    Settings::instance().MapButtonOpt_Compass.set(false);
    // Kind 0 has one state, so the state argument is ignored, even when it is negative or far out
    // of range.
    for (int32_t state : {-1, 0, 3, 99})
        EXPECT_FALSE(isMapControlEnabled(Settings::instance(), 0, state)) << state;
    // An id that belongs to no kind is not governed by any setting and counts as enabled. Controls
    // with id -1 depend on this to be shown.
    EXPECT_TRUE(isMapControlEnabled(Settings::instance(), -1, 0));
}

TEST_F(MapOverlaysTest, ListElementsAreStateIdsAndSurviveTheFile)
{
    // The lines of a settings file, with the states to ask about afterwards and whether each must
    // be shown.
    struct Case {
        std::string lines;
        std::vector<std::pair<int32_t, bool>> jams;
    };
    // In the second row state -1 gives the answer of element 0, which is off, and not that of the
    // first listed state, id 4, which is still on. In the last row neither damaged line may change
    // an element, so both states stay at their default.
    const Case cases[] = {
        // Element 4 is "Turned off", although it is the first state of the list.
        {"MapButtonOpt_KestrunJams = [4] 0\r\n", {{4, false}, {0, true}, {1, true}, {3, true}}},
        {"MapButtonOpt_KestrunJams = [0] 0\r\n", {{4, true}, {0, false}, {-1, false}}},
        // Damaged lines read as the defaults.
        {"MapButtonOpt_KestrunJams = [99] x\r\nMapButtonOpt_KestrunJams = [4] maybe\r\n", {{4, true}, {0, true}}},
    };
    // Each case starts again on its own file, so a value from the row before cannot help the next
    // one to pass.
    for (const Case& c : cases) {
        restartSettings(c.lines);
        for (const auto& [state, shown] : c.jams)
            EXPECT_EQ(isMapControlEnabled(Settings::instance(), 5, state), shown) << c.lines << " state " << state;
    }
    // A list of 10,000 elements.
    std::string many;
    // Only element 3 is off. Kind 2 has four states, so nearly all of these elements match no
    // state, and they must neither hide the ones that do nor move them.
    for (int i = 0; i < 10000; ++i)
        many += "MapButtonOpt_GPS = [" + std::to_string(i) + "] " + (i == 3 ? "0" : "1") + "\r\n";
    restartSettings(many);
    EXPECT_FALSE(isMapControlEnabled(Settings::instance(), 2, 3));
    EXPECT_TRUE(isMapControlEnabled(Settings::instance(), 2, 2));
    // A set writes through: the next start reads it.
    MapControlKind::setStateEnabled(Settings::instance(), *MapControlKind::find(2), true, 3);
    MapControlKind::setStateEnabled(Settings::instance(), *MapControlKind::find(3), true, 1);
    // The restart is done by hand because restartSettings would put new lines in the file, and the
    // test needs the file as the two calls above left it.
    SettingsRegistry::destroy();
    Settings::destroy();
    Settings::initialize();
    EXPECT_TRUE(isMapControlEnabled(Settings::instance(), 2, 3));
    EXPECT_TRUE(isMapControlEnabled(Settings::instance(), 3, 1));
    // The array has room for the kind with the most states, which has six. Kind 7 has four, so the
    // last two flags have no state to apply to.
    bool values[MapControlKind::maxStates] = {false, true, false, true, false, false};
    MapControlKind::setStates(Settings::instance(), *MapControlKind::find(7), values);
    EXPECT_FALSE(isMapControlEnabled(Settings::instance(), 7, 0));
    EXPECT_TRUE(isMapControlEnabled(Settings::instance(), 7, 1));
    // State 0 was switched off by the array just above, so finding it on shows that this call
    // reached it.
    MapControlKind::setAllStates(Settings::instance(), *MapControlKind::find(7), true);
    EXPECT_TRUE(isMapControlEnabled(Settings::instance(), 7, 0));
}

TEST_F(MapOverlaysTest, AKindSwitchedOffForItsStateStaysHiddenUntilTheStateChanges)
{
    // The control is of kind 5 in state 4, exactly the element that the next line switches off.
    KindControl control(cache, 5, 4);
    MapControlKind::setStateEnabled(Settings::instance(), *MapControlKind::find(5), false, 4);
    control.setHidden(true);
    // Asking to show the control is refused while its state is switched off, and the false result
    // tells the caller so.
    EXPECT_FALSE(control.setHidden(false));
    EXPECT_TRUE(control.isHidden());
    // The setting is not touched here. State 0 has its own element, which is still on, so the same
    // request succeeds once the control reports that state.
    control.m_state = 0;
    EXPECT_TRUE(control.setHidden(false));
    EXPECT_FALSE(control.isHidden());
    // Switching GPS's stable state off hides only that state.
    KindControl gps(cache, 2, 3);
    MapControlKind::setStateEnabled(Settings::instance(), *MapControlKind::find(2), false, 3);
    gps.setHidden(false);
    EXPECT_TRUE(gps.isHidden());
    // Element 2 was never switched off, so the control appears again although element 3 stays off.
    gps.m_state = 2;
    gps.setHidden(false);
    EXPECT_FALSE(gps.isHidden());
}

TEST_F(MapOverlaysTest, ThePressAreaIsThirtyPixelsOfSlackAndAHiddenPressStillEnds)
{
    // With id -1 no kind setting applies, so the control is hidden only when the test hides it.
    KindControl control(cache, -1, -1);
    control.setBounds(gfx::Point{100, 100}, ui::ControlSize{40, 40});
    gfx::Rect area;
    ASSERT_TRUE(control.getPressArea(area));
    // The control covers 100 to 140 on both axes. With 30 pixels of slack the area runs from 70 to
    // 170, so 165 and 75 are inside while 175 and 65 are outside.
    auto inside = [&](int32_t x, int32_t y) { return x >= area.minX && x < area.maxX && y >= area.minY && y < area.maxY; };
    // 25 pixels beyond the right and bottom edges still click, 35 do not.
    EXPECT_TRUE(inside(140 + 25, 120));
    EXPECT_TRUE(inside(120, 140 + 25));
    EXPECT_TRUE(inside(100 - 25, 100 - 25));
    EXPECT_FALSE(inside(140 + 35, 120));
    EXPECT_FALSE(inside(100 - 35, 120));
    ui::ControlEvent press(5);
    control.onPress(press);
    EXPECT_TRUE(control.isPressed());
    // The control disappears between press and release. It has to go on receiving events until the
    // release arrives, or it would stay pressed for good.
    control.setHidden(true);
    EXPECT_TRUE(control.keepsEventsWhileHidden());
    ui::ControlEvent release(6);
    control.onRelease(release);
    EXPECT_FALSE(control.isPressed());
    EXPECT_FALSE(control.keepsEventsWhileHidden());
    // A press on a hidden or disabled control is taken and changes nothing.
    ui::ControlEvent again(5);
    // The control is still hidden from the step above, which is what makes this press one without
    // effect.
    control.onPress(again);
    EXPECT_TRUE(again.handled);
    EXPECT_FALSE(control.isPressed());
}

TEST_F(MapOverlaysTest, GaugeValuesStackAFractionUnitAndDropSpacesWhenTheyDoNotFit)
{
    Font* value = overlayFont(25);
    Font* unit = overlayFont(26);
    ASSERT_TRUE(value && unit);
    // The rectangle is 60 high, so its middle is at 30, and it is much wider than the texts, so
    // nothing needs to be squeezed.
    const gfx::Rect wide{0, 0, 300, 60};
    const int32_t centre = 30;
    // The last two arguments are the left alignment and the wish to keep the unit whole. With both
    // off, a unit containing a slash is split there and stacked, the part before the slash on top.
    GaugeValueLayout stacked = layOutGaugeValue(wide, u"50", u"km/h", value, unit, false, false);
    EXPECT_TRUE(stacked.split);
    EXPECT_EQ(text(stacked.upper), "km");
    EXPECT_EQ(text(stacked.lower), "h");
    EXPECT_EQ(stacked.upperBaseline, centre);
    // The upper half of the unit stands on the centre line. The lower half hangs beneath it, one
    // line height down less the descender.
    EXPECT_EQ(stacked.lowerBaseline, centre + unit->lineHeight() - unit->descender());
    // The digits are centred by the height of their capitals, so their baseline lies half of that
    // height below the centre line.
    EXPECT_EQ(stacked.valueBaseline, centre + value->capHeight() / 2);
    // The unit column is as wide as the wider of its two halves, so both fit whichever one is
    // longer.
    const int32_t column = std::max(unit->measureGlyphs(u"km", 2).width, unit->measureGlyphs(u"h", 1).width);
    const int32_t needed = value->measureGlyphs(u"50", 2).width + column + 2 * overlayLogPixel();
    // The block, made of value, unit column and two log pixels of space, is centred as one piece.
    // A block 100 wide in this rectangle would run from 100 to 200.
    EXPECT_EQ(stacked.blockLeft, (300 - needed) / 2);
    EXPECT_EQ(stacked.blockRight, stacked.blockLeft + needed);

    GaugeValueLayout whole = layOutGaugeValue(wide, u"50", u"km/h", value, unit, false, true);
    EXPECT_FALSE(whole.split);
    EXPECT_EQ(text(whole.upper), "km/h");
    // A whole unit ends at the right edge of the block and shares the value's baseline, unlike the
    // stacked form, which has two baselines of its own.
    EXPECT_EQ(whole.upperX + unit->measureGlyphs(u"km/h", 4).width, whole.blockRight);
    EXPECT_EQ(whole.upperBaseline, whole.valueBaseline);

    // Left-aligned blocks keep the left edge.
    GaugeValueLayout left = layOutGaugeValue(wide, u"50", u"m", value, unit, true, false);
    EXPECT_EQ(left.blockLeft, 0);

    // The spaces go only when the value does not fit.
    const os::String spaced(u"1 000 000");
    // The next rectangle is made exactly as wide as the spaced value alone. That leaves no room
    // for the unit and its gap, which forces the spaces out, while the wide rectangle keeps them.
    const int32_t spacedWidth = value->measureGlyphs(spaced.c_str(), spaced.length()).width;
    EXPECT_EQ(text(layOutGaugeValue(wide, spaced, u"m", value, unit, false, false).value), "1 000 000");
    const gfx::Rect narrow{0, 0, spacedWidth, 60};
    GaugeValueLayout squeezed = layOutGaugeValue(narrow, spaced, u"m", value, unit, false, false);
    EXPECT_EQ(text(squeezed.value), "1000000");
    EXPECT_EQ(squeezed.blockLeft, 0);

    // Units of 200 characters are looked at up to 31; a unit without "/" is whole.
    const os::String longUnit(std::u16string(200, u'x').c_str());
    // The unit has 200 letters and no slash. It is cut to 31 characters and treated as whole.
    GaugeValueLayout cut = layOutGaugeValue(wide, u"1", longUnit, value, unit, false, false);
    EXPECT_FALSE(cut.split);
    EXPECT_EQ(cut.upper.length(), 31u);
    // Missing fonts measure nothing and crash nothing.
    GaugeValueLayout none = layOutGaugeValue(wide, u"1", u"a/b", nullptr, nullptr, false, false);
    EXPECT_TRUE(none.split);
}

TEST_F(MapOverlaysTest, GaugeValuesDrawInsideTheirRectangleAndEmptyRectanglesDrawNothing)
{
    Font* value = overlayFont(25);
    Font* unit = overlayFont(26);
    Page canvas;
    // An untouched page to compare against, so that each pixel the gauge changed can be found
    // wherever it lies.
    const Page before;
    const gfx::Rect rect{100, 100, 220, 160};
    drawGaugeValue(canvas, rect, u"12 345", u"km/h", value, unit, 0xFFFFFFFFu, 0xFF000000u, false, false);
    // Guards against a drawing that does nothing, which would otherwise pass the check for stray
    // pixels.
    bool inked = false;
    for (int32_t y = 0; y < 800; ++y)
        for (int32_t x = 0; x < 480; ++x) {
            const bool inside = x >= rect.minX && x < rect.maxX && y >= rect.minY && y < rect.maxY;
            if (pixel(canvas, x, y) != pixel(before, x, y)) {
                // An assertion that ends the test at the first stray pixel, since one badly placed
                // gauge could otherwise report thousands of them.
                ASSERT_TRUE(inside) << x << "," << y;
                inked = true;
            }
        }
    EXPECT_TRUE(inked);
    // The gauge draws clipped to its rectangle, whose right edge is 220. The clip of the whole
    // canvas must be back afterwards, or later overlays on the same canvas would be cut off.
    EXPECT_EQ(canvas.clipRect().maxX, 480);
    Page untouched;
    // The three rectangles are one without width, one whose right and bottom edges lie before its
    // left and top, and one that is all zero.
    for (const gfx::Rect& r : {gfx::Rect{10, 10, 10, 50}, gfx::Rect{50, 50, 20, 20}, gfx::Rect{0, 0, 0, 0}})
        drawGaugeValue(untouched, r, u"1", u"m", value, unit, 0xFFFFFFFFu, 0, false, false);
    EXPECT_TRUE(sameRegion(untouched, before, gfx::Rect{0, 0, 480, 800}));
}

TEST_F(MapOverlaysTest, RouteGaugesShowTimesDistancesAndArrivalAsTheirRowsSay)
{
    TimeLeftGauge time(nullptr, cache, Settings::instance(), source, 25);
    DistanceGauge distance(nullptr, cache, Settings::instance(), source, 25);
    os::String value, unit;
    time.valueText(value, unit);
    EXPECT_TRUE(value.isEmpty());
    source.route = true;
    struct TimeRow {
        uint32_t seconds;
        const char* shown;
    };
    // Up to 96 hours the time is rounded to the nearest minute: 89 s gives 0:01, 90 s gives 0:02
    // and 3599 s gives 1:00. One second beyond 96 hours it changes to days with one decimal, which
    // is cut off and not rounded: 4294967295 s is 49710.27 days and shows as 49710.2. Zero seconds
    // shows nothing.
    for (const TimeRow& row : {TimeRow{0, ""}, TimeRow{89, "0:01"}, TimeRow{90, "0:02"}, TimeRow{3599, "1:00"},
                               TimeRow{345600, "96:00"}, TimeRow{345601, "4.0"}, TimeRow{UINT32_MAX, "49710.2"}}) {
        source.seconds = row.seconds;
        time.valueText(value, unit);
        EXPECT_EQ(text(value), row.shown) << row.seconds;
        EXPECT_TRUE(unit.isEmpty());
    }
    struct DistanceRow {
        uint32_t metres;
        const char* number;
        const char* unit;
    };
    // The numbers 9 and 10 lie on either side of the middle of a 20 metre step, so one becomes 0
    // and the other 20. From 1000 metres on, the row expects kilometres with one decimal.
    for (const DistanceRow& row : {DistanceRow{9, "0", "m"}, DistanceRow{10, "20", "m"}, DistanceRow{1009, "1.0", "km"}}) {
        source.metres = row.metres;
        distance.valueText(value, unit);
        EXPECT_EQ(text(value), row.number) << row.metres;
        EXPECT_EQ(text(unit), row.unit) << row.metres;
    }
    // The exact text does not matter here, only that the largest distance still gives one.
    source.metres = UINT32_MAX;
    distance.valueText(value, unit);
    EXPECT_FALSE(value.isEmpty());
    // Both strings still hold the text of the last call. The gauge has to clear the value and the
    // unit itself, or a finished route would leave its old distance on the screen.
    source.route = false;
    distance.valueText(value, unit);
    EXPECT_TRUE(value.isEmpty() && unit.isEmpty());
    // A tap opens the route menu.
    time.activate();
    // The route is off by now, so a tap reaches the menu whether or not a route is active.
    distance.activate();
    EXPECT_EQ(source.routeMenus, 2);
}

TEST_F(MapOverlaysTest, ArrivalIsLocalTwentyFourHourTimeAcrossMidnightAndDaylightChanges)
{
    ArrivalTimeGauge arrival(nullptr, cache, Settings::instance(), source, 25);
    source.route = true;
    setenv("TZ", "UTC", 1);
    // The C library reads TZ when tzset is called, so each change of the variable is followed by
    // this call before the gauge converts a time.
    tzset();
    source.time = os::DateTime(2026, 6, 1, 23, 50, 0, 0, true);
    // Twenty minutes after 23:50 is 00:10 on the next day, so the hour has to wrap and no date is
    // shown.
    source.seconds = 20 * 60;
    os::String value, unit;
    arrival.valueText(value, unit);
    EXPECT_EQ(text(value), "00:10");
    // The hour of a daylight change in Berlin, against Python's own zone data.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // Berlin goes from 02:00 to 03:00 at 01:00 UTC on this day. Hour 0 starts before the change
    // and arrives at 01:10 UTC, which is 03:10 local; with the offset of the departure it would
    // come out as 02:10, a time that does not exist that day. Hour 1 lies wholly after the change
    // and arrives at 04:10.
    for (int hour : {0, 1}) {
        source.time = os::DateTime(2026, 3, 29, hour, 50, 0, 0, true);
        arrival.valueText(value, unit);
        const std::string expected = commandOutput(
            "python3 -c \"import datetime, zoneinfo; t = datetime.datetime(2026, 3, 29, " + std::to_string(hour) +
            ", 50, tzinfo=datetime.timezone.utc) + datetime.timedelta(minutes=20); "
            "print(t.astimezone(zoneinfo.ZoneInfo('Europe/Berlin')).strftime('%H:%M'), end='')\"");
        // An empty answer means that the command gave no time, for example because python3 is not
        // installed. The test then fails here and not with a misleading difference between two
        // times.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(text(value), expected) << hour;
    }
    // A remaining time of zero counts as unknown even while a route is active, so no arrival time
    // is shown.
    source.seconds = 0;
    arrival.valueText(value, unit);
    EXPECT_TRUE(value.isEmpty());
}

TEST_F(MapOverlaysTest, TheSpeedGaugeAsksForARepaintOnlyWhenItsNumberChanges)
{
    SpeedGauge speed(nullptr, cache, source, nullptr);
    os::String value, unit;
    speed.text(value, unit);
    EXPECT_EQ(text(value), "0");
    EXPECT_EQ(text(unit), "km/h");
    GpsFix fix(GpsFix::SpeedValid);
    // The gauge starts at 0, so a speed that shows as 50 changes the number and costs the first
    // repaint.
    fix.speed = 50.2f;
    speed.positionChanged(fix);
    EXPECT_EQ(source.redraws, 1);
    // 49.9 also rounds to 50. The stored speed differs but the number on the screen does not, so
    // the count stays at 1.
    fix.speed = 49.9f;
    speed.positionChanged(fix);
    EXPECT_EQ(source.redraws, 1);
    // Without a valid speed, or with one that is not a number, the gauge shows 0.
    GpsFix noSpeed;
    noSpeed.speed = 80;
    speed.positionChanged(noSpeed);
    EXPECT_EQ(source.redraws, 2);
    EXPECT_EQ(speed.speed(), 0.0f);
    // The valid flag is still set on this fix, so the value itself has to be checked. The gauge
    // already shows 0, and neither this fix nor the infinite one may ask for a repaint.
    fix.speed = std::numeric_limits<float>::quiet_NaN();
    speed.positionChanged(fix);
    EXPECT_EQ(speed.speed(), 0.0f);
    fix.speed = std::numeric_limits<float>::infinity();
    speed.positionChanged(fix);
    EXPECT_EQ(speed.speed(), 0.0f);
    EXPECT_EQ(source.redraws, 2);
}

TEST_F(MapOverlaysTest, InfoBarsTakeTouchesOnlyOnThePlateTheyDrew)
{
    TopInfoBar top(nullptr, cache, source);
    top.setBounds(gfx::Point{0, 0}, ui::ControlSize{480, 40});
    Page canvas;
    top.paint(canvas);
    // With nothing to show the touch rectangle is empty, so taps go through to the map beneath.
    EXPECT_TRUE(top.touchRect().maxX <= top.touchRect().minX);
    EXPECT_FALSE(top.hitTest(gfx::Point{240, 20}));
    top.layout();
    EXPECT_TRUE(top.isPassThrough());
    // A route whose next manoeuvre has no street: still nothing.
    source.route = true;
    top.paint(canvas);
    EXPECT_FALSE(top.hitTest(gfx::Point{240, 20}));
    source.street = u"Elm";
    // The street changes what the bar has to show, so the order is layout, which works out the
    // height, then the bounds with that height, then a paint, which sets the touch rectangle.
    top.layout();
    top.setBounds(gfx::Point{0, 0}, ui::ControlSize{480, top.height()});
    EXPECT_FALSE(top.isPassThrough());
    top.paint(canvas);
    const gfx::Rect plate = top.touchRect();
    ASSERT_GT(plate.maxX, plate.minX);
    EXPECT_LT(plate.maxX - plate.minX, 480);
    // The margins on both sides are equal, so the plate is centred in the 480 pixel bar.
    EXPECT_EQ(plate.minX - 0, 480 - plate.maxX);
    // The touch rectangle is half-open like the others: its first column and row take a tap, while
    // the columns and rows at maxX and maxY do not.
    EXPECT_TRUE(top.hitTest(gfx::Point{plate.minX, plate.minY}));
    EXPECT_FALSE(top.hitTest(gfx::Point{plate.maxX, plate.minY}));
    EXPECT_FALSE(top.hitTest(gfx::Point{plate.minX, plate.maxY}));
    EXPECT_FALSE(top.hitTest(gfx::Point{plate.minX - 1, plate.minY}));
    // A text wider than the bar: the wide picture over the whole bar.
    source.street = os::String(std::u16string(200, u'W').c_str());
    // There is no new layout before this paint. The touch rectangle follows the text that was
    // actually drawn last.
    top.paint(canvas);
    EXPECT_EQ(top.touchRect().minX, 0);
    EXPECT_EQ(top.touchRect().maxX, 480);
}

TEST_F(MapOverlaysTest, TheBottomBarNamesTheNextPointTheRoadOrTheCompassPoint)
{
    BottomInfoBar bottom(nullptr, cache, Settings::instance(), source);
    struct Row {
        bool route;
        int32_t lockOnRoad;
        const char16_t* nextPoint;
        const char16_t* road;
        float course;
        std::string shown;
    };
    // The expected names come from the same functions the bar can use, so the test fixes which
    // text is chosen and not how a compass point is worded.
    const std::string north = text(cardinalDirectionName(cardinalDirectionIndex(0)));
    const std::string east = text(cardinalDirectionName(cardinalDirectionIndex(90)));
    // With a route only the next point counts: if it has no name, the bar goes straight to the
    // compass point and ignores the road. Without a route the road is shown, provided LockOnRoad
    // is set and the road has a name; otherwise the compass point is shown again.
    const Row rows[] = {
        {true, 1, u"Via 1", u"Elm", 0, "Via 1"},
        {true, 1, u"", u"Elm", 90, east},
        {false, 1, u"Via 1", u"Elm", 0, "Elm"},
        {false, 0, u"Via 1", u"Elm", 0, north},
        {false, 1, u"", u"", 90, east},
    };
    for (const Row& row : rows) {
        source.route = row.route;
        Settings::instance().LockOnRoad.set(row.lockOnRoad);
        source.nextPoint = row.nextPoint;
        source.road = row.road;
        source.course = row.course;
        // Fresh strings for each row, so text left from the row before cannot pass for an answer.
        os::String value, unit;
        bottom.text(value, unit);
        EXPECT_EQ(text(value), row.shown);
        EXPECT_TRUE(unit.isEmpty());
    }
}

// Lane models of the rows, built from connection angles as the session builds them.
void feed(LanesPanel& panel, const std::vector<std::vector<float>>& lanes, float routeAngle, bool noRoute,
          float total = 0, float left = 0)
{
    // The steps have an order: the connections are added and marked first, then computeLanes
    // derives the lanes from them, and the approach is added at the end. The panel gets only the
    // finished model.
    LaneModel model;
    model.reset();
    for (uint32_t lane = 0; lane < lanes.size(); ++lane)
        for (float angle : lanes[lane]) {
            // The key is derived from the angle, so the same direction in several lanes is one
            // connection: -90 becomes 910, 0 becomes 1000 and 90 becomes 1090. Adding 1000 keeps
            // the number positive before it becomes unsigned.
            const uint32_t key = uint32_t(int32_t(angle) + 1000);
            model.addConnection(lane, key, angle);
            // Comparing floats for equality works here because the tests write the same whole
            // numbers in both places. An angle that no lane has leaves the model without a route
            // lane.
            if (angle == routeAngle)
                model.markOnRoute(key);
        }
    model.computeLanes(noRoute);
    if (total > 0) {
        // The approach is a line of two points, each with the distance left at that place, and the
        // position is set on its second point. A total of 200 with 50 left means that 150 of 200
        // is done, or 75 percent.
        model.setApproach({{0, 0, total}, {10, 0, left}});
        model.updateDistance(gfx::Point{10, 0}, gfx::Point{10, 0});
    }
    panel.setLanes(model);
}

std::vector<std::string> namesOf(const os::Vector<ImageKey>& keys)
{
    std::vector<std::string> names;
    // A lane without a picture becomes a dash and keeps its place in the list, so the position
    // still tells which lane it was. The other keys are expected to be named pictures, because
    // only those have a name to read.
    for (const ImageKey& key : keys)
        names.push_back(key.kind == ImageKey::Kind::None ? "-" : utf8(os::String(key.body.named.name)));
    return names;
}

TEST_F(MapOverlaysTest, LanePicturesFollowTheLaneCodesWithAndWithoutARoute)
{
    LanesPanel panel(nullptr, cache);
    // The first lane only turns left, the second goes straight on, and the third goes straight on
    // or right. The route goes straight on, so the last two lanes get an arrow and the first gets
    // none.
    const std::vector<std::vector<float>> three{{-90}, {0}, {0, 90}};
    feed(panel, three, 0, false);
    EXPECT_EQ(namesOf(panel.laneImages()),
              (std::vector<std::string>{"mb_lanes_left.png", "mb_lanes_straight.png", "mb_lanes_straightright.png"}));
    EXPECT_EQ(namesOf(panel.arrowImages()),
              (std::vector<std::string>{"-", "mb_lanes_straight_ourstraight.png",
                                        "mb_lanes_straightright_ourstraight.png"}));
    EXPECT_TRUE(panel.needsLayout());
    // The requested size of one pixel is only a trigger: the panel takes its size from its pieces,
    // and setting the bounds clears the request for a layout.
    panel.setBounds(gfx::Point{0, 0}, ui::ControlSize{1, 1});
    EXPECT_FALSE(panel.needsLayout());
    const int32_t left = ui::pictureSize(cache, key(NamedImage::mb_lanes_bg_left)).width;
    const int32_t centre = ui::pictureSize(cache, key(NamedImage::mb_lanes_bg_center)).width;
    const int32_t right = ui::pictureSize(cache, key(NamedImage::mb_lanes_bg_right)).width;
    // The strip has one background piece per lane here: a left end, a centre and a right end.
    EXPECT_EQ(panel.width(), left + centre + right);
    // The same lanes without a route use other pictures, but their number is unchanged, so the
    // strip keeps its size and needs no layout.
    feed(panel, three, 0, true);
    EXPECT_EQ(namesOf(panel.laneImages()),
              (std::vector<std::string>{"mb_lanes_left_noroute.png", "mb_lanes_straight_noroute.png",
                                        "mb_lanes_straightright_noroute.png"}));
    EXPECT_FALSE(panel.needsLayout());
    // 3 to 4 lanes lays out again; 4 to 4 and 4 to 1 do not.
    feed(panel, {{-90}, {0}, {0}, {90}}, 0, false);
    EXPECT_TRUE(panel.needsLayout());
    panel.setBounds(gfx::Point{0, 0}, ui::ControlSize{1, 1});
    feed(panel, {{-90}, {-90}, {0}, {90}}, 90, false);
    EXPECT_FALSE(panel.needsLayout());
    feed(panel, {{0}}, 0, false);
    EXPECT_FALSE(panel.needsLayout());
    panel.setBounds(gfx::Point{0, 0}, ui::ControlSize{1, 1});
    // The narrower size appears only after the bounds were set again. Even a single lane is given
    // both end pieces.
    EXPECT_EQ(panel.width(), left + right);
    Page canvas;
    panel.paint(canvas);
    // A strip of one lane has a size but paints nothing.
    EXPECT_TRUE(sameRegion(canvas, Page(), gfx::Rect{0, 0, 480, 800}));
    const LaneModel none;
    panel.setLanes(none);
    // An empty model must also remove the pictures of the lanes shown before and reset the
    // progress.
    EXPECT_TRUE(panel.laneImages().empty());
    EXPECT_EQ(panel.progress(), 0.0f);
}

TEST_F(MapOverlaysTest, TheApproachBarFillsByTheProgressRoundedToAPixel)
{
    // Half of 101 pixels is 50.5, which rounds up to 51. Values outside 0 to 100 are limited to
    // that range, and a progress that is not a number or a negative width fills nothing.
    EXPECT_EQ(LanesPanel::filledWidth(101, 50), 51);
    EXPECT_EQ(LanesPanel::filledWidth(101, 0), 0);
    EXPECT_EQ(LanesPanel::filledWidth(200, 100), 200);
    EXPECT_EQ(LanesPanel::filledWidth(200, 250), 200);
    EXPECT_EQ(LanesPanel::filledWidth(200, -5), 0);
    EXPECT_EQ(LanesPanel::filledWidth(200, std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(LanesPanel::filledWidth(-3, 50), 0);
    LanesPanel panel(nullptr, cache);
    feed(panel, {{-90}, {0}}, 0, false, 200, 50);
    EXPECT_FLOAT_EQ(panel.progress(), 75.0f);
}

TEST_F(MapOverlaysTest, ALaneStripDrawsItsPiecesAndAMissingPictureLeavesAGap)
{
    LanesPanel panel(nullptr, cache);
    feed(panel, {{-90}, {0}, {0, 90}}, 0, false);
    panel.setBounds(gfx::Point{20, 30}, ui::ControlSize{1, 1});
    Page canvas;
    panel.paint(canvas);
    // The expected picture: the same pieces blitted where the panel's rules put them.
    Page expected;
    int32_t x = 20;
    // The background goes down first, piece by piece from the left edge, because the lane pictures
    // are drawn over it.
    for (NamedImage piece : {NamedImage::mb_lanes_bg_left, NamedImage::mb_lanes_bg_center, NamedImage::mb_lanes_bg_right}) {
        ui::drawPicture(cache, expected, key(piece), gfx::Point{x, 30});
        x += ui::pictureSize(cache, key(piece)).width;
    }
    x = 20;
    for (uint32_t i = 0; i < 3; ++i) {
        ui::drawPicture(cache, expected, panel.laneImages()[i], gfx::Point{x, 30});
        // The arrow for the route lies on top of its lane picture at the same position, so it has
        // to be drawn second.
        if (panel.arrowImages()[i].kind != ImageKey::Kind::None)
            ui::drawPicture(cache, expected, panel.arrowImages()[i], gfx::Point{x, 30});
        const int32_t w = ui::pictureSize(cache, panel.laneImages()[i]).width;
        // A lane whose picture is missing still takes the width of a centre piece. Without that
        // step the lanes after it would slide left and no longer match the background.
        x += w > 0 ? w : ui::pictureSize(cache, key(NamedImage::mb_lanes_bg_center)).width;
    }
    const int32_t band = ui::pictureSize(cache, key(NamedImage::mb_lanes_bg_center)).height;
    // Only the height of the background pieces is compared; what the panel may draw below this
    // band is not covered by the expected picture.
    EXPECT_TRUE(sameRegion(canvas, expected, gfx::Rect{20, 30, 20 + panel.width(), 30 + band}));
    EXPECT_TRUE(sameRegion(canvas, Page(), gfx::Rect{0, 0, 480, 30}));
}

TEST_F(MapOverlaysTest, TheManoeuvrePanelShowsTheFirstTurnOrTheRoutePointFlag)
{
    ManeuverPanel panel(nullptr, cache, Settings::instance(), source);
    const SkinBox box = overlayBox(cache, key(NamedImage::mb_maneuver_gauge));
    // The panel ignores the requested 400 by 400 and takes the natural size of its plate.
    panel.setBounds(gfx::Point{0, 0}, ui::ControlSize{400, 400});
    EXPECT_EQ(panel.width(), box.naturalWidth);
    EXPECT_EQ(panel.height(), box.naturalHeight);
    // This item has a junction record but nothing that counts as a turn, so itemToShow passes over
    // it and goes on to the next.
    ManeuverItem straight;
    straight.hasManeuver = true;
    ManeuverItem finish;
    finish.routePoint = true;
    ManeuverItem via = finish;
    // The two route points differ only in the distance that remains after them, which is what
    // separates the flag of a stop on the way from that of the destination.
    via.remainingDistance = 2500;
    ManeuverItem found;
    source.items = {straight, straight};
    EXPECT_FALSE(ManeuverPanel::itemToShow(source, found));
    source.items = {straight, finish};
    ASSERT_TRUE(ManeuverPanel::itemToShow(source, found));
    EXPECT_TRUE(found.routePoint);

    // No route: only the plate.
    Page plateOnly;
    drawImageKeyInRect(cache, plateOnly, panel.getRect(), key(NamedImage::mb_maneuver_gauge), 255);
    Page canvas;
    // The list still holds the destination here, so the bare plate comes from the missing route
    // and not from a missing item.
    panel.paint(canvas);
    EXPECT_TRUE(sameRegion(canvas, plateOnly, gfx::Rect{0, 0, 480, 800}));
    // The finish flag and the via flag differ; both sit inside the plate.
    source.route = true;
    Page red;
    panel.paint(red);
    source.items = {straight, via};
    Page yellow;
    panel.paint(yellow);
    // Both pages went through the same panel with only the item changed, so a difference between
    // them can come only from the flag.
    EXPECT_FALSE(sameRegion(red, yellow, panel.getRect()));
    EXPECT_TRUE(sameRegion(red, yellow, gfx::Rect{panel.getRect().maxX, 0, 480, 800}));
    EXPECT_FALSE(sameRegion(red, plateOnly, panel.getRect()));
    panel.activate();
    EXPECT_EQ(source.routeMenus, 1);
}

// The rows of a region where two pages differ, as (first, end); (0, 0) when none does.
std::pair<int32_t, int32_t> differingRows(const os::Canvas& a, const os::Canvas& b, const gfx::Rect& r)
{
    // The end is one past the last differing row. Equal rows in between are counted in, so the
    // result is the span from the first to the last difference and not the number of rows that
    // differ.
    int32_t first = -1, end = 0;
    for (int32_t y = r.minY; y < r.maxY; ++y)
        if (!sameRegion(a, b, gfx::Rect{r.minX, y, r.maxX, y + 1})) {
            if (first < 0)
                first = y;
            end = y + 1;
        }
    return first < 0 ? std::pair{0, 0} : std::pair{first, end};
}

TEST_F(MapOverlaysTest, TheBuiltInPlateHoldsTheManoeuvrePictureWholeAboveItsDistance)
{
    ManeuverPanel panel(nullptr, cache, Settings::instance(), source);
    panel.setBounds(gfx::Point{0, 0}, ui::ControlSize{1, 1});
    const gfx::Rect plate = panel.getRect();
    source.route = true;
    source.toManeuver = 340;
    ManeuverItem via;
    via.routePoint = true;
    via.remainingDistance = 2500;
    // An item with neither a junction record nor a route-point flag: the distance alone.
    const ManeuverItem bare;
    // Three pages build up in layers: the plate alone, the plate with the distance, and both with
    // the flag. Comparing neighbours isolates one layer at a time, first the digits and then the
    // flag.
    Page plateOnly, distance, both;
    drawImageKeyInRect(cache, plateOnly, plate, key(NamedImage::mb_maneuver_gauge), 255);
    source.items = {bare};
    panel.paint(distance);
    source.items = {via};
    panel.paint(both);
    const auto [digitsTop, digitsEnd] = differingRows(distance, plateOnly, plate);
    const auto [flagTop, flagEnd] = differingRows(both, distance, plate);
    // The flag shows whole (its picture's height), clear above the distance's letters, and
    // both lie inside the plate.
    EXPECT_EQ(flagEnd - flagTop, ui::pictureSize(cache, key(NamedImage::rp_yellow)).height);
    EXPECT_LT(digitsTop, digitsEnd);
    EXPECT_LE(flagEnd, digitsTop);
    EXPECT_GE(flagTop, plate.minY);
    EXPECT_LE(digitsEnd, plate.maxY);
    // Above the distance the plate keeps at least half its width in rows: room for a turn's
    // picture, not a sliver.
    EXPECT_GE(digitsTop - plate.minY, (plate.maxX - plate.minX) / 2);
}

TEST_F(MapOverlaysTest, WarningDistancesRoundDownToFiftyMetresAndTapsMuteBothFamilies)
{
    // Division before multiplication rounds down to a step of 50 and cannot overflow: 149 gives
    // 100, and the largest int gives 2147483600.
    for (auto [metres, shown] : {std::pair{149, 100}, {150, 150}, {49, 0}, {0, 0}, {INT_MAX, INT_MAX / 50 * 50}})
        EXPECT_EQ(WarningSignPanel::shownDistance(metres), shown) << metres;
    EXPECT_LT(WarningSignPanel::shownDistance(-60), 0);
    // The plate keeps its least width, centred, one pixel wider for an odd difference.
    const gfx::Rect sign{10, 0, 111, 150};
    // The sign is 101 wide and the least width is 40, which leaves 61 over. Half of that, 30 after
    // rounding down, comes off each side, so the plate runs from 40 to 81 and is 41 wide.
    const gfx::Rect plate = WarningSignPanel::plateRect(sign, 100, 40, 20);
    EXPECT_EQ(plate.maxX - plate.minX, 41);
    EXPECT_EQ(plate.minX, 10 + 30);
    EXPECT_EQ(plate.minY, 100);
    EXPECT_EQ(plate.maxY, 150);

    WarningSignPanel panel(nullptr, cache, Settings::instance(), source);
    // No current warning: hidden whatever is asked, nothing painted.
    EXPECT_EQ(panel.state(), -1);
    panel.setHidden(false);
    EXPECT_TRUE(panel.isHidden());
    panel.setBounds(gfx::Point{0, 0}, ui::ControlSize{5, 5});
    // The requested 5 by 5 is ignored. The height is that of the sign plus that of the distance
    // plate below it.
    EXPECT_EQ(panel.height(), overlayBox(cache, key(NamedImage::n_warn_default)).naturalHeight +
                                  overlayBox(cache, key(NamedImage::warn_distance)).naturalHeight);
    Page canvas;
    panel.paint(canvas);
    EXPECT_TRUE(sameRegion(canvas, Page(), gfx::Rect{0, 0, 480, 800}));

    ScriptedAlerts alerts;
    source.alerts = &alerts;
    EXPECT_EQ(panel.state(), 1);
    // Asking again is necessary: the earlier request was refused while there was no warning.
    panel.setHidden(false);
    EXPECT_FALSE(panel.isHidden());
    alerts.distance = 149;
    panel.paint(canvas);
    EXPECT_FALSE(sameRegion(canvas, Page(), panel.getRect()));

    struct MuteRow {
        bool warns;
        bool limits;
        bool speedLimit;
        bool warnsAfter;
        bool limitsAfter;
    };
    // The current warning alone decides: its own mute setting is inverted and the result is
    // written to both settings. In the third row the warnings are muted and the limits are not, so
    // a tap on a warning unmutes both; in the last row the same settings with a speed limit on
    // screen mute both.
    for (const MuteRow& row : {MuteRow{false, false, false, true, true}, MuteRow{true, true, false, false, false},
                               MuteRow{true, false, false, false, false}, MuteRow{true, false, true, true, true}}) {
        Settings::instance().WarnsSoundMute.set(row.warns);
        Settings::instance().SpeedLimitsSoundMute.set(row.limits);
        alerts.speedLimit = row.speedLimit;
        panel.activate();
        EXPECT_EQ(Settings::instance().WarnsSoundMute.get(), row.warnsAfter);
        EXPECT_EQ(Settings::instance().SpeedLimitsSoundMute.get(), row.limitsAfter);
    }
}

// An indicator of a fixed width.
class Indicator : public ui::Control {
public:
    explicit Indicator(int32_t width)
        : Control(nullptr, 0)
    {
        // The size is set at construction because the status bar places its items by the width
        // they already have.
        setOriginAndSize(origin(), ui::ControlSize{width, 20});
    }
};

class CountingTimer : public ClockTimer {
public:
    // Counts users up and down, so zero at the end means that each registration was given back.
    int users = 0;
    void addClockUser() override { ++users; }
    void removeClockUser() override { --users; }
};

TEST_F(MapOverlaysTest, TheStatusBarSpreadsItsItemsAndDropsThemFromTheOneBeforeTheClock)
{
    struct Row {
        std::string name;
        std::vector<int32_t> widths;
        std::vector<bool> hidden;
        // Left edges of the visible items afterwards (-1 hidden).
        std::vector<int32_t> lefts;
    };
    const int32_t barWidth = 480;
    // A parent as wide as the screen, so that the bar has something to take its width from.
    ui::Control screen(nullptr, 0);
    screen.setBounds(gfx::Point{0, 0}, ui::ControlSize{barWidth, 800});
    auto run = [&](const std::vector<int32_t>& widths, const std::vector<bool>& hidden) {
        StatusBar* bar = new StatusBar(&screen, cache);
        std::vector<Indicator*> items;
        for (size_t i = 0; i < widths.size(); ++i) {
            items.push_back(new Indicator(widths[i]));
            items.back()->setHidden(hidden[i]);
            bar->addItem(items.back());
        }
        bar->setBounds(gfx::Point{0, 0}, ui::ControlSize{barWidth, 0});
        bar->layout();
        std::vector<int32_t> lefts;
        // The positions are read before updateVisibility and before the bar is deleted; only plain
        // numbers leave this function.
        for (Indicator* item : items)
            lefts.push_back(item->isHidden() ? -1 : item->getRect().minX);
        const bool changed = bar->updateVisibility();
        const bool barHidden = bar->isHidden();
        delete bar;
        return std::tuple{lefts, changed, barHidden};
    };
    SkinBox box;
    // The padding is read from the plate at the width the bar really has, and the expected edges
    // are derived from it, so the test holds for other padding values too.
    imageKeyBox(cache, box, key(NamedImage::mb_status_bar), ImageSize{barWidth, 40});
    const int32_t padLeft = box.left(0);
    const int32_t rightEdge = barWidth - box.right(0);
    {
        // The last item added plays the part of the clock. It stays at the right edge even when
        // nothing stands to the left of it.
        auto [lefts, changed, barHidden] = run({30, 30, 50}, {true, true, false});
        EXPECT_EQ(lefts[2], rightEdge - 50) << "only the clock: at the right edge";
        EXPECT_FALSE(barHidden);
    }
    {
        auto [lefts, changed, barHidden] = run({30, 40, 50}, {false, false, true});
        EXPECT_EQ(lefts[0], padLeft);
        EXPECT_EQ(lefts[1], rightEdge - 40) << "the clock hidden: the second at the right edge";
    }
    {
        auto [lefts, changed, barHidden] = run({30, 40, 50}, {false, true, true});
        EXPECT_EQ(lefts[0], padLeft) << "one indicator: at the left edge";
    }
    {
        // The items need 650 pixels and the bar has 480. Dropping the one before the clock leaves
        // 450, which fits, so the first two keep their places.
        auto [lefts, changed, barHidden] = run({200, 200, 200, 50}, {false, false, false, false});
        EXPECT_EQ(lefts[3], rightEdge - 50) << "the clock stays";
        EXPECT_EQ(lefts[2], -1) << "the one before the clock goes first";
        EXPECT_EQ(lefts[0], padLeft);
        EXPECT_GE(lefts[1], 0);
    }
    {
        // With no visible item left the bar hides itself, and the result true reports that its
        // visibility changed.
        auto [lefts, changed, barHidden] = run({30, 50}, {true, true});
        EXPECT_TRUE(changed);
        EXPECT_TRUE(barHidden);
    }
}

TEST_F(MapOverlaysTest, TheClockShowsTheLocalTimeInEitherFormAndKeepsTheTimerWhileShown)
{
    // The timer lives outside the inner block, so it can still be read after the clock has been
    // destroyed.
    CountingTimer timer;
    {
        StatusClock clock(nullptr, cache, Settings::instance(), source, &timer);
        EXPECT_EQ(timer.users, 1);
        // The local clock says 13:05 and the UTC clock 11:05, so this also proves which of them
        // was used.
        EXPECT_EQ(text(clock.caption()), "13:05");
        Settings::instance().ClockFormat24H.set(false);
        const std::string twelve = text(clock.caption());
        // The twelve hour form keeps the leading zero, which gives five characters before the PM
        // mark.
        EXPECT_EQ(twelve.substr(0, 5), "01:05");
        EXPECT_NE(twelve.find("PM"), std::string::npos) << twelve;
        clock.layout();
        EXPECT_GE(clock.height(), overlayBox(cache, key(NamedImage::mb_status_bar)).naturalHeight);
        // Each paint remembers the minute; a new minute, or a clock set back, asks for one.
        Page canvas;
        clock.paint(canvas);
        EXPECT_FALSE(clock.needsUpdate());
        // Only the UTC clock moves, so the check for a new minute must compare UTC times. A change
        // of the local zone alone is not what it looks for.
        source.utcClock = source.utcClock.addSeconds(60);
        EXPECT_TRUE(clock.needsUpdate());
        clock.paint(canvas);
        // An hour back is earlier than the minute last painted. The check has to be for a
        // different minute, not a later one, or the clock would stand still for an hour.
        source.utcClock = source.utcClock.addSeconds(-3600);
        EXPECT_TRUE(clock.needsUpdate());
        // Hidden it leaves the timer, shown it takes it again; switched off it stays hidden.
        clock.setHidden(true);
        EXPECT_EQ(timer.users, 0);
        clock.setHidden(false);
        EXPECT_EQ(timer.users, 1);
        Settings::instance().MapButtonOpt_Clock.set(false);
        // The clock was visible and registered. With its setting off, even a request to show hides
        // it and takes it off the timer.
        clock.setHidden(false);
        EXPECT_TRUE(clock.isHidden());
        EXPECT_EQ(timer.users, 0);
        // The clock is hidden at this point, and calling activate directly still opens the menu.
        clock.activate();
        EXPECT_EQ(source.clockMenus, 1);
        // The menu offers the form not in use and switches to it.
        EXPECT_EQ(text(StatusClock::otherFormatCaption(Settings::instance())), "24 hour format");
        StatusClock::switchFormat(Settings::instance());
        EXPECT_TRUE(Settings::instance().ClockFormat24H.get());
        EXPECT_EQ(text(StatusClock::otherFormatCaption(Settings::instance())), "12 hour format");
        Settings::instance().MapButtonOpt_Clock.set(true);
        // The clock is shown again so that it is registered with the timer when the block ends.
        // The count of zero below then proves that the destructor gives the timer back.
        clock.setHidden(false);
    }
    EXPECT_EQ(timer.users, 0);
}

TEST_F(MapOverlaysTest, ProgressBarsClampTheirFractionAndRoundThePercentageDown)
{
    struct Row {
        double fraction;
        uint32_t percent;
    };
    // 0.999 becomes 99, so 100 appears only when the work is done. Finite values outside 0 to 1
    // are limited, but an infinite fraction gives 0 even when it is positive, just like one that
    // is not a number.
    for (const Row& row : {Row{1.7, 100}, Row{-0.2, 0}, Row{0.999, 99}, Row{0.5, 50},
                           Row{std::numeric_limits<double>::quiet_NaN(), 0}, Row{std::numeric_limits<double>::infinity(), 0},
                           Row{-std::numeric_limits<double>::infinity(), 0}, Row{-1e9, 0}})
        EXPECT_EQ(ui::progressPercent(row.fraction), row.percent) << row.fraction;
    // A long caption never runs into the percentage: the right part of the bar is the same
    // with any caption.
    const int32_t h = ui::progressBarHeight(cache);
    const gfx::Rect rect{0, 0, 300, h};
    Page shortCaption;
    ui::drawProgressBar(cache, shortCaption, rect, u"", 0.3);
    Page longCaption;
    ui::drawProgressBar(cache, longCaption, rect, os::String(std::u16string(300, u'W').c_str()), 0.3);
    Font* font = overlayFont(56);
    ASSERT_TRUE(font);
    // The width includes a leading space, which keeps a gap between the caption and the number.
    // Both bars use the fraction 0.3, so their percentage texts are the same.
    const int32_t percentWidth = font->measureText(u" 30%", 4, true).width;
    SkinBox line;
    imageKeyBox(cache, line, key(NamedImage::np_progress_line), ImageSize{300, h});
    const int32_t right = 300 - line.right(0) - overlayLogPixel();
    EXPECT_TRUE(sameRegion(shortCaption, longCaption, gfx::Rect{right - percentWidth, 0, 300, h}));
    // Shows that the long caption was drawn at all; otherwise the comparison of the right part
    // would prove nothing.
    EXPECT_FALSE(sameRegion(shortCaption, longCaption, rect));
    // Empty and inverted rectangles draw nothing.
    Page none;
    ui::drawProgressBar(cache, none, gfx::Rect{50, 50, 40, 60}, u"x", 0.5);
    ui::drawProgressBar(cache, none, gfx::Rect{50, 50, 50, 50}, u"x", std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(sameRegion(none, Page(), gfx::Rect{0, 0, 480, 800}));
}

}  // namespace mapoverlaystest

namespace mapoverlaystest {

TEST_F(MapOverlaysTest, AGaugeDrawsItsTitleStripAndItsValuePlateWhereTheFramesSay)
{
    TimeLeftGauge gauge(nullptr, cache, Settings::instance(), source, 25);
    // The requested height of 10 is too small for the title and the plate, so the gauge grows to
    // the sum of their natural heights.
    gauge.setBounds(gfx::Point{40, 60}, ui::ControlSize{160, 10});
    const SkinBox title = overlayBox(cache, gauge.titleImage());
    const SkinBox plate = overlayBox(cache, gauge.normalImage());
    // The height is at least both frames' minimum heights.
    EXPECT_EQ(gauge.height(), std::max(10, title.naturalHeight + plate.naturalHeight));
    const gfx::Rect rect = gauge.getRect();
    gfx::Rect valueArea = rect;
    valueArea.minY += title.naturalHeight;
    // The pictures alone, as the frames place them.
    Page expected;
    // The title picture is drawn over the whole gauge, and the value plate then covers everything
    // below the title strip. Swapping the two would bury the plate.
    drawImageKeyInRect(cache, expected, rect, gauge.titleImage(), 255);
    drawImageKeyInRect(cache, expected, valueArea, gauge.normalImage(), 255);
    Page empty;
    gauge.paint(empty);
    // There is no route yet, so the value is empty and the plate must look like the bare pictures.
    EXPECT_TRUE(sameRegion(empty, expected, valueArea));
    // A value draws only inside the plate's content box.
    source.route = true;
    source.seconds = 3600;
    Page shown;
    gauge.paint(shown);
    SkinBox box;
    // The box is computed for the size at which the plate is really drawn, so its padding gives
    // the content area on the canvas.
    imageKeyBox(cache, box, gauge.normalImage(),
                ImageSize{valueArea.maxX - valueArea.minX, valueArea.maxY - valueArea.minY});
    gfx::Rect content = valueArea;
    box.applyPadding(content, 0);
    EXPECT_FALSE(sameRegion(shown, empty, content));
    for (int32_t y = valueArea.minY; y < valueArea.maxY; ++y)
        for (int32_t x = valueArea.minX; x < valueArea.maxX; ++x)
            if (x < content.minX || x >= content.maxX || y < content.minY || y >= content.maxY) {
                ASSERT_EQ(pixel(shown, x, y), pixel(empty, x, y)) << x << "," << y;
            }
    // Outside its rectangle nothing changes.
    EXPECT_TRUE(sameRegion(shown, Page(), gfx::Rect{0, 0, 480, rect.minY}));
}

TEST_F(MapOverlaysTest, AButtonCaptionGoesInsideTheContentMarkersOnly)
{
    // A picture with content markers and one without, from the built-in skin.
    NamedImage marked = NamedImage::none;
    NamedImage plain = NamedImage::none;
    // The pictures are chosen by looking at their boxes, so the test does not depend on which of
    // them has markers. The first match of each sort is used.
    for (NamedImage candidate : {NamedImage::cm_onmap, NamedImage::cm_create_wp, NamedImage::mb_clock_bg,
                                 NamedImage::mb_menu, NamedImage::mb_zoom_in, NamedImage::mb_compass_0}) {
        const SkinBox box = overlayBox(cache, key(candidate));
        // A picture without a size is not available, and its box would wrongly count as one
        // without markers.
        if (box.naturalWidth <= 0)
            continue;
        if (box.stateMode != SkinBox::StateModeNone && marked == NamedImage::none)
            marked = candidate;
        if (box.stateMode == SkinBox::StateModeNone && plain == NamedImage::none)
            plain = candidate;
    }
    // A picture with markers is required, while one without is optional and its part of the test
    // is skipped if none is found.
    ASSERT_NE(marked, NamedImage::none);
    auto painted = [&](NamedImage picture, const os::String& caption, Page& canvas) {
        MapButton button(nullptr, cache, Settings::instance(), key(picture), key(picture), ImageKey(), caption, 0, 22);
        button.setBounds(gfx::Point{10, 10}, ui::ControlSize{200, 80});
        button.setAlignment(ui::Align::FillBoth);
        // The bounds are set a second time so that they are applied with the new alignment.
        button.setBounds(gfx::Point{10, 10}, ui::ControlSize{200, 80});
        button.paint(canvas);
    };
    Page bare;
    painted(marked, os::String(), bare);
    Page captioned;
    painted(marked, u"Cursor", captioned);
    EXPECT_FALSE(sameRegion(bare, captioned, gfx::Rect{0, 0, 480, 800}));
    if (plain != NamedImage::none) {
        Page plainBare;
        painted(plain, os::String(), plainBare);
        Page plainCaptioned;
        painted(plain, u"Cursor", plainCaptioned);
        // Without content markers the button has no place for a caption, so the text changes
        // nothing.
        EXPECT_TRUE(sameRegion(plainBare, plainCaptioned, gfx::Rect{0, 0, 480, 800}));
    }
}

}  // namespace mapoverlaystest

namespace mapoverlaystest {

TEST_F(MapOverlaysTest, ALaneStripNeverOutgrowsItsParentAndHoldsAtMostEightLanes)
{
    ui::Control narrow(nullptr, 0);
    // The parent is smaller than a strip of eight lanes in width, which makes the limit take
    // effect.
    narrow.setBounds(gfx::Point{0, 0}, ui::ControlSize{70, 30});
    LanesPanel* panel = new LanesPanel(&narrow, cache);
    std::vector<std::vector<float>> many(255, std::vector<float>{0});
    feed(*panel, many, 0, false);
    // 255 lanes are offered and only eight are kept, in both lists, so the same index still means
    // the same lane in each.
    EXPECT_EQ(panel->laneImages().size(), 8u);
    EXPECT_EQ(panel->arrowImages().size(), 8u);
    panel->setBounds(gfx::Point{0, 0}, ui::ControlSize{1000, 1000});
    EXPECT_LE(panel->width(), 70);
    EXPECT_LE(panel->height(), 30);
    // The size the strip would like is larger than its parent, which proves that the small width
    // above came from the limit and not from small pictures.
    EXPECT_GT(panel->ownSize().width, 70);
    // Drawn clipped to its rectangle.
    Page canvas;
    panel->paint(canvas);
    EXPECT_TRUE(sameRegion(canvas, Page(), gfx::Rect{70, 0, 480, 800}));
    EXPECT_TRUE(sameRegion(canvas, Page(), gfx::Rect{0, 30, 70, 800}));
}

// Every overlay over a skin that has none of its pictures or fonts: nothing is drawn, nothing
// breaks.
TEST(MapOverlaysWithoutSkinTest, EveryOverlayDrawsNothingWithoutItsPicturesAndFonts)
{
    // This test does not use the skin fixture, so a style that is still current has to be released
    // before the fonts and pictures count as missing.
    SkinStyle::releaseCurrent();
    ImageCache empty;
    ScriptedSource source;
    // The source has a value for every overlay. With an empty source they would draw nothing in
    // any case, and the test would not show what a missing skin does.
    source.route = true;
    source.seconds = 600;
    source.metres = 4000;
    source.street = u"Elm";
    ManeuverItem finish;
    finish.routePoint = true;
    source.items = {finish};
    ScriptedAlerts alerts;
    alerts.distance = 120;
    alerts.overlay = true;
    source.alerts = &alerts;
    CountingTimer timer;
    // Declared after the source, the alerts and the timer, so the controls are destroyed first.
    // The clock still needs the timer when it goes.
    std::vector<std::unique_ptr<ui::Control>> controls;
    controls.emplace_back(new TimeLeftGauge(nullptr, empty, Settings::instance(), source, 25));
    controls.emplace_back(new DistanceGauge(nullptr, empty, Settings::instance(), source, 25));
    controls.emplace_back(new ArrivalTimeGauge(nullptr, empty, Settings::instance(), source, 25));
    controls.emplace_back(new SpeedGauge(nullptr, empty, source, nullptr));
    controls.emplace_back(new TopInfoBar(nullptr, empty, source));
    controls.emplace_back(new BottomInfoBar(nullptr, empty, Settings::instance(), source));
    controls.emplace_back(new ManeuverPanel(nullptr, empty, Settings::instance(), source));
    controls.emplace_back(new WarningSignPanel(nullptr, empty, Settings::instance(), source));
    controls.emplace_back(new StatusClock(nullptr, empty, Settings::instance(), source, &timer));
    auto* lanes = new LanesPanel(nullptr, empty);
    feed(*lanes, {{-90}, {0}, {0, 90}}, 0, false, 100, 50);
    controls.emplace_back(lanes);
    auto* bar = new StatusBar(nullptr, empty);
    bar->addItem(new Indicator(30));
    controls.emplace_back(bar);
    Page canvas;
    for (auto& control : controls) {
        // An ordinary size, an empty one and a negative one, because sizes worked out from missing
        // pictures can be zero or less.
        for (const ui::ControlSize& size : {ui::ControlSize{120, 60}, ui::ControlSize{0, 0}, ui::ControlSize{-5, -9}}) {
            control->setBounds(gfx::Point{10, 10}, size);
            control->layout();
            control->paint(canvas);
        }
    }
    // All controls painted on the same canvas, so one comparison covers each of them at each size.
    EXPECT_TRUE(sameRegion(canvas, Page(), gfx::Rect{0, 0, 480, 800}));
    ui::drawProgressBar(empty, canvas, gfx::Rect{0, 0, 200, 20}, u"x", 0.5);
    // The height of the bar comes from its pictures, so without them it is 0 and a caller reserves
    // no space for it.
    EXPECT_EQ(ui::progressBarHeight(empty), 0);
    EXPECT_TRUE(sameRegion(canvas, Page(), gfx::Rect{0, 0, 480, 800}));
}

}  // namespace mapoverlaystest
