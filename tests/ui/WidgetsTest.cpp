// The image panels, image controls, image and captioned buttons and labels on the built-in
// skin: sizes, states and their pictures, captions and the ".." shortening.
#include "gfx/Canvas.h"
#include "os/text/Locale.h"
#include "skin/box/SkinBox.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "skin/text/FontSet.h"
#include "skin/text/TextFitProbe.h"
#include "tests/support/RecordingFitProbe.h"
#include "tests/ui/SkinFixture.h"
#include "ui/controls/ControlEvent.h"
#include "ui/layout/GridLayout.h"
#include "ui/layout/SkinContainers.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ImageButtonBase.h"
#include "ui/widgets/ImageControls.h"
#include "ui/widgets/ImagePanel.h"
#include "ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace widgets {

using ui::Control;
using ui::ControlEvent;
using ui::ControlSize;
using ui::ImageButtonBase;

// Both canvases of a comparison start from the same opaque fill, so pixels a control leaves alone
// match, and partly transparent pictures blend with the same background.
std::unique_ptr<os::Canvas> blankCanvas(int32_t w = 480, int32_t h = 800)
{
    auto canvas = std::make_unique<os::Canvas>(os::format32, w, h);
    canvas->fill(0xFF203040);
    return canvas;
}

// Compares pixel by pixel without tolerance. The sizes are checked first because the loops run
// over the first canvas and index the second with the same coordinates.
bool sameCanvas(const os::Canvas& a, const os::Canvas& b)
{
    if (a.width() != b.width() || a.height() != b.height())
        return false;
    for (int32_t y = 0; y < a.height(); ++y)
        for (int32_t x = 0; x < a.width(); ++x)
            if (a.row(y)[x] != b.row(y)[x])
                return false;
    return true;
}

ControlSize naturalSize(ImageCache& cache, const ImageKey& key)
{
    return ui::pictureSize(cache, key);
}

class WidgetsTest : public BuiltInSkinFixture {};

