// The POI filter pages over the real catalogue and its FilterPOI_* lists on a fresh device
// root, on the built-in skin; the questions are answered by the test. What the pages wrote
// is read in the settings file's lines and by a catalogue built again from the file.

#include "screens/settings/PoiFilterPages.h"

#include "screens/search/PoiGroupModel.h"
#include "search/PoiTypeCatalogue.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/CheckBox.h"
#include "ui/forms/FramePanel.h"
#include "ui/forms/TrackBar.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/Label.h"

#include "support/ModalPageTest.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace poifilterpagestest {

// The catalogue is built with this limit, and the range tests use it as the highest scale a page
// may show or write.
constexpr uint32_t largestLevel = 28;
// Row 1 is a group of entries 0-9; row 3 is the type of entry 0.
constexpr int32_t groupRow = 1;
// Because this row stands for entry 0, its values are looked up under index [0] in the settings
// file.
constexpr int32_t typeRow = 3;

// Gives each test a catalogue over the live settings and a page context whose callbacks record
// what the page asks and requests. Answers are queued before the action that needs them.
class PoiFilterPagesTest : public test_support::ModalPageTest {
protected:
    void SetUp() override
    {
        test_support::ModalPageTest::SetUp();
        catalogue = std::make_unique<PoiTypeCatalogue>(Settings::instance(), largestLevel);
        catalogue->build();
    }
    void TearDown() override
    {
        // Released before the base fixture is taken down, the reverse of SetUp, because the
        // catalogue was built over the settings that fixture prepares.
        catalogue.reset();
        test_support::ModalPageTest::TearDown();
    }
    // The context holds a plain pointer to the catalogue and callbacks that capture the fixture,
    // so it must not be used after TearDown.
    settings::PoiFilterContext context()
    {
        settings::PoiFilterContext c;
        c.catalogue = catalogue.get();
        c.askYesNo = [this](const os::String& question) {
            questions.push_back(utf8(question));
            // With no answer queued the question counts as answered No, but it has already been
            // recorded, so an unexpected question still shows up in the list.
            if (answers.empty())
                return false;
            const bool answer = answers.front();
            answers.pop_front();
            return answer;
        };
        c.requestRedraw = [this] { ++redraws; };
        return c;
    }
    PoiFilterRecord stored(int32_t row) const
    {
        PoiFilterRecord filter;
        EXPECT_TRUE(catalogue->getFilter(row, filter));
        return filter;
    }
    // Translates a catalogue row into the row the page displays, by searching the model, as the
    // two numberings need not agree. Gives -1 when the page does not show the row.
    int32_t shownRowOf(const settings::PoiFilterPage& page, int32_t row) const
    {
        for (int32_t r = 0; r < page.model().itemCount(); ++r)
            if (page.model().catalogueRowAt(r) == row)
                return r;
        return -1;
    }
    // A missing frame or title label gives an empty string, so a comparison fails instead of
    // crashing the test.
    static std::string title(ui::FramePanel* frame)
    {
        return frame && frame->titleLabel() ? utf8(frame->titleLabel()->text()) : std::string();
    }

    std::unique_ptr<PoiTypeCatalogue> catalogue;
    std::deque<bool> answers;
    std::vector<std::string> questions;
    int redraws = 0;
};

TEST_F(PoiFilterPagesTest, ATapSwitchesAPartlyShownGroupOnAndAFullyShownOneOff)
{
    // Switching off entry 0 alone leaves the group of entries 0-9 partly on, which is the mixed
    // state the first tap needs.
    ASSERT_TRUE(catalogue->setFilter(typeRow, {0, 0, 0, 0, 0}, PoiTypeCatalogue::enabledBit));
    settings::PoiFilterPage page(pages.context(), context());
    const int32_t shown = shownRowOf(page, groupRow);
    ASSERT_GE(shown, 0);
    // The states seen here are 3 for partly on, 1 for all on and 2 for all off. A tap therefore
    // takes the group from 3 to 1, and the next one from 1 to 2.
    EXPECT_EQ(page.model().stateAt(shown), 3u);
    page.toggleRow(shown);
    EXPECT_EQ(page.model().stateAt(shown), 1u);
    for (uint32_t e = 0; e <= 9; ++e)
        EXPECT_TRUE(hasLine("FilterPOI_Enabled = [" + std::to_string(e) + "] 1")) << e;
    page.toggleRow(shown);
    EXPECT_EQ(page.model().stateAt(shown), 2u);
    for (uint32_t e = 0; e <= 9; ++e)
        EXPECT_TRUE(hasLine("FilterPOI_Enabled = [" + std::to_string(e) + "] 0")) << e;
    // The next group's entries are untouched.
    EXPECT_EQ(catalogue->entryFilter(10).enabled, 1);
    EXPECT_TRUE(page.changed());
}

