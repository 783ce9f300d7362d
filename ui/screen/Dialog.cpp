/*
 * Turns soft-key commands into a stored answer and closes the window. onCommand picks the
 * operation; accept and cancel store their result before calling close(0), so the answer has to be
 * read from dialogResult. returnToMap works apart from this, on whichever window is on top.
 */
#include "ui/screen/Dialog.h"

#include "ui/Application.h"
#include "ui/menus/PopupMenu.h"
#include "ui/widgets/Button.h"

namespace ui {

namespace {

constexpr int32_t dialogUnwindToMap = -2;

}  // namespace

Dialog::Dialog(const os::String& title, bool hasTitleBar, bool hasBackground, bool wrapClient)
    : Screen(title, hasTitleBar, hasBackground, wrapClient)
{
}

bool Dialog::onCommand(uint16_t command)
{
    // The code sits in the high byte and must be the current soft-key command; a zero low byte is
    // refused.
    if ((command & 0xFF) == 0 || uint8_t(command >> 8) != softKeyCommand())
        return false;
    if (Screen::onCommand(command))
        return true;
    switch (uint8_t(command >> 8)) {
    case acceptCode:
        // A disabled right button blocks accepting, and the command is reported as not handled.
        if (rightButton() && rightButton()->isDisabled())
            return false;
        accept();
        return true;
    case cancelCode:
        cancel();
        return true;
    case backCode:
        back();
        return true;
    default:
        return false;
    }
}

void Dialog::accept()
{
    m_dialogResult = accepted;
    close(0);
}

void Dialog::cancel()
{
    m_dialogResult = cancelled;
    close(0);
}

void Dialog::back()
{
    // Goes through the virtual cancel, so a dialog that extends cancel covers the back key too.
    cancel();
}

PlainDialog::PlainDialog(const os::String& title)
    : Dialog(title, true, true, true)
{
}

bool returnToMap(bool* wasCovered)
{
    PopupMenu::closeAll();
    if (wasCovered)
        *wasCovered = false;
    os::Application* application = os::Application::instance();
    Window* top = application ? application->topWindow() : nullptr;
    if (top && top->closesOnUnwind()) {
        top->close(dialogUnwindToMap);
        if (wasCovered)
            *wasCovered = true;
    }
    return true;
}

}  // namespace ui