// Each case puts a button into a state, checks the state number, and then compares its painting
// with the picture drawn directly. The numbers are 1 for normal, 3 for pressed, 4 for disabled and
// 5 for checked. Disabled wins over pressed, and checked wins over pressed, but only when there is
// a checked picture: without one the state stays 1.
TEST_F(WidgetsTest, ImageButtonStatesAndTheirPictures)
{
    const ImageKey& normal = key(NamedImage::cm_add_to_route);
    const ImageKey& pressed = key(NamedImage::cm_add_to_route_p);
    const ImageKey& checked = key(NamedImage::sm_chat_button_active);
    struct Case {
        const char* name;
        bool withPressed, withDisabled, withChecked;
        bool press, disable, check, focus;
        uint32_t state;
        const ImageKey* image;  // null: the normal picture with the effect
        ImageKey::Effect effect;
    };
    const Case cases[] = {
        {"normal", true, true, false, false, false, false, false, 1, &normal, ImageKey::Effect::None},
        {"pressed", true, true, false, true, false, false, false, 3, &pressed, ImageKey::Effect::None},
        {"pressed without picture", false, false, false, true, false, false, false, 3, nullptr,
         ImageKey::Effect::Boost},
        {"disabled without picture", true, false, false, false, true, false, false, 4, nullptr,
         ImageKey::Effect::Grey},
        {"disabled and pressed", true, false, false, true, true, false, false, 4, nullptr, ImageKey::Effect::Grey},
        {"checked byte without picture", true, true, false, false, false, true, false, 1, &normal,
         ImageKey::Effect::None},
        {"checked and pressed", true, true, true, true, false, true, false, 5, &checked, ImageKey::Effect::None},
        {"checked without pressed picture", false, false, false, false, false, true, false, 1, &normal,
         ImageKey::Effect::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Control root(nullptr, 5);
        // The disabled picture, when given, is the normal one again. No case disables a button
        // that has it; the disabled cases pass null and expect the grey effect.
        auto* button = new ImageButtonBase(&root, cache, normal, c.withPressed ? &pressed : nullptr,
                                           c.withDisabled ? &key(NamedImage::cm_add_to_route) : nullptr);
        if (c.withChecked)
            button->setCheckedImage(&checked);
        button->setBounds({10, 20}, {300, 300});
        // An image button keeps the size of its picture, whatever size it is offered.
        EXPECT_EQ(button->size(), naturalSize(cache, normal));
        if (c.press) {
            // The point lies 5 pixels inside the button, whose origin is {10, 20}.
            ControlEvent press(ControlEvent::Press, {15, 25});
            root.handleEvent(press);
        }
        button->setChecked(c.check);
        if (c.disable)
            button->setDisabled(true);
        if (c.press && c.disable) {
            // A change of the disabled flag clears the press, so press again.
            ControlEvent press(ControlEvent::Press, {15, 25});
            // Sent straight to the button, so the case does not depend on whether the root offers
            // a press to a disabled child.
            button->onPress(press);
        }
        EXPECT_EQ(button->visualState(), c.state);

        auto painted = blankCanvas(64, 64);
        auto expected = blankCanvas(64, 64);
        // The button moves to the corner because the expected picture is drawn at {0, 0}. The
        // state is read before this, so the move cannot affect that check.
        button->setBounds({0, 0}, {0, 0});
        button->paint(*painted);
        // A copy, so that setting the effect leaves the shared key untouched. "pressed without
        // picture", for example, expects the normal picture with Boost.
        ImageKey wanted = c.image ? *c.image : normal;
        if (!c.image)
            wanted.effect = c.effect;
        ui::drawPicture(cache, *expected, wanted, {0, 0});
        EXPECT_TRUE(sameCanvas(*painted, *expected));
    }
}

TEST_F(WidgetsTest, ImageButtonReportsClicksAndIgnoresLongPresses)
{
    Control root(nullptr, 5);
    root.setBounds({0, 0}, {480, 800});
    auto* button = new ImageButtonBase(&root, cache, key(NamedImage::cm_add_to_route), nullptr);
    button->setBounds({0, 0}, {0, 0});
    ControlEvent longPress(ControlEvent::LongPress, {5, 5});
    root.handleEvent(longPress);
    // The long press stays unhandled even though it falls on the button, which leaves it free for
    // other controls.
    EXPECT_FALSE(longPress.handled);
    ControlEvent click(ControlEvent::Click, {5, 5});
    root.handleEvent(click);
    ASSERT_EQ(click.notifications.size(), 1u);
    EXPECT_EQ(click.notifications[0]->code, 1u);
    // The sender lets a listener tell apart buttons that all report code 1.
    EXPECT_EQ(click.notifications[0]->sender, button);
    // A press held while the button is hidden does not survive its showing again.
    ControlEvent press(ControlEvent::Press, {5, 5});
    root.handleEvent(press);
    EXPECT_TRUE(button->isPressed());
    // Hiding has to drop the press, since a release may never arrive at a hidden button and it
    // would come back looking pressed.
    button->setHidden(true);
    button->setHidden(false);
    EXPECT_FALSE(button->isPressed());
}

TEST_F(WidgetsTest, BlankButtonKeepsItsPictures)
{
    Control root(nullptr, 5);
    auto* blank = new ui::BlankButton(&root, cache);
    // The call has no effect on this button: both its picture and its size stay those of sm_blank.
    blank->setImages(key(NamedImage::cm_add_to_route), nullptr);
    EXPECT_EQ(blank->normalImage(), key(NamedImage::sm_blank));
    EXPECT_EQ(blank->size(), naturalSize(cache, key(NamedImage::sm_blank)));
}

TEST_F(WidgetsTest, ButtonSizes)
{
    const ImageKey& bg = key(NamedImage::sm_dialog_button);
    const ImageKey& bgPressed = key(NamedImage::sm_dialog_button_p);
    // The box is filled from the background picture and gives the expected natural size, so the
    // numbers follow the skin instead of being written here.
    SkinBox box(ImageSize{1, 1});
    imageKeyBox(cache, box, bg, {1, 1});
    // The fill checks below need a background that can stretch, so the test stops here if the
    // skin's picture cannot.
    ASSERT_NE(box.stretchable, 0u);
    Control root(nullptr, 5);
    root.setBounds({0, 0}, {480, 800});

    auto* empty = new ui::Button(nullptr, cache, os::String(), bg, &bgPressed, 10);
    // The button has its natural size from construction, before it has a parent or bounds. The 1
    // by 1 bounds below must not shrink it.
    EXPECT_EQ(empty->size(), (ControlSize{box.naturalWidth, box.naturalHeight}));
    Control::addChild(&root, empty);
    empty->setBounds({0, 0}, {1, 1});
    EXPECT_EQ(empty->size(), (ControlSize{box.naturalWidth, box.naturalHeight}));

    auto* shortCaption = new ui::Button(&root, cache, wide("x"), bg, &bgPressed, 10);
    shortCaption->setBounds({0, 0}, {1, 1});
    EXPECT_GE(shortCaption->width(), box.naturalWidth);

    auto* grid = new ui::GridLayout(&root, 0, 0, 5);
    auto* filled = new ui::Button(nullptr, cache, wide("Ok"), bg, &bgPressed, 10);
    filled->setAlignment(ui::Align::FillBoth);
    auto* sizer = new Control(nullptr, 0);
    // The sizer makes column 0 200 wide, and `other` makes row 1 70 high. The filled button lies
    // where they cross, so it must become 200 by 70.
    sizer->setBounds({0, 0}, {200, 90});
    ui::GridLayout::addChild(grid, sizer, 0, 0);
    ui::GridLayout::addChild(grid, filled, 0, 1);
    auto* other = new Control(nullptr, 0);
    other->setBounds({0, 0}, {10, 70});
    ui::GridLayout::addChild(grid, other, 1, 1);
    root.layout();
    EXPECT_EQ(filled->size(), (ControlSize{200, 70}));

    // Filling the width only: the cell's width, and a long caption wraps onto more lines.
    auto* wrapping = new ui::Button(nullptr, cache, wide("A caption far too long for one line of this cell"), bg,
                                    &bgPressed, 10);
    wrapping->setAlignment(ui::Align::FillWidth);
    ui::GridLayout::addChild(grid, wrapping, 0, 2);
    root.layout();
    // The long caption must not widen the column. It wraps at 200 instead, which shows in a height
    // above that of a button with the single letter "A".
    EXPECT_EQ(wrapping->width(), 200);
    EXPECT_GT(wrapping->height(), ui::Button::measure(cache, bg, wide("A"), 10, false, 0).height);
}

// The icon passed to create() decides the type. With sm_chat_button the result is a plain button
// that shows this picture in place of the background; with cm_save it is an IconButton that keeps
// the background and draws the icon separately.
TEST_F(WidgetsTest, ButtonCreateChoosesByTheIcon)
{
    Control root(nullptr, 5);
    const ImageKey& bg = key(NamedImage::sm_dialog_button);
    const ImageKey& bgPressed = key(NamedImage::sm_dialog_button_p);
    ui::Button* plain = ui::Button::create(&root, cache, wide("a"), bg, &bgPressed, key(NamedImage::sm_chat_button),
                                           &key(NamedImage::sm_chat_button_p), 10);
    EXPECT_EQ(dynamic_cast<ui::IconButton*>(plain), nullptr);
    EXPECT_EQ(plain->normalImage(), key(NamedImage::sm_chat_button));
    ui::Button* withIcon = ui::Button::create(&root, cache, wide("a"), bg, &bgPressed,
                                              key(NamedImage::cm_save), &key(NamedImage::cm_save_p), 10);
    auto* icon = dynamic_cast<ui::IconButton*>(withIcon);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->normalImage(), bg);
    EXPECT_EQ(icon->iconForState(1), &key(NamedImage::cm_save));
    // On an icon button setImages() replaces the icons and not the background. State 1 gives the
    // normal icon and state 3 the pressed one.
    icon->setImages(key(NamedImage::cm_onmap), &key(NamedImage::cm_onmap_p));
    EXPECT_EQ(icon->normalImage(), bg);
    EXPECT_EQ(icon->iconForState(3), &key(NamedImage::cm_onmap_p));
}

