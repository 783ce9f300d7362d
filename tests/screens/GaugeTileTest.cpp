// The gauge tile's touches and the state and font it draws its field with, and the four
// items of the gauge menu for resettable, plain and missing fields, with icons that fit its rows.

#include "screens/DataFields.h"
#include "screens/map/GaugeTile.h"
#include "support/PopupIcons.h"
#include "support/Text.h"
#include "ui/ScreenFixture.h"
#include "ui/controls/ControlEvent.h"
#include "ui/menus/PagedIconMenu.h"
#include "ui/menus/PopupMenu.h"
#include "ui/menus/PopupMenuPanel.h"
#include "ui/screen/CommandTarget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gaugetiletest {

// Stands in for the real drawing and turns each call into one line of text, so a test can compare
// both the arguments and the number of calls. The canvas and the untyped pointer are not recorded.
class RecordingDrawing : public GaugeFieldDrawing {
public:
    void drawDataField(os::Canvas&, uint32_t layout, gfx::Point origin, ui::ControlSize size, DataField& field,
                       uint32_t state, uint32_t font, bool flag, void*, const int32_t margins[4]) override
    {
        // Of the four margins just the last one is written, and " flag" appears only when the flag
        // is true.
        calls.push_back(std::to_string(layout) + " " + std::to_string(origin.x) + "," + std::to_string(origin.y) +
                        " " + std::to_string(size.width) + "x" + std::to_string(size.height) + " " +
                        utf8(os::String(field.id())) + " state " + std::to_string(state) + " font " +
                        std::to_string(font) + (flag ? " flag" : "") + " m" + std::to_string(margins[3]));
    }
    std::vector<std::string> calls;
};

// Lets a popup menu be built where a target is required. The menu test looks at the items and
// sends no commands.
class NoTarget : public ui::CommandTarget {
public:
    void onMenuCommand(uint16_t, uint8_t&) override {}
    void onMenuOpened(Window*) override {}
    void onMenuClosed(Window*) override {}
};

// Gives the fields a provider that needs no fix. The drawing above records the field's id and not
// its value, so the text does not matter here.
class ConstantProvider : public DataFieldProvider {
public:
    void valueText(os::String& value, os::String& unit, const UnitOptions&) override
    {
        value = u"1";
        unit = os::String();
    }
};

using GaugeTileTest = ScreenFixture;

TEST_F(GaugeTileTest, ATileWithoutAFieldDrawsNothingAndStillTakesTouches)
{
    RecordingDrawing drawing;
    GaugeTile tile(nullptr, drawing);
    os::Canvas canvas(os::Canvas::format32, 100, 100);
    tile.paint(canvas);
    EXPECT_TRUE(drawing.calls.empty());
    ui::ControlEvent press(ui::ControlEvent::Press);
    // A tile without a field must still mark the press as handled and follow its pressed state.
    tile.onPress(press);
    EXPECT_TRUE(press.handled);
    EXPECT_TRUE(tile.isPressed());
    ui::ControlEvent release(ui::ControlEvent::Release);
    tile.onRelease(release);
    EXPECT_FALSE(tile.isPressed());
    ui::ControlEvent click(ui::ControlEvent::Click);
    tile.onClick(click);
    // Checked before the lines below read through the pointer. The click reports code 1 with the
    // tile as its sender.
    ASSERT_NE(click.lastNotification(), nullptr);
    EXPECT_EQ(click.lastNotification()->code, 1u);
    EXPECT_EQ(click.lastNotification()->sender, &tile);
}

