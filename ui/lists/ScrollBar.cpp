/*
 * Turns a range, page and position into a thumb on a track, and touches into scroll requests to
 * the target. setRange and setPosition bring the numbers in, and paint derives the thumb from them
 * anew. handleEvent and onMove ask the target to scroll and notify, but leave m_position alone, so
 * the thumb moves once setPosition or setRange is called. A press must reach handleEvent before
 * onMove, which drags from the thumb geometry stored there. setBounds switches between the full
 * and thin looks by height, and a timer hides the thin one.
 */
#include "ui/lists/ScrollBar.h"

#include "skin/box/SkinBox.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "ui/Application.h"
#include "ui/controls/ControlEvent.h"
#include "ui/lists/BoxMinimum.h"
#include "ui/lists/ScrollTarget.h"
#include "ui/widgets/ImageButtonBase.h"
#include "ui/widgets/ImagePanel.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

int32_t clampToInt32(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

int32_t barScreenWidth()
{
    os::ScreenSize size{};
    if (os::Application* application = os::Application::instance())
        application->screenSize(size);
    else
        size = os::Dispatcher::screenSize();
    return size.width;
}

}  // namespace

ScrollBar::ScrollBar(Control* parent, ScrollTarget* target, ImageCache& cache, bool thin)
    : FlowPanel(parent, 0, Align::FillHeight, false)
    , m_target(target)
    , m_cache(cache)
    , m_thin(thin)
{
    m_track = new ImagePanel(nullptr, cache, namedImage(NamedImage::np_scroll_bg), false);
    m_up = new ImageButtonBase(nullptr, cache, namedImage(NamedImage::np_scroll_top_button),
                               &namedImage(NamedImage::np_scroll_top_button_p),
                               &namedImage(NamedImage::np_scroll_top_button_d));
    m_down = new ImageButtonBase(nullptr, cache, namedImage(NamedImage::np_scroll_bottom_button),
                                 &namedImage(NamedImage::np_scroll_bottom_button_p),
                                 &namedImage(NamedImage::np_scroll_bottom_button_d));
    m_track->setAlignment(Align::FillHeight);
    LayoutPanel::add(this, m_up, true);
    LayoutPanel::add(this, m_track, false);
    LayoutPanel::add(this, m_down, true);
    // These calls use all three children, so they come after the children exist. The bar starts
    // hidden, since m_scrollable stays 0 until setRange brings a maximum above the minimum.
    applyMode();
    updateVisibility();
    updateArrows();
}

ScrollBar::~ScrollBar()
{
    // The timer was given this object as its listener, so a pending one must not outlive it.
    if (m_hideTimer != -1)
        if (os::Application* application = os::Application::instance())
            application->removeTimer(m_hideTimer);
}

void ScrollBar::setRange(int32_t minimum, int32_t maximum, int32_t page)
{
    m_minimum = minimum;
    // A maximum below the minimum becomes an empty range, which keeps the clamp on the next line
    // valid.
    m_maximum = std::max(minimum, maximum);
    m_position = std::clamp(m_position, m_minimum, m_maximum);
    // A page of at least 1 keeps the divisor in thumbLength above zero even for an empty range.
    m_page = std::max(page, 1);
    updateArrows();
    const uint8_t scrollable = m_maximum > m_minimum;
    // Visibility is touched only when scrollability flips, so a new range alone does not bring a
    // faded thin bar back.
    if (scrollable != m_scrollable) {
        m_scrollable = scrollable;
        updateVisibility();
    }
}

void ScrollBar::setPosition(int32_t position)
{
    const int32_t old = m_position;
    m_position = std::clamp(position, m_minimum, m_maximum);
    if (position != old) {
        updateArrows();
        updateVisibility();
    }
}

void ScrollBar::updateArrows()
{
    m_up->setDisabled(m_position <= m_minimum);
    m_down->setDisabled(m_position >= m_maximum);
}