TEST_F(WidgetsTest, DisabledButtonDrawsItsBackgroundGrey)
{
    const ImageKey& bg = key(NamedImage::sm_dialog_button);
    Control root(nullptr, 5);
    // The empty caption leaves the background as the only thing painted, so the canvas can be
    // compared with the grey picture alone.
    auto* button = new ui::Button(&root, cache, os::String(), bg, &key(NamedImage::sm_dialog_button_p), 10);
    button->setAlignment(ui::Align::FillBoth);
    button->setBounds({0, 0}, {120, 60});
    button->setDisabled(true);
    auto painted = blankCanvas(120, 60);
    auto expected = blankCanvas(120, 60);
    button->paint(*painted);
    ImageKey grey = bg;
    grey.effect = ImageKey::Effect::Grey;
    drawImageKeyInRect(cache, *expected, {0, 0, 120, 60}, grey, 255);
    EXPECT_TRUE(sameCanvas(*painted, *expected));
}

TEST_F(WidgetsTest, ImagePanelSizes)
{
    const ImageKey& title = key(NamedImage::dlg_title);
    SkinBox box(ImageSize{1, 1});
    imageKeyBox(cache, box, title, {1, 1});
    Control root(nullptr, 5);
    auto* panel = new ui::ImagePanel(&root, cache, title, false);
    panel->setBounds({0, 0}, {1, 1});
    // Without children the panel falls back to the natural size of its picture, even when offered
    // 1 by 1.
    EXPECT_EQ(panel->size(), (ControlSize{box.naturalWidth, box.naturalHeight}));

    // A text panel's insets do not grow with its size.
    const ImageKey& text = key(NamedImage::np_text);
    // The same box now describes the text picture, and the expected sizes from here on use its
    // insets.
    imageKeyBox(cache, box, text, {1, 1});
    auto* wrapper = new ui::ImagePanel(&root, cache, text, true);
    // A child of a fixed size: the panel wraps it wherever it is asked to be.
    auto* child = new ImageButtonBase(nullptr, cache, key(NamedImage::cm_add_to_route), nullptr);
    child->setAlignment(ui::Align::Left);
    const ControlSize c = child->size();
    Control::addChild(wrapper, child);
    wrapper->setBounds({7, 9}, {400, 400});
    // The 400 by 400 offered is ignored: the panel is the child's size plus the insets on each
    // side. The child then starts at the panel's origin {7, 9} moved in by the left and top
    // insets.
    EXPECT_EQ(wrapper->size(), (ControlSize{c.width + box.horizontalPadding(0), c.height + box.verticalPadding(0)}));
    EXPECT_EQ(child->origin(), (gfx::Point{7 + box.left(0), 9 + box.top(0)}));
    // A child that fills the width keeps the panel's width.
    auto* filler = new ui::ImagePanel(&root, cache, text, false);
    // This local name hides the wide() text helper for the rest of the test.
    auto* wide = new Control(nullptr, ui::Align::FillWidth);
    wide->setBounds({0, 0}, {10, 10});
    Control::addChild(filler, wide);
    filler->setBounds({0, 0}, {300, 10});
    EXPECT_EQ(filler->width(), 300);
    // The panel keeps the 300 it was given, and the child gets what the insets leave of it.
    EXPECT_EQ(wide->width(), 300 - box.horizontalPadding(0));
    // The panel passes its alignment on.
    wrapper->setAlignment(ui::Align::Right);
    // The child was set to Left above, so Right can only have come from the panel.
    EXPECT_EQ(child->getAlignment(), ui::Align::Right);
}

