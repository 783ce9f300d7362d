// Panel buttons, segment pads, colour tiles, the dialog background, the progress bar, the
// anchored balloon and the menu-button list on the built-in skin.

#include "ScreenFixture.h"

#include "gfx/Canvas.h"
#include "skin/SkinStyle.h"
#include "skin/images/CachedImage.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/TextLayout.h"
#include "ui/ProgressBarDrawing.h"
#include "ui/controls/ControlEvent.h"
#include "ui/widgets/AnchoredBalloon.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ColourTile.h"
#include "ui/widgets/DialogBackground.h"
#include "ui/widgets/MenuButtonList.h"
#include "ui/widgets/PanelButtonBase.h"
#include "ui/widgets/ProgressBar.h"

#include "support/Text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace screenwidgets {

using ScreenWidgetsTest = ScreenFixture;
using ui::Control;
using ui::ControlEvent;

// The first pair of images is the panel's own background, normal and pressed; the second pair
// belongs to the button inside it. The tests here do not delete the panel, which lives under its
// parent.
ui::PanelButton* makePanelButton(Control* parent, ImageCache& cache)
{
    return new ui::PanelButton(parent, cache, os::String(u"Wide"), namedImage(NamedImage::sm_menu_button),
                               namedImage(NamedImage::sm_menu_button_p), namedImage(NamedImage::tm_ok),
                               namedImage(NamedImage::tm_ok_p), 7);
}

// Compares all 32 bits, so a pixel with the same colour but another alpha byte is not counted.
int countColour(const os::Canvas& canvas, uint32_t colour)
{
    int n = 0;
    for (int32_t y = 0; y < canvas.height(); ++y)
        for (int32_t x = 0; x < canvas.width(); ++x)
            n += canvas.row(y)[x] == colour;
    return n;
}

TEST_F(ScreenWidgetsTest, PanelButtonShowsPressedUntilReleaseAndClicksFromThePanel)
{
    ProbeScreen screen(log);
    ui::PanelButton* button = makePanelButton(screen.client(), cache);
    button->setAlignment(ui::Align::Left | ui::Align::Top | ui::Align::FillWidth);
    screen.layout(480, 800);
    // Valid only after the layout above; before it the button has no place on the screen to press.
    const gfx::Rect r = button->getRect();
    ASSERT_FALSE(r.isEmpty());
    ui::Control* sender = nullptr;
    screen.onPointerDown(r.centerX(), r.centerY());
    // Images are compared by address, which works because namedImage returns the same object each
    // time for a name.
    EXPECT_EQ(button->shownImage(), &namedImage(NamedImage::sm_menu_button_p));
    // The click is sent by hand with the panel as its target. The one notification it collects has
    // to name the panel as sender, not the button inside it.
    ControlEvent click(ControlEvent::Click, gfx::Point{r.centerX(), r.centerY()});
    click.target = button;
    screen.sendEvent(click);
    ASSERT_EQ(click.notifications.size(), 1u);
    sender = click.notifications[0]->sender;
    EXPECT_EQ(sender, button);
    EXPECT_NE(sender, button->button());
    // The pressed image lasts until the pointer is released, so the normal one is checked only
    // after this call.
    screen.onPointerUp(r.centerX(), r.centerY());
    EXPECT_EQ(button->shownImage(), &namedImage(NamedImage::sm_menu_button));
}

// Paints a control alone on a probe screen; rect is where the probe's part ended up.
template <typename Make, typename Part>
void paintAlone(std::vector<std::string>& log, Make make, Part part, gfx::Rect& rect, os::Canvas& canvas)
{
    // The screen lives only for this call, so callers get back a rectangle and pixels, not the
    // control. part picks what is measured: the control itself or something inside it.
    ProbeScreen screen(log);
    Control* control = make();
    // make returns a control without a parent; it has to be attached before the layout can place
    // it.
    Control::addChild(screen.client(), control);
    control->setAlignment(ui::Align::Left | ui::Align::Top);
    screen.layout(canvas.width(), canvas.height());
    rect = part(control)->getRect();
    // Every canvas starts from the same opaque black, so differences between two paintings come
    // from what the screen draws.
    canvas.fill(0xFF000000);
    screen.paint(canvas);
}

