#pragma once

#include "os/core/String.h"
#include "ui/widgets/Button.h"

#include <cstdint>

namespace ui {

// The on/off row: a captioned button whose stretchable background is a check-box picture
// with the mark in one of its side paddings. Only a press on the mark is the check box's
// (one on the caption goes on to the control behind, so a list can scroll); a click
// toggles the state and reports notification 9. Two picture sets, chosen by the style.
class CheckBox : public Button {
public:
    static constexpr uint32_t toggledNotification = 9;

    // Styles other than 0 (the usual one) and 1 (classic) have no pictures.
    CheckBox(Control* parent, ImageCache& cache, const os::String& caption, uint32_t style, uint32_t fontIndex);
    ~CheckBox() override;

    void onClick(ControlEvent& event) override;
    void onMove(ControlEvent& event) override;
    void onPress(ControlEvent& event) override;
    void onRelease(ControlEvent& event) override;

    // Takes effect at the next paint; nothing is repainted here.
    virtual void setChecked(bool checked);
    bool checked() const { return m_on != 0; }
    // Whether the mark lies in the picture's right padding (else in its left one).
    bool markOnRight() const;

private:
    void applyState();

    const ImageKey* m_off;
    const ImageKey* m_offPressed;
    const ImageKey* m_onImage;
    const ImageKey* m_onPressed;
    uint8_t m_on = 0;
    // The press began on the mark: the check box keeps the finger's moves.
    uint8_t m_pressOnMark = 0;
};

}  // namespace ui
