#pragma once

#include "ui/screen/Screen.h"

#include <cstdint>

namespace ui {

class CommandTarget;
class PagedIconMenu;

// The behaviour every icon menu window shares: the chosen commands go to the owner's
// CommandTarget, which may keep the menu open; back and the soft keys choose the panel's
// back and cancel commands; the menu closes itself after HideMenuTime seconds without
// activity when built with auto-hide. An open menu (created and not yet closed) is found
// on the dispatcher's window stack, so that any code can close every open menu at once.
class MenuWindow : public Screen {
public:
    MenuWindow(CommandTarget* target, bool autoHide);
    ~MenuWindow() override;

    // Window.
    void onCreate() override;
    void onClose() override;
    void onActivate() override;
    void onDeactivate() override;
    bool onPointerUp(int32_t x, int32_t y) override;
    bool onPointerDown(int32_t x, int32_t y) override;
    // Screen.
    bool handleCommand(uint16_t command) override;
    void onNotify(Control* sender, const ControlNotification& notification) override;
    void onTimer(int32_t timerId) override;

    // Activity over the window: a press (state true, flag 8 clear) stops the auto-hide, a
    // release starts it again. Never handled.
    bool onActivity(int32_t x, int32_t y, bool state, uint32_t flags);
    // Runs a command as if its item had been chosen.
    void choose(uint16_t command);
    // Closes this menu (result 0); with a result, closes it as any window.
    virtual void close();
    void close(int32_t result) { Window::close(result); }
    // True when a chosen command closes only this menu, false when it closes every menu.
    virtual bool closesAlone() const = 0;

    PagedIconMenu& panel() const { return *m_panel; }
    CommandTarget* target() const { return m_target; }
    bool isOpen() const { return m_open != 0; }
    bool autoHide() const { return m_autoHide != 0; }
    int32_t autoHideTimer() const { return m_autoHideTimer; }

    // The open menus, first opened first.
    static uint32_t openMenuCount();
    static MenuWindow* openMenu(uint32_t index);
    // Closes every open menu, first to last; nothing when none is open.
    static void closeAll();
    // Closes the open menus that close alone (the popups), leaving full-screen menus open.
    static void closePopups();

protected:
    // Takes the panel, made by the deriving menu; it joins the screen's tree when the menu
    // is created.
    void setPanel(PagedIconMenu* panel);

private:
    void restartAutoHide();
    void stopAutoHide();

    PagedIconMenu* m_panel = nullptr;
    // Until the menu is created the panel is ours; then the tree holds it.
    bool m_panelAttached = false;
    CommandTarget* m_target;
    int32_t m_autoHideTimer = -1;
    uint8_t m_autoHide;
    uint8_t m_autoHideClosesAll = 0;
    uint8_t m_open = 0;
};

}  // namespace ui