// Counts within r, whose maxX and maxY are exclusive; an empty rectangle gives 0. There is no
// bounds check, so r has to lie inside both canvases.
int differingPixels(const os::Canvas& a, const os::Canvas& b, const gfx::Rect& r)
{
    int n = 0;
    for (int32_t y = r.minY; y < r.maxY; ++y)
        for (int32_t x = r.minX; x < r.maxX; ++x)
            n += a.row(y)[x] != b.row(y)[x];
    return n;
}

// A panel button writes its caption in the font it is given: painted with and without the
// caption, its inner button must differ, and a longer caption makes a wider inner button.
TEST_F(ScreenWidgetsTest, PanelButtonDrawsItsCaptionInItsFont)
{
    // Each call builds a new panel with the given caption and returns the rectangle of its inner
    // button, not that of the panel.
    auto paintWith = [&](const char16_t* caption, gfx::Rect& inner, os::Canvas& canvas) {
        paintAlone(
            log,
            [&] {
                return new ui::PanelButton(nullptr, cache, os::String(caption), namedImage(NamedImage::sm_menu_button),
                                           namedImage(NamedImage::sm_menu_button_p), namedImage(NamedImage::tm_ok),
                                           namedImage(NamedImage::tm_ok_p), 22);
            },
            [](Control* c) { return static_cast<ui::PanelButton*>(c)->button(); }, inner, canvas);
    };
    // All three have the same size, so a pixel position means the same place in each of them.
    os::Canvas bare(os::format32, 480, 800), captioned(os::format32, 480, 800), longer(os::format32, 480, 800);
    gfx::Rect bareRect, captionRect, longerRect;
    paintWith(u"", bareRect, bare);
    paintWith(u"Wide", captionRect, captioned);
    paintWith(u"A much wider caption", longerRect, longer);
    ASSERT_FALSE(captionRect.isEmpty());
    EXPECT_GT(longerRect.width(), captionRect.width());
    // The threshold asks for clearly more than a few stray pixels.
    EXPECT_GT(differingPixels(bare, captioned, captionRect), 20);
}

// The answers of a popup's bottom row: the caption is written right of the symbol, which
// stands in the plate's icon column at the left.
TEST_F(ScreenWidgetsTest, PopupAnswersShowTheirSymbolLeftOfTheirCaption)
{
    using Maker = ui::Button* (*)(ImageCache&, const os::String&);
    // Both answers are made by functions of the same signature, so one loop can check them against
    // the symbol each is expected to show.
    const struct {
        const char* name;
        Maker make;
        NamedImage symbol;
    } cases[] = {{"ok", &ui::makePopupOkButton, NamedImage::pm_ok_popup},
                 {"cancel", &ui::makePopupCancelButton, NamedImage::pm_close_menu_popup}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Here the part is the button itself, so rect covers the whole plate.
        auto paintWith = [&](const char16_t* caption, gfx::Rect& rect, os::Canvas& canvas) {
            paintAlone(
                log, [&] { return c.make(cache, os::String(caption)); }, [](Control* b) { return b; }, rect, canvas);
        };
        os::Canvas bare(os::format32, 480, 800), captioned(os::format32, 480, 800);
        gfx::Rect bareRect, rect;
        paintWith(u"", bareRect, bare);
        paintWith(u"Answer", rect, captioned);
        ASSERT_FALSE(rect.isEmpty());
        ImageRef symbol = cache.get(namedImage(c.symbol));
        ASSERT_TRUE(symbol);
        const int32_t symbolWidth = symbol.canvas()->width();
        ASSERT_GT(symbolWidth, 0);
        // The symbol has to take less than half of the plate, or too little would remain to the
        // right of it for the caption.
        ASSERT_LT(symbolWidth * 2, rect.width());
        // Without a caption the symbol is drawn, left in the plate.
        gfx::Rect column{rect.minX, rect.minY, rect.minX + symbolWidth + 8, rect.maxY};
        // A plate with neither symbol nor caption serves as reference: what differs from it in the
        // icon column of the bare button is counted as the symbol.
        os::Canvas plate(os::format32, 480, 800);
        gfx::Rect plateRect;
        paintAlone(
            log,
            [&] {
                return new ui::Button(nullptr, cache, os::String(), namedImage(NamedImage::sm_popup_menu_button_left),
                                      &namedImage(NamedImage::sm_popup_menu_button_left_p), 42);
            },
            [](Control* b) { return b; }, plateRect, plate);
        EXPECT_GT(differingPixels(plate, bare, column), 20) << "the symbol is in the icon column";
        // The caption lies right of the symbol's column, not over it.
        gfx::Rect rest{column.maxX, rect.minY, rect.maxX, rect.maxY};
        // The remaining area starts where the icon column ends, 8 pixels beyond the symbol's
        // width.
        EXPECT_GT(differingPixels(bare, captioned, rest), 20);
        // Not one pixel may change in the column: the caption must not reach into it, and adding a
        // caption must not move the symbol.
        EXPECT_EQ(differingPixels(bare, captioned, column), 0);
    }
}

