#pragma once

#include "os/core/String.h"
#include "ui/menus/PopupMenu.h"
#include "ui/screen/CommandTarget.h"

#include <cstdint>

namespace friends {

// The popup in which the user chooses how much of the own location a friend sees: exact
// (mode 1), rough (3) or nothing (0). Built on the caller's stack and run modally; after
// the run the caller reads chosen and mode (2, not defined, until an item is chosen) and
// sends the mode. The menu does not show the current mode.
class PrivacyMenu : public ui::CommandTarget {
public:
    static constexpr uint16_t exactCommand = 2;
    static constexpr uint16_t roughCommand = 3;
    static constexpr uint16_t hiddenCommand = 4;

    explicit PrivacyMenu(const os::String& title);
    ~PrivacyMenu() override;

    void onMenuCommand(uint16_t command, uint8_t& close) override;
    void onMenuOpened(Window*) override {}
    void onMenuClosed(Window*) override {}

    ui::PopupMenu& menu() { return m_menu; }
    bool chosen() const { return m_chosen; }
    uint32_t mode() const { return m_mode; }

private:
    ui::PopupMenu m_menu;
    bool m_chosen = false;
    uint32_t m_mode = 2;
};

}
