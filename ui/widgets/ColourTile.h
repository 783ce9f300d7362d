#pragma once

#include "ui/controls/Control.h"

#include <cstdint>

namespace ui {

// A rectangle filled with a colour (0x00RRGGBB) that reports its clicks as notification 14.
// Focused it shows a frame 2 x the interface scale thick, blue while also highlighted and
// white otherwise; unfocused, a one-pixel black ring when frameWhenIdle is set.
class ColourTile : public Control {
public:
    static constexpr uint32_t clickedNotification = 14;

    ColourTile(Control* parent, uint32_t colour, bool frameWhenIdle);

    bool acceptsFocus(const Control* control) const override;
    void onClick(ControlEvent& event) override;
    void paint(os::Canvas& canvas) override;

    uint32_t colour() const { return m_colour; }
    void setColour(uint32_t colour) { m_colour = colour; }
    void setTakesFocus(bool takesFocus) { m_takesFocus = takesFocus; }

private:
    uint32_t m_colour;
    uint8_t m_takesFocus = 0;
    uint8_t m_frameWhenIdle;
};

}  // namespace ui
