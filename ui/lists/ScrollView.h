#pragma once

#include "gfx/geometry/Rect.h"
#include "ui/controls/Control.h"
#include "ui/lists/ScrollTarget.h"
#include "ui/widgets/KineticScroller.h"

#include <cstdint>

class ImageCache;

namespace ui {

class ScrollBar;

// What a scroll view needs from its screen: the picture cache, the screen's animation
// counter and clock for the kinetic motion (both may be null), and whether the scroll bar
// is the thin overlay (the ShowScrollBar setting cleared).
struct ScrollViewContext {
    ImageCache& cache;
    AnimationCounter* counter = nullptr;
    KineticScroller::TickSource ticks = nullptr;
    bool thinScrollBar = true;
};

// Shows one content control through a viewport (its rectangle less the controls drawn
// over it) and scrolls it vertically: by dragging, by a flick that carries on and slows
// down, by the up and down command keys and after the focus. Content dragged past either
// end springs back at constant speed. A scroll bar at the viewport's right edge shows and
// sets the position; every scroll is reported as notification 20.
class ScrollView : public Control, public ScrollTarget {
public:
    static constexpr uint32_t scrolledNotification = 20;
    static constexpr uint8_t commandUp = 38;
    static constexpr uint8_t commandDown = 40;
    static constexpr float flickFriction = 0.99f;

    ScrollView(Control* parent, const ScrollViewContext& context, bool paintBackground, bool noKeyScroll);
    ~ScrollView() override;

    void layout() override;
    bool acceptsFocus(const Control* control) const override;
    void handleEvent(ControlEvent& event) override;
    void onFlick(ControlEvent& event) override;
    void stopAnimation() override;
    void paint(os::Canvas& canvas) override;

    void scrollTo(int32_t offset) override;
    virtual int32_t scrollOffset() const;
    void scrollBy(int32_t delta) override;
    virtual int32_t contentHeight() const;
    int32_t viewHeight() const override;
    virtual int32_t overscroll() const;
    virtual void ensureFocusedVisible();

    // Deletes the old content; null or the current content is ignored.
    void setContent(Control* control);
    Control* content() const { return m_content; }
    void setScrollRange(int32_t minimum, int32_t maximum, int32_t page);
    void setScrollPosition(int32_t position);
    bool isScrollable() const;
    bool isScrollBarHidden() const;
    int32_t scrollBarWidth() const;
    ScrollBar* scrollBar() const { return m_scrollBar; }
    const gfx::Rect& viewport() const { return m_viewport; }
    const KineticScroller& scroller() const { return m_scroller; }
    uint32_t backgroundColour() const { return m_backgroundColour; }
    void setBackgroundColour(uint32_t index) { m_backgroundColour = index; }

protected:
    void computeViewport();
    void springBack();
    void paintBackground(os::Canvas& canvas);
    void paintScrollBar(os::Canvas& canvas);
    void makeScrollBar();
    void notifyScrolled(ControlEvent& event);
    static int32_t uiScale();
    ImageCache& cache() const { return m_context.cache; }
    gfx::Point lastPoint() const { return m_lastPoint; }

private:
    ScrollViewContext m_context;
    uint32_t m_backgroundColour = 42;
    gfx::Rect m_viewport;
    ScrollBar* m_scrollBar = nullptr;
    Control* m_content = nullptr;
    int32_t m_offset = 0;
    uint8_t m_paintBackground;
    uint8_t m_noKeyScroll;
    uint8_t m_swallowClick = 0;
    gfx::Point m_lastPoint;
    uint8_t m_childHandledMove = 0;
    KineticScroller m_scroller;
};

// The usual content of a scroll view: a column that stacks its visible children from the
// top down without gaps, optionally inside a margin of 4 scaled pixels.
class ScrollColumn : public Control {
public:
    ScrollColumn(ScrollView* view, bool margins);
    void layout() override;
    void onChildAdded(Control* child) override;

private:
    uint8_t m_margins;
};

// A framed text block (withPanel) and/or a separator line under the parent; returns the
// panel when one was made, else the separator or null.
Control* addTextPanel(Control* parent, ImageCache& cache, bool withSeparator, bool withPanel);

}  // namespace ui
