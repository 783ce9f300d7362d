/*
 * Moves one content control vertically behind a viewport and keeps a scroll bar in step with it.
 * Layout works out the viewport, places content and bar, and gives the bar its range; drags, keys
 * and focus changes end in scrollTo(), which shifts the content, updates the bar and may start the
 * return from past an end. Kinetic motion advances while painting: paintBackground() takes one
 * step from the scroller and scrolls by it. A larger offset means content further up, while a
 * positive scroller step moves it down, hence the changes of sign.
 */
#include "ui/lists/ScrollView.h"

#include "gfx/Canvas.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/Application.h"
#include "ui/controls/ControlEvent.h"
#include "ui/lists/ScrollBar.h"
#include "ui/widgets/ImageControls.h"
#include "ui/widgets/ImagePanel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ui {

namespace {

// Callers add in 64 bits and saturate here, so an offset near the int32_t limits stops at the
// limit instead of overflowing.
int32_t clampOffset(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// The viewport begins as the whole screen, so viewHeight() has a value to work with before the
// first layout.
gfx::Rect viewStartSize()
{
    os::ScreenSize size{};
    if (os::Application* application = os::Application::instance())
        application->screenSize(size);
    else
        size = os::Dispatcher::screenSize();
    return gfx::Rect{0, 0, size.width, size.height};
}

}  // namespace

ScrollView::ScrollView(Control* parent, const ScrollViewContext& context, bool paintBackground, bool noKeyScroll)
    : Control(parent, Align::FillBoth)
    , m_context(context)
    , m_viewport(viewStartSize())
    , m_paintBackground(paintBackground)
    , m_noKeyScroll(noKeyScroll)
    , m_scroller(context.counter, context.ticks)
{
    if (os::RefPtr<SkinStyle> style = SkinStyle::current())
        m_backgroundColour = style->listBackgroundColour;
    makeScrollBar();
}

ScrollView::~ScrollView() = default;

// Never below 1, so a key step or a spring speed multiplied by it cannot vanish when there is no
// style.
int32_t ScrollView::uiScale()
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style ? std::max<int32_t>(style->pixelScale(), 1) : 1;
}

void ScrollView::makeScrollBar()
{
    m_scrollBar = new ScrollBar(this, this, m_context.cache, m_context.thinScrollBar);
    m_scrollBar->setHidden(true);
}

void ScrollView::setContent(Control* control)
{
    if (!control || control == m_content)
        return;
    delete m_content;
    m_content = control;
    // Content built with this view as its parent is a child already; a ScrollColumn comes without
    // a parent and is added here.
    if (control->parent() != this)
        Control::addChild(this, control);
    // The bar is made anew once the content is in. Pointers taken earlier from scrollBar() are
    // dead after this, and the old bar's range is lost until the next layout() sets it again.
    delete m_scrollBar;
    makeScrollBar();
    scrollTo(0);
}

void ScrollView::setScrollRange(int32_t minimum, int32_t maximum, int32_t page)
{
    m_scrollBar->setRange(minimum, maximum, page);
}

void ScrollView::setScrollPosition(int32_t position)
{
    m_scrollBar->setPosition(position);
}

bool ScrollView::isScrollable() const
{
    return m_scrollBar->isScrollable();
}

bool ScrollView::isScrollBarHidden() const
{
    return m_scrollBar->isHidden();
}

// A thin bar lies over the content, so it takes no width from it.
int32_t ScrollView::scrollBarWidth() const
{
    return m_scrollBar->isThin() ? 0 : m_scrollBar->width();
}

