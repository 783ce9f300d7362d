/*
 * Runs one screen: it owns a control tree with a title row, a client area and an optional command
 * bar, and turns touches, keys and timer ticks into ControlEvent objects for it. The events go
 * through sendEvent(), which offers them to the progress box while one is up and to the tree
 * otherwise, and then runs the notifications they collected. A touch lasts from onPointerDown() to
 * onPointerUp(); the press record on rootControl() together with m_tapArea and m_tapValid decides
 * whether it ends as a click. Handlers may delete controls, so the record is read again after a
 * dispatch.
 */
#include "ui/screen/Screen.h"

#include "gfx/Canvas.h"
#include "os/sys/ApplicationLink.h"
#include "os/text/Translator.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "ui/Application.h"
#include "ui/Dispatcher.h"
#include "ui/controls/ControlEvent.h"
#include "ui/controls/SoundControl.h"
#include "ui/layout/GridLayout.h"
#include "ui/layout/LayoutPanel.h"
#include "ui/layout/MarginPanel.h"
#include "ui/screen/CommandButton.h"
#include "ui/screen/ProgressOverlay.h"
#include "ui/settings/Settings.h"
#include "ui/widgets/AnchoredBalloon.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/DialogBackground.h"
#include "ui/widgets/ImageButtonBase.h"
#include "ui/widgets/ImagePanel.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/ProgressBar.h"

#include <algorithm>

namespace ui {

namespace {

constexpr uint32_t screenTitleFont = 39;
constexpr uint32_t screenTitleButtonFont = 21;
constexpr uint32_t screenHintFont = 4;
constexpr uint32_t screenRootAlignment = Align::Left | Align::Top;
constexpr uint32_t screenTitleAlignment = Align::FillWidth | Align::Top;
constexpr uint32_t screenCommandBarAlignment = Align::FillWidth | Align::Bottom;
// The longest title or subtitle that goes into a combined title.
constexpr uint32_t titlePartLength = 1024;
// The longest balloon time a setting may ask for, so that the milliseconds fit.
constexpr int32_t screenLongestBalloonSeconds = 24 * 3600;

// The result is never 0: it multiplies the tap tolerance, and with 0 the tap area would be empty,
// so that the first pointer move would end the tap.
int32_t screenInterfaceScale()
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style && style->logPixel != 0 ? style->logPixel : 1;
}

int32_t screenStyleLineHeight()
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style ? style->defaultFontHeight() : 0;
}

// The style's margins are unsigned; capping them at 2^20 before the cast keeps a huge value from
// turning negative: 0xFFFFFFFF becomes 1048576 instead of -1. Without a style both are 0.
void screenStyleMargins(int32_t& horizontal, int32_t& bottom)
{
    horizontal = 0;
    bottom = 0;
    if (os::RefPtr<SkinStyle> style = SkinStyle::current()) {
        horizontal = int32_t(std::min<uint32_t>(style->data().layout.horizontalMargin, 1u << 20));
        bottom = int32_t(std::min<uint32_t>(style->data().layout.bottomMargin, 1u << 20));
    }
}

os::ScreenSize screenApplicationScreenSize()
{
    os::ScreenSize size;
    if (os::Application* application = os::Application::instance())
        application->screenSize(size);
    else
        size = os::Dispatcher::screenSize();
    return {std::max(size.width, 0), std::max(size.height, 0)};
}

int32_t screenClampedCoordinate(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The high byte of a command word is its code, the low byte its key byte: 0x1203 has code 0x12 and
// key byte 0x03.
uint8_t screenCommandCode(uint16_t word)
{
    return uint8_t(word >> 8);
}

}  // namespace

