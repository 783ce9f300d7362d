/*
 * Gives a button a text layout with a capped line count and ends move and flick events by marking
 * them handled.
 */
#include "ui/screen/CommandButton.h"

#include "skin/text/TextLayout.h"
#include "ui/controls/ControlEvent.h"

#include <algorithm>

namespace ui {

namespace {

// The word-wrapping layout cut to the soft buttons' two lines.
class TwoLineTextLayout : public TextLayout {
public:
    int32_t linesInHeight(const gfx::Rect& box, Font& font) override
    {
        // Room for five lines yields 2; room for one still yields 1.
        return std::min(TextLayout::linesInHeight(box, font), CommandButton::maxCaptionLines);
    }
};

}  // namespace

// Without a disabled image the normal one takes its place; a null pressed image is passed on
// unchanged.
CommandButton::CommandButton(Control* parent, ImageCache& cache, const os::String& caption, const ImageKey& normal,
                             const ImageKey* pressed, const ImageKey* disabled, uint16_t command)
    : Button(parent, cache, caption, normal, pressed, disabled ? disabled : &normal, softButtonFont)
    , m_command(command)
{
    setTextLayout(new TwoLineTextLayout);
}

void CommandButton::onMove(ControlEvent& event)
{
    event.handled = 1;
}

void CommandButton::onFlick(ControlEvent& event)
{
    event.handled = 1;
}

}  // namespace ui
