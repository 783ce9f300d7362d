/*
 * Builds, places and paints the box that covers a screen while an operation runs, and marks the
 * touch and key events it receives as handled. The constructor makes the children once; layout()
 * sizes the background from the cancel area and the bar and then places the parts relative to it.
 * A click or an activate passes through ProgressCancelArea::handleEvent(), which writes 1 into a
 * byte owned by the caller. Nothing here stops the operation: the code that runs it has to read
 * that byte, and the byte has to outlive the overlay.
 */
#include "ui/screen/ProgressOverlay.h"

#include "gfx/Canvas.h"
#include "os/text/Translator.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/Dispatcher.h"
#include "ui/controls/ControlEvent.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ImagePanel.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/ProgressBar.h"

namespace ui {

namespace {

constexpr uint32_t overlayTitleFont = 41;
constexpr uint32_t overlayCancelFont = 42;
constexpr uint32_t overlayStripState = 0;
constexpr uint32_t overlayBarState = 1;

int32_t overlayDefaultLineHeight()
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style ? style->defaultFontHeight() : 0;
}

void overlaySwallow(ControlEvent& event)
{
    event.handled = 1;
}

// The cancel button takes the focus when it is given to it, so that the activate command
// that the screen lets through while the box is shown can reach it.
class FocusableCancelButton : public IconButton {
public:
    using IconButton::IconButton;
    bool acceptsFocus(const Control* control) const override { return control == this && !isDisabled(); }
};

}  // namespace

ProgressCancelArea::ProgressCancelArea(Control* parent, ImageCache& cache, uint8_t* cancelled)
    : MarginPanel(parent, 0, 0, 0, 0)
    , m_cancelled(cancelled)
{
    // Cleared here so that a 1 left from an earlier operation does not cancel this one.
    if (m_cancelled)
        *m_cancelled = 0;
    // The catalogue key ends with a blank.
    os::String caption = os::Translator::instance().translate(u"Cancel ");
    m_button = new FocusableCancelButton(this, cache, caption, namedImage(NamedImage::np_progress_cancel),
                                         &namedImage(NamedImage::np_progress_cancel_p), nullptr,
                                         &namedImage(NamedImage::pm_close_menu),
                                         &namedImage(NamedImage::pm_close_menu_p), nullptr, overlayCancelFont);
}

bool ProgressCancelArea::acceptsFocus(const Control* control) const
{
    // The area itself never; its button when the screen asks for it.
    return control != this && MarginPanel::acceptsFocus(control);
}

void ProgressCancelArea::handleEvent(ControlEvent& event)
{
    Button* button = m_button;
    MarginPanel::handleEvent(event);
    // A handler run by the base class may have deleted this area, and then no member may be read.
    if (event.wasRemoved(this))
        return;
    if (m_cancelled && button && event.target == button &&
        (event.type == ControlEvent::Click || event.type == ControlEvent::Activate))
        *m_cancelled = 1;
}

ProgressOverlay::ProgressOverlay(Control* parent, ImageCache& cache, const os::String& caption,
                                 const os::String& title, uint8_t* cancelled)
    : Control(parent, 0)
{
    m_background = new ImagePanel(this, cache, namedImage(NamedImage::np_progress_bg), false);
    // Without a title neither the strip nor its label is made, so header() and titleLabel() return
    // null.
    if (!title.isEmpty()) {
        m_header = new ImagePanel(this, cache, namedImage(NamedImage::np_progress_header), false);
        m_header->setAlignment(Align::FillWidth | Align::Bottom);
        const SkinBox& box = m_header->box();
        m_titleLabel = new Label(m_header, cache, title, overlayDefaultLineHeight(), box.textAlignFlags(), overlayTitleFont,
                                 box.colours[0].corner, true, nullptr, false);
        m_titleLabel->setAutoHeight(true);
        m_titleLabel->layout();
        m_titleLabel->setEllipsis(true);
    }
    m_cancelArea = new ProgressCancelArea(this, cache, cancelled);
    m_bar = new ProgressBar(this, cache);
    m_bar->setText(caption);
    clearFocus();
    setFocus(m_cancelArea);
}

