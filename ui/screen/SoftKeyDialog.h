#pragma once

#include "ui/screen/Dialog.h"

#include <cstdint>

namespace ui {

// The common full-screen dialog with two title-bar buttons: Back and Map for pages that
// lead somewhere, Cancel and Ok (okCancelStyle) for pages that decide something. Back or
// Cancel cancels; Ok accepts; Map answers 2 and unwinds the stack to the map screen.
//
// It is built in two steps: the constructor makes the bar and the buttons, build (run by
// the modal loop's onCreate unless called before) registers the focus chain through the
// deriving dialog's registerButtons and focuses the right button. A constructor cannot
// reach the deriving dialog's registerButtons, so the chain is never left half made.
class SoftKeyDialog : public Dialog {
public:
    SoftKeyDialog(const os::String& title, bool hasTitleBar, bool okCancelStyle, bool wrapClient);

    void build();
    bool isBuilt() const { return m_built != 0; }

    void onCreate() override;
    void onNotify(Control* sender, const ControlNotification& notification) override;
    // Registers the left button at position and the right one after it; answers the next
    // free position. Deriving dialogs register their own controls after the buttons.
    virtual int32_t registerButtons(int32_t position);

    bool isOkCancelStyle() const { return m_okCancelStyle != 0; }

private:
    uint8_t m_okCancelStyle;
    uint8_t m_built = 0;
};

}  // namespace ui
