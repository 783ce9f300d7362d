#pragma once

#include "ui/widgets/ImagePanel.h"

#include <cstdint>

// The strip behind the map while the user turns it by hand: a roller picture that scrolls
// with the angle (a whole turn is the roller's width) under the panel's own background.
class RotateRoller : public ui::ImagePanel {
public:
    RotateRoller(Control* parent, ImageCache& cache);
    ~RotateRoller() override;

    // Draws nothing of the roller when its picture is missing or has no width.
    void paint(os::Canvas& canvas) override;
    // The roller's shift in whole pixels for the angle: its share of the roller's width.
    static int32_t rollerShift(uint32_t angle, int32_t rollerWidth);

    // Degrees, 0..359, set by the map screen while the map turns.
    uint32_t angle = 0;
};