Screen::Screen(const os::String& title, bool hasTitleBar, bool hasBackground, bool wrapClient)
    : m_title(title)
{
    os::Application* application = os::Application::instance();
    m_cache = application ? application->imageCache() : nullptr;
    // Without an application cache the screen makes its own. The controls get a reference to it,
    // so it has to stay until the tree is deleted; the destructor does that in its body, before
    // the members go.
    if (!m_cache) {
        m_ownCache.reset(new ImageCache);
        m_cache = m_ownCache.get();
    }
    m_softButtons.reserve(4);

    m_root = new Control(nullptr, screenRootAlignment);
    if (hasBackground)
        new DialogBackground(m_root, *m_cache, false);
    const os::ScreenSize screen = screenApplicationScreenSize();
    m_root->setBounds({0, 0}, {screen.width, screen.height});

    m_stack = new FlowPanel(m_root, 0, Align::FillBoth, false);

    m_titlePanel = new TitlePanel(nullptr, *m_cache, namedImage(NamedImage::dlg_title), false);
    m_titlePanel->setAlignment(screenTitleAlignment);
    const SkinBox& box = m_titlePanel->box();
    m_titleLabel = new Label(nullptr, *m_cache, m_title, 0, box.textAlignFlags() | Align::FillWidth, screenTitleFont,
                             box.colours[0].corner, true, nullptr, false);
    m_titleLabel->setEllipsis(true);

    m_titleGrid = new GridLayout(m_titlePanel, 0, 0, Align::FillWidth);
    m_titleLabel->setAutoHeight(true);
    m_titleLabel->layout();
    GridLayout::addChild(m_titleGrid, m_titleLabel, 1, 0);
    GridLayout::addChild(m_titleGrid, nullptr, 2, 0);

    m_titlePanel->setHidden(!hasTitleBar);
    LayoutPanel::add(m_stack, m_titlePanel, true);

    m_client = new Control(nullptr, Align::FillBoth);
    m_client->setPassThrough(true);
    if (!wrapClient) {
        LayoutPanel::add(m_stack, m_client, false);
    } else {
        int32_t horizontal = 0;
        int32_t bottom = 0;
        screenStyleMargins(horizontal, bottom);
        m_clientFrame = new MarginPanel(nullptr, Align::FillBoth, horizontal, 0, 0);
        Control::addChild(m_clientFrame, m_client);
        LayoutPanel::add(m_stack, m_clientFrame, false);
    }

    updateTitleText();
    m_balloon = nullptr;
    m_root->layout();
}

Screen::~Screen()
{
    // The balloon and the progress box hang in the tree below m_root, so they are deleted before
    // it. The other way round their pointers would refer to controls that had gone with the tree.
    deleteBalloon();
    delete m_progress;
    m_progress = nullptr;
    delete m_root;
    m_root = nullptr;
    m_softButtons.resize(0);
    // A timer the loop did not remove (the screen never ran) must not outlive it.
    stopTimer(m_refreshTimer);
    stopTimer(m_longPressTimer);
    stopTimer(m_repeatTimer);
    stopTimer(m_balloonTimer);
}

// Timers.

void Screen::startTimer(int32_t& id, uint32_t interval)
{
    // Stopping first keeps one id variable from standing for two running timers. When the screen
    // is closed or there is no application, id stays at -1, which means no timer.
    stopTimer(id);
    if (m_closedByLoop)
        return;
    if (os::Application* application = os::Application::instance())
        id = application->addTimer(interval, this);
}

void Screen::stopTimer(int32_t& id)
{
    if (id == -1)
        return;
    if (os::Application* application = os::Application::instance())
        application->removeTimer(id);
    id = -1;
}

void Screen::onTimer(int32_t timerId)
{
    // A tick of a timer that was removed, or of one from before the close, is dropped.
    if (timerId < 0 || m_closedByLoop)
        return;
    if (timerId == m_refreshTimer) {
        blink();
    } else if (timerId == m_balloonTimer) {
        hideBalloon();
    } else if (timerId == m_longPressTimer) {
        stopTimer(m_longPressTimer);
        stopTimer(m_repeatTimer);
        // The repeat timer starts before the event goes out, so a handler that closes the screen
        // or ends the press can stop it. With the default intervals long presses come 900, 1100
        // and 1300 ms after the press, and so on.
        startTimer(m_repeatTimer, repeatInterval());
        sendLongPress(m_pressOrigin.x, m_pressOrigin.y);
    } else if (timerId == m_repeatTimer) {
        sendLongPress(m_pressOrigin.x, m_pressOrigin.y);
    }
}

// The modal loop.

void Screen::onClose()
{
    stopTimer(m_balloonTimer);
    stopTimer(m_refreshTimer);
    stopTimer(m_longPressTimer);
    stopTimer(m_repeatTimer);
    // From here on startTimer() starts nothing and onTimer() drops its ticks, until onActivate()
    // clears the flag.
    m_closedByLoop = 1;
}

void Screen::onActivate()
{
    // A screen run again after it was closed takes its ticks again.
    m_closedByLoop = 0;
    if (os::Application* application = os::Application::instance())
        application->flushDeferredMessages();
    if (m_refreshTimer == -1)
        startTimer(m_refreshTimer, refreshInterval);
    os::requestRedraw(false);
}

// A control held down gets its Release but no Click. The balloon timer is left running, so a
// balloon can still disappear while the screen is inactive.
void Screen::onDeactivate()
{
    stopTimer(m_refreshTimer);
    cancelPress();
    stopAnimations();
}

bool Screen::onMessage(int32_t id, uintptr_t payload)
{
    if (id != closeTopMessage)
        return false;
    // The cast by way of intptr_t keeps the sign of the result code: a payload with all bits set
    // closes with -1.
    close(int32_t(intptr_t(payload)));
    return true;
}