TEST_F(WidgetsTest, TitlePanelSwallowsTaps)
{
    Control root(nullptr, 5);
    root.setBounds({0, 0}, {480, 800});
    // The button is added before the bar, so the bar lies over it and is the one to be offered the
    // events.
    auto* behind = new ImageButtonBase(&root, cache, key(NamedImage::sm_blank), nullptr);
    behind->setBounds({0, 0}, {0, 0});
    auto* bar = new ui::TitlePanel(&root, cache, key(NamedImage::dlg_title), false);
    bar->setAlignment(ui::Align::FillWidth | ui::Align::Top);
    // The bar gets its place and width only here, from its alignment, so the layout has to run
    // before the events are sent.
    root.layout();
    for (uint32_t type : {1u, 3u, 5u, 6u, 14u}) {
        ControlEvent e(type, {5, 5});
        root.handleEvent(e);
        // The bar becomes the target of each event type but reports nothing, so a tap on a title
        // neither acts nor reaches the button behind.
        EXPECT_EQ(e.target, bar) << type;
        EXPECT_TRUE(e.notifications.empty());
    }
}

TEST_F(WidgetsTest, ImageControls)
{
    Control root(nullptr, 5);
    // A bitmap without pixels is the edge case: the control measures 0 by 0, and even with 20 by
    // 20 bounds it must paint nothing.
    os::Canvas empty(os::format32, 0, 0);
    auto* bitmap = new ui::BitmapControl(&root, empty.bitmap());
    EXPECT_EQ(bitmap->size(), (ControlSize{0, 0}));
    bitmap->setBounds({0, 0}, {20, 20});
    auto canvas = blankCanvas(32, 32);
    auto untouched = blankCanvas(32, 32);
    bitmap->paint(*canvas);
    EXPECT_TRUE(sameCanvas(*canvas, *untouched));

    const ImageKey& separator = key(NamedImage::np_horz_separator);
    auto* stretched = new ui::StretchedImageControl(&root, cache, separator);
    SkinBox box(ImageSize{1, 1});
    imageKeyBox(cache, box, separator, {1, 1});
    EXPECT_EQ(stretched->size(), (ControlSize{box.naturalWidth, box.naturalHeight}));
    stretched->setBounds({0, 0}, {300, 1});
    // Only the width follows the bounds. The height stays that of the picture although 1 was asked
    // for.
    EXPECT_EQ(stretched->size(), (ControlSize{300, box.naturalHeight}));

    auto* image = new ui::ImageControl(&root, cache, key(NamedImage::cm_add_to_route));
    EXPECT_EQ(image->size(), naturalSize(cache, key(NamedImage::cm_add_to_route)));
    // None of them handles a click: it reaches the control behind.
    root.setBounds({0, 0}, {480, 800});
    image->setBounds({0, 0}, image->size());
    ControlEvent click(ControlEvent::Click, {2, 2});
    root.handleEvent(click);
    EXPECT_FALSE(click.handled);
}