Button* ProgressOverlay::cancelButton() const
{
    return m_cancelArea ? m_cancelArea->button() : nullptr;
}

// Both arguments are ignored: whatever the parent asks, the overlay starts at (0, 0) and takes the
// dispatcher's screen size.
void ProgressOverlay::setBounds(gfx::Point, ControlSize)
{
    const os::ScreenSize screen = os::Dispatcher::screenSize();
    Control::setBounds({0, 0}, {screen.width, screen.height});
}

void ProgressOverlay::layout()
{
    const int32_t w = width();
    SkinBox::Size size{m_cancelArea->width(), m_cancelArea->height()};
    // The height comes from the cancel area plus the box's borders; the width is then replaced by
    // five sixths of the overlay. Multiplying first keeps the rounding small: 100 gives 500 / 6 =
    // 83, while 100 / 6 * 5 would give 80.
    m_background->box().outerSize(size, overlayStripState);
    size.width = w * 5 / 6;
    m_background->setBounds({0, 0}, {size.width, size.height});
    const int32_t boxHeight = m_background->height();

    SkinBox::Size inner{m_background->width(), m_background->height()};
    m_background->box().contentSize(inner, overlayBarState);
    m_bar->setBounds({0, 0}, {inner.width, inner.height});
    // The bar may settle on another size than it was given. The background then takes its width
    // from the bar but keeps boxHeight, so that the cancel area still fits.
    if (m_bar->width() != inner.width || m_bar->height() != inner.height) {
        SkinBox::Size grown{m_bar->width(), m_bar->height()};
        m_background->box().outerSize(grown, overlayBarState);
        m_background->setBounds({0, 0}, {grown.width, boxHeight});
    }

    placeChild(this, m_background, nullptr);
    const gfx::Rect box = m_background->getRect();
    if (m_header) {
        // The strip's area reaches from the overlay's top edge down to the box, for example from y
        // 0 to 200 when the box starts at 200. The header is aligned to the bottom of it and so
        // rests on the box.
        const gfx::Rect strip{box.minX, 0, box.maxX, box.minY};
        placeChild(this, m_header, &strip);
    }
    gfx::Rect barArea = box;
    m_background->box().applyPadding(barArea, overlayBarState);
    placeChild(this, m_bar, &barArea);
    gfx::Rect cancelArea = box;
    m_background->box().applyPadding(cancelArea, overlayStripState);
    placeChild(this, m_cancelArea, &cancelArea);
}

void ProgressOverlay::paint(os::Canvas& canvas)
{
    // Darkening comes before the children, or it would dim the box as well.
    canvas.darkenRect(getRect());
    paintChildren(canvas);
}

void ProgressOverlay::onClick(ControlEvent& event)
{
    overlaySwallow(event);
}

void ProgressOverlay::onTap(ControlEvent& event)
{
    overlaySwallow(event);
}

void ProgressOverlay::onMove(ControlEvent& event)
{
    overlaySwallow(event);
}

// As the event comes back handled, Screen::onCommand() returns before handleCommand() and before
// its own focus and activate cases.
void ProgressOverlay::onCommandKey(ControlEvent& event)
{
    overlaySwallow(event);
}

void ProgressOverlay::onKey(ControlEvent& event)
{
    overlaySwallow(event);
}

void ProgressOverlay::onPress(ControlEvent& event)
{
    overlaySwallow(event);
}

void ProgressOverlay::onRelease(ControlEvent& event)
{
    overlaySwallow(event);
}

void ProgressOverlay::onLongPress(ControlEvent& event)
{
    overlaySwallow(event);
}

void ProgressOverlay::onFlick(ControlEvent& event)
{
    overlaySwallow(event);
}

void ProgressOverlay::onReservedEvent(ControlEvent& event)
{
    overlaySwallow(event);
}

void ProgressOverlay::onActivate(ControlEvent& event)
{
    overlaySwallow(event);
}

}  // namespace ui
