/*
 * Builds the modal message and question boxes and offers them as plain functions. Such a function
 * prepares its text, creates a box on its own stack and hands it to runBox, which returns when the
 * modal loop has closed the box; the dialog result is then turned into the function's own answer.
 * MessageBox builds the text, the timer and the host announcement, while QuestionBox, ConfirmBox
 * and ChoiceBox supply the buttons and close the box on a click. Without an application, image
 * cache or skin, notices go to the host's own box and runBox answers questions as cancelled.
 */
#include "ui/MessageBox.h"

#include "os/core/Exception.h"
#include "os/core/Vector.h"
#include "os/sys/HostBridge.h"
#include "os/text/Translator.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/text/Font.h"
#include "skin/text/TextLayout.h"
#include "ui/Application.h"
#include "ui/DataFolders.h"
#include "ui/controls/ControlEvent.h"
#include "ui/layout/GridLayout.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ImagePanel.h"
#include "ui/widgets/Label.h"

#include <algorithm>

namespace ui {

namespace {

// Not owned: whoever sets it keeps it alive while boxes may ask for the maps folder. Null is
// allowed, and askMapsNotFound then names an empty folder.
DataFolders* g_boxFolders = nullptr;

os::String boxText(const os::Char* text)
{
    return os::Translator::instance().translate(text);
}

os::String boxCaption()
{
    // A box may be built before there is an application; its caption is then empty.
    os::Application* application = os::Application::instance();
    if (!application)
        return os::String();
    os::String name = application->appName();
    return os::Translator::instance().translate(name.c_str());
}

// The argument-taking parts of each conversion: a '*' width or precision, then the length
// modifiers with the conversion character. Flags, digits and "%%" take no argument.
void collectDirectives(const os::Char* format, os::Vector<uint32_t>& out)
{
    constexpr uint32_t star = 0xFFFFFFFF;
    // Each entry stands for one argument, in order. "%-5.*ls" gives two: the star for the
    // precision, then 0x006C0073, which is 'l' above 's'.
    for (const os::Char* p = format; p && *p; ++p) {
        if (*p != u'%')
            continue;
        ++p;
        // p is on the second percent sign, and the loop's own step moves past it, so it is not
        // read as the start of a directive.
        if (*p == u'%')
            continue;
        while (*p == u' ' || *p == u'#' || *p == u'\'' || *p == u'+' || *p == u'-' || *p == u'0')
            ++p;
        if (*p == u'*') {
            out.push_back(star);
            ++p;
        }
        while (*p >= u'0' && *p <= u'9')
            ++p;
        if (*p == u'.') {
            ++p;
            if (*p == u'*') {
                out.push_back(star);
                ++p;
            }
            while (*p >= u'0' && *p <= u'9')
                ++p;
        }
        uint32_t kind = 0;
        // Modifiers are shifted in one after another, so "ld" and "lld" give different entries, as
        // they must: they take arguments of different sizes.
        while (*p == u'h' || *p == u'l' || *p == u'L' || *p == u'q')
            kind = (kind << 8) | *p++;
        out.push_back((kind << 16) | *p);
        // A percent sign at the very end leaves p on the terminator. Without this the loop's step
        // would move beyond it and read on.
        if (!*p)
            break;
    }
}

os::Application* application()
{
    return os::Application::instance();
}

// Shows the box through the modal loop; the popup is closed first unless told otherwise.
// Without a skin to draw it the box answers as cancelled unasked.
int32_t runBox(MessageBox& box, bool closePopup = true)
{
    os::Application* app = application();
    // A caller cannot tell this answer from a real cancel. Those that must not lose a text or
    // mistake the answer, such as showQuestionBox and askQuitQuestion, test boxesUsable themselves
    // first.
    if (!app || !boxesUsable())
        return Dialog::cancelled;
    if (closePopup)
        app->dismissPopup();
    // Returns when the box is closed. The box is the caller's local object, so its result can
    // still be read.
    app->runModal(&box);
    return box.dialogResult();
}

os::String orDefault(const os::String& caption, const os::Char* fallback)
{
    // The fallback is an English literal and gets translated; a caption given by the caller is
    // used as it stands.
    return caption.isEmpty() ? boxText(fallback) : caption;
}

void showOnHost(const os::String& text)
{
    // Without an application there is no name to put in the caption, and the host is called
    // directly with an empty one.
    if (os::Application* app = os::Application::instance())
        app->showMessage(app->appName(), text);
    else
        os::HostBridge::current().showMessageBox(os::String(), text);
}

void showQuestionBox(const os::String& text, int32_t kind, uint32_t timeout)
{
    // Tested here because runBox would return without having shown the text to anyone.
    if (!boxesUsable()) {
        showOnHost(text);
        return;
    }
    QuestionBox box(text, kind, false, timeout);
    runBox(box);
}

int32_t askChoiceBox(const os::String& text, const ChoiceBox::Choice* choices, uint32_t count, uint8_t disabledMask,
                     uint32_t timeout, bool* timedOut = nullptr)
{
    ChoiceBox box(text, choices, count, 0, disabledMask, timeout);
    int32_t result = runBox(box);
    if (timedOut)
        *timedOut = box.timedOut();
    return result;
}

const ImageKey& boxPicture(NamedImage name)
{
    return namedImage(name);
}

}  // namespace

void setMessageBoxFolders(DataFolders* folders)
{
    g_boxFolders = folders;
}

bool boxesUsable()
{
    os::Application* app = application();
    return app && app->imageCache() && SkinStyle::current();
}

os::String translatedFormat(const os::Char* format)
{
    // A null format gives an empty string instead of reaching the translator.
    if (!format)
        return os::String();
    os::String translation = boxText(format);
    os::Vector<uint32_t> english, other;
    collectDirectives(format, english);
    collectDirectives(translation.c_str(), other);
    // A translator may change the words but not the number, types or order of the arguments,
    // because the formatter would then read the argument list wrongly. "%ls" gives 0x006C0073 and
    // "%s" gives 0x00000073, so a translation that swaps one for the other is dropped and the
    // English format is used.
    if (english.size() != other.size() || !std::equal(english.begin(), english.end(), other.begin()))
        return os::String(format);
    return translation;
}

// MessageBox ----------------------------------------------------------------------------

MessageBox::MessageBox(const os::String& text, uint32_t timeout)
    : PopupDialog(boxCaption(), 0)
    , m_text(text)
    , m_timeout(timeout)
{
}

MessageBox::~MessageBox() = default;

Button* MessageBox::createButton(Control* parent, const os::String& caption, const ImageKey& icon,
                                 const ImageKey& pressedIcon, int32_t style)
{
    // Style 2 marks the lowest button of a stack, which has its own background. The other styles
    // look alike here.
    const bool last = style == 2;
    const ImageKey& background = boxPicture(last ? NamedImage::sm_popup_menu_button_last : NamedImage::sm_popup_menu_button);
    const ImageKey& pressed = boxPicture(last ? NamedImage::sm_popup_menu_button_last_p : NamedImage::sm_popup_menu_button_p);
    Button* button = Button::create(parent, cache(), caption, background, &pressed,
                                    &boxPicture(NamedImage::sm_popup_menu_button_d), icon, &pressedIcon, &icon, buttonFont);
    button->setAlignment(Align::FillWidth);
    return button;
}

void MessageBox::onCreate()
{
    PopupDialog::onCreate();
    // The order matters: the buttons must exist before layoutButtons can place them, and buildBody
    // needs both the area they take and the number of columns they use.
    createButtons();
    GridLayout* old = m_contentGrid;
    m_contentGrid = new GridLayout(content(), 0, 0, 0);
    ControlSize buttons = layoutButtons(*m_contentGrid);
    buildBody(buttons, std::max<uint32_t>(m_contentGrid->columnCount(), 1));
    // Deleted only now, after the buttons have been placed in the new grid. On a repeated onCreate
    // the derived boxes keep the buttons they already have, so the same ones are placed again.
    delete old;
    m_contentGrid->layout();
    // A timeout of 0 means the box waits for an answer without limit. The id is kept so that
    // onTimer can tell this timer from others.
    if (m_timeout > 0) {
        if (os::Application* app = application())
            m_timer = app->addTimer(m_timeout, this);
    }
}

void MessageBox::buildBody(ControlSize buttonArea, uint32_t columns)
{
    ControlSize screen;
    getSize(screen);
    // Read before the body is added, so it counts the rows as the buttons left them.
    const uint32_t rows = m_contentGrid->rowCount();
    m_bodyPanel = new ImagePanel(nullptr, cache(), bodyImage(), true);
    const SkinBox& bodyBox = m_bodyPanel->box();
    const SkinBox& frameBox = body()->box();
    const int32_t headerHeight = header() ? header()->height() : 0;

    // The text wraps at what the frame and the body leave of the screen's width, so that the
    // box never reaches past the screen.
    const int32_t textWidth =
        std::max(screen.width - frameBox.horizontalPadding(0) - bodyBox.horizontalPadding(0), 1);
    // Stays zero when there is no skin or font to measure with; the label then has no height, but
    // the box is still built.
    Size measured{0, 0};
    if (os::RefPtr<SkinStyle> style = SkinStyle::current()) {
        // The font is a plain pointer obtained from the style, so it is used only inside the block
        // where the RefPtr holds that style.
        if (Font* font = style->font(textFont)) {
            TextLayout layout;
            // Goes in as the space available and is read afterwards as the space the text needs.
            measured = {textWidth, screen.height};
            TextSpan span{m_text.c_str(), m_text.c_str() + m_text.length()};
            layout.measureExact(span, *font, measured, bodyBox.alignment);
        }
    }
    // All the height that is not text. On a screen 800 high with a rest of 300, a text of 400 gets
    // its 400, while a text of 600 is cut to a label of 500. The sum is made in 64 bits so that a
    // very long text cannot overflow it.
    const int32_t rest = buttonArea.height + frameBox.verticalPadding(0) + headerHeight + bodyBox.verticalPadding(0);
    const bool fits = int64_t(measured.height) + rest <= screen.height;
    const int32_t labelHeight = fits ? measured.height : std::max(screen.height - rest, 0);
    m_textLabel = new Label(nullptr, cache(), m_text, labelHeight, bodyBox.textAlignFlags(), textFont,
                            bodyBox.colours[0].corner, false, new TextLayout, false);
    // As wide as the text with its padding, but not narrower than the buttons. A text of 200 with
    // padding 40 above buttons 300 wide gives a body of 300 and a label of 260.
    const int32_t bodyWidth = std::max(int32_t(std::min(measured.width, textWidth)) + bodyBox.horizontalPadding(0),
                                       buttonArea.width);
    const int32_t labelWidth = std::max(bodyWidth - bodyBox.horizontalPadding(0), 0);
    m_textLabel->setBounds({0, 0}, {labelWidth, labelHeight});
    Control::addChild(m_bodyPanel, m_textLabel);
    m_bodyPanel->setBounds({0, 0}, {bodyWidth, labelHeight + bodyBox.verticalPadding(0)});
    // The body spans all the button columns in row 0, which the layoutButtons methods leave free
    // by starting at row 1.
    GridLayout::addChild(m_contentGrid, m_bodyPanel, 0, 0, columns, 1);
    GridLayout::addChild(m_contentGrid, nullptr, 0, std::max<uint32_t>(rows, 1));
}

void MessageBox::onShown()
{
    PopupDialog::onShown();
    int32_t x = 0;
    int32_t y = 0;
    // The host is given the centre of the default button: an origin of 100 and a width of 60 give
    // 130. Without such a button it gets 0, 0.
    if (const Button* answer = defaultButton()) {
        x = answer->origin().x + answer->width() / 2;
        y = answer->origin().y + answer->height() / 2;
    }
    try {
        os::HostBridge::current().announceBox(caption(), m_text, x, y, m_exitQuestion != 0);
        // Set only once the call has succeeded, so that onClose does not report the end of a box
        // the host never heard of.
        m_announced = 1;
    } catch (const os::Exception&) {
        // A host that cannot be told still has the box on its screen.
    }
}

void MessageBox::onClose()
{
    if (os::Application* app = application())
        app->removeTimer(m_timer);
    // From now on onTimer hands a late tick to the base class instead of cancelling a closed box.
    m_timer = -1;
    if (m_announced) {
        // Cleared before the call, so the end is reported at most once even if the host throws.
        m_announced = 0;
        os::HostBridge::current().announceBoxClosed();
    }
    PopupDialog::onClose();
}

void MessageBox::onTimer(int32_t timerId)
{
    // The test for a negative id is needed because -1 stands for no timer: a tick numbered -1
    // would otherwise match.
    if (timerId != m_timer || m_timer < 0) {
        PopupDialog::onTimer(timerId);
        return;
    }
    // Set before cancel, since the result alone would look like the user's own refusal. Functions
    // such as askChoice read it after the loop.
    m_timedOut = 1;
    if (os::Application* app = application())
        app->removeTimer(m_timer);
    cancel();
}

void MessageBox::answerClick(Control* sender, const ControlNotification& notification, const Button* first,
                             const Button* second)
{
    // Once the box is closed a further click cannot change the answer. The null test matters too:
    // a box with one button passes a null second, which a null sender would match and so cancel
    // the box.
    if (notification.code != ControlNotification::clicked || isClosed() || !sender)
        return;
    if (sender == first)
        accept();
    else if (sender == second)
        cancel();
}

// QuestionBox ---------------------------------------------------------------------------

QuestionBox::QuestionBox(const os::String& text, int32_t kind, bool yesNo, uint32_t timeout)
    : MessageBox(text, timeout)
    , m_kind(kind)
    , m_yesNo(yesNo)
{
}

void QuestionBox::createButtons()
{
    // onCreate may run again, and the buttons made the first time are then kept.
    if (m_firstButton)
        return;
    m_firstButton = makePopupOkButton(cache(), boxText(m_yesNo ? u"Yes" : u"OK"));
    if (!m_yesNo)
        return;
    // Two buttons share the row and fill their columns. A single OK button keeps the alignment it
    // was made with, and layoutButtons centres it with the columns around it.
    m_firstButton->setAlignment(Align::FillWidth);
    m_secondButton = makePopupCancelButton(cache(), boxText(u"No"));
    m_secondButton->setAlignment(Align::FillWidth);
}

namespace {

ControlSize measuredButton(ImageCache& cache, Button& button, int32_t screenWidth)
{
    ControlSize size =
        Button::measure(cache, button.normalImage(), button.caption(), button.fontIndex(), false, screenWidth);
    // The measured size is also given to the button, so it has valid bounds before the grid is
    // laid out.
    button.setBounds({0, 0}, size);
    return size;
}

// Buttons one under the other in column 0 from row 1: as wide as the widest, as high as all.
ControlSize stackButtons(ImageCache& cache, GridLayout& grid, Button* const* buttons, uint32_t count,
                         int32_t screenWidth)
{
    ControlSize area;
    for (uint32_t i = 0; i < count; ++i) {
        // An empty place is skipped, but the next button keeps the row of its own index.
        if (!buttons[i])
            continue;
        ControlSize size = measuredButton(cache, *buttons[i], screenWidth);
        // Buttons of 120 by 40 and 150 by 40 give an area of 150 by 80.
        area.width = std::max(area.width, size.width);
        area.height += size.height;
        // Row 0 is left for the body that buildBody adds afterwards.
        GridLayout::addChild(&grid, buttons[i], 0, i + 1);
    }
    return area;
}

}  // namespace

ControlSize QuestionBox::layoutButtons(GridLayout& grid)
{
    ControlSize screen;
    getSize(screen);
    ControlSize first = measuredButton(cache(), *m_firstButton, screen.width);
    ControlSize area;
    // Yes and No stand side by side in columns 0 and 1, so their widths add up.
    if (m_secondButton) {
        ControlSize second = measuredButton(cache(), *m_secondButton, screen.width);
        GridLayout::addChild(&grid, m_firstButton, 0, 1);
        GridLayout::addChild(&grid, m_secondButton, 1, 1);
        area = {first.width + second.width, first.height};
    } else {
        GridLayout::addChild(&grid, m_firstButton, 1, 1);
        // The single button stands in column 1, with a stretching filler at its right and column 0
        // left empty.
        GridLayout::addChild(&grid, new Control(nullptr, Align::FillWidth), 2, 1);
        // Twice the button's width is asked for, so the body stays wider than the button: a button
        // of 90 asks for 180.
        area = {2 * first.width, first.height};
    }
    registerFocusable(m_firstButton, 0);
    if (m_secondButton)
        registerFocusable(m_secondButton, 1);
    // The keyboard focus starts on OK or Yes.
    setFocus(m_firstButton);
    return area;
}

const ImageKey& QuestionBox::bodyImage() const
{
    switch (m_kind) {
    case warning:
        return boxPicture(NamedImage::mb_message_body_2);
    case message:
        return boxPicture(NamedImage::mb_message_body_3);
    case question:
        return boxPicture(NamedImage::mb_message_body_4);
    // A kind without a case above gets the plain body picture.
    default:
        return boxPicture(NamedImage::mb_message_body);
    }
}

bool QuestionBox::onCommand(uint16_t command)
{
    const uint8_t code = uint8_t(command >> 8);
    // A soft key counts only if this window also recorded it going down. The release of a key
    // whose press went to another window, for instance the press that opened this box, goes to the
    // base class instead.
    if ((code == rightSoftKey || code == leftSoftKey) && code == softKeyCommand()) {
        if (code == rightSoftKey && m_firstButton) {
            accept();
            return true;
        }
        // The left key cancels only where there is a No button. On a box with OK alone the command
        // is reported as not taken.
        if (code == leftSoftKey && m_secondButton) {
            cancel();
            return true;
        }
        return false;
    }
    return MessageBox::onCommand(command);
}

void QuestionBox::onNotify(Control* sender, const ControlNotification& notification)
{
    // The base class sees the notification first. If it closes the box, answerClick finds it
    // closed and leaves the answer as it is.
    MessageBox::onNotify(sender, notification);
    answerClick(sender, notification, m_firstButton, m_secondButton);
}

// ConfirmBox ----------------------------------------------------------------------------

ConfirmBox::ConfirmBox(const os::String& text, const os::String& firstCaption, const os::String& secondCaption,
                       uint32_t timeout)
    : MessageBox(text, timeout)
{
    // The captions are not stored, so the buttons are made here and not in createButtons. The
    // first caption is used as given, while an empty second one becomes the translated "Cancel".
    m_firstButton = createButton(nullptr, firstCaption, boxPicture(NamedImage::pm_ok), boxPicture(NamedImage::pm_ok_p), 1);
    m_secondButton = createButton(nullptr, secondCaption.isEmpty() ? boxText(u"Cancel") : secondCaption,
                                  boxPicture(NamedImage::pm_close_menu), boxPicture(NamedImage::pm_close_menu_p), 2);
}

ControlSize ConfirmBox::layoutButtons(GridLayout& grid)
{
    ControlSize screen;
    getSize(screen);
    // The order fixes both the rows and the focus order: the accepting button is on top and holds
    // the focus first.
    Button* buttons[] = {m_firstButton, m_secondButton};
    ControlSize area = stackButtons(cache(), grid, buttons, 2, screen.width);
    registerFocusable(m_firstButton, 0);
    registerFocusable(m_secondButton, 1);
    setFocus(m_firstButton);
    return area;
}

const ImageKey& ConfirmBox::bodyImage() const
{
    return boxPicture(NamedImage::mb_message_body);
}

void ConfirmBox::onNotify(Control* sender, const ControlNotification& notification)
{
    MessageBox::onNotify(sender, notification);
    answerClick(sender, notification, m_firstButton, m_secondButton);
}

// ChoiceBox -----------------------------------------------------------------------------

ChoiceBox::ChoiceBox(const os::String& text, const Choice* choices, uint32_t count, uint32_t focusIndex,
                     uint8_t disabledMask, uint32_t timeout)
    : MessageBox(text, timeout)
    , m_focusIndex(focusIndex)
    , m_count(std::clamp<uint32_t>(count, 2, 3))
    , m_disabledMask(disabledMask)
{
    // m_count is held between 2 and 3, and the copy stops at the smaller of it and count. One
    // choice given leaves the second at its defaults; five given keep the first three. The icons
    // are copied as pointers, so the pictures must live until createButtons has run.
    for (uint32_t i = 0; i < m_count && i < count; ++i)
        m_choices[i] = choices[i];
}

Button* ChoiceBox::createButton(Control* parent, const os::String& caption, const ImageKey& icon,
                                const ImageKey& pressedIcon, int32_t style)
{
    Button* button = MessageBox::createButton(parent, caption, icon, pressedIcon, style);
    button->setAlignment(Align::FillWidth);
    return button;
}

void ChoiceBox::createButtons()
{
    // The buttons are made together, so the first one tells whether they are there.
    if (m_buttons[0])
        return;
    for (uint32_t i = 0; i < m_count; ++i) {
        const Choice& choice = m_choices[i];
        // A choice without an icon gets the OK picture, and one without a pressed picture shows
        // its normal icon when pressed.
        const ImageKey& icon = choice.icon ? *choice.icon : boxPicture(NamedImage::pm_ok);
        const ImageKey& pressed = choice.pressedIcon ? *choice.pressedIcon : icon;
        // Three buttons get the styles 0, 1 and 2, two get 0 and 2, so the last one has the
        // closing background in both cases.
        const int32_t style = i == 0 ? 0 : (i + 1 == m_count ? 2 : 1);
        m_buttons[i] = createButton(nullptr, choice.caption, icon, pressed, style);
        // Bit i belongs to choice i: a mask of 1 disables the first button and a mask of 4 the
        // third.
        if (m_disabledMask & (1u << i))
            m_buttons[i]->setDisabled(true);
    }
}

ControlSize ChoiceBox::layoutButtons(GridLayout& grid)
{
    ControlSize screen;
    getSize(screen);
    ControlSize area = stackButtons(cache(), grid, m_buttons, m_count, screen.width);
    for (uint32_t i = 0; i < m_count; ++i)
        registerFocusable(m_buttons[i], int32_t(i));
    // An index past the last button leaves the focus unset.
    if (m_focusIndex < m_count)
        setFocus(m_buttons[m_focusIndex]);
    return area;
}

const ImageKey& ChoiceBox::bodyImage() const
{
    return boxPicture(NamedImage::mb_message_body);
}

void ChoiceBox::onNotify(Control* sender, const ControlNotification& notification)
{
    MessageBox::onNotify(sender, notification);
    if (notification.code != ControlNotification::clicked || isClosed() || !sender)
        return;
    for (uint32_t i = 0; i < m_count; ++i) {
        // A click on a disabled button matches nothing and the box stays open.
        if (sender != m_buttons[i] || m_buttons[i]->isDisabled())
            continue;
        if (i == 0) {
            // accept and cancel bring their own results, but the first button's has to be set by
            // hand before the close. Callers see 2 for the first button, 1 for the second and 0
            // for the third.
            setDialogResult(Dialog::toMap);
            close(0);
        } else if (i == 1) {
            accept();
        } else {
            cancel();
        }
        return;
    }
}

}  // namespace ui

