// Placement by alignment bits, the grid with spans, spare space and collapsing cells, the
// stacking panels and the margin panel, with the sizes a bad caller can give.
#include "ui/controls/Control.h"
#include "ui/layout/GridLayout.h"
#include "ui/layout/LayoutPanel.h"
#include "ui/layout/MarginPanel.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace layouttest {

using ui::Align::Bottom;
using ui::Align::FillBoth;
using ui::Align::FillHeight;
using ui::Align::FillWidth;
using ui::Align::Left;
using ui::Align::Right;
using ui::Align::Top;
using ui::Control;
using ui::ControlSize;
using ui::GridLayout;

// A leaf of a fixed size.
Control* leaf(Control* parent, int32_t w, int32_t h, uint32_t alignment = 0)
{
    // Nothing here frees the leaf. With a null parent it stays unattached until a grid or panel
    // takes it, so a leaf that addChild refuses is deleted by the test itself, as in BadGrids.
    auto* c = new Control(parent, alignment);
    c->setBounds({0, 0}, {w, h});
    return c;
}

gfx::Rect rectOf(const Control* c)
{
    return c->getRect();
}

TEST(PlaceChildTest, AlignmentBits)
{
    // The expected edges are minX, minY, maxX, maxY. Without bits the child is centred: 100 + (300
    // - 50) / 2 = 225 and 200 + (300 - 20) / 2 = 340. With opposite edges both set, Left and Top
    // win; with every bit set, the fills win over the edges.
    struct Case {
        uint32_t bits;
        gfx::Rect expected;
    };
    // Area 100,200 - 400,500 (300 x 300), child 50 x 20.
    const Case cases[] = {
        {0, {225, 340, 275, 360}},
        {Left | Top, {100, 200, 150, 220}},
        {Right | Bottom, {350, 480, 400, 500}},
        {Left | Right | Top | Bottom, {100, 200, 150, 220}},
        {FillWidth | Top, {100, 200, 400, 220}},
        {FillBoth, {100, 200, 400, 500}},
        {0xFFFFFFFF, {100, 200, 400, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        Control parent(nullptr, 0);
        // With the parent at 100,200 the expected edges start there too: a child's rectangle
        // shares its parent's coordinate space and is not relative to the parent's corner.
        parent.setBounds({100, 200}, {300, 300});
        Control* child = leaf(&parent, 50, 20, c.bits);
        Control::placeChild(&parent, child, nullptr);
        EXPECT_EQ(rectOf(child), c.expected);
    }
}

TEST(PlaceChildTest, BadSizesStayNonNegative)
{
    for (int32_t size : {-1, 0, INT32_MAX}) {
        SCOPED_TRACE(size);
        Control parent(nullptr, 0);
        parent.setBounds({0, 0}, {size, size});
        Control* child = leaf(&parent, 10, 10, FillBoth);
        parent.layout();
        EXPECT_GE(child->width(), 0);
        EXPECT_GE(child->height(), 0);
        // Without alignment bits the leaf may be moved but keeps its own width. In a parent of -1,
        // the difference of the widths is -1 - INT32_MAX = INT32_MIN, the last value int32_t can
        // hold.
        Control* centred = leaf(&parent, INT32_MAX, INT32_MAX);
        parent.layout();
        EXPECT_EQ(centred->width(), INT32_MAX);
    }
}

TEST(GridLayoutTest, CommandBarSpreadsButtonsEvenly)
{
    // [empty, button, empty, button, empty] at alignment 40 over 480 pixels, gaps 4.
    Control root(nullptr, 5);
    // The two numbers are the gap between columns and the gap between rows. FillWidth makes the
    // grid 480 wide, and Bottom puts its 40 pixel row at 800 - 40 = 760.
    auto* grid = new GridLayout(nullptr, 4, 4, FillWidth | Bottom);
    Control::addChild(&root, grid);
    // A null child still claims its cell, and the column of such an empty cell takes a share of
    // the spare width.
    GridLayout::addChild(grid, nullptr, 0, 0);
    Control* a = leaf(nullptr, 100, 40);
    GridLayout::addChild(grid, a, 1, 0);
    GridLayout::addChild(grid, nullptr, 2, 0);
    Control* b = leaf(nullptr, 100, 40);
    GridLayout::addChild(grid, b, 3, 0);
    GridLayout::addChild(grid, nullptr, 4, 0);
    // The children are added first because setting the root's bounds is what lays out the tree;
    // there is no separate layout call.
    root.setBounds({0, 0}, {480, 800});
    // 480 - 200 - 4 x 4 = 264 spare among three columns: 88 each.
    EXPECT_EQ(rectOf(a), (gfx::Rect{92, 760, 192, 800}));
    EXPECT_EQ(rectOf(b), (gfx::Rect{288, 760, 388, 800}));
    EXPECT_EQ(grid->width(), 480);
    EXPECT_EQ(a->origin().x - 0, 480 - b->getRect().maxX);
}

TEST(GridLayoutTest, SpanWiderThanItsColumnsWidensBothByHalf)
{
    Control root(nullptr, 5);
    auto* grid = new GridLayout(&root, 4, 0, Left | Top);
    Control* c0 = leaf(nullptr, 20, 10, Left | Top);
    Control* c1 = leaf(nullptr, 30, 10, Left | Top);
    Control* wide = leaf(nullptr, 81, 10, Left | Top);
    GridLayout::addChild(grid, c0, 0, 0);
    GridLayout::addChild(grid, c1, 1, 0);
    GridLayout::addChild(grid, wide, 0, 1, 2, 1);
    root.setBounds({0, 0}, {480, 800});
    // The span measures 20 + 4 + 30 = 54; 27 more: 13 to each, the odd pixel to the second.
    EXPECT_EQ(rectOf(c0), (gfx::Rect{0, 0, 20, 10}));
    // Column 0 grows from 20 to 33 and column 1 from 30 to 44, which makes 33 + 4 + 44 = 81. c0
    // itself stays 20 wide because it has no fill bit.
    EXPECT_EQ(c1->origin().x, 33 + 4);
    EXPECT_EQ(grid->width(), 81);
    EXPECT_EQ(grid->height(), 20);
    EXPECT_EQ(rectOf(wide), (gfx::Rect{0, 10, 81, 20}));
}

TEST(GridLayoutTest, CollapsedChildLeavesNoGap)
{
    for (bool collapse : {true, false}) {
        Control root(nullptr, 5);
        auto* grid = new GridLayout(&root, 10, 0, Left | Top);
        Control* a = leaf(nullptr, 50, 20);
        Control* hidden = leaf(nullptr, 70, 20);
        Control* b = leaf(nullptr, 50, 20);
        GridLayout::addChild(grid, a, 0, 0);
        // The last argument decides whether a hidden child's cell gives up its room. Kept, it
        // counts its 70 pixels and both gaps, so b starts at 50 + 10 + 70 + 10 = 140; collapsed,
        // one gap remains and b starts at 50 + 10 = 60.
        GridLayout::addChild(grid, hidden, 1, 0, 1, 1, collapse);
        GridLayout::addChild(grid, b, 2, 0);
        hidden->setHidden(true);
        root.setBounds({0, 0}, {480, 800});
        EXPECT_EQ(b->origin().x, collapse ? 60 : 140);
        EXPECT_EQ(grid->width(), collapse ? 110 : 190);
    }
}

TEST(GridLayoutTest, HiddenChildrenLeaveTheSpareRoomToAFillingNeighbour)
{
    // A filling grid of two columns: a bar spanning both in row 0, a filling panel in
    // column 0 below it and a sign in column 1 at the bottom. A hidden bar of its own width
    // leaves the columns to the others, so the panel takes all the width the sign leaves;
    // a bar that fills its width lies over both columns.
    struct Case {
        uint32_t barAlignment;
        bool barHidden;
        bool signHidden;
        gfx::Rect bar;
        gfx::Rect panel;
        gfx::Rect sign;
    };
    const gfx::Rect none{-1, -1, -1, -1};
    const Case cases[] = {
        {Left | Top, true, true, none, {0, 0, 200, 50}, none},
        {Left | Top, true, false, none, {0, 0, 170, 50}, {170, 20, 200, 50}},
        {FillWidth | Top, false, false, {0, 0, 200, 20}, {0, 20, 170, 70}, {170, 40, 200, 70}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.barHidden) + " " + std::to_string(c.signHidden));
        Control root(nullptr, 5);
        auto* grid = new GridLayout(&root, 0, 0, FillBoth | Left | Top);
        Control* bar = leaf(nullptr, 120, 20, c.barAlignment);
        Control* panel = leaf(nullptr, 10, 50, FillWidth | Top);
        Control* sign = leaf(nullptr, 30, 30, Right | Bottom);
        GridLayout::addChild(grid, bar, 0, 0, 2, 1, true);
        // The panel spans rows 1 and 2, which together are 50 high. The root's 300 pixels are not
        // shared out among the rows: the sign, aligned to the bottom of row 2, ends at 50, or at
        // 70 below the 20 pixel bar.
        GridLayout::addChild(grid, panel, 0, 1, 1, 2);
        GridLayout::addChild(grid, sign, 1, 2, 1, 1, true);
        bar->setHidden(c.barHidden);
        sign->setHidden(c.signHidden);
        root.setBounds({0, 0}, {200, 300});
        // The panel's own width of 10 does not matter: it gets 200 while the sign's column is
        // collapsed and 200 - 30 = 170 beside a visible sign.
        EXPECT_EQ(rectOf(panel), c.panel);
        if (!c.barHidden) {
            EXPECT_EQ(rectOf(bar), c.bar);
        }
        if (!c.signHidden) {
            EXPECT_EQ(rectOf(sign), c.sign);
        }
    }
}

TEST(GridLayoutTest, AFillingChildKeepsItsColumnWhileItsNeighboursAreHidden)
{
    // One column of a filling grid: a filling bar over two hidden collapsing strips. The
    // strips take no room, and the bar takes the whole width.
    Control root(nullptr, 5);
    auto* grid = new GridLayout(&root, 0, 0, FillWidth | Left | Top);
    Control* bar = leaf(nullptr, 10, 12, FillWidth | Top);
    Control* strip = leaf(nullptr, 40, 30, Left | Top);
    Control* info = leaf(nullptr, 60, 30, Left | Top);
    GridLayout::addChild(grid, bar, 0, 0, 1, 1, true);
    GridLayout::addChild(grid, strip, 0, 1, 1, 1, true);
    GridLayout::addChild(grid, info, 0, 2, 1, 1, true);
    strip->setHidden(true);
    info->setHidden(true);
    root.setBounds({0, 0}, {800, 480});
    EXPECT_EQ(rectOf(bar), (gfx::Rect{0, 0, 800, 12}));
    EXPECT_EQ(grid->height(), 12);
    // A hidden button of a command bar still leaves the spare width to the three empty
    // columns alone.
    auto* commands = new GridLayout(&root, 0, 0, FillWidth | Bottom);
    Control* a = leaf(nullptr, 100, 40);
    Control* hidden = leaf(nullptr, 100, 40);
    GridLayout::addChild(commands, nullptr, 0, 0);
    GridLayout::addChild(commands, a, 1, 0);
    GridLayout::addChild(commands, nullptr, 2, 0);
    GridLayout::addChild(commands, hidden, 3, 0, 1, 1, true);
    GridLayout::addChild(commands, nullptr, 4, 0);
    hidden->setHidden(true);
    // The two pixels left over from 380 / 3 go to the first columns, so a starts at 127. This
    // differs from a span that widens its columns, where the odd pixel goes to the second one.
    root.setBounds({0, 0}, {480, 800});
    // 380 spare among three columns: 127, 127, 126.
    EXPECT_EQ(rectOf(a), (gfx::Rect{127, 760, 227, 800}));
}

TEST(GridLayoutTest, OneColumnTakesTheLabelWidthAndStretchesTheButton)
{
    Control root(nullptr, 5);
    auto* grid = new GridLayout(&root, 4, 4, Left | Top);
    Control* label = leaf(nullptr, 120, 20);
    Control* button = leaf(nullptr, 30, 40, FillWidth);
    GridLayout::addChild(grid, label, 0, 0);
    GridLayout::addChild(grid, button, 0, 1);
    root.setBounds({0, 0}, {480, 800});
    EXPECT_EQ(rectOf(button), (gfx::Rect{0, 24, 120, 64}));
    EXPECT_EQ(grid->width(), 120);
    EXPECT_EQ(grid->height(), 64);
}

TEST(GridLayoutTest, BadGrids)
{
    Control root(nullptr, 5);
    auto* grid = new GridLayout(&root, -5, -5, FillWidth);
    grid->setBounds({0, 0}, {33, 44});
    EXPECT_EQ(grid->size(), (ControlSize{33, 44}));  // no cells: kept
    Control* far = leaf(nullptr, 10, 10);
    // Start and span wrap when added in 32 bits: 0xFFFFFFF0 + 0x20 gives 0x10, which would pass a
    // plain comparison of the sum with a limit.
    EXPECT_FALSE(GridLayout::addChild(grid, far, 0xFFFFFFF0u, 0, 0x20, 1));
    EXPECT_FALSE(GridLayout::addChild(grid, far, 0, GridLayout::maxExtent, 1, 1));
    delete far;
    Control* zero = leaf(nullptr, 10, 10);
    EXPECT_TRUE(GridLayout::addChild(grid, zero, 0, 0, 0, 0));
    EXPECT_EQ(grid->cellAt(0, 0)->columnSpan, 1u);
    Control* huge = leaf(nullptr, INT32_MAX, INT32_MAX);
    // huge covers columns and rows 1 to 3. Cell 2,2 lies in its span but is not its start, which
    // is why both childAt and coveringChild are asked after the delete.
    GridLayout::addChild(grid, huge, 1, 1, 3, 3);
    root.setBounds({0, 0}, {480, 800});
    EXPECT_GE(grid->width(), 0);
    EXPECT_GE(grid->height(), 0);
    // A child deleted leaves no record behind.
    delete huge;
    EXPECT_EQ(grid->childAt(1, 1), nullptr);
    EXPECT_EQ(grid->coveringChild(2, 2), nullptr);
    // This second layout would reach the deleted child if the grid still held a pointer to it.
    root.setBounds({0, 0}, {480, 800});
    EXPECT_EQ(grid->childAt(0, 0), zero);
}

TEST(FlowPanelTest, TitleClientAndCommandBar)
{
    for (bool titleHidden : {false, true}) {
        Control root(nullptr, 5);
        auto* flow = new ui::FlowPanel(&root, 0, FillBoth);
        Control* title = leaf(nullptr, 10, 60, FillWidth | Top);
        Control* client = leaf(nullptr, 10, 10, FillBoth);
        Control* bar = leaf(nullptr, 10, 80, FillWidth | Bottom);
        // The third argument makes a hidden item give up its room. The client then stretches over
        // 800 - 80 = 720 pixels from the top, instead of 800 - 60 - 80 = 660 below the title.
        ui::LayoutPanel::add(flow, title, true);
        ui::LayoutPanel::add(flow, client);
        ui::LayoutPanel::add(flow, bar);
        title->setHidden(titleHidden);
        root.setBounds({0, 0}, {480, 800});
        if (!titleHidden) {
            EXPECT_EQ(rectOf(title), (gfx::Rect{0, 0, 480, 60}));
        }
        EXPECT_EQ(rectOf(client), (gfx::Rect{0, titleHidden ? 0 : 60, 480, 720}));
        EXPECT_EQ(rectOf(bar), (gfx::Rect{0, 720, 480, 800}));
    }
}

TEST(FlowPanelTest, ReversedPanelWithoutStretchHugsTheBottom)
{
    Control root(nullptr, 5);
    auto* flow = new ui::FlowPanel(&root, 5, FillBoth, true);
    Control* first = leaf(nullptr, 100, 30, Left);
    Control* second = leaf(nullptr, 100, 40, Left);
    ui::LayoutPanel::add(flow, first);
    ui::LayoutPanel::add(flow, second);
    root.setBounds({0, 0}, {480, 800});
    // Reversed, the first item sits at the bottom, from 800 - 30 = 770. The second ends a gap
    // above it, at 765, and starts at 765 - 40 = 725. Neither has a height fill, so the spare room
    // stays above them.
    EXPECT_EQ(rectOf(first), (gfx::Rect{0, 770, 100, 800}));
    EXPECT_EQ(rectOf(second), (gfx::Rect{0, 725, 100, 765}));
}

TEST(FlowPanelTest, SpacersShareTheRoomAndTheRemainder)
{
    Control root(nullptr, 5);
    auto* flow = new ui::FlowPanel(&root, 0, FillBoth);
    Control* a = leaf(nullptr, 10, 10, FillBoth);
    // A null item is a spacer that stretches like a control. It gets 33 pixels and no part of the
    // remainder, so a starts at 33 and is 34 high.
    ui::LayoutPanel::add(flow, nullptr);
    ui::LayoutPanel::add(flow, a);
    Control* b = leaf(nullptr, 10, 10, FillBoth);
    ui::LayoutPanel::add(flow, b);
    root.setBounds({0, 0}, {100, 101});
    // 101 among three stretching items: 33 each; the two pixels left go to the controls.
    EXPECT_EQ(rectOf(a), (gfx::Rect{0, 33, 100, 67}));
    EXPECT_EQ(rectOf(b), (gfx::Rect{0, 67, 100, 101}));
}

TEST(RowPanelTest, SizesItselfToItsItems)
{
    Control root(nullptr, 5);
    auto* row = new ui::RowPanel(&root, 4, Left | Top);
    Control* a = leaf(nullptr, 30, 20, Top);
    Control* b = leaf(nullptr, 40, 50, Top);
    ui::LayoutPanel::add(row, a);
    ui::LayoutPanel::add(row, b);
    root.setBounds({0, 0}, {480, 800});
    EXPECT_EQ(rectOf(a), (gfx::Rect{0, 0, 30, 20}));
    EXPECT_EQ(rectOf(b), (gfx::Rect{34, 0, 74, 50}));
    // The widths add up with one gap, 30 + 4 + 40 = 74, and the height is that of the tallest
    // item.
    EXPECT_EQ(row->size(), (ControlSize{74, 50}));
}

TEST(MarginPanelTest, WrapsItsChild)
{
    Control root(nullptr, 5);
    auto* empty = new ui::MarginPanel(&root, Left | Top, 4, 4, 4);
    empty->setBounds({10, 10}, {33, 44});
    EXPECT_EQ(empty->size(), (ControlSize{33, 44}));

    auto* panel = new ui::MarginPanel(&root, Left | Top, 5, 6, 7);
    Control* child = leaf(nullptr, 100, 50, Right | Bottom);
    // Adding the child changes the panel at once, before any layout. Its size becomes 100 + 2 x 5
    // = 110 by 50 + 6 + 7 = 63, so the margins are given as sides, top and bottom, and the child's
    // alignment replaces the panel's Left | Top.
    Control::addChild(panel, child);
    EXPECT_EQ(panel->size(), (ControlSize{110, 63}));
    EXPECT_EQ(panel->getAlignment(), Right | Bottom);
    root.setBounds({0, 0}, {480, 800});
    EXPECT_EQ(rectOf(panel), (gfx::Rect{370, 737, 480, 800}));
    EXPECT_EQ(rectOf(child), (gfx::Rect{375, 743, 475, 793}));
    // Margins bigger than the size leave a child of size 0, never negative.
    panel->setBounds({0, 0}, {3, 3});
    // Plain subtraction would give 3 - 10 = -7 by 3 - 13 = -10.
    EXPECT_EQ(child->size(), (ControlSize{0, 0}));
}

}  // namespace layouttest
