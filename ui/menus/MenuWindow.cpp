/*
 * Passes commands between one icon menu panel and the menu's owner, and closes the window when a
 * choice, the back key or idle time ends it. Soft keys and back come in through handleCommand and
 * pressed items through onNotify. Both lead to choose, which turns the page back, closes the menu
 * or asks the target. onCreate and onClose bracket the open state that the static functions look
 * for on the dispatcher's window stack. Pointer and activation events stop and restart a single
 * idle timer.
 */
#include "ui/menus/MenuWindow.h"

#include "ui/Application.h"
#include "ui/controls/ControlEvent.h"
#include "ui/controls/ValueNotification.h"
#include "ui/menus/PagedIconMenu.h"
#include "ui/screen/CommandTarget.h"
#include "ui/settings/Settings.h"

namespace ui {

namespace {

// These codes are compared with the high byte of a command, so 0x9A00 is the left soft key (0x9A =
// 154) and 0x0800 is back.
constexpr uint8_t leftSoftKey = 154;
constexpr uint8_t rightSoftKey = 155;
constexpr uint8_t cancelCode = 3;
constexpr uint8_t backCode = 8;
// Activity flags: an activity that does not count for the auto-hide.
constexpr uint32_t ignoredActivity = 8;

}  // namespace

MenuWindow::MenuWindow(CommandTarget* target, bool autoHide)
    : Screen(os::String(), false, false, false)
    , m_target(target)
    , m_autoHide(autoHide)
{
}

MenuWindow::~MenuWindow()
{
    if (!m_panelAttached)
        delete m_panel;
}

void MenuWindow::setPanel(PagedIconMenu* panel)
{
    if (!m_panelAttached)
        delete m_panel;
    m_panel = panel;
    m_panelAttached = false;
}

void MenuWindow::onCreate()
{
    Screen::onCreate();
    // The flag keeps a repeated call from adding the panel twice, and it ends this window's duty
    // to delete the panel.
    if (m_panel && !m_panelAttached) {
        Control::addChild(root(), m_panel);
        m_panelAttached = true;
    }
    // Set before the target is told, so that isOpen() is already true inside onMenuOpened.
    m_open = 1;
    if (m_target)
        m_target->onMenuOpened(this);
}

void MenuWindow::onClose()
{
    // A menu that was never created reports no closing, so each onMenuClosed has its onMenuOpened.
    // The menu still counts as open during this call.
    if (m_open && m_target)
        m_target->onMenuClosed(this);
    stopAutoHide();
    m_open = 0;
    Screen::onClose();
}

void MenuWindow::onActivate()
{
    Screen::onActivate();
    restartAutoHide();
}

void MenuWindow::onDeactivate()
{
    stopAutoHide();
    Screen::onDeactivate();
}

bool MenuWindow::onPointerUp(int32_t x, int32_t y)
{
    restartAutoHide();
    return Screen::onPointerUp(x, y);
}

bool MenuWindow::onPointerDown(int32_t x, int32_t y)
{
    // The timer stays off while the pointer is held down, so a long press cannot end in the menu
    // hiding itself; onPointerUp starts the full time again.
    stopAutoHide();
    return Screen::onPointerDown(x, y);
}

bool MenuWindow::onActivity(int32_t, int32_t, bool state, uint32_t flags)
{
    if (!(flags & ignoredActivity)) {
        if (state)
            stopAutoHide();
        else
            restartAutoHide();
    }
    return false;
}

bool MenuWindow::handleCommand(uint16_t command)
{
    if (!m_panel)
        return false;
    switch (uint8_t(command >> 8)) {
    case leftSoftKey:
        choose(m_panel->backCommand());
        return true;
    case rightSoftKey:
        choose(m_panel->cancelCommand());
        return true;
    // Cancel closes at once from any page, while back goes through choose and first returns to the
    // previous page.
    case cancelCode:
        close();
        return true;
    case backCode:
        choose(m_panel->backCommand());
        return true;
    default:
        return false;
    }
}

void MenuWindow::onNotify(Control* sender, const ControlNotification& notification)
{
    Screen::onNotify(sender, notification);
    if (!m_panel || sender != m_panel)
        return;
    // The cast relies on the panel attaching this code only with a ValueNotification; its value is
    // a 16-bit command, so the narrowing loses nothing.
    if (notification.code == PagedIconMenu::itemChosen) {
        const auto& chosen = static_cast<const ValueNotification&>(notification);
        choose(uint16_t(chosen.value));
    } else if (notification.code == PagedIconMenu::changed) {
        // The panel has only moved its first shown item; its buttons are still those of the old
        // page until this layout rebuilds them.
        m_panel->layout();
        if (os::Application* application = os::Application::instance())
            application->requestRedraw(false);
    }
}

void MenuWindow::choose(uint16_t command)
{
    if (!m_panel || isClosed())
        return;
    // Tested before the back command, because backCommand() returns this same id while a later
    // page is shown and the menu would close instead of stepping back.
    if (command == PagedIconMenu::previousPageCommand) {
        if (m_panel->firstShown() > 0)
            m_panel->previousPage(true);
        return;
    }
    if (command == m_panel->backCommand()) {
        close();
        return;
    }
    // Starts at 1, so a menu without a target closes on a choice.
    uint8_t closeMenu = 1;
    if (m_target)
        m_target->onMenuCommand(command, closeMenu);
    if (!closeMenu)
        return;
    if (closesAlone())
        close();
    else
        closeAll();
}

void MenuWindow::close()
{
    Window::close(0);
}

void MenuWindow::onTimer(int32_t timerId)
{
    // Without the test for a negative id, -1 would match the idle value of m_autoHideTimer.
    if (timerId < 0 || timerId != m_autoHideTimer) {
        Screen::onTimer(timerId);
        return;
    }
    stopAutoHide();
    if (m_autoHideClosesAll)
        closeAll();
    else
        close();
}

void MenuWindow::restartAutoHide()
{
    if (!m_autoHide)
        return;
    stopAutoHide();
    // Multiplied in 64 bits and then capped: 5,000,000 seconds give 5,000,000,000 ms, which
    // becomes 4,294,967,295. Zero or less leaves the menu open without a limit.
    const int64_t milliseconds = int64_t(Settings::instance().HideMenuTime.get()) * 1000;
    if (milliseconds <= 0 || isClosed())
        return;
    if (os::Application* application = os::Application::instance())
        m_autoHideTimer = application->addTimer(uint32_t(std::min<int64_t>(milliseconds, UINT32_MAX)), this);
}

void MenuWindow::stopAutoHide()
{
    if (m_autoHideTimer < 0)
        return;
    if (os::Application* application = os::Application::instance())
        application->removeTimer(m_autoHideTimer);
    m_autoHideTimer = -1;
}

uint32_t MenuWindow::openMenuCount()
{
    uint32_t count = 0;
    while (openMenu(count))
        ++count;
    return count;
}

// Walks the stack from its start on each call and counts only open menus: with a screen, menu A, a
// closed menu and menu B, index 1 gives B. Null marks the end, which the loops of the callers rely
// on.
MenuWindow* MenuWindow::openMenu(uint32_t index)
{
    os::Application* application = os::Application::instance();
    if (!application)
        return nullptr;
    for (uint32_t i = 0; Window* window = application->dispatcher().windowAt(i); ++i) {
        auto* menu = dynamic_cast<MenuWindow*>(window);
        if (!menu || !menu->isOpen())
            continue;
        if (index-- == 0)
            return menu;
    }
    return nullptr;
}

void MenuWindow::closeAll()
{
    for (uint32_t i = 0; MenuWindow* menu = openMenu(i); ++i)
        menu->close();
}

void MenuWindow::closePopups()
{
    for (uint32_t i = 0; MenuWindow* menu = openMenu(i); ++i)
        if (menu->closesAlone())
            menu->close();
}

}  // namespace ui
