/*
 * Shows a popup menu over a still, darkened copy of the screen. The constructor makes the panel
 * and takes the copy; paint draws that copy, or a plain fill if there is none, and then the
 * window's own content on top.
 */
#include "ui/menus/PopupMenu.h"

#include "gfx/Canvas.h"
#include "skin/SkinStyle.h"
#include "ui/Application.h"
#include "ui/menus/PopupMenuPanel.h"

namespace ui {

PopupMenu::PopupMenu(CommandTarget& target, const os::String& title, uint16_t cancelCommand, bool autoHide)
    : MenuWindow(&target, autoHide)
{
    setPanel(new PopupMenuPanel(cache(), title, cancelCommand, 255, darkGrey, white, titleFont, itemFont));
    os::Application* application = os::Application::instance();
    // Copied here, before this menu has painted anything, so the picture shows only what lies
    // beneath it.
    if (application && application->topWindow()) {
        m_snapshot.reset(application->screenCanvasCopy());
        if (m_snapshot)
            m_snapshot->darkenRect(gfx::Rect{0, 0, m_snapshot->width(), m_snapshot->height()});
    }
}

PopupMenu::~PopupMenu() = default;

PopupMenuPanel& PopupMenu::popupPanel() const
{
    // Holds because the constructor gives the window a PopupMenuPanel.
    return static_cast<PopupMenuPanel&>(panel());
}

void PopupMenu::addItem(const os::String& caption, const ImageKey& image, const ImageKey& pressedImage,
                        const ImageKey& disabledImage, uint16_t command, bool disabled)
{
    panel().addItem(caption, image, pressedImage, disabledImage, command, disabled ? 1 : 0);
}

void PopupMenu::paint(os::Canvas& canvas)
{
    if (m_snapshot) {
        m_snapshot->bitmap().copyToXYWH(canvas, 0, 0, m_snapshot->width(), m_snapshot->height(), 0, 0);
    } else {
        os::RefPtr<SkinStyle> style = SkinStyle::current();
        const uint32_t fill = style ? uint32_t(style->colour(fillColourIndex)) : 0xFF000000u;
        canvas.fillRect(gfx::Rect{0, 0, canvas.width(), canvas.height()}, fill);
    }
    // Comes last, since the background covers the whole canvas.
    MenuWindow::paint(canvas);
}

}  // namespace ui
