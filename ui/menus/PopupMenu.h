#pragma once

#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "skin/images/ImageKey.h"
#include "ui/menus/MenuWindow.h"

#include <cstdint>

namespace os {
class Canvas;
}

namespace ui {

class PopupMenuPanel;

// A modal menu of icon-and-text items in one column over a darkened copy of the screen,
// taken when the menu is built (the style's colour 46 when no copy can be made). The
// caller builds it on the stack, adds items, runs it with the modal loop and destroys it.
class PopupMenu : public MenuWindow {
public:
    static constexpr uint32_t fillColourIndex = 46;
    static constexpr uint32_t titleFont = 41;
    static constexpr uint32_t itemFont = 42;
    static constexpr uint32_t darkGrey = 0xFF292929;
    static constexpr uint32_t white = 0xFFFFFFFF;

    PopupMenu(CommandTarget& target, const os::String& title, uint16_t cancelCommand, bool autoHide);
    ~PopupMenu() override;

    void addItem(const os::String& caption, const ImageKey& image, const ImageKey& pressedImage,
                 const ImageKey& disabledImage, uint16_t command, bool disabled);
    void paint(os::Canvas& canvas) override;
    bool closesAlone() const override { return true; }

    PopupMenuPanel& popupPanel() const;
    const os::Canvas* snapshot() const { return m_snapshot.get(); }

    static uint32_t openCount() { return openMenuCount(); }

private:
    os::OwnedPtr<os::Canvas> m_snapshot;
};

}  // namespace ui