// Cuts each covering rectangle out of the view by keeping the largest strip above, left, below or
// right of it. Side strips count half, which favours full width. Example: view 100 by 200, cover x
// 60 to 100 and y 80 to 200: above is 100 * 80 = 8000, left is 60 * 200 / 2 = 6000, so the view
// ends at y 80.
void ScrollView::computeViewport()
{
    os::Vector<gfx::Rect> covering;
    if (parent())
        parent()->collectCoveringRects(this, covering);
    gfx::Rect view = getRect();
    for (uint32_t i = 0; i < covering.size(); ++i) {
        const gfx::Rect& c = covering[i];
        // Tested against the view as trimmed so far, so a cover already cut away costs nothing
        // more; touching edges do not count as overlap.
        if (!(c.minX < view.maxX && view.minX < c.maxX && c.minY < view.maxY && view.minY < c.maxY))
            continue;
        const gfx::Rect cut = gfx::Rect::intersection(view, c);
        const int64_t width = int64_t(view.maxX) - view.minX;
        const int64_t height = int64_t(view.maxY) - view.minY;
        const int64_t above = width * (int64_t(cut.minY) - view.minY);
        const int64_t left = (int64_t(cut.minX) - view.minX) * height / 2;
        const int64_t below = width * (int64_t(view.maxY) - cut.maxY);
        const int64_t right = (int64_t(view.maxX) - cut.maxX) * height / 2;
        const int64_t best = std::max({above, left, below, right});
        // On a tie the earlier case wins. A cover hiding the whole view scores zero four times and
        // leaves a height of 0, which the size check below catches.
        if (above == best)
            view.maxY = cut.minY;
        else if (left == best)
            view.maxX = cut.minX;
        else if (below == best)
            view.minY = cut.maxY;
        else
            view.minX = cut.maxX;
    }
    if (os::RefPtr<SkinStyle> style = SkinStyle::current())
        view.maxY = clampOffset(int64_t(view.maxY) - style->listViewportBottomMargin);
    // An empty result keeps the previous viewport, so the view does not collapse while it is fully
    // covered.
    if (int64_t(view.maxX) - view.minX < 1 || int64_t(view.maxY) - view.minY < 1)
        return;
    m_viewport = view;
}

void ScrollView::layout()
{
    computeViewport();
    const int32_t viewWidth = m_viewport.width();
    if (viewWidth < 1 || m_viewport.height() <= 0)
        return;
    if (m_content)
        m_content->setBounds({m_viewport.minX, clampOffset(int64_t(m_viewport.minY) - m_offset)},
                             {viewWidth, m_content->height()});
    m_scrollBar->layout();
    m_scrollBar->setBounds({m_viewport.maxX - m_scrollBar->width(), m_viewport.minY},
                           {m_scrollBar->width(), m_viewport.height()});
    if (!m_content)
        return;
    // The last offset is what sticks out of the view: content 900 high in a view of 400 gives 0 to
    // 500 with a page of 400. Shorter content gives a negative maximum.
    setScrollRange(0, clampOffset(int64_t(contentHeight()) - viewHeight()), viewHeight());
    // A visible wide bar takes its width from the content. Narrower content may come out with
    // another height, so the range is set a second time.
    if (!m_scrollBar->isHidden() && !m_scrollBar->isThin()) {
        m_content->setBounds(m_content->origin(), {std::max(viewWidth - m_scrollBar->width(), 0), m_content->height()});
        setScrollRange(0, clampOffset(int64_t(contentHeight()) - viewHeight()), viewHeight());
    }
}

// The offset is not limited to the range: a drag may pass either end, and springBack() then starts
// the return. Without content the offset is not stored and scrollOffset() stays 0.
void ScrollView::scrollTo(int32_t offset)
{
    if (m_content) {
        m_offset = offset;
        m_content->setBounds({m_content->origin().x, clampOffset(int64_t(m_viewport.minY) - offset)}, m_content->size());
    }
    setScrollPosition(offset);
    springBack();
}

int32_t ScrollView::scrollOffset() const
{
    return m_content ? m_offset : 0;
}

void ScrollView::scrollBy(int32_t delta)
{
    scrollTo(clampOffset(int64_t(scrollOffset()) + delta));
}

int32_t ScrollView::contentHeight() const
{
    return m_content ? m_content->height() : 0;
}

int32_t ScrollView::viewHeight() const
{
    return m_viewport.height();
}

// Returns what must be added to the offset to bring it into range, 0 if it is there. With content
// 900 and view 400, offset 560 gives -60 and offset -30 gives 30. Content shorter than the view
// belongs at 0.
int32_t ScrollView::overscroll() const
{
    const int64_t o = scrollOffset();
    const int64_t v = viewHeight();
    const int64_t t = contentHeight();
    const int64_t target = o + v > t ? t - v : o;
    return clampOffset(target >= 0 ? target - o : -o);
}