// Labels.

class LabelTest : public BuiltInSkinFixture {
protected:
    Font& font(uint32_t index) { return *SkinStyle::current()->font(index); }
    // Measured with the skin's own font, so the expected widths hold for whatever font the skin
    // supplies.
    int32_t widthOf(uint32_t index, const os::String& text)
    {
        return font(index).measureText(text.c_str(), text.length(), true).width;
    }
};

// A shortened label must look exactly like a plain label given the shortened text, so the test
// works out that text itself and compares the two paintings.
TEST_F(LabelTest, EllipsisOnlyWhenTheTextDoesNotFit)
{
    const os::String text = wide("Kestrun navigation label");
    const int32_t full = widthOf(10, text);
    struct Case {
        int32_t width;
        bool shortened;
    };
    // The widths sit around the limit: exactly `full` still fits, and one pixel less shortens. At
    // 1 the dots leave no room for letters.
    for (const Case& c : {Case{full + 10, false}, Case{full, false}, Case{full - 1, true}, Case{full / 2, true},
                          Case{1, true}}) {
        SCOPED_TRACE(c.width);
        Control root(nullptr, 5);
        auto* label = new ui::Label(&root, cache, text, 30, ui::Align::Left, 10, 0xFF000000, true, nullptr, false);
        label->setEllipsis(true);
        label->setBounds({0, 0}, {c.width, 30});
        // The canvas is wider than the text, so anything painted past the label's edge would show
        // up in the comparison.
        auto painted = blankCanvas(full + 20, 30);
        label->paint(*painted);

        // The same label given exactly the text it should show.
        os::String shown = text;
        if (c.shortened) {
            int32_t dots = widthOf(10, wide(".."));
            // The prefix has to be the longest that fits beside the dots. The two checks bracket
            // it: `keep` characters fit, and one more does not. With nothing kept only the dots
            // remain, and the first check is skipped.
            uint32_t keep = ui::Label::fittingPrefix(font(10), text.c_str(), text.length(), c.width - dots);
            if (keep > 0) {
                EXPECT_LE(widthOf(10, os::String(text.c_str(), keep)), c.width - dots);
            }
            if (keep < text.length()) {
                EXPECT_GT(widthOf(10, os::String(text.c_str(), keep + 1)), c.width - dots);
            }
            shown = os::String(text.c_str(), keep);
            shown.append(wide(".."));
        }
        Control other(nullptr, 5);
        // No ellipsis is set here, so this label paints the given text as it stands.
        auto* plain = new ui::Label(&other, cache, shown, 30, ui::Align::Left, 10, 0xFF000000, true, nullptr, false);
        plain->setBounds({0, 0}, {c.width, 30});
        auto expected = blankCanvas(full + 20, 30);
        plain->paint(*expected);
        EXPECT_TRUE(sameCanvas(*painted, *expected));
    }
}

