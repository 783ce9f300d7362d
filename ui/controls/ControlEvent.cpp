/*
 * Collects the notifications that handlers raise and keeps an event usable when controls are
 * deleted during its dispatch. The event owns its notifications, and each one enters through a
 * single attach step that also gives the press feedback. A deletion clears the pointers into the
 * dying subtree and records its addresses, which later lookups only compare and never dereference.
 */
#include "ui/controls/ControlEvent.h"

#include "ui/controls/Control.h"
#include "ui/controls/SoundControl.h"

namespace ui {

ControlEvent::ControlEvent(uint32_t type)
    : type(type)
{
}

ControlEvent::ControlEvent(uint32_t type, gfx::Point point)
    : type(type)
    , point(point)
    , hasPoint(1)
{
}

ControlEvent::~ControlEvent() = default;

void ControlEvent::notify(uint32_t code, Control* sender)
{
    attach(new ControlNotification(code, sender));
}

void ControlEvent::attach(ControlNotification* notification)
{
    notifications.push_back(os::OwnedPtr<ControlNotification>(notification));
    // The flag starts at 1, so the hook runs only once the flag has been cleared, and then for the
    // first notification alone.
    if (!feedbackGiven) {
        feedbackGiven = 1;
        SoundControl::onControlPressed();
    }
}

ControlNotification* ControlEvent::lastNotification() const
{
    return notifications.empty() ? nullptr : notifications[notifications.size() - 1].get();
}

void ControlEvent::takeNotifications(ControlEvent& other)
{
    for (os::OwnedPtr<ControlNotification>& n : other.notifications) {
        ControlNotification* raw = n.release();
        // Senders this event has recorded as deleted must not come back as dangling pointers.
        for (const Control* gone : m_removed)
            if (raw->sender == gone)
                raw->sender = nullptr;
        attach(raw);
    }
    other.notifications.resize(0);
}

bool ControlEvent::wasRemoved(const Control* control) const
{
    for (const Control* gone : m_removed)
        if (gone == control)
            return true;
    return false;
}

void ControlEvent::forgetSubtree(Control* top)
{
    auto inSubtree = [top](const Control* c) { return c && (c == top || c->isDescendantOf(top)); };
    // Runs backwards so that an erase shifts only entries already checked.
    for (uint32_t i = path.size(); i-- > 0;)
        if (inSubtree(path[i]))
            path.erase(i);
    if (inSubtree(target))
        target = nullptr;
    if (inSubtree(otherControl))
        otherControl = nullptr;
    for (os::OwnedPtr<ControlNotification>& n : notifications)
        if (inSubtree(n->sender))
            n->sender = nullptr;
    // Every control of the subtree is remembered, so that the dispatch frames still on the
    // stack return without touching them.
    struct Walk {
        static void add(os::Vector<const Control*>& out, const Control* c)
        {
            out.push_back(c);
            for (uint32_t i = 0; i < c->childCount(); ++i)
                add(out, c->child(i));
        }
    };
    Walk::add(m_removed, top);
    // Outer dispatches may point into the same subtree, so the whole chain forgets it.
    if (m_outer)
        m_outer->forgetSubtree(top);
}

}  // namespace ui
