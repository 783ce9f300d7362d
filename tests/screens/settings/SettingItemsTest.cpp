/*
 * Checks that setting items show the stored value when bound and write each accepted edit through
 * their bindings to the real settings file. The tests compare three things after an edit: what the
 * control shows, the line in the file and the number of writes, since a rewrite of equal bytes
 * would not show in the contents. Two bindings with switches stand in for the plain ones, so that
 * a test can make a write fail or have the edit taken over. Step tables run on one item in order,
 * so a row starts from the state the row before it left.
 */
#include "screens/settings/SettingItems.h"

#include "skin/images/ImageCache.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/OptionGroup.h"
#include "ui/widgets/Label.h"

#include "support/SettingsFileTest.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace settingitemstest {

using settings::CheckSettingItem;
using settings::ComboSettingItem;
using settings::GroupSettingItem;
using settings::MultiCheckSettingItem;
using settings::RangeSettingItem;
using settings::RangeSettingRow;
using settings::SetSettingException;
using settings::TextSettingItem;

// Each test is a start of the program on a fresh device root, with the settings file real.
class SettingItemsTest : public SettingsFileTest {
protected:
    // The items take the cache in their constructors; as a fixture member it outlives the items
    // that are locals of a test body.
    ImageCache cache;
};

// Refuses every value, or takes the action over, as the test says.
class RefusingBinding : public settings::BoolSettingBinding {
public:
    using settings::BoolSettingBinding::BoolSettingBinding;
    bool refuse = false;
    bool takeOver = false;
    // Counts the edits taken over, which leave no trace in the file.
    int performed = 0;
    void write(const int32_t& value) override
    {
        // Thrown before the base class writes, so the setting still holds its old value when the
        // item handles the refusal.
        if (refuse)
            throw SetSettingException(os::String(u"EnableEvents"));
        settings::BoolSettingBinding::write(value);
    }
    // The answer does not depend on the value asked for; a test switches it between edits.
    bool overridesEdit(int32_t) override { return takeOver; }
    void performEdit() override { ++performed; }
};

TEST_F(SettingItemsTest, CheckBoxesWriteEachChangeAndRestoreOnRefusal)
{
    Settings& s = Settings::instance();
    s.EnableEvents.set(false);
    const std::string before = contents();
    const uint32_t writesBefore = writes();
    CheckSettingItem item(nullptr, cache, os::String(u"Road events"), 0, 0);
    // The item takes the binding over, but the raw pointer stays good while the item keeps it, and
    // the test works the switches through it.
    auto* binding = new RefusingBinding(s.EnableEvents);
    item.bind(binding);
    // Binding shows the value and writes nothing.
    EXPECT_FALSE(item.checked());
    EXPECT_EQ(contents(), before);
    // The same value again leaves the file's bytes as they were.
    item.setChecked(false);
    // Equal contents alone would also pass if the same bytes were written again; the counter rules
    // that out.
    EXPECT_EQ(writes(), writesBefore);
    EXPECT_EQ(contents(), before);

    struct Step {
        const char* name;
        bool refuse;
        bool takeOver;
        bool request;
        bool shown;
        const char* line;
    } steps[] = {
        {"on", false, false, true, true, "EnableEvents = 1"},
        {"off", false, false, false, false, "EnableEvents = 0"},
        {"refused", true, false, true, false, "EnableEvents = 0"},
        {"taken over", false, true, true, false, "EnableEvents = 0"},
    };
    // After "off" the box is clear, so "refused" and "taken over" both ask for a tick and must
    // fall back to the clear box.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        binding->refuse = step.refuse;
        binding->takeOver = step.takeOver;
        item.setChecked(step.request);
        EXPECT_EQ(item.checked(), step.shown);
        EXPECT_TRUE(hasLine(step.line)) << contents();
    }
    // Only the "taken over" step reaches performEdit; a refused write does not.
    EXPECT_EQ(binding->performed, 1);
    // A second binding is deleted, the first stays.
    item.bind(new settings::BoolSettingBinding(s.ShowJams));
    // The last step left this switch on, and with it on the tick below would not be stored.
    binding->takeOver = false;
    item.setChecked(true);
    EXPECT_TRUE(s.EnableEvents.get());
    EXPECT_FALSE(s.ShowJams.get());
}

