#pragma once

#include <cstdint>

class Window;

namespace ui {

// What menus, quick menus and pages report their choices to: a 16-bit command id with an
// in/out close flag (set by the target when the menu that sent it should close), and the
// opening and closing of a popup menu over the target.
class CommandTarget {
public:
    virtual ~CommandTarget() = default;

    virtual void onMenuCommand(uint16_t command, uint8_t& close) = 0;
    virtual void onMenuOpened(Window* menu) = 0;
    virtual void onMenuClosed(Window* menu) = 0;
};

}  // namespace ui