void Screen::layout(int32_t width, int32_t height)
{
    if (m_clientFrame) {
        int32_t horizontal = 0;
        int32_t bottom = 0;
        screenStyleMargins(horizontal, bottom);
        m_clientFrame->setMargins(horizontal, 0, m_clientMarginFlag ? bottom : 0);
    }
    // The balloon's anchor was chosen for the old size, so it goes rather than being moved.
    deleteBalloon();
    m_root->setBounds({0, 0}, {std::max(width, 0), std::max(height, 0)});
}

void Screen::paint(os::Canvas& canvas)
{
    if (m_root->width() > 0 && m_root->height() > 0)
        Control::paintChild(m_root, canvas);
    if (m_balloon)
        Control::paintChild(m_balloon, canvas);
    // Each paint asks for the next one while an animation runs; endAnimation() breaks the chain.
    if (m_animationCounter > 0)
        os::requestRedraw(false);
}

namespace {

// After a change of skin or of its day or night style the controls hold the boxes, text
// colours and rendered pictures of the style before. Children first: an image panel takes
// its box again from the (cleared) image cache, and every control lays itself out again,
// which re-reads its box's colours (frame titles, text fields) and renders its pictures
// (track bars); a parent then reads its children's new boxes.
void reloadSkinnedTree(Control* control)
{
    if (!control)
        return;
    for (uint32_t i = 0; i < control->childCount(); ++i)
        reloadSkinnedTree(control->child(i));
    if (auto* panel = dynamic_cast<ImagePanel*>(control))
        panel->setBounds(panel->origin(), panel->size());
    control->layout();
}

}  // namespace

void Screen::onSkinChanged()
{
    if (!m_titleLabel)
        return;
    // The title bar lies outside the client that rootControl() returns, so the walk below does not
    // reach it and it is updated by hand. Of the label's colours only the text colour is replaced;
    // outline and shadow stay.
    m_titlePanel->setImage(namedImage(NamedImage::dlg_title), -1.0f, -1.0f);
    const SkinBox& box = m_titlePanel->box();
    m_titleLabel->setAlignment(box.textAlignFlags() | Align::FillWidth);
    m_titleLabel->setColours(Label::Colours{box.colours[0].corner, m_titleLabel->outlineColour(),
                                            m_titleLabel->shadowColour()});
    reloadSkinnedTree(rootControl());
    rootControl()->layout();
}

// Title.

void Screen::setTitle(const os::String& text, TextPainter* layout)
{
    m_title = text;
    updateTitleText();
    if (layout)
        m_titleLabel->setTextLayout(layout);
    m_titleGrid->layout();
}

void Screen::setSubtitle(const os::String& text)
{
    m_subtitle = text;
    updateTitleText();
    m_titleGrid->layout();
}

// Leaves the layout of the title grid to the caller. Without a subtitle the title is set uncut;
// the limit of 1024 characters holds for the parts of a combined title only. With the pattern
// untranslated, the parts Map and Search become Map - Search.
void Screen::updateTitleText()
{
    if (m_subtitle.isEmpty()) {
        m_titleLabel->setText(m_title);
    } else {
        // The translated pattern takes the two texts as typed arguments: a title never
        // becomes a format of its own.
        // Each part is cut to what a title bar can show, so that the formatted text stays
        // within the formatting engine's limit.
        const os::String title(m_title.c_str(), std::min(m_title.length(), titlePartLength));
        const os::String subtitle(m_subtitle.c_str(), std::min(m_subtitle.length(), titlePartLength));
        os::String pattern = os::Translator::instance().translate(u"%ls - %ls");
        m_titleLabel->setText(os::String::format(pattern.c_str(), title, subtitle));
    }
    os::requestRedraw(false);
}

// The title grid with its label and buttons moves to the new panel. That panel is a child of
// m_root and not of m_stack, so it takes no row of its own above the client; the old one stays in
// the tree, hidden, until the tree is deleted.
void Screen::recreateTitleBar()
{
    m_titlePanel->setHidden(true);
    auto* panel = new TitlePanel(m_root, *m_cache, namedImage(NamedImage::dlg_title), false);
    panel->setAlignment(screenTitleAlignment);
    Control::addChild(panel, m_titleGrid);
    m_titlePanel = panel;
    m_root->layout();
}

void Screen::refreshTitleBar()
{
    m_titlePanel->setBounds(m_titlePanel->origin(), m_titlePanel->size());
}

void Screen::setTitleBarHidden(bool hidden)
{
    m_titlePanel->setHidden(hidden);
    m_root->layout();
}