TEST_F(ScreenWidgetsTest, DisabledPanelIgnoresHighlightAndFocusSwapsTheBackground)
{
    Control root(nullptr, ui::Align::Left | ui::Align::Top);
    ui::PanelButton* button = makePanelButton(&root, cache);
    button->setDisabled(true);
    EXPECT_EQ(button->shownImage(), &namedImage(NamedImage::sm_menu_button)) << "disabled is the normal background";
    // While the panel is disabled, highlighting has no effect on the image.
    button->setHighlighted(true);
    EXPECT_EQ(button->shownImage(), &namedImage(NamedImage::sm_menu_button));
    button->setDisabled(false);
    // The focus handlers are called directly, so only the swap of the background is checked here,
    // not how focus reaches the panel.
    ControlEvent gained(ControlEvent::FocusGained);
    button->onFocusGained(gained);
    EXPECT_EQ(button->shownImage(), &namedImage(NamedImage::sm_menu_button_p));
    ControlEvent lost(ControlEvent::FocusLost);
    button->onFocusLost(lost);
    EXPECT_EQ(button->shownImage(), &namedImage(NamedImage::sm_menu_button));
    // The panel changes its look on focus events and yet declines when asked to take the focus
    // itself.
    EXPECT_FALSE(button->acceptsFocus(button));
}

TEST_F(ScreenWidgetsTest, SegmentKeepsItsPressedLookOnceChosen)
{
    Control root(nullptr, ui::Align::Left | ui::Align::Top);
    auto* pad = new ui::SegmentButton(&root, cache, namedImage(NamedImage::np_event_left_pad),
                                      namedImage(NamedImage::np_event_left_pad_p), &namedImage(NamedImage::tm_ok),
                                      os::String(u"Jam"));
    pad->setBounds({0, 0}, {120, 60});
    ControlEvent press(ControlEvent::Press, gfx::Point{10, 10});
    // A press alone changes nothing: the pad shows its pressed image only after the click has
    // chosen it.
    pad->handleEvent(press);
    EXPECT_EQ(pad->shownImage(), &namedImage(NamedImage::np_event_left_pad));
    ControlEvent click(ControlEvent::Click, gfx::Point{10, 10});
    pad->handleEvent(click);
    ASSERT_EQ(click.notifications.size(), 1u);
    EXPECT_EQ(click.notifications[0]->code, ui::SegmentButton::chosenNotification);
    EXPECT_TRUE(pad->isChosen());
    // Losing the focus must not undo the choice, so the pressed image stays.
    ControlEvent lost(ControlEvent::FocusLost);
    pad->onFocusLost(lost);
    EXPECT_EQ(pad->shownImage(), &namedImage(NamedImage::np_event_left_pad_p));
    os::Canvas canvas(os::format32, 200, 100);
    // No pixel is checked; the chosen pad only has to get through a paint with symbol and caption.
    pad->paint(canvas);
}

