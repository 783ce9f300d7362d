/*
 * Keeps a popup menu's items and passes the chosen command to the owner. Items are added first;
 * choose() then looks one up by command, and the owner's answer decides whether the menu closes.
 * The static functions keep no list of menus but walk the dispatcher's windows.
 */
#include "ui/PopupMenu.h"

#include "ui/Application.h"
#include "ui/screen/CommandTarget.h"

namespace ui {

PopupMenu::PopupMenu(CommandTarget& owner, const os::String& title, int32_t option, bool flag)
    : Screen(title, true, true, true)
    , m_owner(owner)
    , m_option(option)
    , m_flag(flag)
{
}

void PopupMenu::addItem(const os::String& caption, const ImageKey& normal, const ImageKey& pressed,
                        const ImageKey& disabled, uint16_t command, bool disabledFlag)
{
    m_items.push_back(os::OwnedPtr<Item>(new Item{caption, normal, pressed, disabled, command, uint8_t(disabledFlag)}));
}

bool PopupMenu::choose(uint16_t command)
{
    for (const os::OwnedPtr<Item>& entry : m_items) {
        const Item& item = *entry;
        // A disabled match does not end the search, so a later enabled item with the same command
        // still runs.
        if (item.command != command || item.disabledFlag)
            continue;
        // Starts set, so the menu closes unless the owner clears it; the owner must not destroy
        // the menu and leave it set.
        uint8_t closeMenu = 1;
        m_owner.onMenuCommand(command, closeMenu);
        if (closeMenu)
            close(0);
        return true;
    }
    return false;
}

void PopupMenu::onCreate()
{
    Screen::onCreate();
    m_open = 1;
    m_owner.onMenuOpened(this);
}

void PopupMenu::onClose()
{
    Screen::onClose();
    // Pairs each onMenuClosed with an earlier onMenuOpened; a repeated onClose stays silent.
    if (m_open) {
        m_open = 0;
        m_owner.onMenuClosed();
    }
}

uint32_t PopupMenu::openCount()
{
    os::Application* application = os::Application::instance();
    if (!application)
        return 0;
    uint32_t count = 0;
    for (uint32_t i = 0; Window* window = application->dispatcher().windowAt(i); ++i)
        count += dynamic_cast<PopupMenu*>(window) != nullptr;
    return count;
}

void PopupMenu::closeAll()
{
    os::Application* application = os::Application::instance();
    if (!application)
        return;
    for (uint32_t i = 0; Window* window = application->dispatcher().windowAt(i); ++i) {
        if (auto* menu = dynamic_cast<PopupMenu*>(window))
            menu->close(0);
    }
}

}  // namespace ui
