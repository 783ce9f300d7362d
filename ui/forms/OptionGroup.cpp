/*
 * Presents a column of options of which one is chosen, with a handle picture that sits beside the
 * chosen one and can be dragged. Changes of choice, from clicks, drags, key activation or code, go
 * through OptionGroup::choose(), which swaps the checked pictures and moves the handle. The
 * handle's height is kept apart in m_handleY, so a drag can move it without changing the choice
 * until release. A press sets up m_dragging, m_captured and m_clickIgnored, and the release and
 * click that follow depend on them.
 */
#include "ui/forms/OptionGroup.h"

#include "gfx/Canvas.h"
#include "skin/SkinStyle.h"
#include "skin/images/CachedImage.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/controls/ControlEvent.h"
#include "ui/widgets/Label.h"

#include <algorithm>

namespace ui {

namespace {

// Ordered to match optionPicture(): three positions per group, then the focused group, then the
// same six again for the checked look.
constexpr NamedImage optionPictures[12] = {
    NamedImage::ds_radio_first,          NamedImage::ds_radio_middle,          NamedImage::ds_radio_last,
    NamedImage::ds_radio_first_p,        NamedImage::ds_radio_middle_p,        NamedImage::ds_radio_last_p,
    NamedImage::ds_radio_first_active,   NamedImage::ds_radio_middle_active,   NamedImage::ds_radio_last_active,
    NamedImage::ds_radio_first_active_p, NamedImage::ds_radio_middle_active_p, NamedImage::ds_radio_last_active_p,
};

constexpr uint32_t optionCaptionFont = 11;

const ImageKey& optionPicture(int32_t position, bool focused, bool checked)
{
    // Position, focus and check add up to the table index. A checked middle option without focus
    // is 1 + 0 + 6 = 7, and a checked, focused last one is 2 + 3 + 6 = 11, the final entry.
    const int32_t index = std::clamp(position, 0, 2) + (focused ? 3 : 0) + (checked ? 6 : 0);
    return namedImage(optionPictures[index]);
}

}  // namespace

OptionItem::OptionItem(Control* parent, ImageCache& cache, OptionGroup& group, int32_t index, int32_t position,
                       const os::String& caption)
    : ImagePanel(parent, cache, optionPicture(position, false, false), true)
    , m_group(group)
    , m_index(index)
    , m_position(position)
{
    const SkinBox& b = box();
    Label::Style style;
    style.textColour = b.colours[0].corner;
    style.shadowColour = b.colours[0].row;
    style.outlineColour = b.colours[0].column;
    os::RefPtr<SkinStyle> skin = SkinStyle::current();
    style.height = skin ? skin->defaultFontHeight() : 0;
    style.alignment = b.textAlignFlags() | Align::FillWidth;
    style.fontIndex = optionCaptionFont;
    style.singleLine = 0;
    m_caption = new Label(this, cache, caption, style);
    m_caption->setAutoHeight(true);
    m_caption->layout();
    // An option whose box has no padding at its top or its bottom counts as joined.
    // OptionGroup::onPress() starts a drag only if the first option is joined.
    m_joined = b.top(0) == 0 || b.bottom(0) == 0;
}

void OptionItem::updateImage()
{
    // Focus alone does not give the focused picture; the option must be highlighted as well. Each
    // change of focus, highlight, position or check therefore has to be followed by this call.
    setImage(optionPicture(m_position, isFocused() && m_highlightedLook, m_checked), -1.0f, -1.0f);
}

void OptionItem::setHighlighted(bool highlighted)
{
    ImagePanel::setHighlighted(highlighted);
    m_highlightedLook = highlighted;
    updateImage();
}

void OptionItem::onFocusLost(ControlEvent& event)
{
    ImagePanel::onFocusLost(event);
    updateImage();
}

void OptionItem::onFocusGained(ControlEvent& event)
{
    ImagePanel::onFocusGained(event);
    updateImage();
}

void OptionItem::onActivate(ControlEvent& event)
{
    // No event is passed, so choose() sends nothing and the notification comes from the next line.
    // It is sent even if this option was already the chosen one.
    m_group.choose(m_index, nullptr);
    event.notify(OptionGroup::chosenNotification, this);
    event.handled = 1;
}

void OptionItem::paint(os::Canvas& canvas)
{
    // updateImage() can change the picture and with it the box, so the caption's colours are taken
    // from the box at each paint.
    const SkinBox& b = box();
    m_caption->setColours(Label::Colours{b.colours[0].corner, b.colours[0].column, b.colours[0].row});
    ImagePanel::paint(canvas);
}

OptionGroup::OptionGroup(Control* parent, ImageCache& cache)
    : GridLayout(parent, 0, 0, Align::FillWidth)
    , m_cache(cache)
{
    readHandleSize();
}

OptionGroup::~OptionGroup() = default;

void OptionGroup::readHandleSize()
{
    ImageRef handle = m_cache.get(namedImage(NamedImage::ds_radio_handle));
    m_handleWidth = handle ? handle.canvas()->width() : 0;
    m_handleHeight = handle ? handle.canvas()->height() : 0;
}

OptionItem* OptionGroup::option(int32_t index) const
{
    return index >= 0 && index < optionCount() ? m_items[uint32_t(index)] : nullptr;
}

OptionItem* OptionGroup::addOption(const os::String& caption)
{
    const int32_t n = optionCount();
    // The former last option becomes a middle one, except when it is the only one, which stays
    // first. Three calls give first; first, last; then first, middle, last.
    if (n > 1) {
        m_items[uint32_t(n - 1)]->setPosition(OptionItem::MiddleOption);
        m_items[uint32_t(n - 1)]->updateImage();
    }
    // The index n is at once the option's place in m_items and its grid row, which choose() and
    // option() rely on.
    auto* item = new OptionItem(nullptr, m_cache, *this, n, n == 0 ? OptionItem::FirstOption : OptionItem::LastOption,
                                caption);
    m_items.push_back(item);
    GridLayout::addChild(this, item, 0, uint32_t(n), 1, 1, false);
    return item;
}

void OptionGroup::choose(int32_t index, ControlEvent* event)
{
    // An index outside the options changes nothing, which also covers an empty group.
    OptionItem* next = option(index);
    if (!next)
        return;
    if (index != m_chosen) {
        if (OptionItem* old = option(m_chosen)) {
            old->setCheckedState(false);
            old->updateImage();
        }
        next->setCheckedState(true);
        next->updateImage();
        m_chosen = index;
        // The listener is told only of a real change, and only when the caller passes an event.
        if (event) {
            event->notify(chosenNotification, next);
            event->handled = 1;
        }
    }
    // Done even if the choice stays the same, so a handle dragged away returns to its option.
    m_handleY = handlePoint(index).y;
}

int32_t OptionGroup::itemAt(gfx::Point point) const
{
    for (int32_t i = 0; i < optionCount(); ++i)
        if (gfx::Rect::containsHalfOpen(m_items[uint32_t(i)]->getRect(), point))
            return i;
    return -1;
}

bool OptionGroup::chooseAt(gfx::Point point, ControlEvent* event)
{
    const int32_t index = itemAt(point);
    if (index < 0)
        return false;
    // Choosing the current option again only puts the handle back. The false result tells
    // onRelease() that the choice did not change.
    if (index == m_chosen) {
        choose(index, nullptr);
        return false;
    }
    choose(index, event);
    return true;
}

gfx::Point OptionGroup::handlePoint(int32_t index) const
{
    const OptionItem* item = option(index);
    const OptionItem* last = option(optionCount() - 1);
    if (!item || !last)
        return {origin().x, origin().y};
    const SkinBox& b = last->box();
    // The x position comes from the last option for every index, so the handle keeps to one
    // column. Vertically it is centred on its own option: y 100, height 40 and a handle 20 high
    // give 110.
    const int32_t pad = b.stateMode == SkinBox::StateModeColumns ? b.statePadStart[0] : b.left(0);
    return {last->origin().x + pad, item->origin().y + (item->height() - m_handleHeight) / 2};
}

void OptionGroup::setHandleY(int32_t y)
{
    if (optionCount() == 0)
        return;
    const int32_t first = handlePoint(0).y;
    const int32_t last = handlePoint(optionCount() - 1).y;
    // Limits the handle to the stretch between its places at the first and the last option. The
    // bounds are sorted because clamp needs the lower one first.
    m_handleY = std::clamp(y, std::min(first, last), std::max(first, last));
}

int32_t OptionGroup::setChainPositions(Control* root, int32_t position)
{
    for (OptionItem* item : m_items)
        position = root->setChainPosition(item, position);
    return position;
}

void OptionGroup::layout()
{
    GridLayout::layout();
    if (m_items.empty())
        return;
    readHandleSize();
    // A group without a choice takes its first option here, without a notification. This follows
    // the grid's layout because handlePoint() reads the options' positions and heights.
    if (m_chosen < 0)
        choose(0, nullptr);
    else
        m_handleY = handlePoint(m_chosen).y;
}

void OptionGroup::paint(os::Canvas& canvas)
{
    paintChildren(canvas);
    if (m_items.empty() || m_chosen < 0)
        return;
    const OptionItem* chosen = option(m_chosen);
    const bool pressedLook = m_captured || (chosen && chosen->isFocused() && chosen->isHighlighted());
    ImageRef handle = m_cache.get(namedImage(pressedLook ? NamedImage::ds_radio_handle_p : NamedImage::ds_radio_handle));
    // Drawn after the children so that it lies on top. The y comes from m_handleY, which a drag
    // changes, and not from the chosen option's place.
    if (handle)
        handle.canvas()->bitmap().drawTo(canvas, {handlePoint(m_chosen).x, m_handleY}, 255, true);
}

void OptionGroup::handleEvent(ControlEvent& event)
{
    switch (event.type) {
    case ControlEvent::Move:
        return onMove(event);
    case ControlEvent::Press:
        return onPress(event);
    case ControlEvent::Release:
        return onRelease(event);
    default:
        return GridLayout::handleEvent(event);
    }
}

void OptionGroup::onPress(ControlEvent& event)
{
    if (m_items.empty())
        return;
    const gfx::Point at = handlePoint(std::max(m_chosen, 0));
    // Built from m_handleY, so the press is tested against the handle where it is drawn.
    const gfx::Rect handle{at.x, m_handleY, at.x + m_handleWidth, m_handleY + m_handleHeight};
    m_dragging = 0;
    if (m_items[0]->isJoined() && gfx::Rect::containsHalfOpen(handle, event.point)) {
        setHandleY(event.point.y - m_handleHeight / 2);
        m_dragging = 1;
    }
    // A press in the handle column keeps the finger's moves (the handle may be dragged); one
    // on a caption is a tap on its row too, but a drag from it scrolls what lies behind.
    event.handled = 1;
    event.target = this;
    // Only the column counts here, at any height, so a press above or below the handle captures
    // too without starting a drag.
    m_captured = event.point.x >= handle.minX && event.point.x <= handle.maxX;
    m_clickIgnored = 0;
}

void OptionGroup::onMove(ControlEvent& event)
{
    // Moves are claimed only after a press in the handle column; others are left unhandled.
    event.handled = m_captured;
    const gfx::Rect r = getRect();
    if (m_dragging && event.currentPoint.y >= r.minY && event.currentPoint.y <= r.maxY)
        setHandleY(event.currentPoint.y - m_handleHeight / 2);
}

void OptionGroup::onRelease(ControlEvent& event)
{
    m_captured = 0;
    // Without a drag the choice is left to onClick().
    if (!m_dragging || m_items.empty())
        return;
    const gfx::Rect first = m_items[0]->getRect();
    const gfx::Rect last = m_items[m_items.size() - 1]->getRect();
    // The drop point is pulled inside the options, so letting go beyond either end picks the
    // nearest. The 1 is taken off because the hit test excludes the far edge: with a bottom of
    // 120, a drop at 150 becomes 119 and hits the last option.
    const gfx::Point drop{std::clamp(event.point.x, first.minX, std::max(last.maxX - 1, first.minX)),
                          std::clamp(event.point.y, first.minY, std::max(last.maxY - 1, first.minY))};
    // If the drag changed the choice, the click after it is ignored. Otherwise, in a group of two,
    // that click would switch straight back.
    m_clickIgnored = chooseAt(drop, &event);
    m_dragging = 0;
    event.handled = 1;
}

void OptionGroup::onClick(ControlEvent& event)
{
    m_dragging = 0;
    if (m_clickIgnored)
        return;
    m_clickIgnored = 1;
    // With two options a click anywhere switches to the other: 0 gives 1, and 1 gives (1 + 1) % 2
    // = 0. Larger groups choose the option under the point.
    if (optionCount() == 2)
        choose((m_chosen + 1) % 2, &event);
    else
        chooseAt(event.point, &event);
    // The chosen option takes the focus even if the click did not change the choice.
    if (OptionItem* chosen = option(m_chosen))
        setFocus(chosen);
}

}  // namespace ui
