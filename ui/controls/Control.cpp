/*
 * Implements a tree of controls with ownership, layout, painting, event dispatch and keyboard
 * focus. A parent deletes its children. The root holds what the tree shares: the focus chain with
 * its index, the pressed control and the innermost event under way. Children are painted first to
 * last and offered events last to first, so the one drawn on top is asked first. Adding, removing
 * and deleting go through the functions here, which keep the shared records from pointing at
 * controls that have left the tree.
 */
#include "ui/controls/Control.h"

#include "gfx/Canvas.h"
#include "ui/controls/ControlEvent.h"
#include "ui/controls/FocusScore.h"

#include <algorithm>
#include <cstdlib>

namespace ui {

namespace {

int32_t clampToInt32(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

int32_t nonNegative(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, 0, INT32_MAX));
}

// Unlike isDescendantOf, this counts the top itself; a null control is in no subtree.
bool inSubtree(const Control* control, const Control* top)
{
    return control && (control == top || control->isDescendantOf(top));
}

void eraseValue(os::Vector<Control*>& list, const Control* value)
{
    // Going backwards, an erase does not move an entry that is still to be checked.
    for (uint32_t i = list.size(); i-- > 0;)
        if (list[i] == value)
            list.erase(i);
}

}  // namespace

Control::Control(Control* parent, uint32_t alignment)
    : m_alignment(alignment)
{
    m_focusChain.reserve(10);
    m_children.reserve(10);
    // At this point the object is only a Control: the onAttached called by addChild is the one of
    // this class, and the parent's onChildAdded gets a child whose derived part is not constructed
    // yet.
    if (parent)
        addChild(parent, this);
}

Control::~Control()
{
    if (m_animation) {
        // The counter is told only about an animation that is still running.
        if (m_animation->isRunning() && m_animationCounter)
            m_animationCounter->endAnimation();
        m_animation.reset();
    }
    // The root must be found while m_parent is still set; once it is cleared, root() would return
    // this control and the shared records would keep their pointers.
    Control* r = root();
    if (r->m_event) {
        r->m_event->forgetSubtree(this);
        if (r == this)
            m_event = nullptr;
    }
    if (r->m_pressed && inSubtree(r->m_pressed, this))
        r->m_pressed = nullptr;
    if (m_parent) {
        // This walks the child list, so it has to come before the children are deleted. It may
        // pass the focus on to another control.
        r->removeFromFocusChain(this);
        eraseValue(m_parent->m_children, this);
        m_parent->onChildRemoved(this);
        m_parent = nullptr;
    }
    // The children leave this control as they go; none of them is in a chain any more.
    m_focusChain.resize(0);
    while (!m_children.empty()) {
        Control* last = m_children.back();
        delete last;
        // A child normally strikes itself from the list in its destructor. If an entry is still
        // there, it is erased here, as otherwise the next turn would delete it again.
        if (!m_children.empty() && m_children.back() == last)
            m_children.erase(m_children.size() - 1);
    }
}

// Positions are in the coordinates of the whole tree, not relative to the parent, as hitTest
// passes the same point down unchanged. Each change therefore places the children again.
void Control::setBounds(gfx::Point origin, ControlSize size)
{
    // A negative size from a caller's arithmetic is taken as 0.
    m_origin = origin;
    m_size = {std::max(size.width, 0), std::max(size.height, 0)};
    layout();
}

void Control::layout()
{
    // The size is read again before each use, so a list that shrinks while a child is being placed
    // is not read past its end.
    for (uint32_t i = m_children.size(); i-- > 0;)
        if (i < m_children.size())
            placeChild(this, m_children[i], nullptr);
}

void Control::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
}

// Answers whether the state changed; neither layout nor painting is started from here.
bool Control::setHidden(bool hidden)
{
    bool changed = (m_hidden != 0) != hidden;
    m_hidden = hidden;
    return changed;
}

bool Control::isHidden() const
{
    return m_hidden != 0;
}

void Control::setDisabled(bool disabled)
{
    m_disabled = disabled;
}