TEST_F(LabelTest, LongBadTextsNeitherCrashNorRunAway)
{
    std::u16string longText(100000, u'W');
    // Both halves of a surrogate pair stand alone here, 0xD800 before a letter and 0xDC00 before a
    // carriage return, so neither forms a valid character.
    const char16_t odd[] = {u'a', 0xD800, u'b', 0xDC00, u'\r', u'c', 0};
    // The last text is given with its length, so the null in the middle is part of it and does not
    // end it.
    for (const os::String& text : {os::String(longText.c_str()), os::String(odd), os::String(u"\r"),
                                   os::String(u"ab\0cd", 5)}) {
        Control root(nullptr, 5);
        auto* label = new ui::Label(&root, cache, text, 30, 0xFFFFFFFF, 10, 0xFF000000, true, nullptr, false);
        label->setEllipsis(true);
        label->setBounds({0, 0}, {200, 30});
        auto canvas = blankCanvas(240, 40);
        label->paint(*canvas);
        // However long or broken the text is, its rectangle has to stay within the label's width.
        EXPECT_LE(label->textRectangle().maxX - label->textRectangle().minX, 200);
    }
}

TEST_F(LabelTest, AutomaticSizesEmptyTextAndRightToLeft)
{
    const os::String text = wide("Route");
    Control root(nullptr, 5);
    auto* automatic = new ui::Label(&root, cache, text, 0, ui::Align::Left, 10, 0xFF000000, true, nullptr, true);
    automatic->setAutoWidth(true);
    automatic->setAutoHeight(true);
    automatic->setBounds({0, 0}, {400, 400});
    // An automatic width is the text plus both paddings, and the 400 offered is ignored. The
    // automatic height is the text height alone.
    EXPECT_EQ(automatic->width(), widthOf(10, text) + automatic->leftPadding() + automatic->rightPadding());
    EXPECT_GT(automatic->leftPadding(), 0);
    EXPECT_EQ(automatic->height(), font(10).measureText(text.c_str(), text.length(), true).height);

    auto* empty = new ui::Label(&root, cache, os::String(), 0, 0, 10, 0xFF000000, true, nullptr, false);
    empty->setAutoWidth(true);
    empty->setAutoHeight(true);
    empty->setBounds({0, 0}, {50, 50});
    // An empty text takes no room at all, so the paddings are not counted either.
    EXPECT_EQ(empty->size(), (ControlSize{0, 0}));

    os::Locale* locale = os::Locale::instance();
    uint16_t language = locale->languageId();
    // The alignment is mirrored while a label is constructed, so the language matters only for the
    // two constructors. The old one is set back before the checks, as the locale is shared with
    // other tests.
    locale->setLanguage(1025);
    auto* left = new ui::Label(&root, cache, text, 30, ui::Align::Left | ui::Align::Top, 10, 0, true, nullptr, false);
    auto* centred = new ui::Label(&root, cache, text, 30, ui::Align::Top, 10, 0, true, nullptr, false);
    locale->setLanguage(language);
    // Left turns into Right and the vertical part is kept. A label without a horizontal side has
    // nothing to mirror.
    EXPECT_EQ(left->getAlignment(), ui::Align::Right | ui::Align::Top);
    EXPECT_EQ(centred->getAlignment(), ui::Align::Top);
}