void Screen::placeTitleButton(Button* button, uint32_t column)
{
    GridLayout::addChild(m_titleGrid, button, column, 0);
    m_titleGrid->layout();
    m_root->layout();
}

Button* Screen::addBackOrCancelButton(bool back)
{
    os::Translator& translator = os::Translator::instance();
    if (back) {
        m_leftButton = new Button(nullptr, *m_cache, translator.translate(u"Back"), namedImage(NamedImage::tm_back),
                                  &namedImage(NamedImage::tm_back_p), &namedImage(NamedImage::tm_back_d),
                                  screenTitleButtonFont);
    } else {
        m_leftButton =
            new Button(nullptr, *m_cache, translator.translate(u"Cancel"), namedImage(NamedImage::tm_cancel),
                       &namedImage(NamedImage::tm_cancel_p), &namedImage(NamedImage::tm_cancel_d), screenTitleButtonFont);
    }
    placeTitleButton(m_leftButton, 0);
    return m_leftButton;
}

Button* Screen::addMapOrOkButton(bool map)
{
    os::Translator& translator = os::Translator::instance();
    if (map) {
        m_rightButton = new Button(nullptr, *m_cache, translator.translate(u"Map"), namedImage(NamedImage::tm_map),
                                   &namedImage(NamedImage::tm_map_p), &namedImage(NamedImage::tm_map_d),
                                   screenTitleButtonFont);
    } else {
        m_rightButton = new Button(nullptr, *m_cache, translator.translate(u"Ok"), namedImage(NamedImage::tm_ok),
                                   &namedImage(NamedImage::tm_ok_p), &namedImage(NamedImage::tm_ok_d),
                                   screenTitleButtonFont);
    }
    placeTitleButton(m_rightButton, 2);
    return m_rightButton;
}

// The command bar.

void Screen::createClientArea(bool inStack, bool fullWidthButtons)
{
    if (!m_commandBarFrame)
        m_commandBarFrame = new MarginPanel(nullptr, 0, 0, 0, 0);
    // The frame is kept but the grid is built anew, and the buttons go with the old one. Pointers
    // returned by addSoftButton() earlier are dead after a second call, which is why m_softButtons
    // is emptied below.
    delete m_commandBar;
    m_commandBar = new GridLayout(m_commandBarFrame, 0, 0, screenCommandBarAlignment);
    m_commandBarColumn = 0;
    // A second call may move the bar: in the stack it takes its own row below the client,
    // where a client that fills itself (a scroll view) cannot paint over it.
    Control* wanted = inStack ? static_cast<Control*>(m_stack) : m_client;
    if (m_commandBarFrame->parent() && m_commandBarFrame->parent() != wanted)
        Control::removeChild(m_commandBarFrame->parent(), m_commandBarFrame);
    if (m_commandBarFrame->parent() == nullptr) {
        if (inStack)
            LayoutPanel::add(m_stack, m_commandBarFrame, true);
        else
            Control::addChild(m_client, m_commandBarFrame);
    }
    // Empty columns stand between and around the buttons: two buttons take columns 1 and 3, with
    // 0, 2 and 4 empty. With full-width buttons they take 0 and 1.
    if (!fullWidthButtons)
        GridLayout::addChild(m_commandBar, nullptr, m_commandBarColumn++, 0);
    m_fullWidthButtons = fullWidthButtons;
    m_softButtons.resize(0);
    m_root->layout();
}

CommandButton* Screen::addSoftButton(const os::String& caption, const ImageKey& normal, const ImageKey& pressed,
                                     const ImageKey* disabled, uint16_t command)
{
    if (!m_commandBar)
        return nullptr;
    auto* button = new CommandButton(nullptr, *m_cache, caption, normal, &pressed, disabled, command);
    button->setAlignment(m_fullWidthButtons ? screenCommandBarAlignment : Align::Bottom);
    if (!GridLayout::addChild(m_commandBar, button, m_commandBarColumn++, 0, 1, 1, true)) {
        delete button;
        return nullptr;
    }
    if (!m_fullWidthButtons)
        GridLayout::addChild(m_commandBar, nullptr, m_commandBarColumn++, 0);
    m_softButtons.push_back(button);
    m_root->layout();
    return button;
}

// Unlike a soft button this one is not entered in m_softButtons, so its click does not lead to
// onMenuCommand(). An empty column follows it even when the bar has full-width buttons.
Control* Screen::addCommandBarButton(const ImageKey& normal, const ImageKey& pressed)
{
    if (!m_commandBar)
        return nullptr;
    auto* button = new ImageButtonBase(nullptr, *m_cache, normal, &pressed);
    button->setAlignment(button->getAlignment() | Align::Bottom);
    if (!GridLayout::addChild(m_commandBar, button, m_commandBarColumn++, 0, 1, 1, true)) {
        delete button;
        return nullptr;
    }
    GridLayout::addChild(m_commandBar, nullptr, m_commandBarColumn++, 0);
    m_root->layout();
    return button;
}

