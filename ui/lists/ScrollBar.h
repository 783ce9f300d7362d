#pragma once

#include "os/sys/TimerListener.h"
#include "ui/layout/LayoutPanel.h"

#include <cstdint>

class ImageCache;

namespace ui {

class ImageButtonBase;
class ImagePanel;
class ScrollTarget;

// The vertical scroll bar of a scroll view: arrows above and below a track with a thumb
// (full), or an overlay at the screen's right edge without arrows that shows for 500 ms
// after each change (thin). A full bar laid out too short for its arrows turns thin and
// back once it is tall enough again. Every change goes to the target and is reported as
// notification 20. The thin look is asked for by the caller (the ShowScrollBar setting
// cleared); timers and redraws go through the application object when there is one.
class ScrollBar : public FlowPanel, public os::TimerListener {
public:
    static constexpr uint32_t scrolledNotification = 20;
    static constexpr uint32_t hideDelay = 500;

    ScrollBar(Control* parent, ScrollTarget* target, ImageCache& cache, bool thin);
    ~ScrollBar() override;

    void setRange(int32_t minimum, int32_t maximum, int32_t page);
    void setPosition(int32_t position);

    void setBounds(gfx::Point origin, ControlSize size) override;
    bool acceptsFocus(const Control* control) const override;
    void handleEvent(ControlEvent& event) override;
    void onMove(ControlEvent& event) override;
    void onPress(ControlEvent& event) override;
    void paint(os::Canvas& canvas) override;
    void onTimer(int32_t timerId) override;

    int32_t minimum() const { return m_minimum; }
    int32_t maximum() const { return m_maximum; }
    int32_t position() const { return m_position; }
    int32_t page() const { return m_page; }
    bool isThin() const { return m_thin != 0; }
    bool isScrollable() const { return m_scrollable != 0; }
    int32_t hideTimer() const { return m_hideTimer; }
    ImageButtonBase* upButton() const { return m_up; }
    ImageButtonBase* downButton() const { return m_down; }
    ImagePanel* track() const { return m_track; }

    // The track's content length, and the thumb's length and offset in it (pixels).
    int32_t trackLength() const;
    int32_t thumbLength() const;
    int32_t thumbOffset() const;

private:
    void applyMode();
    void updateVisibility();
    void updateArrows();
    void relayout();
    gfx::Rect trackContent() const;
    ControlSize trackMinimum() const;
    void report(ControlEvent& event);

    ScrollTarget* m_target;
    ImageCache& m_cache;
    int32_t m_minimum = 0;
    int32_t m_maximum = 0;
    int32_t m_position = 0;
    int32_t m_page = 1;
    int32_t m_pressTarget = 0;
    int32_t m_pressThumbOffset = 0;
    int32_t m_pressThumbLength = 0;
    ImageButtonBase* m_up = nullptr;
    ImageButtonBase* m_down = nullptr;
    ImagePanel* m_track = nullptr;
    uint8_t m_thin = 0;
    int32_t m_fullModeHeight = -1;
    uint8_t m_scrollable = 0;
    int32_t m_hideTimer = -1;
};

}  // namespace ui