// A label sized to its text grows past the control that holds it when the text is wider:
// the fit probe hears of it as outside its parent (the satellites page's status line once
// ran off the screen so); a label that stays inside, or one whose width is set and whose
// text it shortens, is not outside.
TEST_F(LabelTest, ALabelSizedToItsTextPastItsParentIsReportedOutside)
{
    struct Case {
        const char* what;
        const char16_t* text;
        bool autoWidth;
        int32_t parentWidth;
        bool outside;
    };
    const Case cases[] = {
        {"sized to a text wider than its parent", u"No connection to GPS receiver.", true, 120, true},
        {"sized to a text that fits", u"Fix", true, 120, false},
        {"fixed width, text shortened", u"No connection to GPS receiver.", false, 120, false},
        {"parent without a size yet", u"No connection to GPS receiver.", true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingProbe probe;
        // The probe is attached to the font set, which outlives this loop pass, so it has to be
        // detached again before the local probe goes away.
        font(10).fontSet().setFitProbe(&probe);
        Control root(nullptr, 5);
        Control parent(nullptr, 5);
        Control::addChild(&root, &parent);
        parent.setBounds({20, 10}, {c.parentWidth, 40});
        auto* label = new ui::Label(&parent, cache, os::String(c.text), 30, ui::Align::Left | ui::Align::Top, 10,
                                    0xFF000000, true, nullptr, false);
        label->setAutoWidth(c.autoWidth);
        // The two modes exclude each other here: a label either grows to its text or keeps its
        // width and shortens it.
        label->setEllipsis(!c.autoWidth);
        // The label gets the parent's own origin and width, so it can only stick out by growing.
        label->setBounds({20, 10}, {c.parentWidth, 30});
        auto canvas = blankCanvas(480, 60);
        label->paint(*canvas);
        font(10).fontSet().setFitProbe(nullptr);
        // The parent is a local and is destroyed before the root, so it is taken out first to keep
        // the root from holding a dead child.
        Control::removeChild(&root, &parent);
        EXPECT_EQ(probe.count(TextFitProbe::Misfit::Outside), c.outside ? 1u : 0u);
        // A text shortened with the dots does not count as cut, and neither does one that sticks
        // out.
        EXPECT_EQ(probe.count(TextFitProbe::Misfit::Cut), 0u);
    }
}

// Two labels differ only in the outline colour, and their paintings must be the same: with a
// shadow set, the outline is not drawn.
TEST_F(LabelTest, ShadowWinsOverOutline)
{
    const os::String text = wide("Shadow");
    ui::Label::Style both;
    both.textColour = 0xFFFFFFFF;
    both.shadowColour = 0xFF000000;
    both.outlineColour = 0xFFFF0000;
    both.height = 40;
    both.alignment = ui::Align::Left | ui::Align::Top;
    both.fontIndex = 10;
    ui::Label::Style shadowOnly = both;
    // The colour 0 stands for no outline.
    shadowOnly.outlineColour = 0;
    Control a(nullptr, 5), b(nullptr, 5);
    auto* withBoth = new ui::Label(&a, cache, text, both);
    auto* withShadow = new ui::Label(&b, cache, text, shadowOnly);
    withBoth->setBounds({0, 0}, {200, 40});
    withShadow->setBounds({0, 0}, {200, 40});
    auto one = blankCanvas(200, 40), two = blankCanvas(200, 40);
    withBoth->paint(*one);
    withShadow->paint(*two);
    EXPECT_TRUE(sameCanvas(*one, *two));
    // The order is text, outline, shadow. Three different values would show two of them being
    // swapped.
    ui::Label::Colours colours{1, 2, 3};
    withBoth->setColours(colours);
    EXPECT_EQ(withBoth->textColour(), 1u);
    EXPECT_EQ(withBoth->outlineColour(), 2u);
    EXPECT_EQ(withBoth->shadowColour(), 3u);
}

TEST_F(LabelTest, ClickableLabelReportsCodeSix)
{
    Control root(nullptr, 5);
    root.setBounds({0, 0}, {480, 800});
    ui::Label::Style style;
    style.height = 30;
    style.fontIndex = 10;
    auto* label = new ui::ClickableLabel(&root, cache, wide("Tap"), style);
    label->setBounds({0, 0}, {100, 30});
    ControlEvent click(ControlEvent::Click, {5, 5});
    root.handleEvent(click);
    ASSERT_EQ(click.notifications.size(), 1u);
    // A clickable label reports code 6, where an image button reports 1, so listeners have to tell
    // the two apart.
    EXPECT_EQ(click.notifications[0]->code, 6u);
}

}  // namespace widgets