// Dispatch.

bool Screen::sendEvent(ControlEvent& event)
{
    // While the progress box is up the event is offered to it alone, and the controls below it get
    // nothing.
    Control* tree = m_progress ? static_cast<Control*>(m_progress) : m_root;
    beforeDispatch(event);
    Control::offerToTop(tree, event);
    // The count is taken once: with three notifications, a fourth added by a handler is not run
    // here. The second test in the loop stops it if the list gets shorter.
    const uint32_t count = event.notifications.size();
    for (uint32_t i = 0; i < count && i < event.notifications.size(); ++i) {
        const ControlNotification& notification = *event.notifications[i];
        onNotify(notification.sender, notification);
    }
    afterDispatch(event, count);
    if (event.handled)
        os::requestRedraw(false);
    return event.handled != 0;
}

void Screen::beforeDispatch(ControlEvent&) {}
void Screen::afterDispatch(ControlEvent&, uint32_t) {}

void Screen::onNotify(Control* sender, const ControlNotification& notification)
{
    if (notification.code == ControlNotification::clicked && sender) {
        for (CommandButton* button : m_softButtons) {
            if (button == sender) {
                uint8_t close = 0;
                onMenuCommand(button->command(), close);
                // The command may rebuild the command bar, which empties the list being walked, so
                // the loop must not go on.
                return;
            }
        }
        return;
    }
    if (notification.code == ControlNotification::focusGained) {
        m_blinkHold = blinkHoldTicks;
        blink();
    }
}

void Screen::onMenuCommand(uint16_t, uint8_t& close)
{
    close = 1;
}

void Screen::onMenuOpened(Window*) {}
void Screen::onMenuClosed(Window*) {}

// Touches.

bool Screen::onPointerDown(int32_t x, int32_t y)
{
    m_pressOrigin = {x, y};
    m_lastPoint = {x, y};
    // With a reach of 20, a press at (5, 100) gets the area from (-15, 80) to (25, 120). The far
    // edges do not belong to it: x 24 still counts, x 25 does not.
    const int32_t reach = tapTolerance * screenInterfaceScale();
    m_tapArea = {screenClampedCoordinate(int64_t(x) - reach), screenClampedCoordinate(int64_t(y) - reach),
                 screenClampedCoordinate(int64_t(x) + reach), screenClampedCoordinate(int64_t(y) + reach)};
    m_tapValid = 1;

    ControlEvent press(ControlEvent::Press, gfx::Point{x, y});
    press.feedbackGiven = 0;
    m_feedbackGiven = 1;
    startTimer(m_longPressTimer, longPressDelay());
    sendEvent(press);

    Control* taken = press.handled ? press.target : nullptr;
    if (!taken)
        stopTimer(m_longPressTimer);
    // The press record is cleared when its control is deleted, so it tells whether the
    // focus events below left the control alive.
    Control::setPressed(rootControl(), taken);
    if (taken) {
        if (taken != focusedControl())
            setFocus(taken);
        taken = Control::getPressed(rootControl());
        gfx::Rect area;
        // A control with a press area of its own replaces the small square round the touch, so the
        // finger may move anywhere within that area and still click.
        if (taken && taken->getPressArea(area))
            m_tapArea = area;
    }
    // A press outside the balloon closes it. If it hit no control either, the tap is used up by
    // that, and onPointerUp() will not call onTapOutside().
    if (m_balloon && (!taken || (taken != m_balloon && !taken->isDescendantOf(m_balloon)))) {
        hideBalloon();
        if (!taken)
            m_tapValid = 0;
    }
    // The press handlers' answer stays for the rest of the touch: the long press, release and
    // click events start with it.
    m_feedbackGiven = press.feedbackGiven;
    return taken != nullptr;
}

