#pragma once

#include "gfx/geometry/Rect.h"
#include "os/core/Types.h"

#include <cstdint>

// Told by the text drawing of each text that did not fit the box it was drawn in: a test
// hook, installed on a font set (FontSet::setFitProbe) only by test runs.
class TextFitProbe {
public:
    enum class Misfit {
        Cut,        // wider than its box: clipped at the box's sides
        TooTall,    // its capitals taller than its box
        Shortened,  // cut short with ".." where the control asks for that
        Outside,    // whole in its own box, but that box reaches past its parent or the canvas
    };
    virtual ~TextFitProbe() = default;
    virtual void textDidNotFit(Misfit misfit, const os::Char* text, uint32_t length, const gfx::Rect& box) = 0;
};