namespace widgets {

// Controls whose picture cannot be loaded must keep usable sizes and must not stop the root from
// painting the children after them.
TEST_F(WidgetsTest, MissingAndTinyPicturesNeitherFailNorStopTheirSiblings)
{
    // A registered name the package does not hold, and the empty name.
    ImageKey missing;
    ImageKey::initNamed(missing, u"no_such_picture.png", 0xFFFFF0u, 0);
    const ImageKey* pictures[] = {&missing, &noImageKey()};
    for (const ImageKey* picture : pictures) {
        Control root(nullptr, 5);
        root.setBounds({0, 0}, {64, 64});
        auto* image = new ui::ImageControl(&root, cache, *picture);
        auto* stretched = new ui::StretchedImageControl(&root, cache, *picture);
        auto* button = new ui::Button(&root, cache, wide("x"), *picture, picture, 10);
        auto* panel = new ui::ImagePanel(&root, cache, *picture, false);
        for (Control* c : {static_cast<Control*>(image), static_cast<Control*>(stretched),
                           static_cast<Control*>(button), static_cast<Control*>(panel)}) {
            EXPECT_GE(c->width(), 0);
            EXPECT_GE(c->height(), 0);
            // Negative bounds must not lead to a negative width.
            c->setBounds({0, 0}, {-1, -1});
            EXPECT_GE(c->width(), 0);
            c->setBounds({0, 0}, {20, 20});
        }
        // The last sibling, a real picture, is painted whatever came before it.
        auto* last = new ImageButtonBase(&root, cache, key(NamedImage::cm_add_to_route), nullptr);
        last->setBounds({0, 0}, {0, 0});
        auto painted = blankCanvas(64, 64);
        root.paint(*painted);
        auto expected = blankCanvas(64, 64);
        ui::drawPicture(cache, *expected, key(NamedImage::cm_add_to_route), {0, 0});
        // One pixel is compared because the siblings may paint something too, such as the button's
        // caption. (22, 22) lies outside the 20 by 20 bounds they were given.
        EXPECT_EQ(painted->row(22)[22], expected->row(22)[22]);
    }
}

TEST_F(WidgetsTest, SeparatorsAndSpacersInAGrid)
{
    Control root(nullptr, 5);
    auto* grid = new ui::GridLayout(&root, 0, 0, ui::Align::FillWidth | ui::Align::Top);
    auto* wide = new Control(nullptr, 0);
    // This control alone makes column 0 300 wide; the separators take whatever width the column
    // has.
    wide->setBounds({0, 0}, {300, 20});
    ui::GridLayout::addChild(grid, wide, 0, 0);
    // A height of 0 makes the separator fill its cell both ways. The next one asks for 3, so it
    // fills only the width and keeps that height.
    Control* fill = ui::addSeparatorToGrid(cache, grid, 0, 1, 1, 0, false);
    Control* high = ui::addSeparatorToGrid(cache, grid, 0, 2, 1, 3, true);
    Control* column = ui::addVerticalSpacerToGrid(grid, 1, 0, 5);
    ASSERT_NE(fill, nullptr);
    ASSERT_NE(high, nullptr);
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(fill->getAlignment(), ui::Align::FillBoth);
    EXPECT_EQ(high->getAlignment(), ui::Align::FillWidth);
    root.setBounds({0, 0}, {480, 800});
    // The heights and widths passed in are logical pixels: 3 becomes 3 * scale on the screen, and
    // the spacer's 5 becomes 5 * scale.
    int32_t scale = ui::logicalPixel();
    EXPECT_EQ(high->height(), 3 * scale);
    // The separator spans column 0 only, which is the grid's width without the spacer's column.
    EXPECT_EQ(high->width(), grid->width() - column->width());
    EXPECT_EQ(column->width(), 5 * scale);
    EXPECT_EQ(fill->width(), high->width());
    // Without a grid nothing is created, and the caller gets null back.
    EXPECT_EQ(ui::addSeparatorToGrid(cache, nullptr, 0, 0, 1, 0, false), nullptr);
}

}  // namespace widgets