// The functions ----------------------------------------------------------------------------

using ui::ChoiceBox;
using ui::QuestionBox;

namespace {

// The message as it stands, on the host's box while the skin is missing.
void showMessageString(const os::String& text)
{
    if (!ui::boxesUsable()) {
        ui::showOnHost(text);
        return;
    }
    ui::showQuestionBox(text, QuestionBox::message, 0);
}

}  // namespace

void vshowMessage(const os::Char* format, os::FormatArgs args)
{
    // The format is translated before the arguments go in, because the translator knows the format
    // and not the finished text.
    showMessageString(os::String::format(ui::translatedFormat(format).c_str(), args));
}

// The text goes to the box itself rather than through "%ls", whose engine bounds its
// output: a long text is shown whole.
void showMessageText(const os::String& text)
{
    showMessageString(text);
}

void vshowNotice(const os::Char* format, os::FormatArgs args)
{
    ui::showQuestionBox(os::String::format(ui::translatedFormat(format).c_str(), args), QuestionBox::notice, 0);
}

void vshowWarning(const os::Char* format, os::FormatArgs args)
{
    ui::showQuestionBox(os::String::format(ui::translatedFormat(format).c_str(), args), QuestionBox::warning, 0);
}

void showTimedNotice(const os::String& text, uint32_t timeout)
{
    // The text is shown as given, without translation. The box closes by itself when the timeout
    // runs out, unless that is 0.
    ui::showQuestionBox(text, QuestionBox::notice, timeout);
}

