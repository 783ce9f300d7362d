#pragma once

#include "gfx/geometry/Point.h"
#include "os/core/Object.h"
#include "os/core/OwnedPtr.h"
#include "os/core/Vector.h"

#include <cstdint>

namespace ui {

class Control;

// What a control that handled an event tells its screen: a code and the sender. The screen
// hands them out after the dispatch; a sender deleted during the dispatch reads as null.
class ControlNotification : public os::Object {
public:
    // Codes of the toolkit.
    static constexpr uint32_t clicked = 1;
    static constexpr uint32_t labelClicked = 6;
    static constexpr uint32_t focusGained = 26;

    ControlNotification(uint32_t code, Control* sender)
        : code(code)
        , sender(sender)
    {
    }

    uint32_t code;
    Control* sender;
};

// The record a screen sends down its control tree. Types outside 1-14 reach no handler.
class ControlEvent {
public:
    enum Type : uint32_t {
        Click = 1,
        Tap = 2,
        Move = 3,
        CommandKey = 4,
        Press = 5,
        Release = 6,
        Blink = 7,
        Activate = 8,
        Reserved = 9,
        FocusLost = 10,
        FocusGained = 11,
        Key = 12,
        LongPress = 13,
        Flick = 14,
    };

    explicit ControlEvent(uint32_t type);
    ControlEvent(uint32_t type, gfx::Point point);
    ~ControlEvent();
    ControlEvent(const ControlEvent&) = delete;
    ControlEvent& operator=(const ControlEvent&) = delete;

    // Attaches a notification; the first one given while feedbackGiven is clear runs the
    // press-feedback hook.
    void notify(uint32_t code, Control* sender);
    void attach(ControlNotification* notification);
    // Moves the other event's notifications to the end of this one's.
    void takeNotifications(ControlEvent& other);
    // The notification attached last, or null when none is attached.
    ControlNotification* lastNotification() const;

    // Whether the control was deleted while this event was being dispatched.
    bool wasRemoved(const Control* control) const;
    // Called by a control being deleted during the dispatch: the event forgets every
    // pointer into its subtree (target, path, senders).
    void forgetSubtree(Control* top);

    uint32_t type;
    gfx::Point point;
    os::Vector<os::OwnedPtr<ControlNotification>> notifications;
    uint8_t feedbackGiven = 1;
    Control* target = nullptr;
    uint8_t handled = 0;
    uint8_t hasPoint = 0;
    os::Vector<Control*> path;

    // Type 3: the current and the previous point (point holds the press origin).
    gfx::Point currentPoint;
    gfx::Point previousPoint;
    // Type 4: the command word; type 12: the key code.
    uint16_t command = 0;
    uint16_t key = 0;
    // Type 7.
    uint8_t phase = 0;
    // Type 10: the control that gains the focus; type 11: the one that lost it.
    Control* otherControl = nullptr;
    // Type 14, pixels per millisecond.
    float velocityX = 0.0f;
    float velocityY = 0.0f;

private:
    friend class Control;
    os::Vector<const Control*> m_removed;
    // The event whose dispatch in the same tree was under way when this one started.
    ControlEvent* m_outer = nullptr;
};

}  // namespace ui