void ScrollBar::applyMode()
{
    m_up->setHidden(m_thin != 0);
    m_down->setHidden(m_thin != 0);
    m_track->setImage(namedImage(m_thin ? NamedImage::np_scroll_bg_thin : NamedImage::np_scroll_bg), -1.0f, -1.0f);
}

void ScrollBar::updateVisibility()
{
    os::Application* application = os::Application::instance();
    if (!m_scrollable) {
        setHidden(true);
        return;
    }
    setHidden(false);
    if (m_thin && application) {
        // A pending timer is replaced, so the delay counts from the latest change and not from the
        // first.
        if (m_hideTimer != -1)
            application->removeTimer(m_hideTimer);
        m_hideTimer = application->addTimer(hideDelay, this);
    }
}

void ScrollBar::onTimer(int32_t timerId)
{
    if (timerId != m_hideTimer)
        return;
    if (os::Application* application = os::Application::instance()) {
        application->removeTimer(m_hideTimer);
        setHidden(true);
        application->requestRedraw(false);
    }
    // -1 means no timer is pending; updateVisibility and the destructor rely on it before removing
    // one.
    m_hideTimer = -1;
}

ControlSize ScrollBar::trackMinimum() const
{
    // Works on a copy of the key, so the track keeps its own stretched size while the minimum is
    // asked for at 1 by 1.
    ImageKey key = m_track->stretchedKey();
    key.body.stretched.width = 1;
    key.body.stretched.height = 1;
    return boxMinimumSize(m_cache, key);
}

void ScrollBar::relayout()
{
    applyMode();
    updateVisibility();
    layout();
    if (os::Application* application = os::Application::instance())
        application->requestRedraw(false);
}

void ScrollBar::setBounds(gfx::Point origin, ControlSize size)
{
    // The thin bar ignores the x it is given and ends at the screen's right edge.
    if (m_thin)
        origin.x = barScreenWidth() - trackMinimum().width;
    Control::setBounds(origin, size);
    const int32_t minimumHeight = trackMinimum().height;
    if (!m_thin && m_track->height() <= minimumHeight) {
        // The height to exceed before the arrows return: with a track minimum of 10 and arrows of
        // 20 each, a thin track goes back to full from 51 on. A bar that was thin from the start
        // keeps -1 here and never turns full.
        m_fullModeHeight = minimumHeight + m_up->height() + m_down->height();
        m_thin = 1;
        relayout();
    } else if (m_thin && m_fullModeHeight != -1 && m_track->height() > m_fullModeHeight) {
        m_fullModeHeight = -1;
        m_thin = 0;
        relayout();
    }
}

bool ScrollBar::acceptsFocus(const Control*) const
{
    return false;
}

gfx::Rect ScrollBar::trackContent() const
{
    gfx::Rect rect = m_track->getRect();
    m_track->box().applyPadding(rect, 0);
    return rect;
}

int32_t ScrollBar::trackLength() const
{
    return std::max(trackContent().height(), 0);
}

int32_t ScrollBar::thumbLength() const
{
    // max - min + page is at least 1: the page is.
    const int64_t span = int64_t(m_maximum) - m_minimum + m_page;
    // The thumb takes the page's share of the track: range 0 to 900, page 100 and track 200 give
    // 100 * 200 / 1000 = 20. The track picture's minimum height is the lower bound.
    const int64_t length = int64_t(m_page) * trackLength() / span;
    return clampToInt32(std::max<int64_t>(length, trackMinimum().height));
}

int32_t ScrollBar::thumbOffset() const
{
    if (m_maximum <= m_minimum)
        return 0;
    // Only the track left over by the thumb is travelled, so at the maximum the thumb ends at the
    // track's end. With the numbers above, position 450 gives 450 * 180 / 900 = 90.
    const double room = double(trackLength()) - thumbLength();
    if (room <= 0.0)
        return 0;
    const double offset = std::floor(1.0 * (double(m_position) - m_minimum) * room / (double(m_maximum) - m_minimum));
    return clampToInt32(int64_t(offset));
}

