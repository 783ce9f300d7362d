#pragma once

#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/core/Vector.h"
#include "skin/images/ImageKey.h"
#include "ui/screen/Screen.h"

#include <cstdint>

namespace ui {

class CommandTarget;

// A menu of items (caption, pictures, command id) run modally over the current window. It
// tells its owner when it opens and when it closes, and hands a chosen item's command to
// the owner; the menu closes when the owner sets the close flag. The open menus are the
// popup menus on the dispatcher's window stack.
class PopupMenu : public Screen {
public:
    struct Item {
        os::String caption;
        ImageKey normal;
        ImageKey pressed;
        ImageKey disabled;
        uint16_t command = 0;
        uint8_t disabledFlag = 0;
    };

    PopupMenu(CommandTarget& owner, const os::String& title, int32_t option, bool flag);

    void addItem(const os::String& caption, const ImageKey& normal, const ImageKey& pressed, const ImageKey& disabled,
                 uint16_t command, bool disabledFlag);
    // Runs the command of an item through the owner; false for a command no enabled item
    // has.
    bool choose(uint16_t command);

    void onCreate() override;
    void onClose() override;

    uint32_t itemCount() const { return m_items.size(); }
    const Item& item(uint32_t index) const { return *m_items[index]; }
    CommandTarget& owner() const { return m_owner; }
    int32_t option() const { return m_option; }

    // The number of popup menus open now.
    static uint32_t openCount();
    // Closes every open popup menu.
    static void closeAll();

private:
    CommandTarget& m_owner;
    os::Vector<os::OwnedPtr<Item>> m_items;
    int32_t m_option;
    uint8_t m_flag;
    uint8_t m_open = 0;
};

}  // namespace ui