bool Screen::onPointerUp(int32_t x, int32_t y)
{
    stopTimer(m_longPressTimer);
    stopTimer(m_repeatTimer);
    Control* pressed = Control::getPressed(rootControl());
    // No control took the press, or its control has been deleted since; a tap then goes to
    // onTapOutside(), and the sound is played only if that returns true.
    if (!pressed) {
        if (m_tapValid && onTapOutside(x, y)) {
            SoundControl::onControlPressed();
            os::requestRedraw(false);
        }
        m_tapValid = 0;
        return false;
    }
    if (m_balloon && pressed != m_balloon && !pressed->isDescendantOf(m_balloon))
        hideBalloon();
    // The record stays until the click has gone: a handler that deletes the control clears
    // it, and the click then has no target.
    ControlEvent release(ControlEvent::Release, gfx::Point{x, y});
    release.target = pressed;
    release.feedbackGiven = m_feedbackGiven;
    bool handled = sendEvent(release);
    // A click needs both: the finger has stayed in the tap area, and the release handler has left
    // the press record as it was.
    if (m_tapValid && Control::getPressed(rootControl()) == pressed) {
        ControlEvent click(ControlEvent::Click, gfx::Point{x, y});
        click.target = pressed;
        click.feedbackGiven = m_feedbackGiven;
        // sendEvent() stands on the left of the ||, as a release already handled would otherwise
        // keep the click from being sent.
        handled = sendEvent(click) || handled;
    }
    Control::setPressed(rootControl(), nullptr);
    m_feedbackGiven = 1;
    m_tapValid = 0;
    return handled;
}

bool Screen::onPointerMove(int32_t x, int32_t y, uint32_t flags)
{
    if (!(flags & 1))
        return false;
    // Leaving the area once is enough: coming back does not make the touch a tap again.
    if (!gfx::Rect::containsHalfOpen(m_tapArea, x, y))
        m_tapValid = 0;
    Control* pressed = Control::getPressed(rootControl());
    if (!pressed)
        return false;
    // The event's own point stays where the press began. After a press at (10, 10) and moves to
    // (14, 10) and (20, 10), the second event has previousPoint (14, 10) and currentPoint (20,
    // 10).
    ControlEvent move(ControlEvent::Move, m_pressOrigin);
    move.target = pressed;
    move.currentPoint = {x, y};
    move.previousPoint = m_lastPoint;
    m_lastPoint = {x, y};
    return sendEvent(move);
}

bool Screen::onTapAt(int32_t x, int32_t y)
{
    return tapAt(x, y);
}

bool Screen::onPressAt(int32_t x, int32_t y)
{
    return onPointerDown(x, y);
}

bool Screen::onMultiTouchBegin(int32_t, int32_t, int32_t, int32_t)
{
    cancelPress();
    return false;
}

void Screen::onSwipe(int32_t x, int32_t y, int32_t)
{
    if (!gfx::Rect::containsHalfOpen(m_tapArea, x, y))
        m_tapValid = 0;
}

bool Screen::onFlick(int32_t startX, int32_t startY, float velocityX, float velocityY)
{
    ControlEvent flick(ControlEvent::Flick, gfx::Point{startX, startY});
    flick.velocityX = velocityX;
    flick.velocityY = velocityY;
    return sendEvent(flick);
}

bool Screen::tapAt(int32_t x, int32_t y)
{
    ControlEvent tap(ControlEvent::Tap, gfx::Point{x, y});
    bool handled = sendEvent(tap);
    os::requestRedraw(false);
    return handled;
}

void Screen::cancelPress()
{
    if (!Control::getPressed(rootControl()))
        return;
    // Has to be 0 before the call, or onPointerUp() would send a click as well; the call also
    // stops the press timers and clears the press record.
    m_tapValid = 0;
    onPointerUp(-1, -1);
}

bool Screen::sendLongPress(int32_t x, int32_t y)
{
    Control* pressed = Control::getPressed(rootControl());
    if (!pressed)
        return false;
    ControlEvent longPress(ControlEvent::LongPress, gfx::Point{x, y});
    longPress.target = pressed;
    longPress.feedbackGiven = m_feedbackGiven;
    bool handled = sendEvent(longPress);
    m_feedbackGiven = longPress.feedbackGiven;
    return handled;
}

bool Screen::onTapOutside(int32_t, int32_t)
{
    return false;
}

// Soft keys, commands and keys.

void Screen::onSoftKeyDown(uint16_t command)
{
    if ((command & 0xFF) == 0)
        return;
    const uint8_t code = screenCommandCode(command);
    if (!m_progress) {
        m_softKeyCommand = code;
        return;
    }
    Control* cancel = m_progress->cancelButton();
    // Under the progress box the activate code is the only one recorded, and only while the cancel
    // button has the focus; otherwise 0 is stored in place of the code.
    m_softKeyCommand = code == activateCode && cancel && focusedControl() == cancel ? activateCode : 0;
}

