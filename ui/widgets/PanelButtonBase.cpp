/*
 * Swaps a panel's background picture as it is pressed, released, highlighted or disabled, and
 * claims touches by setting the event's handled flag and target. handleEvent sends clicks, presses
 * and releases to the panel's own virtual handlers, so a derived class changes its reaction by
 * overriding those. SegmentButton does so to make its picture follow the chosen state, while
 * PanelButton keeps the handlers and only adds content.
 */
#include "ui/widgets/PanelButtonBase.h"

#include "skin/images/SkinDrawing.h"
#include "ui/controls/ControlEvent.h"
#include "ui/layout/GridLayout.h"
#include "ui/widgets/Button.h"

namespace ui {

namespace {

constexpr uint32_t segmentTextFont = 42;

void notifyWithFeedback(ControlEvent& event, uint32_t code, Control* sender)
{
    // The first notification of an event without feedback runs the press-feedback hook.
    event.notify(code, sender);
    event.handled = 1;
    event.target = sender;
}

}  // namespace

PanelButtonBase::PanelButtonBase(Control* parent, ImageCache& cache, const ImageKey& normal, const ImageKey& pressed,
                                 const ImageKey& disabled)
    : ImagePanel(parent, cache, normal, true)
    , m_normalImage(&normal)
    , m_pressedImage(&pressed)
    , m_disabledImage(&disabled)
    , m_shown(&normal)
{
}

void PanelButtonBase::show(const ImageKey& key)
{
    // Keeps the key's address, not a copy, so the key must live as long as it is shown.
    m_shown = &key;
    setImage(key, -1.0f, -1.0f);
}

void PanelButtonBase::setHighlighted(bool highlighted)
{
    // While disabled the picture stays as it is, yet the base still receives the highlight.
    if (!isDisabled())
        show(highlighted ? *m_pressedImage : *m_normalImage);
    Control::setHighlighted(highlighted);
}

void PanelButtonBase::setDisabled(bool disabled)
{
    // The picture follows the argument because the base is told only afterwards. Enabling brings
    // back the normal picture even if the panel was highlighted before.
    show(disabled ? *m_disabledImage : *m_normalImage);
    Control::setDisabled(disabled);
}

bool PanelButtonBase::acceptsFocus(const Control*) const
{
    return false;
}

void PanelButtonBase::handleEvent(ControlEvent& event)
{
    // An event already claimed by another control is left alone; a null target counts as
    // unclaimed.
    if (event.target && event.target != this)
        return;
    switch (event.type) {
    case ControlEvent::Click:
        return onClick(event);
    case ControlEvent::Press:
        return onPress(event);
    case ControlEvent::Release:
        return onRelease(event);
    default:
        return ImagePanel::handleEvent(event);
    }
}

void PanelButtonBase::onClick(ControlEvent& event)
{
    notifyWithFeedback(event, ControlNotification::clicked, this);
}

void PanelButtonBase::onPress(ControlEvent& event)
{
    show(*m_pressedImage);
    event.handled = 1;
    event.target = this;
}

void PanelButtonBase::onRelease(ControlEvent& event)
{
    show(*m_normalImage);
    event.handled = 1;
    event.target = this;
}

void PanelButtonBase::onFocusLost(ControlEvent&)
{
    show(*m_normalImage);
}

void PanelButtonBase::onFocusGained(ControlEvent& event)
{
    show(*m_pressedImage);
    ImagePanel::onFocusGained(event);
}

PanelButton::PanelButton(Control* parent, ImageCache& cache, const os::String& caption, const ImageKey& background,
                         const ImageKey& pressedBackground, const ImageKey& buttonImage, const ImageKey& buttonPressed,
                         uint32_t captionFont)
    : PanelButtonBase(parent, cache, background, pressedBackground, background)
{
    // Grid and Button are created without a parent: the Button goes into the grid, and the grid
    // then into the panel.
    auto* grid = new GridLayout(nullptr, 0, 0, Align::FillWidth);
    m_button = new Button(nullptr, cache, caption, buttonImage, &buttonPressed, captionFont);
    GridLayout::addChild(grid, m_button, 1, 0);
    GridLayout::addChild(grid, new Control(nullptr, Align::FillWidth), 2, 0);
    Control::addChild(this, grid);
}

SegmentButton::SegmentButton(Control* parent, ImageCache& cache, const ImageKey& normal, const ImageKey& pressed,
                             const ImageKey* icon, const os::String& text)
    : PanelButtonBase(parent, cache, normal, pressed, normal)
    , m_icon(icon)
    , m_text(text)
{
}

void SegmentButton::setChosen(bool chosen)
{
    // Changes this pad alone and sends nothing; onClick adds the notification, and clicking a
    // chosen pad reports it again.
    m_chosen = chosen;
    show(chosen ? pressedImage() : normalImage());
}

void SegmentButton::onClick(ControlEvent& event)
{
    setChosen(true);
    notifyWithFeedback(event, chosenNotification, this);
}

void SegmentButton::onPress(ControlEvent& event)
{
    event.handled = 1;
    event.target = this;
}

void SegmentButton::onRelease(ControlEvent& event)
{
    // The base version would show the normal picture here and wipe out the look of a chosen pad.
    event.handled = 1;
    event.target = this;
}

void SegmentButton::onFocusLost(ControlEvent&)
{
    // Setting the current state again restores its picture, undoing the pressed one that the
    // inherited onFocusGained shows.
    setChosen(m_chosen != 0);
}

void SegmentButton::paint(os::Canvas& canvas)
{
    ImagePanel::paint(canvas);
    // Index 1 is used only when the box has at least two states; otherwise the icon is drawn with
    // index 0.
    if (m_icon)
        drawBoxStateImage(cache(), canvas, getRect(), box(), *m_icon, box().stateCount > 1 ? 1 : 0, 255);
    if (!m_text.isEmpty())
        drawBoxText(canvas, getRect(), box(), m_text, segmentTextFont, nullptr);
}

}  // namespace ui