TEST_F(SettingItemsTest, CombosWriteTheEntryValueAndTextsEveryKeystroke)
{
    Settings& s = Settings::instance();
    // 7 is on purpose neither of the entry values 2 and 5 added below.
    s.RoutingVehicle.set(7);
    ComboSettingItem combo(nullptr, cache, os::String(u"Vehicle"), false, nullptr, nullptr, nullptr, nullptr);
    combo.addItem(os::String(u"Car"), 2);
    combo.addItem(os::String(u"Bicycle"), 5);
    combo.bindSetting(new settings::IntSettingBinding(s.RoutingVehicle));
    // No entry carries 7: the selection stays as the combo had it, and nothing is written.
    EXPECT_EQ(combo.selectedIndex(), 0);
    EXPECT_EQ(s.RoutingVehicle.get(), 7);
    // The entry's value is stored, not its index: index 1 is Bicycle, so 5 goes to the file.
    combo.setSelectedIndex(1);
    EXPECT_EQ(s.RoutingVehicle.get(), 5);
    EXPECT_TRUE(hasLine("RoutingVehicle = 5")) << contents();
    const std::string before = contents();
    const uint32_t writesBefore = writes();
    combo.setSelectedIndex(1);
    EXPECT_EQ(writes(), writesBefore);
    EXPECT_EQ(contents(), before);

    s.MapFileName.set(os::String(u"a"));
    TextSettingItem text(nullptr, cache, os::String(), 0, 1, false, 0, false, nullptr);
    text.bind(new settings::StringSettingBinding(s.MapFileName));
    EXPECT_EQ(utf8(text.text()), "a");
    // Counted after binding, so that only the keystrokes are measured: three characters, three
    // writes.
    const uint32_t typed = writes();
    text.insertChar(u'b');
    text.insertChar(u'c');
    text.insertChar(u'd');
    EXPECT_EQ(writes(), typed + 3);
    EXPECT_TRUE(hasLine("MapFileName = abcd")) << contents();
    text.deleteBack();
    EXPECT_TRUE(hasLine("MapFileName = abc")) << contents();
    const uint32_t same = writes();
    // The field already holds abc after deleteBack, so setting the same text is no change and
    // costs no write.
    text.setText(os::String(u"abc"));
    EXPECT_EQ(writes(), same);
}

TEST(SetSettingExceptionTest, NamesTheKey)
{
    EXPECT_EQ(utf8(SetSettingException(os::String(u"Skin")).message()), "Can't set Skin setting.");
}

// An integer binding that refuses, or takes actions over, on request.
class RefusingIntBinding : public settings::IntSettingBinding {
public:
    using settings::IntSettingBinding::IntSettingBinding;
    bool refuse = false;
    bool takeOver = false;
    int performed = 0;
    void write(const int32_t& value) override
    {
        // As in the check box binding, the old number stays stored because the base class is not
        // reached.
        if (refuse)
            throw SetSettingException(os::String(u"MapLanguage"));
        settings::IntSettingBinding::write(value);
    }
    bool overridesEdit(int32_t) override { return takeOver; }
    void performEdit() override { ++performed; }
};

// Sends the group the event of an activated option, where setChecked would change the row
// directly. The two ways differ: a tap on the chosen row writes again, setChecked on it does not.
// The index must be that of an existing row.
void tapOption(GroupSettingItem& group, int32_t index)
{
    ui::ControlEvent event(ui::ControlEvent::Activate);
    event.target = group.options()->option(index);
    group.handleEvent(event);
}