bool Control::isDisabled() const
{
    return m_disabled != 0;
}

// Only hiding counts here; offerEvent deals with disabled controls.
bool Control::ignoresEvents(const ControlEvent&) const
{
    return isHidden();
}

// Collects what is painted over the child: its later siblings, then the later siblings of this
// control in its parent, and so on up to the root. With children A, B and C and the child A, this
// level adds C and B. A hidden control ends the walk.
void Control::collectCoveringRects(const Control* child, os::Vector<gfx::Rect>& rects) const
{
    if (isHidden())
        return;
    for (uint32_t i = m_children.size(); i-- > 0;) {
        if (m_children[i] == child)
            break;
        m_children[i]->collectRects(rects);
    }
    if (m_parent)
        m_parent->collectCoveringRects(this, rects);
}

void Control::collectRects(os::Vector<gfx::Rect>& rects) const
{
    if (isHidden())
        return;
    // A pass-through control covers nothing itself; its visible children stand for it, here and in
    // hitTest.
    if (isPassThrough()) {
        for (Control* c : m_children)
            c->collectRects(rects);
        return;
    }
    rects.push_back(getRect());
}

bool Control::hitTest(gfx::Point point) const
{
    if (isHidden())
        return false;
    if (isPassThrough()) {
        for (Control* c : m_children)
            if (c->hitTest(point))
                return true;
        return false;
    }
    // The right and bottom edges are outside: an origin of 10 with a width of 5 takes 10 to 14.
    // The 64-bit sums cannot overflow.
    return point.x >= m_origin.x && int64_t(point.x) < int64_t(m_origin.x) + m_size.width && point.y >= m_origin.y &&
           int64_t(point.y) < int64_t(m_origin.y) + m_size.height;
}

// The base says yes only when a child does, so a focusable control has to override this to accept
// itself. As the question travels down the tree, one disabled or hidden base control on the way
// closes that branch.
bool Control::acceptsFocus(const Control* control) const
{
    if (isDisabled() || isHidden() || !control)
        return false;
    for (uint32_t i = m_children.size(); i-- > 0;)
        if (m_children[i]->acceptsFocus(control))
            return true;
    return false;
}

void Control::setAlignment(uint32_t alignment)
{
    m_alignment = alignment;
}

uint32_t Control::getAlignment() const
{
    return m_alignment;
}

bool Control::getPressArea(gfx::Rect&) const
{
    return false;
}

void Control::reserved() {}

void Control::handleEvent(ControlEvent& event)
{
    if (ignoresEvents(event))
        return;
    // The root records the innermost event under way, so that a control deleted by a
    // handler is struck from every event still being dispatched.
    Control* r = root();
    // Only the outermost call in this tree links the event to the root and later unlinks it.
    // Nested calls for children find it recorded already and leave it alone.
    bool owner = r->m_event != &event;
    if (owner) {
        event.m_outer = r->m_event;
        r->m_event = &event;
    }
    // Puts the outer event back as the innermost one. If the root was deleted during the dispatch,
    // r must not be touched any more.
    auto finish = [&] {
        if (owner && !event.wasRemoved(r)) {
            r->m_event = event.m_outer;
            event.m_outer = nullptr;
        }
    };

    if (event.target != this) {
        for (uint32_t i = m_children.size(); i-- > 0;) {
            // A handler may have removed several children, so the index can lie past the new end.
            if (i >= m_children.size())
                continue;
            offerEvent(m_children[i], event);
            // The child's handler may have deleted this control; this has to be known before the
            // loop reads m_children again.
            if (event.wasRemoved(this))
                return finish();
            if (event.handled)
                return finish();
        }
    }
    // An event aimed at another control only passes through on its way down and does not run this
    // control's handler.
    if (event.target && event.target != this)
        return finish();
    callHandler(event);
    // The handler may delete this control, so removal is tested before the control is recorded as
    // the target.
    if (!event.wasRemoved(this) && event.handled)
        event.target = this;
    finish();
}

