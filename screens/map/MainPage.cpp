/*
 * Steps the user round the ring of main pages and gives those pages their shared touch, key-hold,
 * paint and closing behaviour. Showing a page other than the map happens in two halves: showPage
 * brings the map forward and posts a message, and openPage, called with that message, builds the
 * page and runs it modally. The pages and these static functions share one MainPageState, so the
 * order in which its current page, last closed page and switching flag are written matters. A page
 * closed with Back hands its return command to the target before it is destroyed.
 */
#include "screens/map/MainPage.h"

#include "screens/gauges/DashboardPage.h"
#include "screens/gauges/GpsStatusPage.h"
#include "screens/gauges/WeatherPage.h"

#include "gps/GpsHub.h"
#include "os/core/OwnedPtr.h"
#include "os/sys/ApplicationLink.h"
#include "os/text/Translator.h"
#include "screens/map/MapCommandServices.h"
#include "ui/Application.h"
#include "ui/screen/Dialog.h"

namespace {

// Both codes are compared with the high byte of the command word in onCommand.
constexpr uint8_t backCode = 8;
constexpr uint8_t cancelCode = 3;

// A page count of zero or less falls back to five, so the modulo in showPage cannot divide by
// zero.
int32_t ringSize(const MainPageState& state)
{
    return state.pageCount > 0 ? state.pageCount : MainPageState::defaultPageCount;
}

// Clears the switching flag when the page message is done, however it ends.
class SwitchingGuard {
public:
    explicit SwitchingGuard(MainPageState& state)
        : m_state(state)
    {
    }
    ~SwitchingGuard() { m_state.switching = 0; }
    SwitchingGuard(const SwitchingGuard&) = delete;
    SwitchingGuard& operator=(const SwitchingGuard&) = delete;

private:
    MainPageState& m_state;
};

}  // namespace

MainPage::MainPage(MainPageState& state, int32_t pageIndex, const os::String& title, bool hasTitleBar,
                   bool hasBackground, bool wrapClient)
    : ui::Screen(title, hasTitleBar, hasBackground, wrapClient)
    , m_state(state)
    , m_pageIndex(pageIndex)
{
    m_state.currentPage = pageIndex;
    // The guard in openPage clears the flag after the modal run has ended. Without this line the
    // new page would find it still set and paint nothing while it is shown.
    m_state.switching = 0;
}

MainPage::~MainPage()
{
    // closeNoResult leaves the current page alone, so this is where such a page gives its place
    // back to the map.
    m_state.currentPage = MainPageState::mapPage;
    if (os::Application* application = os::Application::instance())
        application->removeTimer(m_keyHoldTimer);
}

int32_t MainPage::pageOfCommand(uint32_t command)
{
    // The range is half-open: showPageCommand + 4 gives page 4, showPageCommand + 5 gives -1.
    if (command < showPageCommand || command >= uint32_t(showPageCommand) + MainPageState::defaultPageCount)
        return -1;
    return int32_t(command - showPageCommand);
}

bool MainPage::showPage(MainPageState& state, int32_t index, uint32_t returnCommand)
{
    const int32_t count = ringSize(state);
    // The remainder keeps the sign of the index. Stepping back from the map gives -1, which stays
    // -1 here and becomes 4, the weather page, once the count of 5 is added.
    index %= count;
    if (index < 0)
        index += count;
    if (index == state.currentPage) {
        os::requestRedraw(false);
        return true;
    }
    switch (index) {
    case MainPageState::mapPage:
        return ui::returnToMap();
    case MainPageState::routePage: {
        // The route page takes part only while there is a route to show.
        if (!state.services || !state.services->hasActiveRoute())
            return false;
        // The map must be in front before the message arrives, because openPage runs the page only
        // when the map screen is the top window.
        ui::returnToMap();
        state.switching = 1;
        if (os::Application* application = os::Application::instance())
            application->postMessage(routePageMessage, uintptr_t(returnCommand));
        return true;
    }
    case MainPageState::dashboardPage:
    case MainPageState::satellitesPage:
    case MainPageState::weatherPage: {
        ui::returnToMap();
        state.switching = 1;
        // This needs the three messages to be consecutive and in page order: page 4 gives 17 + (4
        // - 2) = 19.
        const int32_t message = dashboardMessage + (index - MainPageState::dashboardPage);
        if (os::Application* application = os::Application::instance())
            application->postMessage(message, uintptr_t(returnCommand));
        return true;
    }
    // Reached when the state's page count is above five and the index falls on a page that has no
    // message.
    default:
        return false;
    }
}

void MainPage::nextPage(MainPageState& state)
{
    // Each try counts from this fixed start. From the map without a route, step 1 is refused and
    // step 2 opens the dashboard, with the map as its return command.
    const int32_t from = state.currentPage;
    const uint32_t back = showPageCommand + uint32_t(from);
    // The map always accepts, so a round of the ring ends the search.
    for (int32_t step = 1; step <= ringSize(state); ++step) {
        if (showPage(state, from + step, back))
            return;
    }
}

void MainPage::previousPage(MainPageState& state)
{
    const int32_t from = state.currentPage;
    const uint32_t back = showPageCommand + uint32_t(from);
    // The last step lands on the starting page again, which showPage accepts with a redraw if it
    // is still the current one.
    for (int32_t step = 1; step <= ringSize(state); ++step) {
        if (showPage(state, from - step, back))
            return;
    }
}