TEST_F(PoiFilterPagesTest, ClosingWithoutAChangeRequestsNoRedrawAndAChangeOne)
{
    for (const bool change : {false, true}) {
        SCOPED_TRACE(change);
        // Each pass starts afresh, so the change made in one cannot affect the other.
        restartApplication();
        redraws = 0;
        settings::PoiFilterContext c = context();
        // runPoiFilterPage creates the page itself, so the test reaches it through this hook,
        // which receives the window to be shown and runs the steps on it.
        const screens::PageContext shown = pages.context([&](Window& window) {
            auto& page = static_cast<settings::PoiFilterPage&>(window);
            run(page, {[&](ui::Dialog& dialog) {
                          if (change)
                              page.toggleRow(shownRowOf(page, groupRow));
                          // Both passes leave by the same button, so the toggled row is the only
                          // difference that can explain a redraw.
                          tap(dialog, u"Map");
                      }});
        });
        EXPECT_TRUE(settings::runPoiFilterPage(shown, c));
        EXPECT_FALSE(stuck);
        EXPECT_EQ(redraws, change ? 1 : 0);
    }
}

TEST_F(PoiFilterPagesTest, WithoutNamesTheLabelFrameSaysSoAndItsSliderIsDisabled)
{
    // The record's fields are lower scale, upper scale, enabled, names shown and the names' scale.
    // This one is a type switched on for scales 2 to 9 with its names off.
    ASSERT_TRUE(catalogue->setFilter(typeRow, {2, 9, 1, 0, 5}, 7));
    settings::PoiTypeFilterPage page(cache, context(), typeRow);
    EXPECT_FALSE(page.isGroup());
    EXPECT_EQ(page.toggleButton(), nullptr);
    ASSERT_NE(page.onOffCheck(), nullptr);
    EXPECT_TRUE(page.onOffCheck()->checked());
    EXPECT_FALSE(page.namesCheck()->checked());
    EXPECT_EQ(title(page.labelFrame()), "Labels will be invisible");
    EXPECT_EQ(page.rangeSlider()->lowValue(), 2);
    EXPECT_EQ(page.rangeSlider()->highValue(), 9);
    EXPECT_TRUE(page.labelSlider()->isDisabled());
    EXPECT_FALSE(page.rangeSlider()->isDisabled());
    EXPECT_NE(title(page.rangeFrame()).find("Seen on scales: "), std::string::npos);

    page.namesCheck()->setChecked(true);
    // The notification is handed straight to onNotify, where the page updates its frames and
    // disabled controls, so no modal loop is needed.
    page.onNotify(page.namesCheck(), ui::ControlNotification(ui::CheckBox::toggledNotification, page.namesCheck()));
    EXPECT_FALSE(page.labelSlider()->isDisabled());
    // Only the start of the title is compared; the scale text after it is left open.
    EXPECT_EQ(title(page.labelFrame()).rfind("Labels seen on scales: ", 0), 0u) << title(page.labelFrame());

    // Switched off: nothing but the switch can be changed.
    page.onOffCheck()->setChecked(false);
    page.onNotify(page.onOffCheck(), ui::ControlNotification(ui::CheckBox::toggledNotification, page.onOffCheck()));
    EXPECT_TRUE(page.rangeSlider()->isDisabled());
    EXPECT_TRUE(page.namesCheck()->isDisabled());
    EXPECT_TRUE(page.labelSlider()->isDisabled());
}