void Control::offerEvent(Control* child, ControlEvent& e)
{
    if (child->ignoresEvents(e))
        return;
    // Key events are offered to children regardless of position, since callHandler lets only the
    // focused control act on them. Other events need a hit, or a target that is the child or lies
    // below it.
    bool takes = e.type == ControlEvent::CommandKey || e.type == ControlEvent::Key || e.target == child ||
                 (e.hasPoint && child->hitTest(e.point)) || (e.target && e.target->isDescendantOf(child));
    if (!takes)
        return;
    e.path.push_back(child);
    // Without a point, or when aimed at another control, the event ends here unhandled, so the
    // remaining siblings are still offered it. Moves go on to a disabled control as usual.
    if (child->isDisabled() && !child->isHidden() && e.type != ControlEvent::Move) {
        // A disabled control swallows what hits it without acting on it.
        if (e.hasPoint && child->hitTest(e.point) && (!e.target || e.target == child)) {
            e.handled = 1;
            e.target = child;
        }
        return;
    }
    child->handleEvent(e);
}

// The top is passed as its own child, so that it goes through the same hit and disabled tests as
// the controls below it, which a direct handleEvent would skip.
void Control::offerToTop(Control* top, ControlEvent& event)
{
    if (top)
        top->offerEvent(top, event);
}

void Control::callHandler(ControlEvent& e)
{
    switch (e.type) {
    case ControlEvent::Click:
        return onClick(e);
    case ControlEvent::Tap:
        return onTap(e);
    case ControlEvent::Move:
        return onMove(e);
    case ControlEvent::CommandKey:
        if (isFocused())
            onCommandKey(e);
        return;
    case ControlEvent::Press:
        return onPress(e);
    case ControlEvent::Release:
        return onRelease(e);
    case ControlEvent::Blink:
        return onBlink(e);
    case ControlEvent::Activate:
        return onActivate(e);
    case ControlEvent::Reserved:
        return onReservedEvent(e);
    case ControlEvent::FocusLost:
        return onFocusLost(e);
    case ControlEvent::FocusGained:
        return onFocusGained(e);
    case ControlEvent::Key:
        if (isFocused())
            onKey(e);
        return;
    case ControlEvent::LongPress:
        return onLongPress(e);
    case ControlEvent::Flick:
        return onFlick(e);
    default:
        return;
    }
}

void Control::onClick(ControlEvent&) {}
void Control::onTap(ControlEvent&) {}
void Control::onMove(ControlEvent&) {}
void Control::onCommandKey(ControlEvent&) {}
void Control::onKey(ControlEvent&) {}
void Control::onPress(ControlEvent&) {}
void Control::onRelease(ControlEvent&) {}
void Control::onLongPress(ControlEvent&) {}
void Control::onFlick(ControlEvent&) {}
void Control::onReservedEvent(ControlEvent&) {}
void Control::onFocusLost(ControlEvent&) {}

void Control::onBlink(ControlEvent& e)
{
    bool phase = e.phase != 0;
    // For a focused control, handled means that its look changes: phase 1 is handled while it is
    // not highlighted, and not handled once it is.
    if (phase != (isFocused() && isHighlighted()))
        e.handled = 1;
    setHighlighted(phase);
}

void Control::onFocusGained(ControlEvent& e)
{
    e.notify(ControlNotification::focusGained, this);
}

// Plays press, click and release in one go. Each step's notifications are handed to e before the
// next step. The inner events are not linked to the root, so e is asked whether a handler has
// deleted this control, in which case the remaining steps are dropped.
void Control::onActivate(ControlEvent& e)
{
    ControlEvent press(ControlEvent::Press);
    press.point = e.point;
    press.hasPoint = e.hasPoint;
    onPress(press);
    e.takeNotifications(press);
    if (e.wasRemoved(this))
        return;

    ControlEvent click(ControlEvent::Click);
    click.point = e.point;
    click.hasPoint = e.hasPoint;
    click.target = e.target;
    onClick(click);
    e.takeNotifications(click);
    if (e.wasRemoved(this))
        return;

    ControlEvent release(ControlEvent::Release);
    release.point = e.point;
    release.hasPoint = e.hasPoint;
    release.target = e.target;
    onRelease(release);
    e.takeNotifications(release);
    // Only the release decides this; a press or click marked as handled does not count.
    e.handled = release.handled;
}