TEST_F(GaugeTileTest, APressedTileDrawsStateNineAfterStyleEightAndTenOtherwise)
{
    RecordingDrawing drawing;
    DataField field(new ConstantProvider, nullptr, 0, u"Speed", StaticText{u"Speed"}, StaticText{u"Speed"}, false, false, false);
    GaugeTile tile(nullptr, drawing);
    tile.field = &field;
    tile.margins[3] = 4;
    tile.setBounds(gfx::Point{10, 20}, ui::ControlSize{100, 60});
    // A tile that is not pressed passes its frame style on as the state. A pressed one passes 10,
    // or 9 when the style is 8. Layout 1 takes font 50, while layouts 0 and 2 take 51.
    struct Case {
        uint32_t style;
        bool pressed;
        uint32_t layout;
        const char* expected;
    } cases[] = {
        {1, false, 1, "1 10,20 100x60 Speed state 1 font 50 flag m4"},
        {1, true, 1, "1 10,20 100x60 Speed state 10 font 50 flag m4"},
        {8, true, 1, "1 10,20 100x60 Speed state 9 font 50 flag m4"},
        {8, false, 2, "2 10,20 100x60 Speed state 8 font 51 flag m4"},
        {5, true, 0, "0 10,20 100x60 Speed state 10 font 51 flag m4"},
    };
    os::Canvas canvas(os::Canvas::format32, 200, 200);
    for (const Case& c : cases) {
        // The recorder keeps adding lines, so it is emptied for each row. The comparison with a
        // one-line list then also proves that a paint draws exactly once.
        drawing.calls.clear();
        tile.frameStyle = c.style;
        tile.pressed = c.pressed;
        tile.layout = c.layout;
        tile.paint(canvas);
        EXPECT_EQ(drawing.calls, std::vector<std::string>{c.expected});
    }
}

TEST_F(GaugeTileTest, TheMenuDisablesResetForAFieldThatCannotResetAndForNoField)
{
    // Apart from the names, the two fields differ in the first of the three booleans, so that is
    // the one deciding whether Reset is enabled.
    DataField resettable(new ConstantProvider, nullptr, 0, u"Trip", StaticText{u"Trip"}, StaticText{u"Trip"}, true, false, false);
    DataField plain(new ConstantProvider, nullptr, 0, u"Clock", StaticText{u"Clock"}, StaticText{u"Clock"}, false, false, false);
    NoTarget target;
    // Items are written as command, caption and a "-" when disabled. No field at all must give the
    // same menu as a field that cannot be reset.
    struct Case {
        const DataField* field;
        const char* items;
        const char* resetPicture;
    } cases[] = {
        {&resettable, "1 Select gauge;2 Reset gauge;3 Reset all gauges;4 Default gauges;", "sm_reset_gauge.png"},
        {&plain, "1 Select gauge;2 Reset gauge-;3 Reset all gauges;4 Default gauges;", "sm_reset_gauge_d.png"},
        {nullptr, "1 Select gauge;2 Reset gauge-;3 Reset all gauges;4 Default gauges;", "sm_reset_gauge_d.png"},
    };
    for (const Case& c : cases) {
        ui::PopupMenu menu(target, u"Gauges", 0, false);
        buildGaugeMenu(c.field, menu);
        std::string items;
        const ui::PagedIconMenu& panel = menu.panel();
        for (uint32_t i = 0; i < panel.itemCount(); ++i) {
            const ui::IconMenuItem& item = panel.item(i);
            items += std::to_string(item.command) + " " + utf8(item.caption) + (item.disabled ? "-" : "") + ";";
        }
        EXPECT_EQ(items, c.items);
        // Makes sure that the second item exists before it is read by index below. Index 1 is the
        // reset item, whose command is 2.
        ASSERT_GE(panel.itemCount(), 2u);
        EXPECT_EQ(utf8(os::String(panel.item(1).image.body.named.name)), c.resetPicture);
        // A disabled reset item uses its greyed picture for the pressed state too, so pressing it
        // changes nothing on screen. The resettable field has a separate pressed picture.
        EXPECT_EQ(utf8(os::String(panel.item(1).pressedImage.body.named.name)),
                  c.field == &resettable ? "sm_reset_gauge_p.png" : "sm_reset_gauge_d.png");
        // Every icon, enabled or not, takes the popup rows' icon column.
        EXPECT_EQ(popupIconsOutOfTheColumn(cache, panel), std::vector<std::string>{});
    }
}

} // namespace gaugetiletest