TEST_F(ScreenWidgetsTest, ColourTileFramesByFocusAndHighlight)
{
    // The frame is 0080FF when focused and highlighted, white when only focused, and black when
    // idle with an idle frame. The focused frame grows with the scale: 2 pixels at scale 1, 4 at
    // scale 2.
    struct Case {
        int32_t scale;
        bool focused;
        bool highlighted;
        bool frameWhenIdle;
        uint32_t frameColour;
        int rings;
    } cases[] = {
        {1, true, true, false, 0xFF0080FF, 2}, {2, true, true, false, 0xFF0080FF, 4},
        {1, true, false, false, 0xFFFFFFFF, 2}, {1, false, false, true, 0xFF000000, 1},
        {1, false, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rings);
        // This writes to the shared current style, which is why the test sets it back to 1 at the
        // end.
        SkinStyle::current()->logPixel = uint8_t(c.scale);
        Control root(nullptr, ui::Align::Left | ui::Align::Top);
        auto* tile = new ui::ColourTile(&root, 0x00336699, c.frameWhenIdle);
        // Set before setFocus below, whose success the focused cases depend on.
        tile->setTakesFocus(true);
        root.setBounds({0, 0}, {40, 30});
        if (c.focused) {
            ASSERT_TRUE(root.setFocus(tile));
        }
        tile->setHighlighted(c.highlighted);
        os::Canvas canvas(os::format32, 40, 30);
        tile->paint(canvas);
        int framed = 0;
        // Walks in from the left edge along the middle row, where each ring is one pixel of frame
        // colour. The last case expects no frame and its colour is only a filler, so rings > 0
        // keeps it from being counted.
        for (int ring = 0; ring < 6; ++ring)
            framed += canvas.row(15)[ring] == c.frameColour && c.rings > 0;
        EXPECT_EQ(framed, c.rings);
        // The tile is given its colour with a zero alpha byte and has to paint it opaque.
        EXPECT_EQ(canvas.row(15)[20], 0xFF336699u);
    }
    SkinStyle::current()->logPixel = 1;
}

TEST_F(ScreenWidgetsTest, DialogBackgroundPaintsTheWholeControl)
{
    Control root(nullptr, ui::Align::Left | ui::Align::Top);
    auto* background = new ui::DialogBackground(&root, cache, false);
    // Only the root gets bounds; the background has to take its size from it.
    root.setBounds({0, 0}, {120, 90});
    EXPECT_EQ(background->size(), (ui::ControlSize{120, 90}));
    os::Canvas canvas(os::format32, 120, 90);
    // The fill is a marker: a pixel that still has this value afterwards was not painted.
    canvas.fill(0x00123456);
    background->paint(canvas);
    EXPECT_EQ(countColour(canvas, 0x00123456), 0);
}

TEST_F(ScreenWidgetsTest, ProgressBarLimitsItsValueAndItsHeight)
{
    Control root(nullptr, ui::Align::Left | ui::Align::Top);
    auto* bar = new ui::ProgressBar(&root, cache);
    struct Case {
        int32_t value;
        int32_t stored;
    } cases[] = {{150, 100}, {-5, 0}, {50, 50}};
    for (const Case& c : cases) {
        bar->setValue(c.value);
        EXPECT_EQ(bar->value(), c.stored);
    }
    // The least height comes from the skin's images through the cache, so it is asked for and not
    // assumed.
    const int32_t needed = ui::progressBarHeight(cache);
    ASSERT_GT(needed, 0);
    // A height below the least one is raised to it, while a larger one, as in the next call, is
    // kept.
    bar->setBounds({0, 0}, {300, 1});
    EXPECT_EQ(bar->height(), needed);
    bar->setBounds({0, 0}, {300, needed + 20});
    EXPECT_EQ(bar->height(), needed + 20);
    // The range is reversed on purpose. The stored 50 has to satisfy both limits, and where they
    // conflict the lower one decides, giving 10.
    bar->setRange(10, 5);
    EXPECT_EQ(bar->value(), 10) << "the minimum wins";

    // A NaN fails every ordered comparison, so it could slip through a plain clamp; it has to come
    // out as 0.
    EXPECT_EQ(ui::progressPercent(std::numeric_limits<double>::quiet_NaN()), 0u);
    EXPECT_EQ(ui::progressPercent(-1.0), 0u);
    EXPECT_EQ(ui::progressPercent(2.0), 100u);
    // Percentages are cut, not rounded: 0.005 is half a percent and gives 0, and 0.999 gives 99,
    // so 100 does not appear before the end.
    EXPECT_EQ(ui::progressPercent(0.005), 0u);
    EXPECT_EQ(ui::progressPercent(0.999), 99u);
    // The three drawings have no checks on pixels. They only have to return for a very long
    // caption with a NaN, for a caption that looks like a format, and for an empty rectangle.
    os::Canvas canvas(os::format32, 300, 60);
    std::u16string longCaption(100000, u'c');
    ui::drawProgressBar(cache, canvas, {0, 0, 300, 60}, os::String(longCaption.c_str()),
                        std::numeric_limits<double>::quiet_NaN());
    ui::drawProgressBar(cache, canvas, {0, 0, 300, 60}, os::String(u"%n%s"), 0.5);
    ui::drawProgressBar(cache, canvas, {10, 10, 10, 10}, os::String(u"x"), 0.5);
}