bool vaskYesNo(const os::Char* format, os::FormatArgs args)
{
    QuestionBox box(os::String::format(ui::translatedFormat(format).c_str(), args), QuestionBox::question, true, 0);
    // Anything but an accepted box counts as No, including the case where no box could be shown.
    return ui::runBox(box) == ui::Dialog::accepted;
}

bool askYesNoTimed(const os::String& text, uint32_t timeout)
{
    QuestionBox box(text, QuestionBox::question, true, timeout);
    // A timeout cancels the box and therefore answers false, the same as No.
    return ui::runBox(box) == ui::Dialog::accepted;
}

namespace {

int32_t askExitBox(bool closePopup)
{
    QuestionBox box(ui::boxText(u"Are you sure that you want to exit?"), QuestionBox::question, true, 0);
    // Only marks the box for the host: onShown passes the mark on with the announcement.
    box.setExitQuestion(true);
    return ui::runBox(box, closePopup) == ui::Dialog::accepted ? 1 : 0;
}

}  // namespace

int32_t askExit()
{
    // Closes an open popup before asking, and answers 1 for Yes and 0 for No.
    return askExitBox(true);
}

bool confirmExit()
{
    // Unlike askExit, leaves an open popup in place while it asks.
    return askExitBox(false) == 1;
}