// The names' position is limited to the range between the two thumbs. For example, 10 in the range
// 2 to 8 becomes 8, and 3 in the range 5 to 8 becomes 5.
TEST_F(PoiFilterPagesTest, TheNamesThumbStaysInsideTheRange)
{
    ASSERT_TRUE(catalogue->setFilter(typeRow, {2, 12, 1, 1, 10}, 7));
    settings::PoiTypeFilterPage page(cache, context(), typeRow);
    ASSERT_EQ(page.labelSlider()->lowValue(), 10);
    struct Case {
        int32_t low, high, label, expected;
    };
    const Case cases[] = {
        {2, 8, 10, 8},   // the upper thumb below the names' thumb drags it down
        {5, 8, 3, 5},    // a names' position below the lower thumb is raised to it
        {2, 12, 7, 7},   // inside: kept
    };
    // The cases share one page, so each sets all three thumbs and owes nothing to the positions
    // left by the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        page.rangeSlider()->setValueInt(c.high, nullptr, ui::TrackBar::HighThumb);
        page.rangeSlider()->setValueInt(c.low, nullptr, ui::TrackBar::LowThumb);
        page.labelSlider()->setValueInt(c.label, nullptr, ui::TrackBar::LowThumb);
        // The limit is checked after this call, which stands for the page's reaction to a moved
        // thumb.
        page.sliderMoved();
        EXPECT_EQ(page.labelSlider()->lowValue(), c.expected);
    }
    // Ok writes the whole filter.
    page.accept();
    EXPECT_EQ(page.dialogResult(), ui::Dialog::accepted);
    // These are the positions of the last case, so the names' scale is 7 and not the 10 stored at
    // the start.
    EXPECT_EQ(stored(typeRow), (PoiFilterRecord{2, 12, 1, 1, 7}));
    EXPECT_TRUE(hasLine("FilterPOI_ZoomMin = [0] 2"));
    EXPECT_TRUE(hasLine("FilterPOI_ZoomMax = [0] 12"));
    EXPECT_TRUE(hasLine("FilterPOI_LabelsVisibleZoomMax = [0] 7"));
    // A page for a single type writes without asking, unlike a group page.
    EXPECT_TRUE(questions.empty());
}

// Stored filters the page never writes: the lower scale above the upper one, scales past
// the largest level or past 2^31, the names' scale outside the range. The page shows an
// ordered range inside the levels with the names' thumb in it, and Ok writes such a range.
TEST_F(PoiFilterPagesTest, AStoredRangeOutOfOrderOrOutOfBoundsShowsAndWritesAnOrderedOne)
{
    // The sliders work in int32_t, where 4294967295 would turn into -1 and 2147483648 into the
    // lowest negative number, so the limit has to be applied to the unsigned value. The fifth case
    // lies wholly above the levels, at 33 to 37. The last leaves 6 as the only place for the
    // names' thumb.
    const PoiFilterRecord cases[] = {
        {9, 3, 1, 1, 5},
        {20, 2, 1, 1, 25},
        {4294967295u, 0, 1, 1, 4294967295u},
        {3, 2147483648u, 1, 1, 1},
        {largestLevel + 5, largestLevel + 9, 1, 1, largestLevel + 7},
        {6, 6, 1, 1, 0},
    };
    for (const PoiFilterRecord& c : cases) {
        SCOPED_TRACE(std::to_string(c.zoomMin) + "-" + std::to_string(c.zoomMax) + " names " +
                     std::to_string(c.labelsZoomMax));
        ASSERT_TRUE(catalogue->setFilter(typeRow, c, 7));
        settings::PoiTypeFilterPage page(cache, context(), typeRow);
        const int32_t low = page.rangeSlider()->lowValue();
        const int32_t high = page.rangeSlider()->highValue();
        // Only order and bounds are checked, so the page is free to choose which valid range
        // replaces a broken one.
        EXPECT_LE(0, low);
        EXPECT_LE(low, high);
        EXPECT_LE(high, int32_t(largestLevel));
        page.sliderMoved();
        const int32_t names = page.labelSlider()->lowValue();
        EXPECT_LE(low, names);
        EXPECT_LE(names, high);
        EXPECT_NE(title(page.rangeFrame()).find("Seen on scales: "), std::string::npos);
        page.accept();
        // The fields are unsigned, so no check against zero is needed: the lower scale, the names'
        // scale and the upper scale must follow in that order, with the last at most 28.
        const PoiFilterRecord written = stored(typeRow);
        EXPECT_LE(written.zoomMin, written.zoomMax);
        EXPECT_LE(written.zoomMax, largestLevel);
        EXPECT_LE(written.zoomMin, written.labelsZoomMax);
        EXPECT_LE(written.labelsZoomMax, written.zoomMax);
    }
}