void ScrollView::springBack()
{
    // The viewport itself: a list whose rows all lie above it still has somewhere to go back to.
    if (m_viewport.height() <= 0)
        return;
    // While something in the view is pressed, the content may be held past its end; the call after
    // each paint starts the return once the press is over.
    Control* pressed = Control::getPressed(this);
    if (pressed && (pressed == this || pressed->isDescendantOf(this)))
        return;
    const int32_t d = overscroll();
    if (d == 0)
        return;
    // Speed grows with the distance and stays within 0.1 and 2. At scale 1, 60 past the bottom
    // gives d = -60 and speed 0.6, positive because the content has to move down.
    float magnitude = std::fabs(float(d) / 100.0f * float(uiScale()));
    magnitude = std::clamp(magnitude, 0.1f, 2.0f);
    const float speed = d < 1 ? magnitude : -magnitude;
    m_scroller.start(speed, uint32_t(std::llabs(int64_t(d))), 1.0f);
}

void ScrollView::notifyScrolled(ControlEvent& event)
{
    event.notify(scrolledNotification, this);
}

void ScrollView::handleEvent(ControlEvent& event)
{
    switch (event.type) {
    case ControlEvent::CommandKey: {
        // A key aimed at the view itself is passed on to the content, so the content can act on
        // it.
        if (event.target == this && m_content)
            event.target = m_content;
        const uint8_t code = uint8_t(event.command >> 8);
        if (!m_noKeyScroll && (code == commandUp || code == commandDown)) {
            if (isScrollable()) {
                scrollBy((code == commandUp ? -20 : 20) * uiScale());
                notifyScrolled(event);
            }
            // Up and down count as handled even if nothing can scroll; the base class still sees
            // the event.
            event.handled = 1;
        }
        Control::handleEvent(event);
        return;
    }
    case ControlEvent::Move: {
        Control::handleEvent(event);
        // Children get the move first. The answer is kept for onFlick(), so a gesture a child has
        // used does not also throw the list.
        m_childHandledMove = event.handled;
        if (event.handled)
            return;
        const bool onBar = !m_scrollBar->isHidden() && gfx::Rect::contains(m_scrollBar->getRect(), event.currentPoint);
        if (!onBar && isScrollable()) {
            // The content follows the finger: from y 200 to 185 the offset grows by 15 and the
            // content rises by 15.
            scrollBy(clampOffset(int64_t(m_lastPoint.y) - event.currentPoint.y));
            notifyScrolled(event);
        }
        m_lastPoint = event.currentPoint;
        event.handled = 1;
        return;
    }
    case ControlEvent::Press:
        // A press on moving content only halts it. Its click is swallowed, so stopping the list
        // does not also activate a row.
        if (m_scroller.isActive()) {
            m_swallowClick = 1;
            m_scroller.stop();
        }
        m_lastPoint = event.point;
        Control::handleEvent(event);
        return;
    case ControlEvent::Release:
        // Clearing the flag here keeps it from eating the click of a later press.
        m_swallowClick = 0;
        Control::handleEvent(event);
        return;
    case ControlEvent::Click:
        if (m_swallowClick) {
            m_swallowClick = 0;
            return;
        }
        Control::handleEvent(event);
        return;
    case ControlEvent::FocusGained:
        // The base class handles the focus change first, so the focused control is looked up
        // afterwards.
        Control::handleEvent(event);
        ensureFocusedVisible();
        return;
    default:
        Control::handleEvent(event);
        return;
    }
}

// A velocity that is not finite is dropped, as it would spoil the offset. The event counts as
// handled even when no motion starts.
void ScrollView::onFlick(ControlEvent& event)
{
    const bool onBar = gfx::Rect::contains(m_scrollBar->getRect(), event.point);
    if (isScrollable() && !m_childHandledMove && !onBar && std::isfinite(event.velocityY))
        m_scroller.start(event.velocityY, 0, flickFriction);
    event.handled = 1;
}

void ScrollView::stopAnimation()
{
    Control::stopAnimation();
    if (m_scroller.isActive()) {
        m_scroller.stop();
        // Motion cut short may leave the content past an end; this puts it back at once, and adds
        // 0 if it is in range.
        scrollBy(overscroll());
    }
}

void ScrollView::paintBackground(os::Canvas& canvas)
{
    // The step comes before any drawing, so this frame already shows the new position.
    if (m_scroller.isActive()) {
        const int32_t d = m_scroller.step();
        if (d != 0)
            scrollBy(clampOffset(-int64_t(d)));
    }
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (m_paintBackground && style && !style->listBackgroundOff)
        canvas.fillRect(getRect(), style->colour(m_backgroundColour));
}

