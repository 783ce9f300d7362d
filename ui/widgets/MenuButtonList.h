#pragma once

#include "os/core/String.h"
#include "os/core/Vector.h"
#include "skin/images/ImageKey.h"
#include "ui/controls/Control.h"
#include "ui/controls/ControlEvent.h"

#include <cstdint>

class ImageCache;

namespace ui {

class Button;

// Notification 25 of a menu command or a balloon part, with its number.
class MenuCommandNotification : public ControlNotification {
public:
    MenuCommandNotification(uint32_t code, Control* sender, uint16_t command)
        : ControlNotification(code, sender)
        , command(command)
    {
    }

    uint16_t command;
};

// A block of large menu buttons in one column, or in two on a landscape screen when every
// button fits half the width; a click on one of them is reported as notification 25 with
// that button's command word (0xFFFF for none). Touches between the buttons are consumed.
class MenuButtonList : public Control {
public:
    static constexpr uint32_t commandNotification = 25;
    static constexpr uint16_t noCommand = 0xFFFF;

    MenuButtonList(Control* parent, ImageCache& cache, uint32_t alignment);
    ~MenuButtonList() override;

    Button* addMenuButton(const os::String& caption, const ImageKey& icon, const ImageKey* pressedIcon,
                          uint16_t command);
    void addButton(Button* button, uint16_t command);
    bool commandOf(const Control* button, uint16_t& command) const;
    uint32_t buttonCount() const { return m_buttons.size(); }

    void layout() override;
    void handleEvent(ControlEvent& event) override;
    void onClick(ControlEvent& event) override;
    void onPress(ControlEvent& event) override;
    void onRelease(ControlEvent& event) override;

protected:
    void onChildRemoved(Control* child) override;

private:
    struct Entry {
        Button* button;
        uint16_t command;
    };
    ImageCache& m_cache;
    os::Vector<Entry> m_buttons;
};

}  // namespace ui
