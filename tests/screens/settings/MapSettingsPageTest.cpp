// The map page run modally on the built-in skin and tapped by caption, judged by the
// settings file and by what it applied to the map screen.

#include "screens/settings/MapSettingsPage.h"

#include "ui/settings/Settings.h"

#include "support/ModalPageTest.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace mapsettingspagetest {

// Runs the map page without a map screen: what the page would apply lands in two vectors, and what
// it stores is read back from the settings file.
class MapSettingsPageTest : public test_support::ModalPageTest {
protected:
    settings::MapSettingsContext recording()
    {
        settings::MapSettingsContext context;
        context.distanceUnit = [] { return 0; };
        context.applyOrientation = [this](int32_t orientation) { orientations.push_back(orientation); };
        context.applyTilt = [this](int32_t angle) { tilts.push_back(angle); };
        return context;
    }
    // As a drag ends: the thumb set, then the move committed.
    static void move(settings::RangeSettingRow& row, float position, uint8_t thumb = ui::TrackBar::LowThumb)
    {
        // The commit follows the value because it is the end of the drag that the row acts on. The
        // refresh brings the title and captions up to date, since the tests read them straight
        // after the move.
        row.item()->setValue(position, nullptr, thumb);
        row.item()->valueCommitted(thumb);
        row.refresh();
    }

    // Both vectors keep the order of the calls and last for the whole test, so a test that loops
    // over cases has to clear them itself if it compares them per case.
    std::vector<int32_t> orientations;
    std::vector<int32_t> tilts;
};

TEST_F(MapSettingsPageTest, UncheckingAutomaticZoomHidesBothSlidersAtOnceAndCheckingShowsThem)
{
    settings::MapSettingsPage page(pages.context(), recording());
    settings::AutoZoomPanel& panel = *page.autoZoom();
    int32_t smoothingTop = 0;
    int32_t smoothingTopHidden = 0;
    bool hiddenAfterUncheck = false;
    run(page, {[&](ui::Dialog& d) {
                   d.root()->layout();
                   // The position is taken after a layout and before the tap, to have a real value
                   // from when the sliders still take up room.
                   smoothingTop = page.smoothing()->getRect().minY;
                   tap(d, u"Automatic zoom", page.scrollView());
               },
               [&](ui::Dialog& d) {
                   hiddenAfterUncheck = panel.sliders()->isHidden();
                   // This step asks for no layout itself, so the page has to have moved the rows
                   // up on its own after the tap.
                   smoothingTopHidden = page.smoothing()->getRect().minY;
                   // Read while the page is still open: the choice is stored by the tap and does
                   // not wait for Back.
                   EXPECT_EQ(crudini("AutoZoom"), "0");
                   tap(d, u"Automatic zoom", page.scrollView());
               },
               [&](ui::Dialog& d) { tap(d, u"Back"); }});
    EXPECT_FALSE(stuck);
    EXPECT_TRUE(hiddenAfterUncheck);
    // The rows below took the room of the sliders at once.
    EXPECT_LT(smoothingTopHidden, smoothingTop);
    EXPECT_FALSE(panel.sliders()->isHidden());
    EXPECT_EQ(crudini("AutoZoom"), "1");

    // The second page is never run. A stored 0 has to hide the sliders while the page is being
    // built, not only when the box is tapped.
    restartSettingsFile(root, "AutoZoom=0\n");
    settings::MapSettingsPage off(pages.context(), recording());
    EXPECT_TRUE(off.autoZoom()->sliders()->isHidden());
}

TEST_F(MapSettingsPageTest, TheUsedScalesStayOneStepApartAndThePreferredZoomNamesTheScaleBetween)
{
    // The average is a share of the span between the two used scales. With 4 and 12 the span is 8,
    // so 50 lies 4 steps above the lower one and names scale 8.
    restartSettingsFile(root, "AutoZoomMin=4\nAutoZoomMax=12\nAutoZoomAverage=50\n");
    settings::MapSettingsPage page(pages.context(), recording());
    settings::AutoZoomPanel& panel = *page.autoZoom();
    const std::vector<os::String>& names = panel.scaleNames();
    // An assertion that ends the test, because names[12] is read below. More than 13 names also
    // means that the upper used scale 12 is not the last one, so its name differs from the caption
    // at the right end.
    ASSERT_GT(names.size(), 13u);
    // No two scales share a name, so a caption that matches points to exactly one scale.
    EXPECT_EQ(std::set<os::String>(names.begin(), names.end()).size(), names.size());
    settings::UsedScalesRow& used = *panel.usedScales();
    settings::PreferredZoomRow& preferred = *panel.preferredZoom();
    EXPECT_EQ(used.item()->lowValue(), 4);
    EXPECT_EQ(used.item()->highValue(), 12);
    // The captions of the used scales are the ends of the whole table, while those of the
    // preferred zoom are the two scales chosen above it.
    EXPECT_EQ(utf8(used.box()->leftCaption()->text()), utf8(names.front()));
    EXPECT_EQ(utf8(used.box()->rightCaption()->text()), utf8(names.back()));
    EXPECT_EQ(utf8(used.titleLabel()->text()), "Used scales: " + utf8(names[4]) + "-" + utf8(names[12]));
    EXPECT_EQ(utf8(preferred.titleLabel()->text()), "Preferred zoom (" + utf8(names[8]) + ")");
    EXPECT_EQ(utf8(preferred.box()->leftCaption()->text()), utf8(names[4]));
    EXPECT_EQ(utf8(preferred.box()->rightCaption()->text()), utf8(names[12]));

    // The first thumb pushed onto the second stops one step before it.
    move(used, 12.0f);
    // The lower thumb was sent to 12, where the upper one stands, and is held at 12 - 1 = 11.
    EXPECT_EQ(used.item()->lowValue(), 11);
    EXPECT_EQ(crudini("AutoZoomMin"), "11");
    EXPECT_EQ(crudini("AutoZoomMax"), "12");
    // Only the row of the used scales was moved and refreshed, so that row has to pass its new
    // limits on to the preferred zoom.
    EXPECT_EQ(utf8(preferred.box()->leftCaption()->text()), utf8(names[11]));
    // And the second pulled onto the first stops one step after it.
    move(used, 3.0f, ui::TrackBar::HighThumb);
    // The upper thumb was sent to 3, far below the lower one. It stops at 11 + 1 = 12, and the
    // lower thumb is not pushed along.
    EXPECT_EQ(used.item()->lowValue(), 11);
    EXPECT_EQ(used.item()->highValue(), 12);
    EXPECT_EQ(crudini("AutoZoomMin"), "11");
    EXPECT_EQ(crudini("AutoZoomMax"), "12");
    // With a share of 0 the preferred zoom is the lower used scale itself, now 11.
    move(preferred, 0.0f);
    EXPECT_EQ(crudini("AutoZoomAverage"), "0");
    EXPECT_EQ(utf8(preferred.titleLabel()->text()), "Preferred zoom (" + utf8(names[11]) + ")");
}

