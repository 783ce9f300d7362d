/*
 * Ties the two title-bar buttons of a dialog to its outcome: the constructor makes them, build
 * puts them in the focus chain once, and onNotify turns a click into cancel, accept or the map
 * result.
 */
#include "ui/screen/SoftKeyDialog.h"

#include "ui/controls/ControlEvent.h"
#include "ui/widgets/Button.h"

namespace ui {

SoftKeyDialog::SoftKeyDialog(const os::String& title, bool hasTitleBar, bool okCancelStyle, bool wrapClient)
    : Dialog(title, hasTitleBar, true, wrapClient)
    , m_okCancelStyle(okCancelStyle)
{
    createClientArea(false, false);
    addBackOrCancelButton(!okCancelStyle);
    addMapOrOkButton(!okCancelStyle);
}

void SoftKeyDialog::build()
{
    if (m_built)
        return;
    // Set before registerButtons, so a build reached again from an override returns at once
    // instead of registering twice.
    m_built = 1;
    registerButtons(0);
    setFocus(rightButton());
}

void SoftKeyDialog::onCreate()
{
    build();
    Dialog::onCreate();
}

int32_t SoftKeyDialog::registerButtons(int32_t position)
{
    registerFocusable(leftButton(), position);
    registerFocusable(rightButton(), position + 1);
    return position + 2;
}

void SoftKeyDialog::onNotify(Control* sender, const ControlNotification& notification)
{
    Dialog::onNotify(sender, notification);
    // A null sender must stop here, because the getter of an absent button also returns null and
    // would match.
    if (notification.code != ControlNotification::clicked || !sender)
        return;
    if (sender == leftButton()) {
        cancel();
    } else if (sender == rightButton()) {
        if (m_okCancelStyle) {
            accept();
            return;
        }
        setDialogResult(toMap);
        close(0);
        returnToMap();
    }
}

}  // namespace ui
