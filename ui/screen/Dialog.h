#pragma once

#include "ui/screen/Screen.h"

#include <cstdint>

namespace ui {

// A screen that ends with an answer: accepted (1), cancelled (0) or go to the map (2). The
// soft-key commands 2 (accept), 3 (cancel) and 8 (the back key) run the three operations,
// each of which deriving dialogs may extend; the window's own result stays 0.
class Dialog : public Screen {
public:
    static constexpr int32_t accepted = 1;
    static constexpr int32_t cancelled = 0;
    static constexpr int32_t toMap = 2;
    static constexpr uint8_t acceptCode = 2;
    static constexpr uint8_t cancelCode = 3;
    static constexpr uint8_t backCode = 8;

    Dialog(const os::String& title, bool hasTitleBar, bool hasBackground, bool wrapClient);

    bool onCommand(uint16_t command) override;
    virtual void accept();
    virtual void cancel();
    virtual void back();

    int32_t dialogResult() const { return m_dialogResult; }

protected:
    void setDialogResult(int32_t result) { m_dialogResult = result; }

private:
    int32_t m_dialogResult = 0;
};

// A dialog with the screen's title bar, background and client frame and no soft buttons.
class PlainDialog : public Dialog {
public:
    explicit PlainDialog(const os::String& title);
};

// Closes every popup menu, then, when the top window closes on unwinding (it is not the
// map screen at the bottom), closes it with -2 so that the modal loop unwinds the stack
// down to the map screen. True in every case; wasCovered tells whether a window was
// closed.
bool returnToMap(bool* wasCovered = nullptr);

}  // namespace ui