TEST_F(MapSettingsPageTest, TiltOutsideItsRangeIsShownClampedAndStoredOnlyWhenMoved)
{
    // The slider runs against the angle: position = 65 - tilt, with the tilt held to 25 to 65
    // first. So 45 gives 20, 1000 counts as 65 and gives 0, and 0 counts as 25 and gives 40. The
    // smallest int32 needs the clamp before the subtraction, as the difference would not fit.
    struct Case {
        const char* stored;
        int32_t position;
    } cases[] = {{"0", 40}, {"1000", 0}, {"65", 0}, {"25", 40}, {"45", 20}, {"-2147483648", 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        restartSettingsFile(root, std::string("MapTilt=") + c.stored + "\n");
        settings::MapSettingsPage page(pages.context(), recording());
        EXPECT_EQ(page.tiltRow()->item()->lowValue(), c.position);
        EXPECT_EQ(utf8(page.tiltRow()->titleLabel()->text()), "Map tilt");
        // Opening the page only shows the clamped value; the file keeps the old one until the user
        // moves the slider.
        EXPECT_EQ(crudini("MapTilt"), c.stored);
    }
    settings::MapSettingsPage page(pages.context(), recording());
    move(*page.tiltRow(), 0.0f);
    EXPECT_EQ(crudini("MapTilt"), "65");
    move(*page.tiltRow(), 40.0f);
    EXPECT_EQ(crudini("MapTilt"), "25");
    // The vector is not cleared in this test, so two entries also prove that opening the pages
    // above applied no tilt.
    EXPECT_EQ(tilts, (std::vector<int32_t> {65, 25}));
}

TEST_F(MapSettingsPageTest, ResetPositionNeverAtTheRightEndAndTheLeftEndStoresFive)
{
    // The right end, position 4, means never and is stored as 0, although 0 is the smallest
    // number. Values outside the choices, such as -3 and 600, are shown as never too, and the file
    // keeps them.
    struct Case {
        const char* stored;
        int32_t position;
        const char* title;
    } cases[] = {{"0", 4, "Reset position (never)"}, {"5", 0, "Reset position (5 s)"},
                 {"20", 3, "Reset position (20 s)"}, {"-3", 4, "Reset position (never)"},
                 {"600", 4, "Reset position (never)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        restartSettingsFile(root, std::string("FollowObjectTime=") + c.stored + "\n");
        settings::MapSettingsPage page(pages.context(), recording());
        EXPECT_EQ(page.resetRow()->item()->lowValue(), c.position);
        EXPECT_EQ(utf8(page.resetRow()->titleLabel()->text()), c.title);
        EXPECT_EQ(crudini("FollowObjectTime"), c.stored);
    }
    restartSettingsFile(root, "FollowObjectTime=0\n");
    settings::MapSettingsPage page(pages.context(), recording());
    // The left end stores 5, the shortest time, so a move to position 0 cannot be mistaken for the
    // stored 0 of never.
    move(*page.resetRow(), 0.0f);
    EXPECT_EQ(crudini("FollowObjectTime"), "5");
    move(*page.resetRow(), 4.0f);
    EXPECT_EQ(crudini("FollowObjectTime"), "0");
}

TEST_F(MapSettingsPageTest, OrientationAndSmoothingTapsAreStoredAndTheOrientationApplied)
{
    // Only the first case expects a call to the map; the empty vectors of the others check that no
    // orientation is applied when something else is tapped.
    struct Case {
        const char16_t* tapped;
        const char* key;
        const char* stored;
        std::vector<int32_t> applied;
    } cases[] = {{u"Map's north is on top", "MapOrientation", "0", {0}},
                 {u"Object border smoothing", "DoAntialiasing", "0", {}},
                 {u"Smooth motion", "GpsEnableExtrapolation", "0", {}},
                 {u"Smooth zoom", "SmoothZoom", "0", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        restartApplication();
        // Without this the 0 recorded by the first case would still be there in the later ones,
        // which expect nothing.
        orientations.clear();
        settings::MapSettingsPage page(pages.context(), recording());
        run(page, {[&](ui::Dialog& d) { tap(d, c.tapped, page.scrollView()); },
                   [&](ui::Dialog& d) { tap(d, u"Back"); }});
        EXPECT_FALSE(stuck);
        EXPECT_EQ(crudini(c.key), c.stored);
        EXPECT_EQ(orientations, c.applied);
    }
}

}