bool MainPage::openPage(const screens::PageContext& context, MainPageState& state, int32_t message,
                        uintptr_t value, Window& mapScreen, ui::CommandTarget& target, GpsHub* hub)
{
    if (message < routePageMessage || message > weatherMessage)
        return false;
    // Placed after the range test, so a message that is not for a page leaves the flag as it was.
    SwitchingGuard guard(state);
    const uint32_t returnCommand = uint32_t(value);
    os::OwnedPtr<MainPage> page;
    switch (message) {
    case routePageMessage:
        page.reset(new gauges::MainRoutePage(context, state, returnCommand, hub));
        break;
    case dashboardMessage:
        page.reset(new gauges::DashboardPage(context, state, returnCommand));
        break;
    case satellitesMessage:
        page.reset(new gauges::GpsStatusPage(context, state, returnCommand, hub));
        break;
    default:
        page.reset(new gauges::WeatherPage(context, state, returnCommand));
        break;
    }
    os::Application* application = os::Application::instance();
    // With another window on top the page is destroyed without being run, yet the message still
    // counts as handled.
    if (application && application->topWindow() == &mapScreen) {
        context.modal.runModal(*page);
        if (page->result() == closedWithBack) {
            uint8_t close = 0;
            target.onMenuCommand(uint16_t(page->returnCommand()), close);
        }
    }
    return true;
}

void MainPage::setReturnCommand(uint32_t command)
{
    // A page index outside the ring has no slot in rememberedReturn, so its command is kept in the
    // page alone.
    if (m_pageIndex < 0 || m_pageIndex >= MainPageState::defaultPageCount) {
        m_returnCommand = command;
        return;
    }
    uint32_t& remembered = m_state.rememberedReturn[m_pageIndex];
    if (command != 0) {
        remembered = command;
        m_returnCommand = command;
        return;
    }
    // Back from a page opened from a menu goes where that kind of page went last time,
    // but not to the page the user has just left with Back.
    m_returnCommand = remembered == showPageCommand + uint32_t(m_state.lastClosedPage) ? showPageCommand : remembered;
}

void MainPage::closeWithBack()
{
    close(closedWithBack);
    // Must come before the reset below, which overwrites the page number being saved. The reset in
    // turn lets a return command reopen a page instead of finding it already current.
    m_state.lastClosedPage = m_state.currentPage;
    m_state.currentPage = MainPageState::mapPage;
}

void MainPage::closeNoResult()
{
    // Differs from closedWithBack, so openPage runs no return command.
    close(-1);
}

bool MainPage::onPointerDownFirst(int32_t, int32_t)
{
    return false;
}

bool MainPage::onPointerUpFirst(int32_t, int32_t)
{
    return false;
}

bool MainPage::onPointerDownLast(int32_t, int32_t)
{
    return false;
}

bool MainPage::onPointerMoveLast(int32_t, int32_t, uint32_t)
{
    return false;
}

bool MainPage::onPointerUpLast(int32_t, int32_t)
{
    return false;
}

bool MainPage::onZoomIn()
{
    // Declining lets handleKey go on to the next action bound to the same key.
    return false;
}

bool MainPage::onZoomOut()
{
    return false;
}

bool MainPage::onPreviousPage()
{
    previousPage(m_state);
    return true;
}

bool MainPage::onNextPage()
{
    nextPage(m_state);
    return true;
}

bool MainPage::doPageAction(int32_t)
{
    return false;
}

void MainPage::onKeyHookDown(uint16_t, bool, uint32_t) {}
void MainPage::onKeyHookUp(uint16_t, bool, uint32_t) {}

bool MainPage::onPointerDown(int32_t x, int32_t y)
{
    if (onPointerDownFirst(x, y))
        return true;
    if (ui::Screen::onPointerDown(x, y))
        return true;
    return onPointerDownLast(x, y);
}

bool MainPage::onPointerUp(int32_t x, int32_t y)
{
    if (onPointerUpFirst(x, y))
        return true;
    if (ui::Screen::onPointerUp(x, y))
        return true;
    return onPointerUpLast(x, y);
}

bool MainPage::onPointerMove(int32_t x, int32_t y, uint32_t flags)
{
    if (ui::Screen::onPointerMove(x, y, flags))
        return true;
    return onPointerMoveLast(x, y, flags);
}

bool MainPage::onCommand(uint16_t command)
{
    if (ui::Screen::onCommand(command))
        return true;
    const uint8_t code = uint8_t(command >> 8);
    // The soft-key rule holds here too: Back counts only when its key went down here.
    if ((command & 0xFF) == 0 || code != softKeyCommand())
        return false;
    if (code == backCode || code == cancelCode) {
        closeWithBack();
        return true;
    }
    return false;
}

void MainPage::paint(os::Canvas& canvas)
{
    if (m_state.switching)
        return;
    drawPage(canvas);
    ui::Screen::paint(canvas);
}

void MainPage::onTimer(int32_t timerId)
{
    // The test for zero or more keeps an id of -1 from matching the idle value of m_keyHoldTimer.
    if (timerId >= 0 && timerId == m_keyHoldTimer) {
        // The key was held for a second: a waypoint at the point where it went down.
        if (os::Application* application = os::Application::instance())
            application->removeTimer(m_keyHoldTimer);
        // handleKey ignores a hold key while this is zero or more, so the reset is what allows the
        // next hold.
        m_keyHoldTimer = -1;
        if (m_state.services)
            m_state.services->createWaypointAt(m_keyHoldX, m_keyHoldY, m_keyHoldAltitude);
        return;
    }
    ui::Screen::onTimer(timerId);
}

void MainPage::onClose()
{
    if (os::Application* application = os::Application::instance())
        application->removeTimer(m_keyHoldTimer);
    m_keyHoldTimer = -1;
    ui::Screen::onClose();
}