void Control::stopAnimation()
{
    if (!m_animation)
        return;
    if (m_animation->isRunning() && m_animationCounter)
        m_animationCounter->endAnimation();
    m_animation.reset();
}

void Control::paint(os::Canvas& canvas)
{
    paintChildren(canvas);
}

bool Control::refreshValue()
{
    return false;
}

void Control::onChildAdded(Control*) {}
void Control::onChildRemoved(Control*) {}
void Control::onAttached(Control*) {}

void Control::addChild(Control* parent, Control* child)
{
    // A control cannot become a child of itself or of its own subtree.
    if (!parent || !child || inSubtree(parent, child))
        return;
    // Leaving through removeChild clears the old tree's chain and pressed record, which would
    // otherwise keep pointing here.
    if (child->m_parent)
        removeChild(child->m_parent, child);
    child->m_parent = parent;
    // The child stops being a root: its own chain and press record are not consulted.
    child->m_focusChain.resize(0);
    child->m_focusIndex = 0;
    child->m_pressed = nullptr;
    parent->m_children.push_back(child);
    parent->root()->registerFocusable(child);
    // The hooks come last, when the parent link, the child list and the focus chain already agree.
    child->onAttached(parent);
    parent->onChildAdded(child);
}

// The child is detached, not deleted, so it is no longer deleted together with this parent.
void Control::removeChild(Control* parent, Control* child)
{
    if (!parent || !child || child->m_parent != parent)
        return;
    // The root is taken from the parent before the link is cut, because the records to clear are
    // kept there.
    Control* r = parent->root();
    r->removeFromFocusChain(child);
    if (r->m_pressed && inSubtree(r->m_pressed, child))
        r->m_pressed = nullptr;
    eraseValue(parent->m_children, child);
    child->m_parent = nullptr;
    parent->onChildRemoved(child);
    // The detached subtree keeps a chain of its own, so that it can be added elsewhere.
    for (Control* c : child->m_children)
        child->registerFocusable(c);
}

Control* Control::root()
{
    Control* c = this;
    while (c->m_parent)
        c = c->m_parent;
    return c;
}

const Control* Control::root() const
{
    const Control* c = this;
    while (c->m_parent)
        c = c->m_parent;
    return c;
}

bool Control::isDescendantOf(const Control* ancestor) const
{
    if (!ancestor)
        return false;
    for (const Control* c = m_parent; c; c = c->m_parent)
        if (c == ancestor)
            return true;
    return false;
}

gfx::Rect Control::getRect() const
{
    // The far edges stop at the int32_t limit: an origin of 2147483000 with a width of 1000 gives
    // 2147483647 instead of a negative edge.
    return {m_origin.x, m_origin.y, clampToInt32(int64_t(m_origin.x) + m_size.width),
            clampToInt32(int64_t(m_origin.y) + m_size.height)};
}