TEST_F(PoiFilterPagesTest, CancelAfterRestoreDefaultsOnATypePageKeepsTheStoredFilter)
{
    const PoiFilterRecord mine{4, 6, 0, 0, 5};
    ASSERT_TRUE(catalogue->setFilter(typeRow, mine, 7));
    PoiFilterRecord defaults;
    ASSERT_TRUE(PoiTypeCatalogue::defaultFilter(typeRow, defaults));
    // If the two were equal, the final comparison would pass even when restoring had overwritten
    // the stored filter.
    ASSERT_NE(defaults, mine);
    settings::PoiTypeFilterPage page(cache, context(), typeRow);
    page.restoreDefaults();
    // The controls show the defaults, nothing is asked or written.
    EXPECT_EQ(page.rangeSlider()->lowValue(), int32_t(defaults.zoomMin));
    EXPECT_EQ(page.rangeSlider()->highValue(), int32_t(defaults.zoomMax));
    EXPECT_EQ(page.onOffCheck()->checked(), defaults.enabled != 0);
    EXPECT_TRUE(questions.empty());
    // Restoring has only changed the controls at this point, so leaving by cancel must drop the
    // defaults.
    page.cancel();
    EXPECT_EQ(page.dialogResult(), ui::Dialog::cancelled);
    EXPECT_EQ(stored(typeRow), mine);
}

TEST_F(PoiFilterPagesTest, AGroupPageAsksBeforeEveryWrite)
{
    const PoiFilterRecord before = stored(groupRow);
    settings::PoiTypeFilterPage page(cache, context(), groupRow);
    ASSERT_TRUE(page.isGroup());
    ASSERT_NE(page.toggleButton(), nullptr);
    // Taken from the page, so the expected captions and questions do not depend on how the
    // catalogue names the group.
    const std::string name = utf8(page.rowName());
    EXPECT_EQ(utf8(page.toggleButton()->caption()), "Turn off all '" + name + "'");
    EXPECT_EQ(utf8(page.leftButton()->caption()), "Back");

    // Ok answered No: the page stays open and nothing is written.
    page.rangeSlider()->setValueInt(3, nullptr, ui::TrackBar::LowThumb);
    answers = {false};
    page.accept();
    EXPECT_EQ(questions.back(), "Change visibility settings for all '" + name + "'?");
    EXPECT_FALSE(page.isClosed());
    // The lower thumb stands at 3 on the page, so a write made despite the No would show here.
    EXPECT_EQ(stored(groupRow), before);

    // The toggle asks and writes at once.
    answers = {true};
    page.toggleGroup();
    EXPECT_EQ(questions.back(), "Turn off all '" + name + "'?");
    EXPECT_EQ(stored(groupRow).enabled, 0);
    // The caption offers the opposite of the stored state, so it has to be renewed after the
    // write.
    EXPECT_EQ(utf8(page.toggleButton()->caption()), "Turn on all '" + name + "'");
    // A group's switch is stored in each of its ten entries, not in one place for the group.
    for (uint32_t e = 0; e <= 9; ++e)
        EXPECT_TRUE(hasLine("FilterPOI_Enabled = [" + std::to_string(e) + "] 0")) << e;

    // Restore defaults asks with the button's caption, then writes and reloads.
    answers = {true};
    page.restoreDefaults();
    EXPECT_EQ(questions.back(), "Restore defaults for '" + name + "'?");
    EXPECT_EQ(stored(groupRow).enabled, 1);
    EXPECT_TRUE(page.isVisible());
    // The lower thumb was moved to 3 earlier. Finding it at 0 shows that the open page took over
    // the restored values.
    EXPECT_EQ(page.rangeSlider()->lowValue(), 0);
}

}  // namespace poifilterpagestest