int32_t askQuitQuestion()
{
    // Without a box that can ask, the user's wish to leave stands.
    if (!ui::boxesUsable())
        return 1;
    // 1 means leave and 2 means stay. The test above is needed because runBox would answer as
    // cancelled, which would read as stay.
    return askExit() == 1 ? 1 : 2;
}

bool askChoice(const os::String& text, const os::String& firstCaption, const os::String& secondCaption,
               uint32_t timeout, bool* timedOut)
{
    ui::ConfirmBox box(text, firstCaption, secondCaption, timeout);
    int32_t result = ui::runBox(box);
    // The caller may pass null if it does not care. After a timeout the function also returns
    // false, so the flag is what separates it from the second button.
    if (timedOut)
        *timedOut = box.timedOut();
    return result == ui::Dialog::accepted;
}

int32_t askAllow(const os::String& text)
{
    const ChoiceBox::Choice choices[] = {
        {ui::boxText(u"Always allow"), &ui::boxPicture(NamedImage::sm_always_ok), &ui::boxPicture(NamedImage::sm_always_ok_p)},
        {ui::boxText(u"Allow"), &ui::boxPicture(NamedImage::pm_ok), &ui::boxPicture(NamedImage::pm_ok_p)},
        {ui::boxText(u"Forbid"), &ui::boxPicture(NamedImage::pm_close_menu), &ui::boxPicture(NamedImage::pm_close_menu_p)},
    };
    int32_t result = ui::askChoiceBox(text, choices, 3, 0, 0);
    // 2 is "Always allow", 1 "Allow" and 0 "Forbid". Any other result is taken as a refusal.
    return result == 2 || result == 1 ? result : 0;
}

