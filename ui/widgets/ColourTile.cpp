/*
 * Paints an opaque rectangle, then at most one kind of frame, then the children on top. Focus and
 * highlight are read at paint time, so no look is stored, and a click is passed on as a
 * notification that names the tile.
 */
#include "ui/widgets/ColourTile.h"

#include "gfx/Canvas.h"
#include "skin/SkinStyle.h"
#include "ui/controls/ControlEvent.h"

namespace ui {

namespace {

constexpr uint32_t focusBlue = 0xFF0080FF;
constexpr uint32_t focusWhite = 0xFFFFFFFF;
constexpr uint32_t idleBlack = 0xFF000000;

// Falls back to 1 without a style or with a zero factor, so a focused tile still gets its two
// rings.
int32_t tileScale()
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style && style->logPixel != 0 ? style->logPixel : 1;
}

}  // namespace

ColourTile::ColourTile(Control* parent, uint32_t colour, bool frameWhenIdle)
    : Control(parent, Align::FillBoth)
    , m_colour(colour)
    , m_frameWhenIdle(frameWhenIdle)
{
}

bool ColourTile::acceptsFocus(const Control* control) const
{
    if (m_takesFocus)
        return true;
    return Control::acceptsFocus(control);
}

void ColourTile::onClick(ControlEvent& event)
{
    event.notify(clickedNotification, this);
    event.handled = 1;
    event.target = this;
}

void ColourTile::paint(os::Canvas& canvas)
{
    gfx::Rect rect = getRect();
    canvas.fillRect(rect, 0xFF000000u | m_colour);
    if (isFocused()) {
        const uint32_t colour = isHighlighted() ? focusBlue : focusWhite;
        const int32_t rings = 2 * tileScale();
        // Each pass draws a one-pixel ring and moves inwards, so a scale of 2 gives four rings.
        // The empty test ends the loop early on a tiny tile.
        for (int32_t ring = 0; ring < rings && !rect.isEmpty(); ++ring) {
            canvas.drawFrame(rect, colour, 1);
            rect = {rect.minX + 1, rect.minY + 1, rect.maxX - 1, rect.maxY - 1};
        }
    } else if (m_frameWhenIdle) {
        canvas.drawFrame(rect, idleBlack, 1);
    }
    paintChildren(canvas);
}

}  // namespace ui