// Sizes the child by its fill bits, then positions it in the area, which is the parent's rectangle
// unless one is given. Left wins over Right and Top over Bottom; with neither, the child is
// centred. In an area from 0 to 100 a width of 30 starts at 35, and a width of 120 at -10.
void Control::placeChild(Control* parent, Control* child, const gfx::Rect* area)
{
    if (!child)
        return;
    gfx::Rect a = area ? *area : (parent ? parent->getRect() : child->getRect());
    int32_t areaWidth = nonNegative(int64_t(a.maxX) - a.minX);
    int32_t areaHeight = nonNegative(int64_t(a.maxY) - a.minY);
    uint32_t bits = child->getAlignment();
    ControlSize s = child->size();
    if (bits & Align::FillWidth)
        s.width = areaWidth;
    if (bits & Align::FillHeight)
        s.height = areaHeight;
    auto originFor = [&](ControlSize size) {
        int64_t x, y;
        if (bits & Align::Left)
            x = a.minX;
        else if (bits & Align::Right)
            x = int64_t(a.minX) + areaWidth - size.width;
        else
            x = int64_t(a.minX) + (int64_t(areaWidth) - size.width) / 2;
        if (bits & Align::Top)
            y = a.minY;
        else if (bits & Align::Bottom)
            y = int64_t(a.minY) + areaHeight - size.height;
        else
            y = int64_t(a.minY) + (int64_t(areaHeight) - size.height) / 2;
        return gfx::Point{clampToInt32(x), clampToInt32(y)};
    };
    child->setBounds(originFor(s), s);
    // The child may settle on another size than asked, and its origin then has to follow. Aligned
    // right in an area 100 wide, a child placed at 60 for a width of 40 that settles on 50 moves
    // to 50.
    ControlSize actual = child->size();
    if (!(actual == s))
        child->setBounds(originFor(actual), actual);
}

void Control::updateLayout()
{
    // Going upwards, an ancestor places its children after the levels below have been laid out.
    for (Control* c = this; c; c = c->m_parent)
        c->layout();
}

void Control::paintChild(Control* control, os::Canvas& canvas)
{
    if (!control || control->isHidden() || control->width() <= 0 || control->height() <= 0)
        return;
    if (!canvas.isRectInClip(control->getRect()))
        return;
    control->paint(canvas);
}

void Control::paintChildren(os::Canvas& canvas)
{
    for (uint32_t i = 0; i < m_children.size(); ++i)
        paintChild(m_children[i], canvas);
}

void Control::setAnimation(ControlAnimation* animation, AnimationCounter* counter)
{
    // The old animation is stopped before the counter is replaced, so that its end is reported to
    // the counter it was set with. This control owns the new animation.
    stopAnimation();
    m_animation.reset(animation);
    m_animationCounter = counter;
}

void Control::stopAnimations()
{
    stopAnimation();
    for (uint32_t i = 0; i < m_children.size(); ++i)
        m_children[i]->stopAnimations();
}

void Control::setPressed(Control* control, Control* pressed)
{
    if (control)
        control->root()->m_pressed = pressed;
}

Control* Control::getPressed(Control* control)
{
    return control ? control->root()->m_pressed : nullptr;
}

// Focus chain.

Control* Control::focusChainEntry(uint32_t index) const
{
    const Control* r = root();
    return index < r->m_focusChain.size() ? r->m_focusChain[index] : nullptr;
}

int32_t Control::chainIndexOf(const Control* control) const
{
    for (uint32_t i = m_focusChain.size(); i-- > 0;)
        if (m_focusChain[i] == control)
            return int32_t(i);
    return -1;
}

// An index past the end is ignored, so callers may pass m_focusIndex even for an empty chain. Only
// the flag and the highlight change; no focus event is sent from here.
void Control::runFocusChange(uint32_t index, bool focused)
{
    if (index >= m_focusChain.size())
        return;
    Control* c = m_focusChain[index];
    c->m_focused = focused;
    c->setHighlighted(focused);
}

// Adds the control and then its subtree, parents before children. Controls that cannot take the
// focus go in as well; acceptsFocus sorts them out when the focus moves. One that is already in
// the chain ends the walk for its branch.
void Control::appendToChain(Control* control)
{
    if (chainIndexOf(control) >= 0)
        return;
    m_focusChain.push_back(control);
    for (uint32_t i = 0; i < control->m_children.size(); ++i)
        appendToChain(control->m_children[i]);
}

void Control::registerFocusable(Control* control)
{
    if (control)
        root()->appendToChain(control);
}