TEST_F(ScreenWidgetsTest, BalloonHangsUnderItsAnchorAndStaysOnTheScreen)
{
    // One anchor near each edge of the 480 pixel screen and one in the middle. The outer two would
    // push a centred balloon off the screen, so it has to stop at 0 or end at 480.
    for (int32_t anchor : {5, 240, 478}) {
        SCOPED_TRACE(anchor);
        auto* content = new Control(nullptr, 0);
        content->setBounds({0, 0}, {120, 40});
        ui::AnchoredBalloon balloon(cache, anchor, 100, content);
        const int32_t w = balloon.width();
        ASSERT_GT(w, 0);
        EXPECT_EQ(balloon.origin().y, 100);
        EXPECT_GE(balloon.origin().x, 0);
        EXPECT_LE(balloon.origin().x + w, 480);
        // The pointer still aims at the anchor when the balloon has been pushed back. For 478 the
        // origin is 480 - w, so the factor is (w - 2) / w, close to the right end.
        EXPECT_NEAR(balloon.pointerFactor(), float(anchor - balloon.origin().x) / float(w), 1e-5);
        if (anchor == 5) {
            EXPECT_EQ(balloon.origin().x, 0);
        }
        if (anchor == 478) {
            EXPECT_EQ(balloon.origin().x + w, 480);
        }
        // The point is in screen coordinates, just inside the balloon's top left corner. The
        // balloon has to take the press itself and become its target.
        ControlEvent press(ControlEvent::Press, gfx::Point{balloon.origin().x + 2, 102});
        balloon.handleEvent(press);
        EXPECT_TRUE(press.handled);
        EXPECT_EQ(press.target, &balloon);
    }
}

// A menu plate laid out by its caption: the plate's icon area above the caption stretches
// with it, so the caption's room is that of the stretched plate. Too little room moved the
// text down by its overflow and cut it at the plate's bottom edge.
TEST_F(ScreenWidgetsTest, AMenuPlateLaidOutByItsCaptionHoldsTheCaption)
{
    // The reference keeps the style alive while its fonts are used in the loops below.
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    ASSERT_TRUE(style);
    struct Case {
        const char* caption;
        int32_t width;  // of the parent; the button fills it
    };
    // The same short caption in a wide and a narrow parent, a very short one, and one that has to
    // wrap. Together they cover plates that stretch by different amounts.
    const Case cases[] = {{"Map buttons", 456}, {"Map buttons", 88}, {"Go", 456},
                          {"A caption long enough to take three lines or more at this width", 120}};
    for (uint32_t font = 0; font < style->fontCount(); ++font) {
        // A font index can be without a font; such an index is skipped.
        if (!style->font(font))
            continue;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.caption) + " width " + std::to_string(c.width) + " font " +
                         std::to_string(font));
            Control root(nullptr, ui::Align::Left | ui::Align::Top);
            ui::Button* button = ui::Button::create(&root, cache, wide(c.caption),
                                                    namedImage(NamedImage::sm_menu_button),
                                                    &namedImage(NamedImage::sm_menu_button_p),
                                                    namedImage(NamedImage::sm_settings),
                                                    &namedImage(NamedImage::sm_settings_p), font);
            button->setAlignment(ui::Align::FillWidth);
            // The height of 0 leaves it to the button to find the height its caption needs.
            button->setBounds({0, 0}, {c.width, 0});
            SkinBox box;
            // Fills box with the plate's padding and alignment. Applying the padding to the
            // button's rectangle leaves the room for the caption.
            button->getBackgroundImage(box);
            gfx::Rect content = button->getRect();
            box.applyPadding(content, 0);
            // What the plate's text layout takes for the caption in the room it has.
            Size text{content.maxX - content.minX, 0};
            TextLayout layout;
            // Kept in a variable because measureExact gets a pair of pointers into the text, which
            // has to outlive the call.
            const os::String caption = wide(c.caption);
            // The width of text goes in as the limit for wrapping, and its height comes back as
            // what the caption takes with this font.
            layout.measureExact({caption.c_str(), caption.c_str() + caption.length()}, *style->font(font), text,
                                box.alignment);
            EXPECT_GE(content.maxY - content.minY, text.height);
            // The room must also end inside the button; enough height alone would not help if it
            // reached past the bottom edge.
            EXPECT_LE(content.maxY, button->getRect().maxY);
        }
    }
}