int32_t askUseGprs(const os::String& text)
{
    const ChoiceBox::Choice choices[] = {
        {ui::boxText(u"Use GPRS"), &ui::boxPicture(NamedImage::pm_ok), &ui::boxPicture(NamedImage::pm_ok_p)},
        {ui::boxText(u"Not this time"), &ui::boxPicture(NamedImage::pm_close_menu),
         &ui::boxPicture(NamedImage::pm_close_menu_p)},
        {ui::boxText(u"Never use GPRS"), &ui::boxPicture(NamedImage::pm_close_menu),
         &ui::boxPicture(NamedImage::pm_close_menu_p)},
    };
    int32_t result = ui::askChoiceBox(text, choices, 3, 0, 0);
    // The answers are 2 for "Use GPRS", 1 for "Not this time" and 0 for "Never use GPRS".
    return result == 2 || result == 1 ? result : 0;
}

int32_t askYesNoDoNotAsk(const os::String& text, const os::String& yesCaption, const os::String& noCaption,
                         const os::String& doNotAskCaption, uint32_t timeout)
{
    const ChoiceBox::Choice choices[] = {
        {ui::orDefault(yesCaption, u"Yes"), &ui::boxPicture(NamedImage::pm_ok), &ui::boxPicture(NamedImage::pm_ok_p)},
        {ui::orDefault(noCaption, u"No"), &ui::boxPicture(NamedImage::pm_close_menu),
         &ui::boxPicture(NamedImage::pm_close_menu_p)},
        {ui::orDefault(doNotAskCaption, u"Do not ask"), &ui::boxPicture(NamedImage::pm_close_menu),
         &ui::boxPicture(NamedImage::pm_close_menu_p)},
    };
    bool timedOut = false;
    int32_t result = ui::askChoiceBox(text, choices, 3, 0, timeout, &timedOut);
    // Must come before the switch: a timeout leaves result 0, which would be read as "Do not ask".
    // It counts as a plain No instead.
    if (timedOut)
        return 1;
    // The numbers are turned round for the caller: the first button, result 2, becomes 0, the
    // second stays 1 and the third, result 0, becomes 2.
    switch (result) {
    case 2:
        return 0;
    case 1:
        return 1;
    case 0:
        return 2;
    default:
        return 1;
    }
}