bool Control::setFocus(Control* control)
{
    if (isDisabled() || isHidden() || !control)
        return false;
    Control* r = root();
    if (r != this)
        return r->setFocus(control);
    if (!acceptsFocus(control))
        return false;
    int32_t found = chainIndexOf(control);
    if (found < 0)
        return false;
    // The order matters when the control already has the focus: off, then on, leaves it focused.
    // The refusals above leave the previous focus as it was.
    runFocusChange(m_focusIndex, false);
    m_focusIndex = uint32_t(found);
    runFocusChange(m_focusIndex, true);
    return true;
}

Control* Control::getFocused()
{
    Control* r = root();
    // The index alone proves nothing, as it can stand at 0 before any control has received the
    // focus; the entry's flag decides.
    if (r->m_focusIndex < r->m_focusChain.size() && r->m_focusChain[r->m_focusIndex]->m_focused)
        return r->m_focusChain[r->m_focusIndex];
    return nullptr;
}

// Goes once round the chain from the current entry, which is tried last. The old focus is taken
// away first, so an answer of null leaves that entry without it.
Control* Control::stepFocus(const Control* filter, bool forward)
{
    uint32_t n = m_focusChain.size();
    if (n == 0)
        return nullptr;
    if (!filter)
        filter = this;
    runFocusChange(m_focusIndex, false);
    if (m_focusIndex >= n)
        m_focusIndex = 0;
    for (uint32_t k = 0; k < n; ++k) {
        // The length is added before subtracting to keep the unsigned value from wrapping: with 4
        // entries, going back from 0 gives (4 + 0 - 1) % 4 = 3, and going forward from 3 gives 0.
        m_focusIndex = forward ? (m_focusIndex + 1) % n : (n + m_focusIndex - 1) % n;
        if (filter->acceptsFocus(m_focusChain[m_focusIndex])) {
            runFocusChange(m_focusIndex, true);
            return m_focusChain[m_focusIndex];
        }
    }
    return nullptr;
}

Control* Control::focusNext(const Control* filter)
{
    return root()->stepFocus(filter, true);
}

Control* Control::focusPrevious(const Control* filter)
{
    return root()->stepFocus(filter, false);
}

void Control::clearFocus()
{
    Control* r = root();
    // All entries are switched off, not just the current one, because onBlink can highlight a
    // control that has no focus.
    for (uint32_t i = 0; i < r->m_focusChain.size(); ++i)
        r->runFocusChange(i, false);
    r->m_focusIndex = 0;
}

// Moves a control that is already in the chain to the position, where one past the end means the
// last. A negative position takes it out.
int32_t Control::setChainPosition(Control* control, int32_t position)
{
    Control* r = root();
    if (r != this)
        return r->setChainPosition(control, position);
    Control* focused = getFocused();
    int32_t last = int32_t(m_focusChain.size()) - 1;
    if (position > last)
        position = last;
    int32_t i = chainIndexOf(control);
    if (position == i)
        return position;
    if (position >= 0 && i >= 0) {
        m_focusChain.erase(uint32_t(i));
        m_focusChain.insertAt(uint32_t(position), control);
        if (m_focusIndex == uint32_t(i))
            m_focusIndex = uint32_t(position);
        // The move shifts other entries, so the index is looked up again: in A, B, C with the
        // focus on B at 1, moving A to 2 gives B, C, A, and B is now at 0.
        if (focused)
            m_focusIndex = uint32_t(chainIndexOf(focused));
        return position;
    }
    if (position >= 0) {
        registerFocusable(control);
        return int32_t(m_focusChain.size()) - 1;
    }
    if (i >= 0) {
        m_focusChain.erase(uint32_t(i));
        if (m_focusIndex == uint32_t(i))
            focusNext(this);
    }
    return position;
}

