#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "os/core/Object.h"
#include "os/core/OwnedPtr.h"
#include "os/core/Vector.h"

#include <cstdint>

namespace os {
class Canvas;
}

namespace ui {

class ControlEvent;

// A width and height in pixels.
struct ControlSize {
    int32_t width = 0;
    int32_t height = 0;
    friend bool operator==(const ControlSize&, const ControlSize&) = default;
};

// Alignment bits of a control inside its parent's area. Without Left and Right a control
// is centred horizontally, without Top and Bottom vertically.
namespace Align {
constexpr uint32_t Left = 1;
constexpr uint32_t Right = 2;
constexpr uint32_t Top = 4;
constexpr uint32_t Bottom = 8;
constexpr uint32_t FillHeight = 16;
constexpr uint32_t FillWidth = 32;
constexpr uint32_t FillBoth = FillWidth | FillHeight;
}  // namespace Align

// The animation record of a control: owned items and a position in them; it runs while
// the position is below the count. Nothing in the toolkit fills one yet.
struct ControlAnimation {
    os::Vector<os::OwnedPtr<os::Object>> items;
    uint32_t position = 0;
    bool isRunning() const { return position < items.size(); }
};

// Told when a running animation record ends (the screen's animation counter).
class AnimationCounter {
public:
    virtual ~AnimationCounter() = default;
    virtual void beginAnimation() = 0;
    virtual void endAnimation() = 0;
};

// An element of a page: buttons, labels, panels and the invisible containers that arrange
// them form a tree that owns its children. Origins are absolute screen pixels. The root of
// a tree keeps the focus chain (every control of the tree, in registration order), the
// focus index, the pressed control and the dispatch under way; any control asked for them
// forwards to its root. A control deleted at any time, even by its own handler during a
// dispatch, first leaves its parent, the focus chain, the press record and the event.
// Application thread only.
class Control {
public:
    Control(Control* parent, uint32_t alignment);
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    // Negative sizes are stored as 0.
    virtual void setBounds(gfx::Point origin, ControlSize size);
    virtual void layout();
    virtual void setHighlighted(bool highlighted);
    virtual bool setHidden(bool hidden);
    virtual bool isHidden() const;
    virtual void setDisabled(bool disabled);
    virtual bool isDisabled() const;
    virtual bool ignoresEvents(const ControlEvent& event) const;
    virtual void collectCoveringRects(const Control* child, os::Vector<gfx::Rect>& rects) const;
    virtual void collectRects(os::Vector<gfx::Rect>& rects) const;
    virtual bool hitTest(gfx::Point point) const;
    virtual bool acceptsFocus(const Control* control) const;
    virtual void setAlignment(uint32_t alignment);
    virtual uint32_t getAlignment() const;
    virtual bool getPressArea(gfx::Rect& area) const;
    virtual void reserved();
    virtual void handleEvent(ControlEvent& event);
    virtual void onClick(ControlEvent& event);
    virtual void onTap(ControlEvent& event);
    virtual void onMove(ControlEvent& event);
    virtual void onCommandKey(ControlEvent& event);
    virtual void onKey(ControlEvent& event);
    virtual void onPress(ControlEvent& event);
    virtual void onRelease(ControlEvent& event);
    virtual void onLongPress(ControlEvent& event);
    virtual void onFlick(ControlEvent& event);
    virtual void onBlink(ControlEvent& event);
    virtual void onReservedEvent(ControlEvent& event);
    virtual void onFocusLost(ControlEvent& event);
    virtual void onFocusGained(ControlEvent& event);
    virtual void onActivate(ControlEvent& event);
    virtual void stopAnimation();
    virtual void paint(os::Canvas& canvas);
    virtual bool refreshValue();
    virtual void onChildAdded(Control* child);
    virtual void onAttached(Control* parent);

    // The tree.
    static void addChild(Control* parent, Control* child);
    static void removeChild(Control* parent, Control* child);
    Control* root();
    const Control* root() const;
    Control* parent() const { return m_parent; }
    uint32_t childCount() const { return m_children.size(); }
    Control* child(uint32_t index) const { return index < m_children.size() ? m_children[index] : nullptr; }
    bool isDescendantOf(const Control* ancestor) const;

    gfx::Point origin() const { return m_origin; }
    ControlSize size() const { return m_size; }
    int32_t width() const { return m_size.width; }
    int32_t height() const { return m_size.height; }
    gfx::Rect getRect() const;
    bool isFocused() const { return m_focused != 0; }
    bool isHighlighted() const { return m_highlighted != 0; }
    bool isPassThrough() const { return m_passThrough != 0; }
    void setPassThrough(bool passThrough) { m_passThrough = passThrough; }

    // Placement by alignment bits in the area (the parent's rectangle when null).
    static void placeChild(Control* parent, Control* child, const gfx::Rect* area);
    // Layout of this control, then of each parent up to the root.
    void updateLayout();

    // Offers the event to the top control of a tree as to a child: taken when it targets
    // the control or a control inside it, when its point hits it, or for the key types.
    static void offerToTop(Control* top, ControlEvent& event);

    // Painting.
    static void paintChild(Control* control, os::Canvas& canvas);
    void paintChildren(os::Canvas& canvas);

    // Animation.
    void setAnimation(ControlAnimation* animation, AnimationCounter* counter);
    ControlAnimation* animation() const { return m_animation.get(); }
    void stopAnimations();

    // Press record of the root.
    static void setPressed(Control* control, Control* pressed);
    static Control* getPressed(Control* control);

    // Focus chain of the root.
    bool setFocus(Control* control);
    Control* getFocused();
    Control* focusNext(const Control* filter);
    Control* focusPrevious(const Control* filter);
    Control* moveFocus(uint32_t direction, const Control* filter);
    void clearFocus();
    void registerFocusable(Control* control);
    int32_t setChainPosition(Control* control, int32_t position);
    void removeFromFocusChain(Control* control);
    uint32_t focusChainLength() const { return root()->m_focusChain.size(); }
    Control* focusChainEntry(uint32_t index) const;
    uint32_t focusIndex() const { return root()->m_focusIndex; }

protected:
    // Told when a child leaves (removed or deleted), so that containers drop their records
    // of it. Not a layout step.
    virtual void onChildRemoved(Control* child);
    // Stores origin and size without a layout.
    void setOriginAndSize(gfx::Point origin, ControlSize size)
    {
        m_origin = origin;
        m_size = size;
    }
    void setSizeDirectly(ControlSize size) { m_size = size; }
    uint32_t rawAlignment() const { return m_alignment; }

private:
    void offerEvent(Control* child, ControlEvent& event);
    void callHandler(ControlEvent& event);
    void runFocusChange(uint32_t index, bool focused);
    Control* stepFocus(const Control* filter, bool forward);
    int32_t chainIndexOf(const Control* control) const;
    void appendToChain(Control* control);

    os::OwnedPtr<ControlAnimation> m_animation;
    AnimationCounter* m_animationCounter = nullptr;
    gfx::Point m_origin;
    ControlSize m_size;
    uint8_t m_focused = 0;
    uint8_t m_hidden = 0;
    uint8_t m_disabled = 0;
    uint8_t m_highlighted = 0;
    uint32_t m_alignment = 0;
    uint8_t m_passThrough = 0;
    Control* m_parent = nullptr;
    os::Vector<Control*> m_focusChain;
    uint32_t m_focusIndex = 0;
    os::Vector<Control*> m_children;
    Control* m_pressed = nullptr;
    // The event being dispatched in this tree (root only).
    ControlEvent* m_event = nullptr;
};

}  // namespace ui
