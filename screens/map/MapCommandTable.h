#pragma once

#include "os/core/String.h"
#include "screens/map/MapCommand.h"

#include <cstdint>

class MapCommandServices;

namespace ui {
class PopupMenu;
}

class MenuScreen;

// The one table of the map's commands: for each id the faces its menu entries show, and the
// rule that says whether it can run now. The menus build their entries from it, and the
// map's command handler (MapScreen::onMenuCommand), which every menu entry, bound key and
// automation script line reaches, refuses a command whose rule says no, so an entry shown
// disabled is also a key and a script line that does nothing.
namespace commandtable {

// What the enabled rules read.
struct Context {
    MapCommandServices& services;
    bool demoRunning;
    // The view can be tilted (not a globe, and 3D allowed at this zoom).
    bool tiltAllowed;
};

// A menu entry's caption (a catalogue key) and skin pictures; disabled null: the entry
// shows its normal picture when disabled.
struct Face {
    const os::Char* caption;
    const os::Char* image;
    const os::Char* pressed;
    const os::Char* disabled;
};

struct Row {
    Command::Id id;
    // Face 0 the icon menu's entry (or the first state of a switch), face 1 the popup
    // menu's (or the second state); a face without caption is not offered.
    Face faces[2];
    // Null: always enabled.
    bool (*enabled)(const Context& context);
};

// The row of an id; null for an id the table does not hold.
const Row* find(uint16_t id);
// Whether the command can run now: true for an id without a row (the handler then treats
// it as unknown) and for a row without a rule.
bool isEnabled(uint16_t id, const Context& context);

// The entry of a command in an icon menu or a popup menu, with the given face, disabled as
// the rule says now (or always, with forceDisabled).
void addIconItem(MenuScreen& menu, Command::Id id, const Context& context, int32_t face = 0,
                 bool forceDisabled = false);
void addPopupItem(ui::PopupMenu& menu, Command::Id id, const Context& context, int32_t face = 1,
                  bool forceDisabled = false);
// The same with a caption already translated and formatted.
void addPopupItemText(ui::PopupMenu& menu, Command::Id id, const os::String& caption, const Context& context,
                      int32_t face = 1);

}  // namespace commandtable