int32_t askMapsNotFound(bool loadDisabled)
{
    os::String folder = ui::g_boxFolders ? ui::g_boxFolders->mapsFolder().text() : os::String();
    os::String text = os::String::format(
        ui::translatedFormat(u"Maps not found.\nYou can download them now (internet connection required) or select "
                             u"existing maps manually. You also can download maps later and put them into the "
                             u"\"%ls\" folder.")
            .c_str(),
        folder);
    const ChoiceBox::Choice choices[] = {
        {ui::boxText(u"Load maps"), &ui::boxPicture(loadDisabled ? NamedImage::pm_ok_d : NamedImage::pm_ok),
         &ui::boxPicture(NamedImage::pm_ok_p)},
        {ui::boxText(u"Open existing maps"), &ui::boxPicture(NamedImage::pm_create_atlas),
         &ui::boxPicture(NamedImage::pm_create_atlas_p)},
        {ui::boxText(u"Quit"), &ui::boxPicture(NamedImage::pm_close_menu), &ui::boxPicture(NamedImage::pm_close_menu_p)},
    };
    // When loading is disabled the mask 1 switches off the first button, and its icon has been
    // exchanged for the disabled one above.
    switch (ui::askChoiceBox(text, choices, 3, loadDisabled ? 1 : 0, 0)) {
    case 2:
        return 0;
    case 1:
        return 1;
    // "Quit" is also the answer when no box could be shown.
    default:
        return 2;
    }
}

bool showRegistrationOffer(const os::String& text, bool offerRegistration)
{
    // Without an offer the text is a plain warning with one OK button, and the answer is that
    // nobody wants to register.
    if (!offerRegistration) {
        ui::showQuestionBox(text, QuestionBox::warning, 0);
        return false;
    }
    const ChoiceBox::Choice choices[] = {
        {ui::boxText(u"Register"), &ui::boxPicture(NamedImage::pm_friends_registration),
         &ui::boxPicture(NamedImage::pm_friends_registration_p)},
        {ui::boxText(u"OK"), &ui::boxPicture(NamedImage::pm_ok), &ui::boxPicture(NamedImage::pm_ok_p)},
    };
    // With two choices the first, "Register", gives 2 and "OK" gives 1, so every result but 2
    // means no.
    return ui::askChoiceBox(text, choices, 2, 0, 0) == 2;
}