bool Screen::onCommand(uint16_t command)
{
    // A word whose key byte is 0 is no command, and a command counts only on the screen on
    // which its key went down.
    if ((command & 0xFF) == 0 || screenCommandCode(command) != m_softKeyCommand)
        return false;
    // The order is fixed: the controls come first, then handleCommand(), and the default focus and
    // activate actions only when both decline. m_softKeyCommand is kept, so a repeated command
    // passes without a new key down.
    ControlEvent key(ControlEvent::CommandKey);
    key.command = command;
    bool handled = sendEvent(key);
    os::requestRedraw(false);
    if (handled)
        return true;
    if (handleCommand(command))
        return true;
    switch (screenCommandCode(command)) {
    case focusNextCode:
        return focusNext();
    case activateCode:
        if (focusedControl()) {
            activateFocused();
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool Screen::handleCommand(uint16_t)
{
    return false;
}

bool Screen::onKey(uint16_t key)
{
    if (m_progress)
        return false;
    ControlEvent event(ControlEvent::Key);
    event.key = key;
    bool handled = sendEvent(event);
    os::requestRedraw(false);
    return handled;
}

// Focus.

int32_t Screen::registerFocusable(Control* control, int32_t position)
{
    if (!control)
        return -1;
    return m_root->setChainPosition(control, position);
}

void Screen::sendFocusChange(Control* oldControl, Control* newControl)
{
    if (oldControl) {
        ControlEvent lost(ControlEvent::FocusLost);
        lost.target = oldControl;
        lost.otherControl = newControl;
        sendEvent(lost);
        // The handler of the lost focus may delete the control that gains it.
        if (newControl && lost.wasRemoved(newControl))
            return;
    }
    if (!newControl)
        return;
    ControlEvent gained(ControlEvent::FocusGained);
    gained.target = newControl;
    gained.otherControl = oldControl;
    sendEvent(gained);
}

bool Screen::setFocus(Control* control)
{
    if (!control)
        return false;
    Control* old = focusedControl();
    if (!m_root->setFocus(control))
        return false;
    sendFocusChange(old, control);
    // A focus handler may have moved the focus on, so the result is checked once more.
    return focusedControl() == control;
}

// step moves the focus within the tree and returns the control that received it, or null if none
// did, in which case no event is sent. direction is handed through; the steps for next and
// previous ignore it.
bool Screen::moveFocusTo(Control* (*step)(Control& root, uint32_t direction), uint32_t direction)
{
    Control* old = focusedControl();
    Control* next = step(*m_root, direction);
    if (!next)
        return false;
    sendFocusChange(old, next);
    return true;
}

bool Screen::focusNext()
{
    return moveFocusTo([](Control& root, uint32_t) { return root.focusNext(&root); }, 0);
}

bool Screen::focusPrevious()
{
    return moveFocusTo([](Control& root, uint32_t) { return root.focusPrevious(&root); }, 0);
}

bool Screen::focusLeft()
{
    return moveFocusTo([](Control& root, uint32_t d) { return root.moveFocus(d, &root); }, 0);
}

bool Screen::focusRight()
{
    return moveFocusTo([](Control& root, uint32_t d) { return root.moveFocus(d, &root); }, 1);
}

bool Screen::focusUp()
{
    return moveFocusTo([](Control& root, uint32_t d) { return root.moveFocus(d, &root); }, 2);
}

bool Screen::focusDown()
{
    return moveFocusTo([](Control& root, uint32_t d) { return root.moveFocus(d, &root); }, 3);
}

Control* Screen::focusedControl()
{
    Control* tree = rootControl();
    return tree ? tree->getFocused() : nullptr;
}

void Screen::clearFocus()
{
    if (Control* focused = focusedControl()) {
        // The event goes out while the control still has the focus; in sendFocusChange() the
        // change comes first.
        ControlEvent lost(ControlEvent::FocusLost);
        lost.target = focused;
        sendEvent(lost);
    }
    m_root->clearFocus();
}

// The press record, the balloon and the lookup of the focused control use this control and not
// m_root; the title bar is outside it.
Control* Screen::rootControl()
{
    return m_client;
}

bool Screen::activateFocused()
{
    Control* focused = focusedControl();
    if (!focused) {
        os::requestRedraw(false);
        return false;
    }
    // The event carries the control's centre: an origin x of 100 and a width of 41 give 100 + 20 =
    // 120.
    ControlEvent activate(ControlEvent::Activate,
                          gfx::Point{focused->origin().x + focused->width() / 2,
                                     focused->origin().y + focused->height() / 2});
    activate.target = focused;
    return sendEvent(activate);
}

void Screen::blink()
{
    // With a hold of 3 the phases run 1, 1, 1, 0, 1, 0: the hold counts down with phase 1, and
    // only then do the ticks alternate.
    if (m_blinkHold < 1) {
        m_blinkPhase = m_blinkPhase ? 0 : 1;
    } else {
        --m_blinkHold;
        m_blinkPhase = 1;
    }
    if (Control* focused = focusedControl()) {
        ControlEvent event(ControlEvent::Blink);
        event.target = focused;
        event.phase = m_blinkPhase;
        sendEvent(event);
    }
}

void Screen::getSize(ControlSize& size)
{
    if (m_root) {
        size = m_root->size();
        return;
    }
    const os::ScreenSize screen = screenApplicationScreenSize();
    size = {screen.width, screen.height};
}

uint32_t Screen::longPressDelay()
{
    return 900;
}

uint32_t Screen::repeatInterval()
{
    return 200;
}

// Balloons.

void Screen::showBalloon(int32_t anchorX, int32_t anchorY, Control* content, Control* focus)
{
    auto* balloon = new AnchoredBalloon(*m_cache, anchorX, anchorY, content);
    deleteBalloon();
    m_balloon = balloon;
    Control::addChild(rootControl(), balloon);
    if (focus)
        setFocus(focus);
    restartBalloonTimer();
    os::requestRedraw(false);
}

void Screen::showMessageBalloon(int32_t anchorX, int32_t anchorY, Control* content, Control* focus)
{
    showBalloon(anchorX, anchorY, content, focus);
}

void Screen::showHint(int32_t anchorX, int32_t anchorY, const os::String& text)
{
    SkinBox box;
    imageKeyBox(*m_cache, box, namedImage(NamedImage::np_balloon_body), ImageSize{1, 1});
    auto* label = new Label(nullptr, *m_cache, text, screenStyleLineHeight(), Align::Left, screenHintFont, box.colours[0].corner,
                            false, nullptr, false);
    label->setAutoHeight(true);
    label->layout();
    label->setAutoWidth(true);
    label->layout();
    showBalloon(anchorX, anchorY, label, nullptr);
}

void Screen::restartBalloonTimer()
{
    stopTimer(m_balloonTimer);
    int32_t seconds = Settings::instance().HideMenuTime.get();
    if (seconds <= 0)
        seconds = int32_t(defaultBalloonSeconds);
    // At most 86400 seconds, or 86400000 ms, which fits into 32 bits; 5000000 seconds would need
    // 5000000000 ms and wrap round. A setting of 0 or less has already become the default.
    seconds = std::min(seconds, screenLongestBalloonSeconds);
    startTimer(m_balloonTimer, uint32_t(seconds) * 1000u);
}

void Screen::hideBalloon()
{
    if (!m_balloon)
        return;
    deleteBalloon();
    os::requestRedraw(false);
}

void Screen::deleteBalloon()
{
    stopTimer(m_balloonTimer);
    Control* balloon = m_balloon;
    // Cleared before the delete, so that code run by the deletion finds no balloon; deleting null
    // does nothing.
    m_balloon = nullptr;
    delete balloon;
}

// Animations.

void Screen::beginAnimation()
{
    ++m_animationCounter;
}

void Screen::endAnimation()
{
    // An extra call must not take the counter below 0, or the next beginAnimation() would only
    // bring it back to 0 and paint() would not keep going.
    if (m_animationCounter > 0)
        --m_animationCounter;
}

void Screen::stopAnimations()
{
    m_root->stopAnimations();
    os::requestRedraw(false);
}

// The progress box.

void Screen::showProgress(const os::String& caption, const os::String& title, uint8_t* cancelled)
{
    hideBalloon();
    // The press has to end before the box exists: afterwards sendEvent() would offer the Release
    // to the box, and the control held down would not get it.
    cancelPress();
    delete m_progress;
    m_progress = nullptr;
    // The overlay keeps the cancelled pointer, so the byte must stay valid until hideProgress() or
    // the end of the screen.
    m_progress = new ProgressOverlay(m_root, *m_cache, caption, title, cancelled);
    m_root->layout();
    os::requestRedraw(true);
}

void Screen::setProgressValue(int32_t value, uint8_t* aborted)
{
    if (m_progress && m_progress->bar()->setValue(value))
        os::requestRedraw(true);
    // Separate from the cancelled byte: this reports a closed screen, also when no box is up. It
    // is only set to 1 here, so the caller clears it beforehand.
    if (isClosed() && aborted)
        *aborted = 1;
}

void Screen::setProgressText(const os::String& text)
{
    if (m_progress)
        m_progress->bar()->setText(text);
    os::requestRedraw(true);
}

void Screen::hideProgress()
{
    if (!m_progress)
        return;
    ProgressOverlay* overlay = m_progress;
    // Events raised during the deletion go to the tree again, as m_progress is already null.
    m_progress = nullptr;
    delete overlay;
    m_root->layout();
    os::requestRedraw(true);
}

}  // namespace ui