void ScrollBar::report(ControlEvent& event)
{
    event.notify(scrolledNotification, this);
}

void ScrollBar::handleEvent(ControlEvent& event)
{
    // The base class runs first, so that a click notification from an arrow can already be on the
    // event when it is looked up below.
    Control::handleEvent(event);
    if (event.type == ControlEvent::Press) {
        const gfx::Rect content = trackContent();
        if (!gfx::Rect::contains(content, event.point))
            return;
        // Thumb geometry is frozen at the press; onMove measures the whole drag against it.
        m_pressThumbLength = thumbLength();
        m_pressThumbOffset = thumbOffset();
        const int32_t y = event.point.y - content.minY;
        // 1 is above the thumb, 2 below, 0 on it, both edges included: with offset 90 and length
        // 20, y from 90 to 110 grabs the thumb and 111 pages down.
        if (y < m_pressThumbOffset)
            m_pressTarget = 1;
        else if (y > m_pressThumbOffset + m_pressThumbLength)
            m_pressTarget = 2;
        else
            m_pressTarget = 0;
        event.handled = 1;
    }
    if (event.type == ControlEvent::Press || event.type == ControlEvent::LongPress) {
        // A long press pages once more in the direction the press chose; a press on the thumb
        // scrolls nothing here.
        if (m_target && (m_pressTarget == 1 || m_pressTarget == 2)) {
            const int32_t page = m_target->viewHeight();
            m_target->scrollBy(m_pressTarget == 1 ? -page : page);
            report(event);
        }
        event.handled = 1;
    }
    ControlNotification* last = event.lastNotification();
    if (last && last->code == ControlNotification::clicked && m_target &&
        (last->sender == m_up || last->sender == m_down)) {
        // An arrow moves by half the bar's height, cut off at the range's ends; the sums are
        // 64-bit so they cannot overflow near the int32 limits.
        const int32_t step = height() / 2;
        const int32_t next = last->sender == m_up ? clampToInt32(std::max<int64_t>(m_minimum, int64_t(m_position) - step))
                                                  : clampToInt32(std::min<int64_t>(m_maximum, int64_t(m_position) + step));
        m_target->scrollTo(next);
        report(event);
    }
}

void ScrollBar::onMove(ControlEvent& event)
{
    if (m_maximum == m_minimum || m_pressTarget != 0)
        return;
    const gfx::Rect content = trackContent();
    const int32_t length = std::max(content.height(), 0);
    if (length <= 0 || !m_target)
        return;
    const int64_t current = std::clamp<int64_t>(event.currentPoint.y, content.minY, int64_t(content.minY) + length);
    // The distance from the press point is added to the offset at the press, not to the current
    // one, so successive moves do not add up twice.
    const int64_t y = current - event.point.y;
    const int64_t offset = std::clamp<int64_t>(m_pressThumbOffset + y, 0, std::max(0, length - m_pressThumbLength));
    const int64_t span = int64_t(m_maximum) - m_minimum + m_page;
    m_target->scrollTo(clampToInt32(offset * span / length));
    report(event);
    event.handled = 1;
}

void ScrollBar::onPress(ControlEvent& event)
{
    event.handled = 1;
}

void ScrollBar::paint(os::Canvas& canvas)
{
    if (width() <= 0 || height() <= 0)
        return;
    // Children go first, so the thumb lies on top of the track.
    paintChildren(canvas);
    gfx::Rect thumb = trackContent();
    // With an empty range the thumb keeps the whole track content. Otherwise the top is moved
    // first, because the bottom is counted from the moved top.
    if (m_maximum != m_minimum) {
        thumb.minY = clampToInt32(int64_t(thumb.minY) + thumbOffset());
        thumb.maxY = clampToInt32(int64_t(thumb.minY) + thumbLength());
    }
    drawImageKeyInRect(m_cache, canvas, thumb,
                       namedImage(m_thin ? NamedImage::np_scroll_bar_thin : NamedImage::np_scroll_bar), 255);
}

}  // namespace ui