void ScrollView::paintScrollBar(os::Canvas& canvas)
{
    Control::paintChild(m_scrollBar, canvas);
    springBack();
}

void ScrollView::paint(os::Canvas& canvas)
{
    paintBackground(canvas);
    if (m_content) {
        // The clip takes its sides from the content but top and bottom from the view's full
        // rectangle, not the viewport. It is restored before the bar is painted, since a wide bar
        // stands beside the content.
        const gfx::Rect area{m_content->origin().x, origin().y, m_content->getRect().maxX, getRect().maxY};
        if (area.width() > 0 && area.height() > 0) {
            const gfx::Rect saved = canvas.clipRect();
            canvas.setClipRect(area);
            Control::paintChild(m_content, canvas);
            canvas.setClipRect(saved);
        }
    }
    paintScrollBar(canvas);
}

void ScrollView::ensureFocusedVisible()
{
    if (!m_content)
        return;
    Control* f = getFocused();
    if (!f || !f->isDescendantOf(this))
        return;
    const int64_t h = std::max(viewHeight(), f->height());
    const int64_t o = scrollOffset();
    // Both distances include half the control's height as a margin. In a viewport from 0 to 400, a
    // row 40 high at y -30 gives a = 50 and lands at 20; at y 380 it gives b = 40 and lands at
    // 340, leaving 20 below it.
    const int64_t a = int64_t(m_viewport.minY) - f->origin().y + f->height() / 2;
    const int64_t b = int64_t(f->origin().y) + f->height() - (m_viewport.minY + h) + f->height() / 2;
    if (a >= 1)
        scrollTo(clampOffset(o - a));
    else if (b > 0)
        scrollTo(clampOffset(o + b));
    else
        scrollTo(clampOffset(o));
}

bool ScrollView::acceptsFocus(const Control* control) const
{
    if (!control || !control->isDescendantOf(this))
        return false;
    Control* focused = const_cast<ScrollView*>(this)->getFocused();
    // Once the focus is inside the content the base rule is enough, because the view scrolls after
    // it. Focus coming from outside or from the bar may only land on a control wholly within the
    // viewport.
    if (focused && focused->isDescendantOf(this) && focused != m_scrollBar && !focused->isDescendantOf(m_scrollBar))
        return Control::acceptsFocus(control);
    if (!Control::acceptsFocus(control))
        return false;
    const gfx::Rect r = control->getRect();
    return r.minX >= m_viewport.minX && r.maxX <= m_viewport.maxX && r.minY >= m_viewport.minY &&
           r.maxY <= m_viewport.maxY;
}

ScrollColumn::ScrollColumn(ScrollView* view, bool margins)
    : Control(nullptr, Align::FillBoth)
    , m_margins(margins)
{
    // Hands this column to the view, which adds it as a child and deletes it when other content
    // replaces it.
    view->setContent(this);
}

// The width comes from outside, the height from the children. With margins at scale 2, visible
// children of 30 and 50 give 8 + 30 + 50 + 8 = 96.
void ScrollColumn::layout()
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    const int32_t m = m_margins ? 4 * (style ? std::max<int32_t>(style->pixelScale(), 1) : 1) : 0;
    int64_t y = int64_t(origin().y) + m;
    const int32_t x = origin().x + m;
    const int32_t w = std::max(width() - 2 * m, 0);
    for (uint32_t i = 0; i < childCount(); ++i) {
        Control* c = child(i);
        if (c->isHidden())
            continue;
        c->setBounds({x, clampOffset(y)}, {w, c->height()});
        // The height is read after setBounds(), since a child may change it to suit the new width.
        y += c->height();
    }
    setSizeDirectly({width(), clampOffset(std::max<int64_t>(y - origin().y + m, 0))});
}

void ScrollColumn::onChildAdded(Control* child)
{
    Control::onChildAdded(child);
    layout();
}

Control* addTextPanel(Control* parent, ImageCache& cache, bool withSeparator, bool withPanel)
{
    Control* panel = nullptr;
    if (withPanel)
        panel = new ImagePanel(parent, cache, namedImage(NamedImage::np_text), true);
    Control* separator = nullptr;
    // With both flags set the separator goes inside the panel, and the caller gets only the panel.
    if (withSeparator)
        separator = new StretchedImageControl(panel ? panel : parent, cache, namedImage(NamedImage::np_horz_separator));
    return panel ? panel : separator;
}

}  // namespace ui