void Control::removeFromFocusChain(Control* control)
{
    Control* r = root();
    if (r != this)
        return r->removeFromFocusChain(control);
    if (!control)
        return;
    // The children go first, so the subtree leaves the chain as a whole; the child list must still
    // be intact.
    for (uint32_t k = control->m_children.size(); k-- > 0;)
        removeFromFocusChain(control->m_children[k]);
    for (uint32_t i = m_focusChain.size(); i-- > 0;) {
        if (i >= m_focusChain.size() || m_focusChain[i] != control)
            continue;
        // The flag is cleared before the erase, because afterwards the same index names another
        // entry and stepFocus would switch off that one instead.
        if (control->m_focused) {
            control->m_focused = 0;
            control->setHighlighted(false);
        }
        m_focusChain.erase(i);
        // Keeps the index on the same control: with the index at 3, erasing entry 1 makes it 2.
        if (m_focusIndex > i) {
            --m_focusIndex;
        } else if (m_focusIndex == i) {
            // If the last entry was erased, the index starts again at 0; otherwise it names the
            // entry that slid into the gap. focusNext begins one further on, so that entry is
            // tried last.
            if (m_focusIndex == m_focusChain.size())
                m_focusIndex = 0;
            focusNext(this);
        }
    }
}

// Moves the focus by position on the screen: direction 0 is left, 1 right, 2 up and 3 down. The
// accepted control with the lowest score wins; another direction changes nothing.
Control* Control::moveFocus(uint32_t direction, const Control* filter)
{
    Control* r = root();
    if (r != this)
        return r->moveFocus(direction, filter);
    uint32_t n = m_focusChain.size();
    if (n == 0)
        return nullptr;
    if (n == 1)
        return m_focusChain[0];
    if (!filter)
        filter = this;
    Control* c = m_focusChain[m_focusIndex < n ? m_focusIndex : 0];
    FocusBox cb{c->m_origin.x, c->m_origin.y, c->m_size.width, c->m_size.height};
    Control* best = c;
    uint32_t bestScore = FocusScore::noCandidate;
    int64_t maxBottom = 0;
    int64_t minTop = 0;
    for (uint32_t k = 0; k < n; ++k) {
        Control* e = m_focusChain[k];
        if (!filter->acceptsFocus(e))
            continue;
        FocusBox ib{e->m_origin.x, e->m_origin.y, e->m_size.width, e->m_size.height};
        int64_t x = ib.x, y = ib.y, w = ib.w, h = ib.h;
        bool skip = false;
        switch (direction) {
        case 0:
            // Going left, the candidate's middle must lie before the current left edge. From x =
            // 100, a box at 40 with width 50 qualifies with its middle at 65, while one at 90 with
            // the same width has it at 115 and is skipped.
            skip = !(x + w / 2 < cb.x);
            break;
        case 1:
            skip = !(x > int64_t(cb.x) + cb.w / 2);
            break;
        case 2:
            maxBottom = std::max(maxBottom, y + h);
            skip = !(y + h / 2 < cb.y);
            break;
        case 3:
            minTop = std::min(minTop, y);
            skip = !(y > int64_t(cb.y) + cb.h / 2);
            break;
        default:
            return c;
        }
        if (skip)
            continue;
        uint32_t s = e == c ? 0x7FFFFFFE : FocusScore::score(direction, cb, ib, m_size.width, m_size.height);
        // The strict comparison lets the earlier entry in the chain win a tie.
        if (s < bestScore) {
            best = e;
            bestScore = s;
        }
    }
    // Nothing was found that way, so a second pass scores the controls without the position test,
    // which lets the focus wrap round. The height passed on covers content beyond the root: going
    // up, a lowest bottom of 900 in a root 480 high gives 900.
    if (best == c) {
        int64_t extent = std::max<int64_t>(std::llabs(maxBottom), -minTop);
        int32_t wrapHeight = nonNegative(std::max<int64_t>(m_size.height, extent));
        for (uint32_t k = 0; k < n; ++k) {
            Control* e = m_focusChain[k];
            if (!filter->acceptsFocus(e))
                continue;
            FocusBox ib{e->m_origin.x, e->m_origin.y, e->m_size.width, e->m_size.height};
            uint32_t s = e == c ? 0x7FFFFFFE : FocusScore::score(direction, cb, ib, m_size.width, wrapHeight);
            if (s < bestScore) {
                best = e;
                bestScore = s;
            }
        }
    }
    setFocus(best);
    return best;
}

}  // namespace ui
