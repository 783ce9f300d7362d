#pragma once

#include "os/sys/AppMessage.h"
#include "screens/PageContext.h"
#include "screens/map/MainPageState.h"
#include "screens/map/MapCommand.h"
#include "ui/screen/Screen.h"

#include <cstdint>

class GpsHub;

// Base of the five main pages: a screen that keeps the main-page state up to date, lets
// the user step through the ring of pages, passes touches through a first and a last stage
// around the controls, and carries the command the map screen runs when the page closes
// with result 1 (Command::ShowMap + k shows page k again).
//
// A page other than the map is built when its application message (16 route page, 17
// dashboard, 18 satellites, 19 weather, with the return command as value) reaches the map
// screen, runs modally above it and is destroyed when it closes.
class MainPage : public ui::Screen {
public:
    static constexpr uint16_t showPageCommand = Command::ShowMap;
    static constexpr uint16_t backToMenuCommand = Command::BackToSettingsMenu;
    static constexpr int32_t routePageMessage = os::AppMessage::routePageMessage;
    static constexpr int32_t dashboardMessage = os::AppMessage::dashboardPageMessage;
    static constexpr int32_t satellitesMessage = os::AppMessage::satellitesPageMessage;
    static constexpr int32_t weatherMessage = os::AppMessage::weatherPageMessage;
    // Results of a page's own closing.
    static constexpr int32_t closedWithBack = 1;

    MainPage(MainPageState& state, int32_t pageIndex, const os::String& title, bool hasTitleBar, bool hasBackground,
             bool wrapClient);
    ~MainPage() override;

    // Shows page index (taken modulo the page count): the current page is only repainted;
    // the map comes to the front; the route page refuses while there is no active route;
    // pages 1-4 are opened by their message after the map came to the front. False when
    // refused.
    static bool showPage(MainPageState& state, int32_t index, uint32_t returnCommand);
    static void nextPage(MainPageState& state);
    static void previousPage(MainPageState& state);
    // The page message 16-19: builds the page with the value, runs it by the context's modal
    // run when the map screen is the top window, hands its return command to the target when
    // it closed with Back or Cancel, and destroys it. The switching flag is clear afterwards
    // in every case. False for any other message. The route page follows the hub (none: it
    // does not follow).
    static bool openPage(const screens::PageContext& context, MainPageState& state, int32_t message,
                         uintptr_t value, Window& mapScreen, ui::CommandTarget& target, GpsHub* hub);
    // The page k of a show-page command, or -1.
    static int32_t pageOfCommand(uint32_t command);

    // The command a page closing with result 1 returns: command when not 0 (remembered for
    // the page kind), else the remembered one, the map instead of the page just closed.
    void setReturnCommand(uint32_t command);
    uint32_t returnCommand() const { return m_returnCommand; }
    void closeWithBack();
    virtual void closeNoResult();
    int32_t pageIndex() const { return m_pageIndex; }
    MainPageState& state() const { return m_state; }

    // The page's own drawing under its controls.
    virtual void drawPage(os::Canvas& canvas) = 0;
    virtual bool onPointerDownFirst(int32_t x, int32_t y);
    virtual bool onPointerUpFirst(int32_t x, int32_t y);
    virtual bool onPointerDownLast(int32_t x, int32_t y);
    virtual bool onPointerMoveLast(int32_t x, int32_t y, uint32_t flags);
    virtual bool onPointerUpLast(int32_t x, int32_t y);
    virtual bool onZoomIn();
    virtual bool onZoomOut();
    virtual bool onPreviousPage();
    virtual bool onNextPage();
    virtual bool doPageAction(int32_t action);
    virtual void onKeyHookDown(uint16_t key, bool pressed, uint32_t flags);
    virtual void onKeyHookUp(uint16_t key, bool pressed, uint32_t flags);

    // Keys: the key code is the high byte of the key word. The bound action runs (see
    // MainPageKeys.cpp); holding key 2 or 13 for a second drops a waypoint. A key up hides
    // the balloon afterwards.
    bool onKeyEvent(uint16_t keyWord, bool pressed, uint32_t flags) override;
    bool handleKey(uint16_t keyWord, uint8_t pressed, uint32_t flags);
    static constexpr uint32_t keyHoldInterval = 1000;
    // The close key (action 4): the plain pages close; false when declined.
    virtual bool onCloseKey();

    bool onPointerDown(int32_t x, int32_t y) override;
    bool onPointerUp(int32_t x, int32_t y) override;
    bool onPointerMove(int32_t x, int32_t y, uint32_t flags) override;
    bool onCommand(uint16_t command) override;
    void paint(os::Canvas& canvas) override;
    void onTimer(int32_t timerId) override;
    void onClose() override;

    int32_t keyHoldTimer() const { return m_keyHoldTimer; }

private:
    // Runs the action; false when it declined and the search goes on.
    bool runKeyAction(int32_t action, bool& handled);

    MainPageState& m_state;
    int32_t m_pageIndex;
    int32_t m_keyHoldTimer = -1;
    int32_t m_keyHoldX = 0;
    int32_t m_keyHoldY = 0;
    float m_keyHoldAltitude = 0.0f;
    uint32_t m_returnCommand = 0;
};