TEST_F(SettingItemsTest, SingleChoiceGroupsWriteTheChosenIndex)
{
    Settings& s = Settings::instance();
    s.MapLanguage.set(1);
    const std::string before = contents();
    GroupSettingItem group(nullptr, cache, os::String(u"Language"));
    for (const char16_t* caption : {u"Allow", u"Ask each time", u"Forbid"})
        group.addRow(os::String(caption), 0, 0);
    auto* binding = new RefusingIntBinding(s.MapLanguage);
    group.bind(binding);
    // The stored number is the row index itself: 1 selects "Ask each time".
    EXPECT_EQ(group.selectedIndex(), 1);
    EXPECT_EQ(contents(), before);

    // For a tap, check is not used. The writes field is the number of file writes expected from
    // that step alone. A refused step still counts one write although the stored line stays as it
    // was, so the count and the line have to be read together.
    struct Step {
        const char* name;
        bool tap;
        int32_t index;
        bool check;
        bool refuse;
        bool takeOver;
        int32_t shown;
        uint32_t writes;
        const char* line;
    } steps[] = {
        {"choose 2", false, 2, true, false, false, 2, 1, "MapLanguage = 2"},
        {"choose 2 again", false, 2, true, false, false, 2, 0, "MapLanguage = 2"},
        {"uncheck", false, 2, false, false, false, 2, 0, "MapLanguage = 2"},
        {"outside the rows", false, 7, true, false, false, 2, 0, "MapLanguage = 2"},
        {"tap the chosen one", true, 2, true, false, false, 2, 1, "MapLanguage = 2"},
        {"tap 0", true, 0, true, false, false, 0, 1, "MapLanguage = 0"},
        {"refused choice", false, 1, true, true, false, 0, 1, "MapLanguage = 0"},
        {"refused tap", true, 2, true, true, false, 0, 1, "MapLanguage = 0"},
        {"taken over", false, 1, true, false, true, 0, 0, "MapLanguage = 0"},
        {"tap taken over", true, 1, true, false, true, 0, 0, "MapLanguage = 0"},
    };
    // The group has three rows, so index 7 is ignored, and unchecking the chosen row leaves it
    // chosen. From "tap 0" on the selection is 0, which is what the refused and taken over steps
    // must return to.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        binding->refuse = step.refuse;
        binding->takeOver = step.takeOver;
        const uint32_t writesBefore = writes();
        if (step.tap)
            tapOption(group, step.index);
        else
            group.setChecked(step.index, step.check);
        EXPECT_EQ(group.selectedIndex(), step.shown);
        EXPECT_EQ(writes() - writesBefore, step.writes);
        EXPECT_TRUE(hasLine(step.line)) << contents();
    }
    // One from setChecked and one from the tap, so both ways ask the binding first.
    EXPECT_EQ(binding->performed, 2);
}

TEST_F(SettingItemsTest, CheckBoxBlocksWriteEachRowThroughItsOwnBinding)
{
    Settings& s = Settings::instance();
    // The two settings start with opposite values, so a mix-up of rows and bindings would show.
    s.ShowTrack.set(false);
    s.ShowWaypoints.set(true);
    const std::string before = contents();
    MultiCheckSettingItem block(nullptr, cache, os::String(u"Show"));
    block.addRow(os::String(u"Track"), 0, 0);
    block.addRow(os::String(u"Waypoints"), 0, 1);
    // Bindings belong to rows by the order they are added: the first serves row 0, the second row
    // 1.
    block.addBinding(new settings::BoolSettingBinding(s.ShowTrack));
    block.addBinding(new settings::BoolSettingBinding(s.ShowWaypoints));
    // Before load nothing is written, whatever the rows show.
    block.setChecked(0, true);
    EXPECT_EQ(contents(), before);
    // Loading replaces the tick made by hand on row 0 with the stored value, and from here on
    // edits are written.
    block.load();
    EXPECT_FALSE(block.isChecked(0));
    EXPECT_TRUE(block.isChecked(1));
    EXPECT_EQ(contents(), before);

    // The event's target tells the block which row was clicked; row 1 was ticked, so the click
    // clears it.
    ui::ControlEvent tap(ui::ControlEvent::Click);
    tap.target = block.row(1);
    block.handleEvent(tap);
    EXPECT_FALSE(block.isChecked(1));
    EXPECT_TRUE(hasLine("ShowWaypoints = 0")) << contents();
    EXPECT_TRUE(hasLine("ShowTrack = 0")) << contents();
    block.setChecked(0, true);
    EXPECT_TRUE(hasLine("ShowTrack = 1")) << contents();
    // A second load shows nothing anew.
    s.ShowTrack.set(false);
    block.load();
    // The setting is now off but the row keeps its tick, because only the first load takes over
    // the stored values.
    EXPECT_TRUE(block.isChecked(0));
}