TEST_F(ScreenWidgetsTest, MenuButtonsTakeTwoColumnsOnALandscapeScreen)
{
    // Changing the size is not enough: the dispatcher has to be told before the list is built and
    // laid out.
    bridge.setSize(800, 480);
    app->dispatcher().onOrientationChanged();
    Control root(nullptr, ui::Align::Left | ui::Align::Top);
    auto* list = new ui::MenuButtonList(&root, cache, ui::Align::Left | ui::Align::Top);
    ui::Button* buttons[3];
    // The commands are 0x20, 0x21 and 0x22, in the order of the buttons.
    for (int i = 0; i < 3; ++i)
        buttons[i] = list->addMenuButton(os::String(u"Go"), namedImage(NamedImage::tm_ok), nullptr, uint16_t(0x20 + i));
    list->setBounds({0, 0}, {600, 0});
    list->layout();
    EXPECT_EQ(buttons[0]->origin().y, buttons[1]->origin().y);
    EXPECT_GT(buttons[1]->origin().x, buttons[0]->origin().x);
    EXPECT_GT(buttons[2]->origin().y, buttons[0]->origin().y);
    // With an odd number of buttons the last one is alone in its row and takes the width of both
    // columns.
    EXPECT_EQ(buttons[2]->width(), 2 * buttons[0]->width()) << "the last one spans both columns";

    // Hiding the third button leaves an even number, so after a new layout neither of the other
    // two may be widened.
    buttons[2]->setHidden(true);
    list->layout();
    EXPECT_EQ(buttons[0]->width(), buttons[1]->width());

    // A click from a control that is not one of the buttons attaches nothing.
    auto* stranger = new ScreenProbe(list);
    stranger->setBounds({0, 400}, {10, 10});
    ControlEvent click(ControlEvent::Click, gfx::Point{5, 405});
    click.target = stranger;
    list->handleEvent(click);
    EXPECT_EQ(click.notifications.size(), 1u);
    // The point lies on the first button while the target is the second. The command has to follow
    // the target, hence 0x21.
    ControlEvent mine(ControlEvent::Click, gfx::Point{buttons[0]->origin().x + 2, buttons[0]->origin().y + 2});
    mine.target = buttons[1];
    list->handleEvent(mine);
    // An assertion that ends the test, because the next line reads the second entry and casts it
    // without a check of its own.
    ASSERT_EQ(mine.notifications.size(), 2u);
    auto* command = static_cast<ui::MenuCommandNotification*>(mine.notifications[1].get());
    EXPECT_EQ(command->code, ui::MenuButtonList::commandNotification);
    EXPECT_EQ(command->command, 0x21);
    // Puts back the portrait size and tells the dispatcher again, in the same order as at the
    // start.
    bridge.setSize(480, 800);
    app->dispatcher().onOrientationChanged();
}

}  // namespace screenwidgets
