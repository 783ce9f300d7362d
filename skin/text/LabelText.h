#pragma once

#include "skin/text/TextPainter.h"

#include <cstdint>

// Draws texts that may carry the map-label codes 1 to 6: the marked part is shown in a
// small box in one of the style's three pairs of label colours.
class LabelTextPainter : public TextPainter {
public:
    explicit LabelTextPainter(uint32_t labelContext = 0)
        : m_labelContext(labelContext)
    {
    }

    void measure(const TextSpan& text, Font& font, Size& size, uint32_t flags) override;
    void draw(os::Canvas& canvas, const gfx::Rect& box, Font& font, uint32_t colour, uint32_t shadowColour,
              uint32_t outlineColour, const TextSpan& text, uint32_t flags) override;

    uint32_t labelContext() const { return m_labelContext; }

private:
    uint32_t m_labelContext;
};

// The label arguments of layOutLabelText as its callers pass them.
struct LabelArguments {
    uint32_t family = 1;
    uint16_t type = 0;
    uint32_t mapUnit = 0;
};

// Decodes the label codes of the text (unless raw), builds the boxed text and measures it
// (the box gets the size it takes) or draws it through the painter. gap moves a text
// whose segment does not start it to the right.
void layOutLabelText(os::Canvas& canvas, gfx::Rect& box, const LabelArguments& label, uint32_t labelContext,
                     Font& font, uint32_t colour, uint32_t shadowColour, uint32_t outlineColour, const TextSpan& text,
                     TextPainter& painter, uint32_t flags, bool measureOnly, int32_t gap, bool raw);
