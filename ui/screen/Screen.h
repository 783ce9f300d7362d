#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/core/Vector.h"
#include "os/sys/TimerListener.h"
#include "skin/images/ImageKey.h"
#include "ui/SkinListener.h"
#include "ui/Window.h"
#include "ui/controls/Control.h"
#include "ui/screen/CommandTarget.h"

#include <cstdint>

class ImageCache;
class TextPainter;

namespace ui {

class Button;
class CommandButton;
class ControlEvent;
class ControlNotification;
class FlowPanel;
class GridLayout;
class Label;
class MarginPanel;
class ProgressOverlay;
class TitlePanel;

// The full-screen page that almost every window is. It owns a tree of controls: a title
// bar (with an optional left and right button), the client area that derived screens fill
// and an optional command bar of soft buttons. It turns the dispatcher's touches, gestures,
// soft keys, commands and keys into control events for that tree, keeps the blinking focus
// highlight, a hint balloon that hides itself, the progress box of long operations and the
// count of running animations.
//
// Touches: a press starts a tap that stays valid while the pointer keeps within 30 x the
// interface scale of the press point (or within the pressed control's press area); the
// release sends the release and, for a valid tap, the click. A held press sends long
// presses after 900 ms and then every 200 ms at the press point. A command counts only on
// the screen on which its key went down. Every timer is removed when the modal loop closes
// the screen; a tick that still arrives is dropped. Application thread only.
class Screen : public Window, public os::TimerListener, public CommandTarget, public SkinListener,
               public AnimationCounter {
public:
    static constexpr uint32_t refreshInterval = 500;
    static constexpr int32_t tapTolerance = 30;
    static constexpr int32_t blinkHoldTicks = 2;
    static constexpr uint32_t defaultBalloonSeconds = 30;
    // Command codes (the high byte of a command word) the screen gives a meaning.
    static constexpr uint8_t focusNextCode = 9;
    static constexpr uint8_t activateCode = 13;
    // Application message that closes the top screen with its value as result.
    static constexpr int32_t closeTopMessage = -4;

    Screen(const os::String& title, bool hasTitleBar, bool hasBackground, bool wrapClient);
    ~Screen() override;

    // Window.
    void onClose() override;
    void onActivate() override;
    void onDeactivate() override;
    bool onMessage(int32_t id, uintptr_t payload) override;
    bool onPointerUp(int32_t x, int32_t y) override;
    bool onPointerDown(int32_t x, int32_t y) override;
    bool onTapAt(int32_t x, int32_t y) override;
    bool onPressAt(int32_t x, int32_t y) override;
    bool onPointerMove(int32_t x, int32_t y, uint32_t flags) override;
    bool onMultiTouchBegin(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    bool onFlick(int32_t startX, int32_t startY, float velocityX, float velocityY) override;
    void onSwipe(int32_t x, int32_t y, int32_t dx) override;
    void onSoftKeyDown(uint16_t command) override;
    bool onCommand(uint16_t command) override;
    bool onKey(uint16_t key) override;
    void layout(int32_t width, int32_t height) override;
    void paint(os::Canvas& canvas) override;
    void showProgress(const os::String& caption, const os::String& title, uint8_t* cancelled) override;
    void setProgressValue(int32_t value, uint8_t* aborted) override;
    void setProgressText(const os::String& text) override;
    void hideProgress() override;

    // Focus, over the root's focus chain.
    virtual int32_t registerFocusable(Control* control, int32_t position);
    virtual bool setFocus(Control* control);
    virtual bool focusNext();
    virtual bool focusPrevious();
    virtual bool focusLeft();
    virtual bool focusRight();
    virtual bool focusUp();
    virtual bool focusDown();
    virtual Control* focusedControl();
    virtual void clearFocus();
    // The client: the tree in which presses are recorded and balloons are put.
    virtual Control* rootControl();
    virtual bool onTapOutside(int32_t x, int32_t y);
    virtual bool activateFocused();
    virtual bool tapAt(int32_t x, int32_t y);
    virtual bool sendLongPress(int32_t x, int32_t y);
    virtual bool handleCommand(uint16_t command);
    virtual void showHint(int32_t anchorX, int32_t anchorY, const os::String& text);
    // Takes the content.
    virtual void showMessageBalloon(int32_t anchorX, int32_t anchorY, Control* content, Control* focus);
    virtual void setTitleBarHidden(bool hidden);
    virtual void beforeDispatch(ControlEvent& event);
    virtual void afterDispatch(ControlEvent& event, uint32_t notificationCount);
    // Soft-button clicks become commands; a focus gain holds the highlight on. Derived
    // screens override it and call it last.
    virtual void onNotify(Control* sender, const ControlNotification& notification);
    virtual void getSize(ControlSize& size);
    virtual uint32_t longPressDelay();
    virtual uint32_t repeatInterval();

    // CommandTarget: a command only sets the close flag; popups change nothing.
    void onMenuCommand(uint16_t command, uint8_t& close) override;
    void onMenuOpened(Window* menu) override;
    void onMenuClosed(Window* menu) override;

    // os::TimerListener.
    void onTimer(int32_t timerId) override;
    // SkinListener.
    void onSkinChanged() override;
    // AnimationCounter: the scrollers made for this screen report here.
    void beginAnimation() override;
    void endAnimation() override;
    void stopAnimations();

    // Title.
    void setTitle(const os::String& text, TextPainter* layout);
    void setSubtitle(const os::String& text);
    void updateTitleText();
    void recreateTitleBar();
    void refreshTitleBar();
    const os::String& title() const { return m_title; }
    const os::String& subtitle() const { return m_subtitle; }

    // Title-bar buttons and the command bar.
    Button* addBackOrCancelButton(bool back);
    Button* addMapOrOkButton(bool map);
    // With inStack the command bar is a row of the stack below the client; otherwise it lies
    // over the bottom of the client, under anything the client paints there. A second call
    // moves it.
    void createClientArea(bool inStack, bool fullWidthButtons);
    // Null without a command bar. The normal picture stands in for a missing disabled one.
    CommandButton* addSoftButton(const os::String& caption, const ImageKey& normal, const ImageKey& pressed,
                                 const ImageKey* disabled, uint16_t command);
    Control* addCommandBarButton(const ImageKey& normal, const ImageKey& pressed);

    // Balloons.
    void showBalloon(int32_t anchorX, int32_t anchorY, Control* content, Control* focus);
    void restartBalloonTimer();
    void hideBalloon();
    void deleteBalloon();

    // Input.
    bool sendEvent(ControlEvent& event);
    void sendFocusChange(Control* oldControl, Control* newControl);
    void cancelPress();
    void blink();

    // State, for derived screens and tests.
    Control* root() const { return m_root; }
    Control* client() const { return m_client; }
    MarginPanel* clientFrame() const { return m_clientFrame; }
    GridLayout* commandBar() const { return m_commandBar; }
    FlowPanel* stack() const { return m_stack; }
    TitlePanel* titlePanel() const { return m_titlePanel; }
    GridLayout* titleGrid() const { return m_titleGrid; }
    Label* titleLabel() const { return m_titleLabel; }
    Button* leftButton() const { return m_leftButton; }
    Button* rightButton() const { return m_rightButton; }
    Control* balloon() const { return m_balloon; }
    ProgressOverlay* progress() const { return m_progress; }
    const os::Vector<CommandButton*>& softButtons() const { return m_softButtons; }
    uint8_t softKeyCommand() const { return m_softKeyCommand; }
    int32_t animationCount() const { return m_animationCounter; }
    bool isTapValid() const { return m_tapValid != 0; }
    const gfx::Rect& tapArea() const { return m_tapArea; }
    uint8_t blinkPhase() const { return m_blinkPhase; }
    int32_t refreshTimer() const { return m_refreshTimer; }
    int32_t longPressTimer() const { return m_longPressTimer; }
    int32_t repeatTimer() const { return m_repeatTimer; }
    int32_t balloonTimer() const { return m_balloonTimer; }
    Control* menuButton() const { return m_menuButton; }
    void setMenuButton(Control* button) { m_menuButton = button; }
    void setClientMarginFlag(bool set) { m_clientMarginFlag = set; }
    ImageCache& cache() const { return *m_cache; }

protected:
    void setSoftKeyCommand(uint8_t code) { m_softKeyCommand = code; }

private:
    void placeTitleButton(Button* button, uint32_t column);
    // A focus move by the step (direction 0-3 for the directional ones) with its events.
    bool moveFocusTo(Control* (*step)(Control& root, uint32_t direction), uint32_t direction);
    void startTimer(int32_t& id, uint32_t interval);
    void stopTimer(int32_t& id);
    Control* titleRowOwner() const;

    // Used when the application has no image cache (tests, tools): pictures then draw
    // nothing.
    os::OwnedPtr<ImageCache> m_ownCache;
    ImageCache* m_cache = nullptr;

    int32_t m_refreshTimer = -1;
    int32_t m_longPressTimer = -1;
    int32_t m_repeatTimer = -1;
    uint8_t m_softKeyCommand = 0;
    Control* m_menuButton = nullptr;
    TitlePanel* m_titlePanel = nullptr;
    GridLayout* m_titleGrid = nullptr;
    Label* m_titleLabel = nullptr;
    Control* m_root = nullptr;
    FlowPanel* m_stack = nullptr;
    Control* m_client = nullptr;
    MarginPanel* m_clientFrame = nullptr;
    GridLayout* m_commandBar = nullptr;
    uint8_t m_blinkPhase = 0;
    int32_t m_blinkHold = -1;
    gfx::Point m_pressOrigin;
    gfx::Point m_lastPoint;
    uint8_t m_feedbackGiven = 1;
    Control* m_balloon = nullptr;
    os::String m_title;
    os::String m_subtitle;
    Button* m_leftButton = nullptr;
    Button* m_rightButton = nullptr;
    int32_t m_animationCounter = 0;
    uint8_t m_tapValid = 0;
    gfx::Rect m_tapArea;
    int32_t m_balloonTimer = -1;
    ProgressOverlay* m_progress = nullptr;
    MarginPanel* m_commandBarFrame = nullptr;
    uint8_t m_fullWidthButtons = 0;
    uint8_t m_clientMarginFlag = 0;
    os::Vector<CommandButton*> m_softButtons;
    // The next free column of the command bar's row.
    uint32_t m_commandBarColumn = 0;
    // Set by onClose: ticks and callbacks that come later are dropped.
    uint8_t m_closedByLoop = 0;
};

}  // namespace ui
