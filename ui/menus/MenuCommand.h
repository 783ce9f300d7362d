#pragma once

#include <cstdint>

namespace ui {

// Command ids that the menus of this layer choose by themselves, not from an item. They
// share the id space of the screens' commands, whose list takes them over under its names.
struct MenuCommand {
    enum Id : uint16_t {
        // The back command of an icon menu while a page after its first is shown: the menu
        // steps back one page instead of closing.
        PreviousPage = 0x1034,
    };
};

}  // namespace ui
