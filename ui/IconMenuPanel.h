#pragma once

#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/core/Vector.h"
#include "skin/images/ImageKey.h"
#include "ui/screen/Screen.h"

#include <cstdint>

namespace ui {

// The icon grid page of the menus: a list of items (caption, pictures, command, disabled
// flag) with a Back button at the left of the title bar and a Map or Exit button at its
// right. This form keeps the items and the title-bar buttons; the icon rows are the menus'
// own work.
class IconMenuPanel : public Screen {
public:
    struct Item {
        uint16_t command = 0;
        uint8_t disabled = 0;
        ImageKey normal;
        ImageKey pressed;
        ImageKey disabledImage;
        os::String caption;
    };

    explicit IconMenuPanel(const os::String& title);

    void addItem(const os::String& caption, const ImageKey& normal, const ImageKey& pressed,
                 const ImageKey& disabledImage, uint16_t command, bool disabled);
    // Sets the disabled state of every item with the command.
    void setItemDisabled(uint16_t command, bool disabled);
    // The left "Back" button, made on the first call; its command is the back command.
    Button* backButton(uint16_t command);
    // The right "Map" button, or "Exit" with exit set, made on the first call.
    Button* mapOrExitButton(uint16_t command, bool exit);
    // Controls above the icon rows; the base adds none.
    virtual void addControlsAboveIcons();

    uint32_t itemCount() const { return m_items.size(); }
    const Item& item(uint32_t index) const { return *m_items[index]; }
    uint16_t backCommand() const { return m_backCommand; }
    uint16_t rightCommand() const { return m_rightCommand; }

private:
    os::Vector<os::OwnedPtr<Item>> m_items;
    uint16_t m_backCommand = 0;
    uint16_t m_rightCommand = 0;
    Button* m_exitButton = nullptr;
};

}  // namespace ui
