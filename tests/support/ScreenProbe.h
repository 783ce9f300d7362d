/*
 * Turns the touches, keys and focus changes that reach a control into short text entries, so that
 * a test can compare the whole sequence with what it expects. Most handlers go through take, which
 * appends the probe's name and the event, then marks the event handled. Probes given one shared
 * log leave their entries in a single order across controls.
 */
#pragma once

// A control of the screen tests that takes touches and records what reaches it.

#include "ui/controls/Control.h"
#include "ui/controls/ControlEvent.h"

#include <string>
#include <vector>

class ScreenProbe : public ui::Control {
public:
    // Without sharedLog the entries go to the probe's own log. With it, the handlers leave log
    // empty, and the caller's vector must outlive the probe.
    explicit ScreenProbe(ui::Control* parent, std::vector<std::string>* sharedLog = nullptr)
        : ui::Control(parent, ui::Align::Left | ui::Align::Top)
        , m_log(sharedLog ? sharedLog : &log)
    {
    }

    bool acceptsFocus(const ui::Control* control) const override { return control == this && !isDisabled(); }
    bool getPressArea(gfx::Rect& area) const override
    {
        if (!hasPressArea)
            return false;
        area = pressArea;
        return true;
    }
    void onPress(ui::ControlEvent& e) override { take(e, "press"); }
    void onRelease(ui::ControlEvent& e) override { take(e, "release"); }
    void onClick(ui::ControlEvent& e) override
    {
        // Sent while e.handled is not yet set by this probe; take sets it afterwards.
        e.notify(ui::ControlNotification::clicked, this);
        take(e, "click");
    }
    void onLongPress(ui::ControlEvent& e) override
    {
        take(e, "long " + std::to_string(e.point.x) + "," + std::to_string(e.point.y));
    }
    void onMove(ui::ControlEvent& e) override
    {
        // Counted instead of logged, so the number of moves in a drag does not change the log.
        ++moves;
        e.handled = 1;
    }
    void onTap(ui::ControlEvent& e) override { take(e, "tap"); }
    void onKey(ui::ControlEvent& e) override { take(e, "key " + std::to_string(e.key)); }
    void onFocusGained(ui::ControlEvent& e) override
    {
        if (logFocus)
            m_log->push_back(name + "focus");
        ui::Control::onFocusGained(e);
    }
    void onFocusLost(ui::ControlEvent&) override
    {
        if (logFocus)
            m_log->push_back(name + "unfocus");
    }

    std::vector<std::string> log;
    std::string name;
    bool hasPressArea = false;
    bool logFocus = false;
    gfx::Rect pressArea;
    int moves = 0;

private:
    void take(ui::ControlEvent& e, const std::string& what)
    {
        // No separator is put in: the name "a " and a long press at 12,30 give "a long 12,30".
        m_log->push_back(name + what);
        e.handled = 1;
    }

    std::vector<std::string>* m_log;
};