class MinutesRow : public RangeSettingRow {
public:
    using RangeSettingRow::RangeSettingRow;
    // Joins both thumb values for the title, so 3 and 7 give "3-7".
    os::String valueText(int32_t first, int32_t second) override
    {
        return os::String::concat(os::String::concat(os::String::fromInt(first), os::String(u"-")),
                                  os::String::fromInt(second));
    }
};

TEST_F(SettingItemsTest, SlidersWriteEachThumbRoundedThroughItsBinding)
{
    Settings& s = Settings::instance();
    s.MapZoom.set(3);
    s.MapTilt.set(7);
    const std::string before = contents();
    MinutesRow row(nullptr, cache, 0, 10, os::String(u"Low"), os::String(u"High"), true);
    RangeSettingItem& slider = *row.item();
    slider.bindSettings(new settings::IntSettingBinding(s.MapZoom), new settings::IntSettingBinding(s.MapTilt));
    // The title is compared only after refresh, here and after the moves below.
    row.refresh();
    EXPECT_EQ(slider.lowValue(), 3);
    EXPECT_EQ(slider.highValue(), 7);
    EXPECT_EQ(utf8(row.titleLabel()->text()), "3-7");
    EXPECT_EQ(contents(), before);

    // Halves round up: 2.5 gives 3, while 2.49 gives 2. MapZoom is already 3 when the first case
    // stores 3, and still one write is expected, so a moved thumb writes even an unchanged value.
    struct Case {
        uint8_t thumb;
        float position;
        const char* line;
    } cases[] = {
        {ui::TrackBar::LowThumb, 2.5f, "MapZoom = 3"},
        {ui::TrackBar::LowThumb, 2.49f, "MapZoom = 2"},
        {ui::TrackBar::HighThumb, 8.5f, "MapTilt = 9"},
        {ui::TrackBar::HighThumb, 8.49f, "MapTilt = 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const uint32_t writesBefore = writes();
        // Setting the position and reporting the move together stand for one drag and must cost
        // exactly one write.
        slider.setValue(c.position, nullptr, c.thumb);
        slider.onThumbMoved(c.thumb);
        EXPECT_EQ(writes(), writesBefore + 1);
        EXPECT_TRUE(hasLine(c.line)) << contents();
    }
    row.refresh();
    // The last case of each thumb left 2 and 8.
    EXPECT_EQ(utf8(row.titleLabel()->text()), "2-8");

    // A later binding is dropped; an unbound one-thumb slider writes nothing.
    slider.bindSettings(new settings::IntSettingBinding(s.MapLanguage), nullptr);
    slider.setValue(5.0f, nullptr, ui::TrackBar::LowThumb);
    slider.onThumbMoved(ui::TrackBar::LowThumb);
    // The low thumb still writes to MapZoom, the setting it was bound to first.
    EXPECT_EQ(s.MapZoom.get(), 5);
    // The last argument asks for one thumb only, and no binding is given.
    RangeSettingItem single(nullptr, cache, 0, 10, false);
    const uint32_t writesBefore = writes();
    single.setValue(4.0f, nullptr, ui::TrackBar::LowThumb);
    single.onThumbMoved(ui::TrackBar::LowThumb);
    EXPECT_EQ(writes(), writesBefore);
}

}
